/*
 * Serves the guest's OpenGL ES calls on desktop GL. A call arrives through the function table or
 * by name, run_gl_call gathers its arguments from the registers and the guest stack, and carry_out
 * hands it to the GLES layer. Guest ranges are checked before GL touches them; client arrays are
 * recorded when declared and checked at the draw that reads them, and a range that does not fit
 * stops the guest. Viewport, scissor, point and line sizes are kept in the game's pixels and reach
 * GL multiplied by the draw target's scale, which is looked up again after calls that may change
 * the target.
 */
#include "gfx/gl_calls.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/text.h"
#include "core/cpu.h"
#include "core/frametime.h"
#include "core/game_dispatch.h"
#include "core/os_function_table.h"
#include "core/runtime_state.h"
#include "core/settings.h"
#include "gfx/gfx.h"
#include "gles/gles.h"
#include "gles/util.h"
#include "screens/credit.h"
#include "system/os.h"
#include "system/os_heap.h"
#include "textures/textures_hooks.h"

namespace zuk::run {

// Holds an error that the runtime took out of GL, in check_gl_error or in present_frame, until the
// guest's glGetError collects it. Writers leave a value that is already there, and access goes
// through its mutex.
PendingGlError pending_gl_error;
// The arguments of the latest glColorPointer, kept for the state dump's vertex colours and used
// under its mutex.
LastColorPointer last_color_pointer;

GlCallHooks default_gl_call_hooks() {
  return GlCallHooks{.on_tex_image = &on_tex_image,
                     .apply_upscaled_textures = &apply_upscaled_textures,
                     .tex_parameter_override = &tex_parameter_override,
                     .forget_deleted_textures = &forget_deleted_textures,
                     .observe_text_draw = &observe_text_draw,
                     .note_hud_vertex_draw = &note_hud_vertex_draw,
                     .note_hud_pad_draw = &note_hud_pad_draw};
}

// The handlers call through this table without a null test, so whoever replaces an entry must put
// a function there.
GlCallHooks gl_call_hooks = default_gl_call_hooks();

namespace {

// One list makes the enum, the name table and the function rows, so a name's index equals its
// GlCall value, which handle_gl_call relies on. A new call needs an entry here, a case in
// carry_out and a new count in the assertion below.
#define ZUK_GL_CALLS(X)                                                                                       \
  X(glHint) X(glFogf) X(glFogx) X(glFlush) X(glFogfv) X(glClear) X(glFogxv) X(glEnable) X(glLightf)           \
  X(glScalef) X(glOrthof) X(glLightx) X(glScalex) X(glOrthox) X(glDisable) X(glScissor) X(glLightfv)          \
  X(glColor4f) X(glTexEnvf) X(glRotatef) X(glLightxv) X(glColor4x) X(glTexEnvx) X(glRotatex) X(glGetError)    \
  X(glCullFace) X(glViewport) X(glTexEnvfv) X(glFrustumf) X(glNormal3x) X(glTexEnvxv) X(glFrustumx)           \
  X(glGetString) X(glIsEnabled) X(glAlphaFunc) X(glBlendFunc) X(glColorMask) X(glDepthFunc) X(glDepthMask)    \
  X(glFrontFace) X(glMaterialf) X(glPopMatrix) X(glMaterialx) X(glShadeModel) X(glMaterialfv)                 \
  X(glGenBuffers) X(glBindBuffer) X(glBufferData) X(glDrawArrays) X(glClearColor) X(glTexImage2D)             \
  X(glMatrixMode) X(glPushMatrix) X(glTranslatef) X(glMaterialxv) X(glAlphaFuncx) X(glLineWidthx)             \
  X(glPointSizex) X(glTranslatex) X(glGetIntegerv) X(glLightModelf) X(glPixelStorei) X(glGenTextures)         \
  X(glBindTexture) X(glLoadMatrixf) X(glMultMatrixf) X(glLightModelx) X(glClearColorx) X(glClearDepthx)       \
  X(glDepthRangex) X(glLoadMatrixx) X(glMultMatrixx) X(glLightModelfv) X(glColorPointer) X(glDrawElements)    \
  X(glLoadIdentity) X(glLightModelxv) X(glActiveTexture) X(glPolygonOffset) X(glDeleteBuffers)                \
  X(glBufferSubData) X(glNormalPointer) X(glVertexPointer) X(glTexParameteri) X(glTexParameterf)              \
  X(glTexSubImage2D) X(glTexParameterx) X(glDeleteTextures) X(glPolygonOffsetx) X(glTexCoordPointer)          \
  X(glEnableClientState) X(glDisableClientState) X(glGenFramebuffersOES) X(glBindFramebufferOES)              \
  X(glClientActiveTexture) X(glGenRenderbuffersOES) X(glBindRenderbufferOES) X(glCompressedTexImage2D)        \
  X(glDeleteFramebuffersOES) X(glDeleteRenderbuffersOES) X(glRenderbufferStorageOES)                          \
  X(glFramebufferTexture2DOES) X(glCheckFramebufferStatusOES) X(glFramebufferRenderbufferOES)                 \
  X(glGetRenderbufferParameterivOES)

enum class GlCall : uint8_t {
#define ZUK_GL_ENUM(name) name,
  ZUK_GL_CALLS(ZUK_GL_ENUM)
#undef ZUK_GL_ENUM
};

constexpr std::string_view GL_CALL_NAMES[] = {
#define ZUK_GL_NAME(name) #name,
    ZUK_GL_CALLS(ZUK_GL_NAME)
#undef ZUK_GL_NAME
};
static_assert(std::size(GL_CALL_NAMES) == 105);

constexpr uint32_t MATRIX_PALETTE_OES = 0x8840;
// The guest gets these in this order for GL_COMPRESSED_TEXTURE_FORMATS. The advertised count and
// the range check both use the array's size, so they follow when an entry is added.
constexpr uint32_t COMPRESSED_FORMATS[] = {0x8C03, 0x8C02, 0x8C01, 0x8C00, 0x8B92, 0x8B94, 0x8B90,
                                           0x8B93, 0x8B91, 0x8B97, 0x8B99, 0x8B95, 0x8B98, 0x8B96};
constexpr std::string_view EXTENSIONS =
    "GL_APPLE_framebuffer_multisample GL_APPLE_texture_max_level GL_EXT_discard_framebuffer "
    "GL_EXT_texture_filter_anisotropic GL_EXT_texture_lod_bias GL_IMG_read_format "
    "GL_IMG_texture_compression_pvrtc GL_IMG_texture_format_BGRA8888 GL_OES_blend_subtract "
    "GL_OES_compressed_paletted_texture GL_OES_depth24 GL_OES_draw_texture GL_OES_framebuffer_object "
    "GL_OES_mapbuffer GL_OES_matrix_palette GL_OES_point_size_array GL_OES_point_sprite GL_OES_read_format "
    "GL_OES_rgb8_rgba8 GL_OES_texture_mirrored_repeat GL_OES_vertex_array_object ";
static_assert(EXTENSIONS.size() == 524);

// More than 16-bit replacement indices can name.
constexpr int64_t MAX_OBSERVED_DRAW = 65536;
// These two limits count lines' occasions over the whole run, not per frame: three clears and six
// draws are described once the chosen frame is reached.
constexpr uint32_t GLSTATE_CLEARS = 3;
constexpr uint32_t GLSTATE_DRAWS = 6;
// Keeps a game that enables an unsupported array in each frame from growing the exit notes without
// end.
constexpr size_t EXIT_NOTE_LIMIT = 200;

// A name outside the three cases also gets the extension list, so an unknown enumerant is answered
// with text and not with null.
std::string_view identity_string(uint32_t name) {
  switch (name) {
    case 0x1F00:
      return "Imagination Technologies";
    case 0x1F01:
      return "PowerVR MBXLite with VGPLite";
    case 0x1F02:
      return "OpenGL ES-CM 1.1 (76)";
    default:
      return EXTENSIONS;
  }
}

// One call in progress.
struct GlContext {
  RuntimeState& state;
  Cpu& cpu;
  GfxWindow& window;
  GlesApi& gles;
  GuestMemory memory;
  std::string_view name;
  // a[1] to a[9]; a[0] unused.
  std::array<uint32_t, 10> a{};
  // Goes into the guest's r0 after a served call; calls without a result leave it 0.
  uint32_t r0 = 0;
  // Cleared where GL was not given the call, and by glGetError, whose own answer must not be
  // followed by a second query.
  bool check_error = true;
  // Set when the call is not served here; run_gl_call then returns false before it writes r0.
  bool declined = false;

  // Float arguments arrive as raw bits in integer words, so they are reinterpreted and not
  // converted: 0x3F800000 is 1.0.
  float f(int k) const { return std::bit_cast<float>(a[k]); }
  int32_t i(int k) const { return int32_t(a[k]); }
  // A guest pointer as a host one; null for 0.
  template <typename T = void>
  T* p(int k) const {
    return a[k] == 0 ? nullptr : reinterpret_cast<T*>(memory.host(a[k]));
  }
  // False, with the guest stopped, when the range passes 4 GiB. Address 0
  // becomes a null pointer, which GL takes for no data.
  bool fits(uint32_t address, uint64_t length) { return address == 0 || fits_guest(address, length); }
  // The same for memory GL reads or writes whatever the address: address 0
  // is guest memory too.
  bool fits_guest(uint32_t address, uint64_t length) {
    if (guest_range_fits(cpu, name, address, length)) return true;
    check_error = false;
    return false;
  }
  // The `count` 4-byte values at argument k, which GL reads or writes
  // whatever the address, so address 0 is guest memory too; null, with the
  // guest stopped, when they pass the end of guest memory.
  template <typename T>
  T* values(int k, uint64_t count) {
    // The product is 64 bits wide. A list of 0x7FFFFFFF names needs 0x1FFFFFFFC bytes, which in 32
    // bits would wrap to a smaller length and could pass the check.
    if (!fits_guest(a[k], count * 4)) return nullptr;
    return reinterpret_cast<T*>(memory.host(a[k]));
  }
  // Stops the guest for a range no guest address describes.
  void stop_guest(std::string_view why) {
    fmt::print(stderr, "{}: {}; the guest stops\n", name, why);
    std::fflush(stderr);
    cpu.stop_kind = STOP_BAD_GUEST_RANGE;
    // r14 is the link register, so the report points at the place in the game that made the call.
    cpu.stop_address = cpu.r[14];
    check_error = false;
  }
};

// Converting a float outside the int range is undefined in C++, so the ends are handled first. The
// upper bound is 2 to the 31st because a float cannot hold INT32_MAX exactly; the lower one is
// itself a valid int and passes through.
int32_t saturating_int(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value < -2147483648.0f) return INT32_MIN;
  return int32_t(value);
}

int32_t scaled(int32_t value) { return int32_t(int64_t(value) * render_scale().value_or(1)); }

// Clamped, not wrapped: 2000000000 times 2 gives INT32_MAX, where a wrapped product would turn a
// huge width into a negative one that GL refuses.
int32_t times(int32_t value, int32_t factor) {
  return int32_t(std::clamp<int64_t>(int64_t(value) * factor, INT32_MIN, INT32_MAX));
}

// The factor the bound framebuffer is drawn at. The storage of every
// renderbuffer is multiplied by the render scale (the layer's by the
// EAGLContext, the game's own by glRenderbufferStorageOES), a texture keeps
// the game's size, and the window's own framebuffer is none of the game's.
int32_t draw_target_scale(const GlEntryPoints& gl) {
  GLint framebuffer = 0;
  gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
  // Framebuffer 0 has no attachment of this kind to ask about, and the query would raise a GL
  // error.
  if (framebuffer == 0) return 1;
  auto attached = [&](GLenum attachment) {
    GLint type = GL_NONE;
    gl.glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, attachment,
                                                GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT, &type);
    return type;
  };
  GLint type = attached(GL_COLOR_ATTACHMENT0_EXT);
  // A target without colour is drawn at the size of its depth buffer.
  if (type == GL_NONE) type = attached(GL_DEPTH_ATTACHMENT_EXT);
  return type == GL_RENDERBUFFER_EXT ? render_scale().value_or(1) : 1;
}

// Sends the kept sizes to GL at the current factor. A box the game has not set is left out, so GL
// keeps its initial one. With a factor of 2 a kept viewport of 0, 0, 320, 480 goes out as 0, 0,
// 640, 960, and a line width of 1 as 2.
void apply_draw_sizes(GlesApi& gles, const GameDrawSizes& sizes) {
  const int32_t k = sizes.applied_scale;
  if (const auto& box = sizes.viewport) {
    gles.glViewport(times((*box)[0], k), times((*box)[1], k), times((*box)[2], k), times((*box)[3], k));
  }
  if (const auto& box = sizes.scissor) {
    gles.glScissor(times((*box)[0], k), times((*box)[1], k), times((*box)[2], k), times((*box)[3], k));
  }
  gles.glPointSize(sizes.point_size * float(k));
  gles.glLineWidth(sizes.line_width * float(k));
}

// The calls after which the draws may land in another target.
bool may_change_draw_target(GlCall call) {
  switch (call) {
    case GlCall::glBindFramebufferOES:
    case GlCall::glFramebufferRenderbufferOES:
    case GlCall::glFramebufferTexture2DOES:
    case GlCall::glDeleteFramebuffersOES:
    case GlCall::glDeleteRenderbuffersOES:
    case GlCall::glDeleteTextures:
      return true;
    default:
      return false;
  }
}

// Runs after the GL call, because it asks GL what is bound now. Moving from a renderbuffer at
// scale 2 to a texture changes the factor from 2 to 1, and the sizes are sent again; with the same
// factor GL already holds the right ones.
void follow_draw_target(GlesApi& gles, GameDrawSizes& sizes) {
  const int32_t scale = draw_target_scale(gles.state.gl);
  if (scale == sizes.applied_scale) return;
  sizes.applied_scale = scale;
  apply_draw_sizes(gles, sizes);
}

// An unknown type gives 0, which client_arrays_fit takes as nothing to measure.
uint32_t type_size(uint32_t type) {
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
      return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
      return 2;
    case GL_FLOAT:
    case GL_FIXED:
      return 4;
    default:
      return 0;
  }
}

// Bytes per pixel of an uncompressed upload; 0 for combinations the layer
// itself refuses.
uint32_t pixel_size(uint32_t format, uint32_t type) {
  // The packed types fix the pixel at two bytes whatever the format, so they are settled before
  // the format is looked at.
  if (type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1) {
    return 2;
  }
  if (type != GL_UNSIGNED_BYTE) return 0;
  switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
      return 1;
    case GL_LUMINANCE_ALPHA:
      return 2;
    case GL_RGB:
      return 3;
    case GL_RGBA:
    case GL_BGRA:
      return 4;
    default:
      return 0;
  }
}

// The bytes GL reads for an image: every row but the last padded to the
// unpack alignment.
uint64_t image_bytes(int32_t width, int32_t height, uint32_t bytes_per_pixel, int32_t alignment) {
  if (width <= 0 || height <= 0 || bytes_per_pixel == 0) return 0;
  const uint64_t row = uint64_t(width) * bytes_per_pixel;
  // The recorded alignment is whatever the game passed, so 0 is possible and must not reach the
  // division.
  const uint64_t step = uint64_t(std::max(alignment, 1));
  const uint64_t padded = (row + step - 1) / step * step;
  // The last row needs no padding after it. A 5 x 3 RGB image at alignment 4 has rows of 15 bytes
  // padded to 16, so GL reads 2 * 16 + 15 = 47 bytes.
  return padded * uint64_t(height - 1) + row;
}

// GL ties an array to the buffer that is bound when its pointer is set, so the pointer calls ask
// for the binding at that moment.
GLuint array_buffer_binding(GlesApi& gles) {
  GLint binding = 0;
  gles.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &binding);
  return GLuint(binding);
}

bool element_buffer_bound(GlesApi& gles) {
  GLint binding = 0;
  gles.glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &binding);
  return binding != 0;
}

SeenClientArray* seen_array(SeenClientArrays& arrays, uint32_t array) {
  switch (array) {
    case GL_VERTEX_ARRAY:
      return &arrays.vertex;
    case GL_NORMAL_ARRAY:
      return &arrays.normal;
    case GL_COLOR_ARRAY:
      return &arrays.colour;
    case GL_TEXTURE_COORD_ARRAY:
      // The brackets create an empty record when the unit has none yet, so enabling a unit's array
      // before declaring it is still remembered.
      return &arrays.texture_coords[arrays.client_unit];
    default:
      return nullptr;
  }
}

// The data argument of a pointer call: an offset while an array buffer is
// bound, else a guest pointer. Records it for the draws' range check.
// GL reads a client array wherever it points, so guest address 0 is
// handed on as guest memory, never as a null host pointer.
const void* declare_array(GlContext& c, SeenClientArray& seen, int32_t size, uint32_t type, int32_t stride,
                          uint32_t pointer, GLuint buffer) {
  // The enabled field is left alone: GL keeps enabling apart from declaring, and the game may do
  // either first.
  seen.declared = 1;
  seen.buffer = buffer;
  seen.size = size;
  seen.type = type;
  seen.stride = stride;
  seen.pointer = pointer;
  // With a buffer bound GL expects the byte offset dressed up as a pointer, so it must not be
  // translated to a host address.
  if (buffer != 0) return reinterpret_cast<const void*>(uintptr_t(pointer));
  return c.memory.host(pointer);
}

// An enabled array that was never declared, or whose buffer was deleted,
// is client memory too: GL reads it at its pointer, a host address.
bool reads_client_memory(const SeenClientArray& seen) { return seen.enabled != 0 && seen.buffer == 0; }

// Whether a draw reads any enabled array from client memory.
bool any_client_array(const SeenClientArrays& arrays) {
  // Arrays that live in buffers do not count, since GL reads those from its own storage and no
  // guest memory is involved.
  if (reads_client_memory(arrays.vertex) || reads_client_memory(arrays.normal) ||
      reads_client_memory(arrays.colour)) {
    return true;
  }
  for (const auto& [unit, seen] : arrays.texture_coords) {
    if (reads_client_memory(seen)) return true;
  }
  return false;
}

// Whether every enabled client array GL reads for vertices 0 to `last`
// lies inside guest memory; stops the guest when one does not.
bool client_arrays_fit(GlContext& c, uint64_t last) {
  SeenClientArrays& arrays = c.window.client_arrays;
  auto fits = [&](const SeenClientArray& seen, std::string_view label) {
    if (!reads_client_memory(seen)) return true;
    // Such an array has no guest address that could be checked, and GL would read host memory at a
    // stale or null pointer, so the draw is given up.
    if (seen.declared == 0) {
      c.stop_guest(fmt::format("the {} array is enabled with no data: never declared, or its buffer deleted", label));
      return false;
    }
    const uint64_t element = uint64_t(std::max(seen.size, 0)) * type_size(seen.type);
    if (element == 0) return true;
    // A stride of 0 means that the elements follow each other directly, so the step is the
    // element's own size.
    const uint64_t stride = seen.stride > 0 ? uint64_t(seen.stride) : element;
    // The last vertex needs its element but not a whole stride after it. Three floats at stride 20
    // with `last` 3 reach 3 * 20 + 12 = 72 bytes from the pointer.
    return c.fits_guest(seen.pointer, last * stride + element);
  };
  // glNormalPointer takes no size, as a normal has three components. The copy leaves the record
  // itself unchanged.
  SeenClientArray normal = arrays.normal;
  normal.size = 3;
  // The checks stop at the first array that does not fit, so the guest is stopped with one reason.
  if (!fits(arrays.vertex, "vertex") || !fits(normal, "normal") || !fits(arrays.colour, "colour")) return false;
  for (const auto& [unit, seen] : arrays.texture_coords) {
    if (!fits(seen, fmt::format("texture coordinate (unit {})", unit))) return false;
  }
  return true;
}

// GL puts the arrays declared in a deleted buffer back in client memory
// at their offsets, which are no data of the game's.
void forget_deleted_buffers(SeenClientArrays& arrays, const GLuint* names, int32_t count) {
  auto forget = [&](SeenClientArray& seen) {
    if (seen.buffer == 0) return;
    for (int32_t k = 0; k < count; ++k) {
      if (names[k] == seen.buffer) {
        // Everything but the enabled flag is reset. An array that stays enabled is then undeclared
        // client memory, and the next draw stops the guest unless the game declares it again.
        seen = {.enabled = seen.enabled};
        return;
      }
    }
  };
  forget(arrays.vertex);
  forget(arrays.normal);
  forget(arrays.colour);
  for (auto& [unit, seen] : arrays.texture_coords) forget(seen);
}

// The name list (a1 names at a2) of a gen or delete call, which GL writes
// or reads whatever the address, so address 0 is guest memory too; null,
// with the guest stopped, when the list passes the end of guest memory.
GLuint* name_list(GlContext& c) { return c.values<GLuint>(2, uint64_t(std::max(c.i(1), 0))); }

// How many 4-byte values GL reads or writes at a vector call's pointer for
// one parameter name, as desktop GL takes them. A name a table lacks counts
// as the most any parameter holds, a matrix's 16, so that no name lets GL
// run past the end of guest memory before the layer looks at it.
struct ParamValues {
  uint32_t pname;
  uint32_t count;
};

constexpr uint32_t MOST_VALUES = 16;

// The float and the fixed-point call share each of these tables, as both kinds of value take four
// bytes.
constexpr ParamValues FOG_VALUES[] = {
    {GL_FOG_MODE, 1}, {GL_FOG_DENSITY, 1}, {GL_FOG_START, 1}, {GL_FOG_END, 1}, {GL_FOG_COLOR, 4},
};

constexpr ParamValues LIGHT_VALUES[] = {
    {GL_AMBIENT, 4}, {GL_DIFFUSE, 4}, {GL_SPECULAR, 4}, {GL_POSITION, 4}, {GL_SPOT_DIRECTION, 3},
    {GL_SPOT_EXPONENT, 1}, {GL_SPOT_CUTOFF, 1}, {GL_CONSTANT_ATTENUATION, 1}, {GL_LINEAR_ATTENUATION, 1},
    {GL_QUADRATIC_ATTENUATION, 1},
};

constexpr ParamValues LIGHT_MODEL_VALUES[] = {{GL_LIGHT_MODEL_AMBIENT, 4}, {GL_LIGHT_MODEL_TWO_SIDE, 1}};

constexpr ParamValues MATERIAL_VALUES[] = {
    {GL_AMBIENT, 4},  {GL_DIFFUSE, 4},   {GL_SPECULAR, 4},
    {GL_EMISSION, 4}, {GL_SHININESS, 1}, {GL_AMBIENT_AND_DIFFUSE, 4},
};

// The names of every target: the environment's, the filter control's bias
// and the point sprite's switch.
constexpr ParamValues TEX_ENV_VALUES[] = {
    {GL_TEXTURE_ENV_MODE, 1}, {GL_TEXTURE_ENV_COLOR, 4}, {GL_COMBINE_RGB, 1}, {GL_COMBINE_ALPHA, 1},
    {GL_SRC0_RGB, 1}, {GL_SRC1_RGB, 1}, {GL_SRC2_RGB, 1}, {GL_SRC0_ALPHA, 1}, {GL_SRC1_ALPHA, 1}, {GL_SRC2_ALPHA, 1},
    {GL_OPERAND0_RGB, 1}, {GL_OPERAND1_RGB, 1}, {GL_OPERAND2_RGB, 1}, {GL_OPERAND0_ALPHA, 1},
    {GL_OPERAND1_ALPHA, 1}, {GL_OPERAND2_ALPHA, 1}, {GL_RGB_SCALE, 1}, {GL_ALPHA_SCALE, 1},
    {GL_TEXTURE_LOD_BIAS_EXT, 1}, {GL_COORD_REPLACE, 1},
};

// The answers of glGetIntegerv that the layer's parameter table does not
// give at their length: the handler's own, and the one desktop GL answers
// with more values than the table lists.
constexpr ParamValues GET_INTEGER_VALUES[] = {
    {GL_NUM_COMPRESSED_TEXTURE_FORMATS, 1},
    {GL_COMPRESSED_TEXTURE_FORMATS, uint32_t(std::size(COMPRESSED_FORMATS))},
    {GL_MAX_COLOR_ATTACHMENTS_EXT, 1},
    {GL_MAX_SAMPLES_EXT, 1},
    {GL_MAX_VIEWPORT_DIMS, 2},
};

uint32_t values_of(std::span<const ParamValues> table, uint32_t pname) {
  for (const ParamValues& row : table) {
    if (row.pname == pname) return row.count;
  }
  // The price of the cautious count is that a call with an unlisted name needs 64 readable bytes
  // at its pointer, even if GL would refuse the name.
  return MOST_VALUES;
}

// The handler's own rows are searched first, so they win over the layer's table where both know a
// name.
uint32_t integer_values(uint32_t pname) {
  for (const ParamValues& row : GET_INTEGER_VALUES) {
    if (row.pname == pname) return row.count;
  }
  for (const ParamInfo& row : get_parameters()) {
    if (row.pname == pname) return row.component_count;
  }
  return MOST_VALUES;
}

// The fix changes GL's fog range for this draw alone. Putting the old start and end back keeps the
// game's own values in force for its later draws.
void draw_with_fog_fix(GlesApi& gles, auto draw) {
  const FogRangeFix fix = fog_range_fix_saved(gles);
  draw();
  if (fix.changed) {
    gles.glFogf(GL_FOG_START, fix.old_start);
    gles.glFogf(GL_FOG_END, fix.old_end);
  }
}

// Carries out what the text watch decided: the game's draw as it is, no draw, or the watch's index
// list through fog_range_fix in place of the game's draw.
void draw_by_verdict(GlContext& c, const DrawVerdict& verdict, auto draw) {
  switch (verdict.kind) {
    case DrawVerdict::Kind::Unchanged:
      draw_with_fog_fix(c.gles, draw);
      return;
    case DrawVerdict::Kind::Skip:
      return;
    case DrawVerdict::Kind::Indices: {
      // The list is the watch's own; the vertices it names are checked as
      // the game's draw's were.
      if (verdict.indices.empty()) return;
      // The empty list had to be ruled out first, as max_element would return the end iterator.
      // The highest index is the furthest vertex GL can read.
      const uint16_t last = *std::max_element(verdict.indices.begin(), verdict.indices.end());
      if (!client_arrays_fit(c, last)) return;
      fog_range_fix(c.gles, verdict.indices.data(), int32_t(verdict.indices.size()));
      return;
    }
  }
}

template <size_t N>
std::string float_list(const std::array<float, N>& values) {
  std::string text = "[";
  for (size_t i = 0; i < N; ++i) {
    if (i != 0) text += ", ";
    text += float_debug(values[i]);
  }
  return text + "]";
}

// The setting is a frame number, and the dump starts with that frame. Without the setting there is
// no dump.
bool glstate_due(const GlContext& c) {
  const auto frame = glstate_setting();
  return frame && c.window.frames_presented.load() >= *frame;
}

void glstate_clear_lines(GlContext& c) {
  if (!glstate_due(c) || c.state.gfx.glstate_clears >= GLSTATE_CLEARS) return;
  ++c.state.gfx.glstate_clears;
  // Reads through the raw entry points, so the line shows what GL holds and not what the layer has
  // cached.
  const GlEntryPoints& gl = c.gles.state.gl;
  GLfloat depth_clear = 0;
  GLint depth_mask = 0;
  gl.glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth_clear);
  gl.glGetIntegerv(GL_DEPTH_WRITEMASK, &depth_mask);
  const GLboolean scissor = gl.glIsEnabled(GL_SCISSOR_TEST);
  fmt::print("glstate: clear {:#x}, depth clear {} mask {} scissor {}\n", c.a[1], float_display(depth_clear),
             depth_mask, int(scissor));
}

// The colours of vertices 0 to 3 of a client-memory colour array.
std::string vertex_colours(const LastColorPointer& colours, const GuestMemory& memory) {
  const auto* base = static_cast<const uint8_t*>(colours.data);
  const uint32_t component = colours.type == GL_UNSIGNED_BYTE ? 1 : 4;
  const uint64_t element = uint64_t(colours.size) * component;
  // A stride of 0 means packed colours: four unsigned bytes per vertex put the vertices at bytes
  // 0, 4, 8 and 12.
  const uint64_t stride = colours.stride != 0 ? colours.stride : element;
  std::vector<std::string> vertices;
  for (uint64_t v = 0; v < 4; ++v) {
    // The loop ends at the first vertex outside guest memory, so fewer than four colours may be
    // printed.
    const uint8_t* at = base + v * stride;
    // Read only what lies inside guest memory.
    if (at < memory.base || uint64_t(at - memory.base) + element > GUEST_MEMORY_SIZE) break;
    std::vector<std::string> values;
    for (uint32_t k = 0; k < colours.size; ++k) {
      if (colours.type == GL_UNSIGNED_BYTE) {
        values.push_back(fmt::format("{}", at[k]));
      } else if (colours.type == GL_FIXED) {
        int32_t value = 0;
        // Copied byte by byte because the guest's data need not lie at an aligned address.
        std::memcpy(&value, at + 4 * k, 4);
        values.push_back(float_debug(fixed_to_float(value)));
      } else {
        float value = 0;
        std::memcpy(&value, at + 4 * k, 4);
        values.push_back(float_debug(value));
      }
    }
    vertices.push_back(fmt::format("[{}]", fmt::join(values, ", ")));
  }
  return fmt::format("{}", fmt::join(vertices, " "));
}

void glstate_draw_lines(GlContext& c, int32_t count) {
  if (!glstate_due(c) || c.state.gfx.glstate_draws >= GLSTATE_DRAWS) return;
  ++c.state.gfx.glstate_draws;
  const GlEntryPoints& gl = c.gles.state.gl;
  auto integer = [&](GLenum pname) {
    GLint value = 0;
    gl.glGetIntegerv(pname, &value);
    return value;
  };
  auto enabled = [&](GLenum cap) { return gl.glIsEnabled(cap) == GL_TRUE; };
  const bool colour_array = enabled(GL_COLOR_ARRAY);
  {
    // Held while the colours are read, so that type, size, stride and pointer belong to the same
    // glColorPointer call.
    std::lock_guard lock(last_color_pointer.mutex);
    // An array declared while a buffer was bound holds an offset, no address.
    if (colour_array && last_color_pointer.data != nullptr && !last_color_pointer.buffer_bound) {
      fmt::print("glstate: colours {:#x} {}\n", last_color_pointer.type, vertex_colours(last_color_pointer, c.memory));
    }
  }
  fmt::print(stderr, "glstate: fb binding {}\n", integer(GL_FRAMEBUFFER_BINDING_EXT));
  std::array<float, 2> range{};
  std::array<float, 1> clear{};
  gl.glGetFloatv(GL_DEPTH_RANGE, range.data());
  gl.glGetFloatv(GL_DEPTH_CLEAR_VALUE, clear.data());
  fmt::print("glstate: depth func {:#x} mask {} bits {} range {} clear {}\n", integer(GL_DEPTH_FUNC),
             integer(GL_DEPTH_WRITEMASK), integer(GL_DEPTH_BITS), float_list(range), float_list(clear));
  std::array<float, 4> colour{};
  gl.glGetFloatv(GL_CURRENT_COLOR, colour.data());
  GLint env_mode = 0;
  gl.glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env_mode);
  fmt::print(
      "glstate: {} idx, colour {}, colour array {}, tex2d {} tex {} env {:#x}, blend {} {:#x}/{:#x}, lighting {}, "
      "alpha test {}, depth {}\n",
      count, float_list(colour), colour_array, enabled(GL_TEXTURE_2D), integer(GL_TEXTURE_BINDING_2D), env_mode,
      enabled(GL_BLEND), integer(GL_BLEND_SRC), integer(GL_BLEND_DST), enabled(GL_LIGHTING), enabled(GL_ALPHA_TEST),
      enabled(GL_DEPTH_TEST));
}

void draw_arrays(GlContext& c) {
  gl_call_hooks.apply_upscaled_textures(c.gles);
  const uint32_t mode = c.a[1];
  const int32_t first = c.i(2);
  const int32_t count = c.i(3);
  if (count > 0) {
    // GL would read the vertices before each array's start.
    if (first < 0) return c.stop_guest(fmt::format("first vertex {} is negative", first));
    // The last vertex, computed in 64 bits so that a large first and count cannot overflow: first
    // 10 and count 4 give 13.
    if (!client_arrays_fit(c, uint64_t(first) + uint64_t(count) - 1)) return;
  }
  // Wrapped so that the draw can still be dropped or replaced once the verdict is known.
  auto draw = [&] { c.gles.glDrawArrays(mode, first, count); };
  if (int64_t(count) > MAX_OBSERVED_DRAW) {
    draw_with_fog_fix(c.gles, draw);
    return;
  }
  // The watch takes index lists, so the range is written out as one: first 4 and count 3 become 4,
  // 5, 6. A count of zero or less gives an empty list and leaves the judgement of the count to GL.
  std::vector<uint32_t> indices;
  for (int32_t k = 0; k < count; ++k) indices.push_back(uint32_t(first) + uint32_t(k));
  draw_by_verdict(c, gl_call_hooks.observe_text_draw(c.gles, mode, indices, c.window.rotation_degrees), draw);
}

// Callers pass unsigned bytes or unsigned shorts; whatever is not a byte is read as a short. The
// copy allows for lists at odd addresses: index 3 of a short list lies at byte 6.
uint32_t index_at(const uint8_t* bytes, uint32_t type, uint64_t k) {
  if (type == GL_UNSIGNED_BYTE) return bytes[k];
  uint16_t index = 0;
  std::memcpy(&index, bytes + 2 * k, 2);
  return index;
}

// Whether the `count` indices at `offset` in the bound element buffer lie
// inside it and the client arrays hold every vertex they name; stops the
// guest when not. The buffer is read only when a client array is enabled.
bool buffer_indices_fit(GlContext& c, int32_t count, uint32_t type, uint32_t offset) {
  // Six unsigned shorts at offset 8 take 12 bytes and need a buffer of at least 20. The sum below
  // is 64 bits wide, so a large offset cannot wrap into range.
  const uint64_t length = uint64_t(count) * type_size(type);
  GLint buffer = 0;
  GLint buffer_size = 0;
  c.gles.glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &buffer);
  c.gles.glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &buffer_size);
  if (buffer_size < 0 || uint64_t(offset) + length > uint64_t(buffer_size)) {
    c.stop_guest(fmt::format("{} bytes at offset {:#x} pass the end of element buffer {} ({} bytes)", length, offset,
                             buffer, buffer_size));
    return false;
  }
  // With no array in client memory the highest index does not matter here, and mapping the buffer
  // is spared.
  if (!any_client_array(c.window.client_arrays)) return true;
  const void* mapped = c.gles.glMapBufferOES(GL_ELEMENT_ARRAY_BUFFER, GL_READ_ONLY);
  if (mapped == nullptr) {
    c.stop_guest(fmt::format("element buffer {} could not be read", buffer));
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(mapped) + offset;
  uint32_t last = 0;
  for (int64_t k = 0; k < count; ++k) last = std::max(last, index_at(bytes, type, uint64_t(k)));
  // Unmapped before the caller draws, since GL refuses to draw from a buffer that is still mapped.
  c.gles.glUnmapBufferOES(GL_ELEMENT_ARRAY_BUFFER);
  return client_arrays_fit(c, last);
}

void draw_elements(GlContext& c) {
  gl_call_hooks.apply_upscaled_textures(c.gles);
  const uint32_t mode = c.a[1];
  const int32_t count = c.i(2);
  const uint32_t type = c.a[3];
  const uint32_t address = c.a[4];
  bool in_buffer = element_buffer_bound(c.gles);
  if (gl_debug_setting()) {
    in_buffer = element_buffer_bound(c.gles);
    const GlMatrices matrices = read_gl_matrices(c.gles);
    GLint matrix_mode = 0;
    c.gles.glGetIntegerv(GL_MATRIX_MODE, &matrix_mode);
    log_draw_call(c.memory, count, type, address, in_buffer, matrices.modelview, matrices.projection,
                  uint32_t(matrix_mode));
  }
  // Comes before the range checks, so the state of a draw that then stops the guest is still
  // printed.
  glstate_draw_lines(c, count);
  in_buffer = element_buffer_bound(c.gles);

  // Other types stop in the layer before GL sees them.
  const bool readable = type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT;
  std::vector<uint32_t> indices;
  if (readable && count > 0) {
    if (in_buffer) {
      if (!buffer_indices_fit(c, count, type, address)) return;
    } else {
      // The list itself must fit before the loop below reads it to find the highest vertex.
      if (!c.fits_guest(address, uint64_t(count) * type_size(type))) return;
      // The watch is asked only about lists its replacement could name;
      // longer lists are scanned where they lie.
      const bool observed = address != 0 && int64_t(count) <= MAX_OBSERVED_DRAW;
      const uint8_t* bytes = c.memory.host(address);
      uint32_t last = 0;
      for (int64_t k = 0; k < count; ++k) {
        const uint32_t index = index_at(bytes, type, uint64_t(k));
        last = std::max(last, index);
        if (observed) indices.push_back(index);
      }
      if (!client_arrays_fit(c, last)) return;
    }
  }
  // GL reads a client index list wherever it points: address 0 included.
  const void* pointer = in_buffer ? reinterpret_cast<const void*>(uintptr_t(address)) : c.memory.host(address);
  auto draw = [&] { c.gles.glDrawElements(mode, count, type, pointer); };
  // Empty for indices in a buffer, a type the layer refuses, a count of zero or less, address 0
  // and lists above MAX_OBSERVED_DRAW. These are drawn without asking the watch.
  if (indices.empty()) {
    draw_with_fog_fix(c.gles, draw);
    return;
  }
  draw_by_verdict(c, gl_call_hooks.observe_text_draw(c.gles, mode, indices, c.window.rotation_degrees), draw);
}

// One upload for the frame-time report, with its time since `start`.
void count_upload(std::chrono::steady_clock::time_point start) {
  // Atomic sums, which the uploads of one frame add up in. The caller starts the clock before the
  // GL upload and calls this after the hook, so the hook's work is counted as upload time.
  frame_upload_count.fetch_add(1);
  frame_upload_nanos.fetch_add(
      uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()));
}

void tex_image_2d(GlContext& c) {
  // A border never reaches GL: the call is logged with its nine arguments and the caller's
  // address, and the texture keeps its contents.
  if (c.a[6] != 0) {
    std::vector<uint32_t> words(c.a.begin() + 1, c.a.end());
    fmt::print(stderr, "glTexImage2D with border {}: [{:x}] (lr {:#x})\n", c.i(6), fmt::join(words, ", "),
               c.cpu.r[14]);
    c.check_error = false;
    return;
  }
  const int32_t width = c.i(4);
  const int32_t height = c.i(5);
  const uint32_t bytes = pixel_size(c.a[7], c.a[8]);
  // Address 0 passes, because a null pointer asks GL for storage without data. A format and type
  // pair with pixel size 0 passes with length 0 and is left for the layer to refuse.
  if (!c.fits(c.a[9], image_bytes(width, height, bytes, c.window.client_arrays.unpack_alignment))) return;
  const auto start = std::chrono::steady_clock::now();
  c.gles.glTexImage2D(c.a[1], c.i(2), c.i(3), width, height, c.i(6), c.a[7], c.a[8], c.p(9));
  gl_call_hooks.on_tex_image(c.gles, c.a[1], c.i(2), c.a[7], c.a[8], width, height, 0, c.p(9));
  count_upload(start);
}

void compressed_tex_image_2d(GlContext& c) {
  const int32_t width = c.i(4);
  const int32_t height = c.i(5);
  // The layer decodes the data itself, wherever it points.
  if (!c.fits_guest(c.a[8], uint64_t(std::max(c.i(7), 0)))) return;
  const void* data = c.memory.host(c.a[8]);
  const auto start = std::chrono::steady_clock::now();
  c.gles.glCompressedTexImage2D(c.a[1], c.i(2), c.a[3], width, height, c.i(6), c.i(7), data);
  // The same hook as for plain uploads: the compressed format stands in the format's place, the
  // type is 0, and the image size, which a plain upload gives as 0, is the game's byte count.
  gl_call_hooks.on_tex_image(c.gles, c.a[1], c.i(2), c.a[3], 0, width, height, c.a[7], data);
  count_upload(start);
}

// glViewport, glScissor: GL gets the box at the draw target's factor; a box
// GL refuses is not kept.
void set_box(GlContext& c, std::optional<std::array<int32_t, 4>>& kept,
             void (GlesApi::*set)(GLint, GLint, GLsizei, GLsizei)) {
  const std::array<int32_t, 4> box{c.i(1), c.i(2), c.i(3), c.i(4)};
  // GL refuses a negative width or height and keeps the old box, so the record keeps it too. The
  // call is still passed on, which lets GL raise its error.
  if (box[2] >= 0 && box[3] >= 0) kept = box;
  // The record stays in game pixels and GL gets the product. At a factor of 2 a box of 320 x 480
  // reaches GL as 640 x 960, while get_integerv still answers 320 x 480.
  const int32_t k = c.window.draw_sizes.applied_scale;
  (c.gles.*set)(times(box[0], k), times(box[1], k), times(box[2], k), times(box[3], k));
}

// glPointSizex, glLineWidthx: likewise; a size GL refuses reaches it as
// the game gave it.
void set_size(GlContext& c, float& kept, void (GlesApi::*set)(GLfloat)) {
  // The argument is 16.16 fixed point, so 0x18000 is 1.5. It goes on through the float call, as
  // the scaled size is computed in floats.
  const float size = fixed_to_float(c.i(1));
  if (!(size > 0)) return (c.gles.*set)(size);
  kept = size;
  (c.gles.*set)(size * float(c.window.draw_sizes.applied_scale));
}

void get_integerv(GlContext& c) {
  const uint32_t pname = c.a[1];
  const uint32_t out = c.a[2];
  // The whole answer must fit before anything is written, including the answers this function
  // writes itself.
  GLint* values = c.values<GLint>(2, integer_values(pname));
  if (values == nullptr) return;
  const GameDrawSizes& sizes = c.window.draw_sizes;
  auto write_box = [&](const std::array<int32_t, 4>& box) {
    for (uint32_t k = 0; k < 4; ++k) c.memory.write_u32(out + 4 * k, uint32_t(box[k]));
  };
  // The sizes GL holds multiplied read back as the game set them.
  switch (pname) {
    case GL_VIEWPORT:
      // Until the game sets a box, the break leads to the second switch, where GL gives its own
      // initial one.
      if (!sizes.viewport) break;
      return write_box(*sizes.viewport);
    case GL_SCISSOR_BOX:
      if (!sizes.scissor) break;
      return write_box(*sizes.scissor);
    case GL_POINT_SIZE:
      // An integer query of a float state rounds to the nearest value: a kept size of 1.75 is
      // answered as 2.
      return c.memory.write_u32(out, uint32_t(int32_t(std::lround(sizes.point_size))));
    case GL_LINE_WIDTH:
      return c.memory.write_u32(out, uint32_t(int32_t(std::lround(sizes.line_width))));
    default:
      break;
  }
  switch (pname) {
    case GL_NUM_COMPRESSED_TEXTURE_FORMATS:
      c.memory.write_u32(out, uint32_t(std::size(COMPRESSED_FORMATS)));
      return;
    case GL_COMPRESSED_TEXTURE_FORMATS:
      for (size_t k = 0; k < std::size(COMPRESSED_FORMATS); ++k) {
        c.memory.write_u32(out + uint32_t(4 * k), COMPRESSED_FORMATS[k]);
      }
      return;
    case GL_MAX_COLOR_ATTACHMENTS_EXT:
    // Answered as 1 whatever the desktop driver could do, so the host's larger limits stay hidden
    // from the game.
    case GL_MAX_SAMPLES_EXT:
      c.memory.write_u32(out, 1);
      return;
    default:
      c.gles.glGetIntegerv(pname, values);
  }
}

void client_state(GlContext& c, bool enable) {
  const uint32_t array = c.a[1];
  SeenClientArray* seen = seen_array(c.window.client_arrays, array);
  if (seen == nullptr) {
    bool room = false;
    {
      // The lock covers just the look at the count and is released before the note is appended.
      auto lock = lock_exit_notes(c.state);
      room = c.state.system.os.exit_notes.size() < EXIT_NOTE_LIMIT;
    }
    if (room) append_exit_note(c.state, fmt::format("{}({:#x}) skipped: array not supported", c.name, array));
    return;
  }
  // Recorded along with the GL call, as the draws decide by this flag which arrays to measure.
  seen->enabled = uint8_t(enable);
  if (enable) {
    c.gles.glEnableClientState(array);
  } else {
    c.gles.glDisableClientState(array);
  }
}

void tex_parameter_integer(GlContext& c, bool fixed) {
  // The override works on floats. Enumerants survive the trip, since a float holds whole numbers
  // exactly up to 2 to the 24th: GL_LINEAR, 9729, comes back as 9729. The fixed-point call's value
  // is taken as a plain integer too, with no division by 65536.
  const int32_t value = saturating_int(gl_call_hooks.tex_parameter_override(c.gles, c.a[2], float(c.i(3))));
  if (fixed) {
    c.gles.glTexParameterx(c.a[1], c.a[2], value);
  } else {
    c.gles.glTexParameteri(c.a[1], c.a[2], value);
  }
}

// Maps the numbered argument words to each call's parameters, read as bits, integers or floats.
// Where a pointer check fails the case returns without calling GL, and the guest is already
// stopped; calls with a result store it in c.r0.
void carry_out(GlContext& c, GlCall call) {
  GlesApi& g = c.gles;
  switch (call) {
    case GlCall::glHint: return g.glHint(c.a[1], c.a[2]);
    case GlCall::glFogf: return g.glFogf(c.a[1], c.f(2));
    case GlCall::glFogx: return g.glFogx(c.a[1], c.i(2));
    case GlCall::glFlush: return g.glFlush();
    case GlCall::glFogfv:
      if (const auto* values = c.values<const GLfloat>(2, values_of(FOG_VALUES, c.a[1]))) g.glFogfv(c.a[1], values);
      return;
    case GlCall::glClear:
      glstate_clear_lines(c);
      return g.glClear(c.a[1]);
    case GlCall::glFogxv:
      if (const auto* values = c.values<const GLfixed>(2, values_of(FOG_VALUES, c.a[1]))) g.glFogxv(c.a[1], values);
      return;
    case GlCall::glEnable:
      // Enabling and disabling the matrix palette does nothing, and glIsEnabled below answers 0
      // for it, so the game consistently sees it as off.
      if (c.a[1] == MATRIX_PALETTE_OES) return;
      return g.glEnable(c.a[1]);
    case GlCall::glLightf: return g.glLightf(c.a[1], c.a[2], c.f(3));
    case GlCall::glScalef: return g.glScalef(c.f(1), c.f(2), c.f(3));
    case GlCall::glOrthof: return g.glOrthof(c.f(1), c.f(2), c.f(3), c.f(4), c.f(5), c.f(6));
    case GlCall::glLightx: return g.glLightx(c.a[1], c.a[2], c.i(3));
    case GlCall::glScalex: return g.glScalex(c.i(1), c.i(2), c.i(3));
    case GlCall::glOrthox: return g.glOrthox(c.i(1), c.i(2), c.i(3), c.i(4), c.i(5), c.i(6));
    case GlCall::glDisable:
      if (c.a[1] == MATRIX_PALETTE_OES) return;
      return g.glDisable(c.a[1]);
    case GlCall::glScissor: return set_box(c, c.window.draw_sizes.scissor, &GlesApi::glScissor);
    case GlCall::glLightfv:
      if (const auto* values = c.values<const GLfloat>(3, values_of(LIGHT_VALUES, c.a[2]))) {
        g.glLightfv(c.a[1], c.a[2], values);
      }
      return;
    case GlCall::glColor4f: return g.glColor4f(c.f(1), c.f(2), c.f(3), c.f(4));
    case GlCall::glTexEnvf: return g.glTexEnvf(c.a[1], c.a[2], c.f(3));
    case GlCall::glRotatef: return g.glRotatef(c.f(1), c.f(2), c.f(3), c.f(4));
    case GlCall::glLightxv:
      if (const auto* values = c.values<const GLfixed>(3, values_of(LIGHT_VALUES, c.a[2]))) {
        g.glLightxv(c.a[1], c.a[2], values);
      }
      return;
    case GlCall::glColor4x: return g.glColor4x(c.i(1), c.i(2), c.i(3), c.i(4));
    case GlCall::glTexEnvx: return g.glTexEnvx(c.a[1], c.a[2], c.i(3));
    case GlCall::glRotatex: return g.glRotatex(c.i(1), c.i(2), c.i(3), c.i(4));
    case GlCall::glGetError: {
      // Without this, check_gl_error would query GL once more and take away the next error.
      c.check_error = false;
      {
        std::lock_guard lock(pending_gl_error.mutex);
        // The waiting error is given out once and cleared. GL itself is asked only when none
        // waits, so its own flag stays for the guest's next glGetError.
        c.r0 = std::exchange(pending_gl_error.value, 0);
      }
      if (c.r0 == 0) c.r0 = g.glGetError();
      return;
    }
    case GlCall::glCullFace: return g.glCullFace(c.a[1]);
    case GlCall::glViewport: return set_box(c, c.window.draw_sizes.viewport, &GlesApi::glViewport);
    case GlCall::glTexEnvfv:
      if (const auto* values = c.values<const GLfloat>(3, values_of(TEX_ENV_VALUES, c.a[2]))) {
        g.glTexEnvfv(c.a[1], c.a[2], values);
      }
      return;
    case GlCall::glFrustumf: return g.glFrustumf(c.f(1), c.f(2), c.f(3), c.f(4), c.f(5), c.f(6));
    case GlCall::glNormal3x: return g.glNormal3x(c.i(1), c.i(2), c.i(3));
    case GlCall::glTexEnvxv:
      if (const auto* values = c.values<const GLfixed>(3, values_of(TEX_ENV_VALUES, c.a[2]))) {
        g.glTexEnvxv(c.a[1], c.a[2], values);
      }
      return;
    case GlCall::glFrustumx: return g.glFrustumx(c.i(1), c.i(2), c.i(3), c.i(4), c.i(5), c.i(6));
    // Answered before the layer is made.
    case GlCall::glGetString: return;
    case GlCall::glIsEnabled:
      // The palette is answered with r0's initial 0; for another capability the call is declined.
      if (c.a[1] != MATRIX_PALETTE_OES) c.declined = true;
      return;
    case GlCall::glAlphaFunc: return g.glAlphaFunc(c.a[1], c.f(2));
    case GlCall::glBlendFunc: return g.glBlendFunc(c.a[1], c.a[2]);
    case GlCall::glColorMask:
      return g.glColorMask(GLboolean(c.a[1]), GLboolean(c.a[2]), GLboolean(c.a[3]), GLboolean(c.a[4]));
    case GlCall::glDepthFunc: return g.glDepthFunc(c.a[1]);
    case GlCall::glDepthMask: return g.glDepthMask(GLboolean(c.a[1]));
    case GlCall::glFrontFace: return g.glFrontFace(c.a[1]);
    case GlCall::glMaterialf: return g.glMaterialf(c.a[1], c.a[2], c.f(3));
    case GlCall::glPopMatrix: return g.glPopMatrix();
    case GlCall::glMaterialx: return g.glMaterialx(c.a[1], c.a[2], c.i(3));
    case GlCall::glShadeModel: return g.glShadeModel(c.a[1]);
    case GlCall::glMaterialfv:
      if (const auto* values = c.values<const GLfloat>(3, values_of(MATERIAL_VALUES, c.a[2]))) {
        g.glMaterialfv(c.a[1], c.a[2], values);
      }
      return;
    case GlCall::glGenBuffers:
      if (GLuint* names = name_list(c)) g.glGenBuffers(c.i(1), names);
      return;
    case GlCall::glBindBuffer: return g.glBindBuffer(c.a[1], c.a[2]);
    case GlCall::glBufferData:
      // Address 0 is allowed here and becomes a null pointer, with which GL reserves the storage
      // and leaves it unfilled.
      if (!c.fits(c.a[3], uint64_t(std::max(c.i(2), 0)))) return;
      return g.glBufferData(c.a[1], c.i(2), c.p(3), c.a[4]);
    case GlCall::glDrawArrays: return draw_arrays(c);
    case GlCall::glClearColor: return g.glClearColor(c.f(1), c.f(2), c.f(3), c.f(4));
    case GlCall::glTexImage2D: return tex_image_2d(c);
    case GlCall::glMatrixMode: return g.glMatrixMode(c.a[1]);
    case GlCall::glPushMatrix: return g.glPushMatrix();
    case GlCall::glTranslatef: return g.glTranslatef(c.f(1), c.f(2), c.f(3));
    case GlCall::glMaterialxv:
      if (const auto* values = c.values<const GLfixed>(3, values_of(MATERIAL_VALUES, c.a[2]))) {
        g.glMaterialxv(c.a[1], c.a[2], values);
      }
      return;
    case GlCall::glAlphaFuncx: return g.glAlphaFuncx(c.a[1], c.i(2));
    case GlCall::glLineWidthx: return set_size(c, c.window.draw_sizes.line_width, &GlesApi::glLineWidth);
    case GlCall::glPointSizex: return set_size(c, c.window.draw_sizes.point_size, &GlesApi::glPointSize);
    case GlCall::glTranslatex: return g.glTranslatex(c.i(1), c.i(2), c.i(3));
    case GlCall::glGetIntegerv: return get_integerv(c);
    case GlCall::glLightModelf: return g.glLightModelf(c.a[1], c.f(2));
    case GlCall::glPixelStorei:
      // image_bytes needs the alignment for later uploads, so it is noted on its way to GL.
      if (c.a[1] == GL_UNPACK_ALIGNMENT) c.window.client_arrays.unpack_alignment = c.i(2);
      return g.glPixelStorei(c.a[1], c.i(2));
    case GlCall::glGenTextures:
      if (GLuint* names = name_list(c)) g.glGenTextures(c.i(1), names);
      return;
    case GlCall::glBindTexture: return g.glBindTexture(c.a[1], c.a[2]);
    case GlCall::glLoadMatrixf:
      if (const auto* matrix = c.values<const GLfloat>(1, 16)) g.glLoadMatrixf(matrix);
      return;
    case GlCall::glMultMatrixf:
      if (const auto* matrix = c.values<const GLfloat>(1, 16)) g.glMultMatrixf(matrix);
      return;
    case GlCall::glLightModelx: return g.glLightModelx(c.a[1], c.i(2));
    case GlCall::glClearColorx: return g.glClearColorx(c.i(1), c.i(2), c.i(3), c.i(4));
    case GlCall::glClearDepthx: return g.glClearDepthx(c.i(1));
    case GlCall::glDepthRangex:
      if (glstate_setting()) fmt::print(stderr, "glstate: DepthRangex {:#x} {:#x}\n", c.a[1], c.a[2]);
      return g.glDepthRangex(c.i(1), c.i(2));
    case GlCall::glLoadMatrixx:
      if (const auto* matrix = c.values<const GLfixed>(1, 16)) g.glLoadMatrixx(matrix);
      return;
    case GlCall::glMultMatrixx:
      if (const auto* matrix = c.values<const GLfixed>(1, 16)) g.glMultMatrixx(matrix);
      return;
    case GlCall::glLightModelfv:
      if (const auto* values = c.values<const GLfloat>(2, values_of(LIGHT_MODEL_VALUES, c.a[1]))) {
        g.glLightModelfv(c.a[1], values);
      }
      return;
    case GlCall::glColorPointer: {
      const GLuint buffer = array_buffer_binding(g);
      const bool bound = buffer != 0;
      const void* data = declare_array(c, c.window.client_arrays.colour, c.i(1), c.a[2], c.i(3), c.a[4], buffer);
      {
        // The state dump may look at these fields, so they change together under the lock.
        std::lock_guard lock(last_color_pointer.mutex);
        last_color_pointer.size = c.a[1];
        last_color_pointer.type = c.a[2];
        last_color_pointer.stride = c.a[3];
        // The state dump reads no colours for address 0.
        last_color_pointer.data = !bound && c.a[4] == 0 ? nullptr : data;
        last_color_pointer.buffer_bound = bound;
      }
      return g.glColorPointer(c.i(1), c.a[2], c.i(3), data);
    }
    case GlCall::glDrawElements: return draw_elements(c);
    case GlCall::glLoadIdentity: return g.glLoadIdentity();
    case GlCall::glLightModelxv:
      if (const auto* values = c.values<const GLfixed>(2, values_of(LIGHT_MODEL_VALUES, c.a[1]))) {
        g.glLightModelxv(c.a[1], values);
      }
      return;
    case GlCall::glActiveTexture: return g.glActiveTexture(c.a[1]);
    case GlCall::glPolygonOffset: return g.glPolygonOffset(c.f(1), c.f(2));
    case GlCall::glDeleteBuffers: {
      GLuint* names = name_list(c);
      if (names == nullptr) return;
      g.glDeleteBuffers(c.i(1), names);
      // The name list is guest memory that deleting does not alter, so the same names can be
      // looked up in the records afterwards.
      forget_deleted_buffers(c.window.client_arrays, names, c.i(1));
      return;
    }
    case GlCall::glBufferSubData:
      // As for a sub-image, the data is read wherever it points.
      if (!c.fits_guest(c.a[4], uint64_t(std::max(c.i(3), 0)))) return;
      return g.glBufferSubData(c.a[1], c.i(2), c.i(3), c.memory.host(c.a[4]));
    case GlCall::glNormalPointer: {
      const GLuint buffer = array_buffer_binding(g);
      const void* data = declare_array(c, c.window.client_arrays.normal, 3, c.a[1], c.i(2), c.a[3], buffer);
      return g.glNormalPointer(c.a[1], c.i(2), data);
    }
    case GlCall::glVertexPointer: {
      const GLuint buffer = array_buffer_binding(g);
      const bool bound = buffer != 0;
      const void* data = declare_array(c, c.window.client_arrays.vertex, c.i(1), c.a[2], c.i(3), c.a[4], buffer);
      {
        std::lock_guard lock(last_vertex_pointer.mutex);
        last_vertex_pointer.array = {c.a[1], c.a[2], c.a[3], c.a[4], bound};
      }
      // The fourth argument tells the hook whether the data is a readable address or merely an
      // offset into a buffer.
      gl_call_hooks.note_hud_vertex_draw(c.i(1), c.a[2], c.i(3), !bound, data);
      return g.glVertexPointer(c.i(1), c.a[2], c.i(3), data);
    }
    case GlCall::glTexParameteri: return tex_parameter_integer(c, false);
    case GlCall::glTexParameterf:
      // The float call keeps the overridden value as it is, without the rounding towards zero that
      // the integer forms make.
      return g.glTexParameterf(c.a[1], c.a[2], gl_call_hooks.tex_parameter_override(c.gles, c.a[2], c.f(3)));
    case GlCall::glTexSubImage2D: {
      const uint64_t length =
          image_bytes(c.i(5), c.i(6), pixel_size(c.a[7], c.a[8]), c.window.client_arrays.unpack_alignment);
      // A sub-image has no "no data": GL reads it wherever it points.
      if (!c.fits_guest(c.a[9], length)) return;
      return g.glTexSubImage2D(c.a[1], c.i(2), c.i(3), c.i(4), c.i(5), c.i(6), c.a[7], c.a[8],
                               c.memory.host(c.a[9]));
    }
    case GlCall::glTexParameterx: return tex_parameter_integer(c, true);
    case GlCall::glDeleteTextures: {
      GLuint* names = name_list(c);
      if (names == nullptr) return;
      // Before GL frees the names, since it may hand them out again for other textures.
      gl_call_hooks.forget_deleted_textures(names, uint32_t(std::max(c.i(1), 0)));
      return g.glDeleteTextures(c.i(1), names);
    }
    case GlCall::glPolygonOffsetx: return g.glPolygonOffsetx(c.i(1), c.i(2));
    case GlCall::glTexCoordPointer: {
      const GLuint buffer = array_buffer_binding(g);
      const bool bound = buffer != 0;
      SeenClientArrays& arrays = c.window.client_arrays;
      const void* data =
          declare_array(c, arrays.texture_coords[arrays.client_unit], c.i(1), c.a[2], c.i(3), c.a[4], buffer);
      gl_call_hooks.note_hud_pad_draw(c.i(1), c.a[2], c.i(3), !bound, data);
      return g.glTexCoordPointer(c.i(1), c.a[2], c.i(3), data);
    }
    case GlCall::glEnableClientState: return client_state(c, true);
    case GlCall::glDisableClientState: return client_state(c, false);
    case GlCall::glGenFramebuffersOES: {
      GLuint* names = name_list(c);
      if (names == nullptr) return;
      g.glGenFramebuffersOES(c.i(1), names);
      if (glstate_setting() && c.a[2] != 0) {
        fmt::print(stderr, "glstate: GenFramebuffers -> {}\n", c.memory.read_u32(c.a[2]));
      }
      return;
    }
    case GlCall::glBindFramebufferOES:
      if (glstate_setting()) fmt::print(stderr, "glstate: BindFramebuffer {}\n", c.a[2]);
      return g.glBindFramebufferOES(c.a[1], c.a[2]);
    case GlCall::glClientActiveTexture:
      // Later glTexCoordPointer and client state calls file their array under this unit:
      // GL_TEXTURE1 gives 1.
      c.window.client_arrays.client_unit = c.a[1] - GL_TEXTURE0;
      return g.glClientActiveTexture(c.a[1]);
    case GlCall::glGenRenderbuffersOES:
      if (GLuint* names = name_list(c)) g.glGenRenderbuffersOES(c.i(1), names);
      return;
    case GlCall::glBindRenderbufferOES: return g.glBindRenderbufferOES(c.a[1], c.a[2]);
    case GlCall::glCompressedTexImage2D: return compressed_tex_image_2d(c);
    case GlCall::glDeleteFramebuffersOES:
      if (GLuint* names = name_list(c)) g.glDeleteFramebuffersOES(c.i(1), names);
      return;
    case GlCall::glDeleteRenderbuffersOES:
      if (GLuint* names = name_list(c)) g.glDeleteRenderbuffersOES(c.i(1), names);
      return;
    case GlCall::glRenderbufferStorageOES:
      if (glstate_setting()) {
        fmt::print(stderr, "glstate: RenderbufferStorage {:#x} {}x{}\n", c.a[2], c.i(3), c.i(4));
      }
      // The storage is larger than the game asked for: 320 x 480 at a render scale of 2 becomes
      // 640 x 960. Viewport and scissor are multiplied to match while such a renderbuffer is the
      // draw target.
      return g.glRenderbufferStorageOES(c.a[1], c.a[2], scaled(c.i(3)), scaled(c.i(4)));
    case GlCall::glFramebufferTexture2DOES: return g.glFramebufferTexture2DOES(c.a[1], c.a[2], c.a[3], c.a[4], c.i(5));
    case GlCall::glCheckFramebufferStatusOES: c.r0 = g.glCheckFramebufferStatusOES(c.a[1]); return;
    case GlCall::glFramebufferRenderbufferOES:
      return g.glFramebufferRenderbufferOES(c.a[1], c.a[2], c.a[3], c.a[4]);
    case GlCall::glGetRenderbufferParameterivOES: {
      // Every name GL answers here has one value.
      GLint* value = c.values<GLint>(3, 1);
      if (value == nullptr) return;
      g.glGetRenderbufferParameterivOES(c.a[1], c.a[2], value);
      if (c.a[2] == GL_RENDERBUFFER_WIDTH_EXT || c.a[2] == GL_RENDERBUFFER_HEIGHT_EXT) {
        // GL reports the multiplied storage, so the width and height are divided back, 640 at
        // scale 2 to 320, and the game reads the size it asked for.
        c.memory.write_u32(c.a[3], uint32_t(int32_t(c.memory.read_u32(c.a[3])) / render_scale().value_or(1)));
      }
      return;
    }
  }
}

// Works only with its setting on, as it costs a glGetError after the calls. The query clears GL's
// flag, so the error is stored for the guest, whose own glGetError would otherwise miss it.
void check_gl_error(GlContext& c) {
  if (!gl_error_setting() || !c.check_error) return;
  const uint32_t error = c.gles.glGetError();
  if (error == 0) return;
  fmt::print("glerr f{} {}({:#x}, {:#x}, {:#x}, {:#x}) -> {:#x} lr={:#x}\n", c.window.frames_presented.load(), c.name,
             c.a[1], c.a[2], c.a[3], c.a[4], error, c.cpu.r[14]);
  std::lock_guard lock(pending_gl_error.mutex);
  if (pending_gl_error.value == 0) pending_gl_error.value = error;
}

uint32_t gl_string(RuntimeState& state, GfxWindow& window, uint32_t name) {
  // The guest may hold on to the pointer, so a name's text is allocated once and the same address
  // is returned from then on.
  if (auto found = window.gl_string_cache.find(name); found != window.gl_string_cache.end()) return found->second;
  const std::string_view text = identity_string(name);
  const uint32_t address = guest_malloc(state, uint32_t(text.size() + 1));
  std::memcpy(state.core.memory.host(address), text.data(), text.size());
  window.gl_string_cache.emplace(name, address);
  return address;
}

// Before the window exists every call is answered 0, and the first noted.
void note_early_call(RuntimeState& state, Cpu& cpu, std::string_view name) {
  // One line per run: a game that draws before its context exists would otherwise fill the log.
  if (state.gfx.early_gl_call_noted == 0) {
    state.gfx.early_gl_call_noted = 1;
    fmt::print("{} called before an EAGLContext exists (ignored)\n", name);
    std::fflush(stdout);
  }
  cpu.r[0] = 0;
}

// Whether the call was served; false when it declined.
bool run_gl_call(RuntimeState& state, Cpu& cpu, GlCall call) {
  const std::string_view name = GL_CALL_NAMES[size_t(call)];
  GfxWindow* window = window_of(state);
  if (window == nullptr) {
    note_early_call(state, cpu, name);
    return true;
  }
  const GuestMemory memory = state.core.memory;
  std::array<uint32_t, 10> a{};
  for (int k = 0; k < 4; ++k) a[size_t(k) + 1] = cpu.r[k];
  // The first four arguments come in r0 to r3 and the rest on the stack: a[5] lies at r13 and a[9]
  // 16 bytes above it. Five words are read whatever the call takes; the cases ignore those they do
  // not need.
  for (uint32_t k = 0; k < 5; ++k) a[5 + k] = memory.read_u32(cpu.r[13] + 4 * k);
  if (call == GlCall::glGetString) {
    cpu.r[0] = gl_string(state, *window, a[1]);
    return true;
  }
  GlesApi gles = make_gles(window->gles_state, window->sdl.window);
  gles.state.client_memory = std::span<const uint8_t>(memory.base, size_t(GUEST_MEMORY_SIZE));
  GlContext c{.state = state, .cpu = cpu, .window = *window, .gles = gles, .memory = memory, .name = name, .a = a};
  carry_out(c, call);
  // Leaves before r0 is written, so a declined call keeps the guest's registers as they were.
  if (c.declined) return false;
  // Must follow the call, when GL already knows the new binding or attachment, and come before the
  // guest's next draw.
  if (may_change_draw_target(call)) follow_draw_target(gles, window->draw_sizes);
  // A stopped guest is not checked for GL errors, as its call did not run to its end.
  if (cpu.stop_kind == STOP_NONE) check_gl_error(c);
  cpu.r[0] = c.r0;
  return true;
}

// A table row holds a plain function with no room for the call's identity, so each call gets its
// own instance with the GlCall built in.
template <GlCall C>
void serve_gl(RuntimeState& state, Cpu& cpu) {
  if (!run_gl_call(state, cpu, C)) decline_os_call(state);
}

constexpr OsFunctionRow GL_ROWS[] = {
#define ZUK_GL_ROW(name) {#name, &serve_gl<GlCall::name>},
    ZUK_GL_CALLS(ZUK_GL_ROW)
#undef ZUK_GL_ROW
};

}  // namespace

// Built from the rows on first use and shared by later callers.
const OsFunctionTable& gl_functions() {
  static const OsFunctionTable table{GL_ROWS};
  return table;
}

bool handle_gl_call(RuntimeState& state, Cpu& cpu, std::string_view name) {
  if (!name.starts_with("gl")) return false;
  // The matrix palette calls are turned down even before a window exists, unlike other names,
  // which are then answered with 0.
  if (name == "glWeightPointerOES" || name == "glCurrentPaletteMatrixOES" || name == "glMatrixIndexPointerOES") {
    return false;
  }
  for (size_t k = 0; k < std::size(GL_CALL_NAMES); ++k) {
    // The position in the name table is the GlCall value, as both come from the same list.
    if (GL_CALL_NAMES[k] == name) return run_gl_call(state, cpu, GlCall(k));
  }
  // A gl name outside the list is still ignored with a note while there is no window; afterwards
  // it is reported as not handled.
  if (window_of(state) == nullptr) {
    note_early_call(state, cpu, name);
    return true;
  }
  return false;
}

}  // namespace zuk::run
