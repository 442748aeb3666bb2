// Textures, compressed uploads and framebuffer objects.

#include <algorithm>

#include "core/settings.h"
#include "gles/gles.h"
#include "gles/gles_impl.h"

namespace zuk::run {

using namespace gles_impl;

namespace {

// Checks texture calls and passes them to desktop GL, turning compressed images into plain pixels
// on the way. PVRTC data is decoded to RGBA and paletted data is expanded entry by entry; both
// then go up through tight_upload, which changes the unpack alignment for that one upload. Binding
// calls record the active unit and its texture in state, so that queries can be answered from
// there. Framebuffer and renderbuffer calls are handed to their EXT counterparts without checks or
// records.
constexpr ParamInfo TEXTURE_PARAMETERS[] = {
    {0x2801, ParamType::Int, 1}, {0x2800, ParamType::Int, 1}, {0x2802, ParamType::Int, 1},
    {0x2803, ParamType::Int, 1}, {0x8191, ParamType::Int, 1}, {0x84FE, ParamType::Float, 1},
    {0x84FF, ParamType::Float, 1},
};

// Kept out of the table because only glTexParameteri takes it; the other setters stop on this
// name.
constexpr GLenum TEXTURE_MAX_LEVEL_APPLE = 0x813D;

// How one paletted format is laid out and uploaded. index_bits is 4 or 8, for a palette of 16 or
// 256 entries. entry_bytes is the size of a palette entry and also of an expanded pixel, so it
// must agree with gl_format and gl_type: 3 for RGB bytes, 2 for the packed 16-bit types.
struct PalettedFormat {
  GLenum format;
  uint32_t index_bits;
  uint32_t entry_bytes;
  GLenum gl_format;
  GLenum gl_type;
};

constexpr PalettedFormat PALETTED_FORMATS[] = {
    {0x8B90, 4, 3, GL_RGB, GL_UNSIGNED_BYTE},
    {0x8B91, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE},
    {0x8B92, 4, 2, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {0x8B93, 4, 2, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
    {0x8B94, 4, 2, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
    {0x8B95, 8, 3, GL_RGB, GL_UNSIGNED_BYTE},
    {0x8B96, 8, 4, GL_RGBA, GL_UNSIGNED_BYTE},
    {0x8B97, 8, 2, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {0x8B98, 8, 2, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
    {0x8B99, 8, 2, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
};

// The range covers five consecutive codes, GL_ALPHA to GL_LUMINANCE_ALPHA.
bool uncompressed_internal_format(uint32_t format) { return format >= 0x1906 && format <= 0x190A; }

// 0x80E1 (BGRA) may describe the caller's pixels but is refused as an internal format, which is
// why there are two predicates.
bool uncompressed_format(uint32_t format) { return uncompressed_internal_format(format) || format == 0x80E1; }

bool uncompressed_type(uint32_t type) {
  return type == GL_UNSIGNED_BYTE || type == 0x8033 || type == 0x8034 || type == 0x8363;
}

void check_target(const char* function, GLenum target) {
  if (target != GL_TEXTURE_2D) stop_unexpected(function, "target", target);
}

// size_refused shifts by the level, and a negative shift count is undefined, so the PVRTC path
// runs this check first.
void check_level(const char* function, GLint level) {
  if (level < 0) stop_with("{}: level {} is negative", function, level);
}

void check_format_and_type(const char* function, GLenum format, GLenum type) {
  if (!uncompressed_format(format)) stop_unexpected(function, "format (ALPHA..LUMINANCE_ALPHA, BGRA)", format);
  if (!uncompressed_type(type)) {
    stop_unexpected(function, "type (UNSIGNED_BYTE, UNSIGNED_SHORT_4_4_4_4, _5_5_5_1, _5_6_5)", type);
  }
}

// Whether GL refuses a width x height image at `level` for its size. A
// refused size is handed to GL without pixels, so that GL answers it with
// its own GL_INVALID_VALUE, and the layer decodes or expands nothing for it.
bool size_refused(const GlEntryPoints& gl, GLint level, GLenum format, GLenum type, GLsizei width, GLsizei height) {
  GLint max_size = 0;
  gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  // The largest side halves with each level: with a maximum of 4096, level 3 allows 512. From
  // level 31 on, any positive GLint would shift down to 0 anyway, and the guard keeps huge levels
  // from exceeding the width of the shifted type.
  const int64_t limit = level >= 31 ? 0 : int64_t(max_size) >> level;
  // Negative sizes would pass this test, so callers have to rule them out beforehand.
  if (width <= limit && height <= limit) return false;
  gl.glTexImage2D(GL_TEXTURE_2D, level, GLint(format), width, height, 0, format, type, nullptr);
  return true;
}

// Rows of decoded or expanded pixels are tightly packed; at the game's
// unpack alignment GL would take padding after every row and read past
// them.
void tight_upload(const GlEntryPoints& gl, auto upload) {
  // 4 is GL's initial alignment, and it is what gets restored should the query write nothing.
  GLint alignment = 4;
  gl.glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  // A 3-pixel RGB row takes 9 bytes; at alignment 4 GL would step 12 bytes per row.
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  upload();
  // Puts the game's own setting back, since its later uploads rely on it.
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

}  // namespace

namespace gles_impl {

// The table itself is local to this file; this gives the layer's other files a view of it.
std::span<const ParamInfo> texture_parameters() { return TEXTURE_PARAMETERS; }

}  // namespace gles_impl

void GlesApi::glGenTextures(GLsizei n, GLuint* textures) { state.gl.glGenTextures(n, textures); }

void GlesApi::glDeleteTextures(GLsizei n, const GLuint* textures) {
  // GL reverts a deleted texture's bindings to 0, so remembered bindings could name textures that
  // are gone. The records of all units are dropped, not just those that match.
  state.texture_bindings.clear();
  state.gl.glDeleteTextures(n, textures);
}

void GlesApi::glActiveTexture(GLenum texture) {
  // glBindTexture files its binding under this value, so a missed update here would credit the
  // texture to the wrong unit.
  store_cached(state.active_texture, texture);
  state.gl.glActiveTexture(texture);
}

GLboolean GlesApi::glIsTexture(GLuint texture) { return state.gl.glIsTexture(texture); }

void GlesApi::glBindTexture(GLenum target, GLuint texture) {
  check_target("glBindTexture", target);
  // The unit is needed only for bookkeeping, not as an answer to the game, hence false. The key is
  // the GL enum, such as GL_TEXTURE1, not the index 1.
  const uint32_t unit = cached_int(state, state.active_texture, GL_ACTIVE_TEXTURE, false);
  state.texture_bindings[unit] = texture;
  state.gl.glBindTexture(target, texture);
}

void GlesApi::glTexParameteri(GLenum target, GLenum pname, GLint param) {
  check_target("glTexParameteri", target);
  // The lookup is made for its stop on an unknown name; the row is not needed.
  if (pname != TEXTURE_MAX_LEVEL_APPLE) lookup_param(TEXTURE_PARAMETERS, pname);
  state.gl.glTexParameteri(target, pname, param);
}

void GlesApi::glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
  check_target("glTexParameterf", target);
  lookup_param(TEXTURE_PARAMETERS, pname);
  state.gl.glTexParameterf(target, pname, param);
}

void GlesApi::glTexParameterx(GLenum target, GLenum pname, GLfixed param) {
  check_target("glTexParameterx", target);
  // The row's type decides whether the fixed-point value is scaled. For a Float row 0x10000
  // becomes 1.0; for an Int row the parameter is an enum or flag, so 0x2601 must arrive as 0x2601.
  // scalar_x_row also insists on a single component.
  scalar_x(
      scalar_x_row("glTexParameterx", TEXTURE_PARAMETERS, pname), param,
      [&](GLfloat value) { state.gl.glTexParameterf(target, pname, value); },
      [&](GLint value) { state.gl.glTexParameteri(target, pname, value); });
}

void GlesApi::glTexParameteriv(GLenum target, GLenum pname, const GLint* params) {
  check_target("glTexParameteriv", target);
  lookup_param(TEXTURE_PARAMETERS, pname);
  state.gl.glTexParameteriv(target, pname, params);
}

void GlesApi::glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
  check_target("glTexParameterfv", target);
  lookup_param(TEXTURE_PARAMETERS, pname);
  state.gl.glTexParameterfv(target, pname, params);
}

void GlesApi::glTexParameterxv(GLenum target, GLenum pname, const GLfixed* params) {
  check_target("glTexParameterxv", target);
  // Float rows go through a 16-element array whose unused tail is zero; Int rows pass the caller's
  // pointer on untouched.
  vector_x(
      lookup_param(TEXTURE_PARAMETERS, pname), params,
      [&](const GLfloat* values) { state.gl.glTexParameterfv(target, pname, values); },
      [&](const GLint* values) { state.gl.glTexParameteriv(target, pname, values); });
}

void GlesApi::glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                           GLint border, GLenum format, GLenum type, const void* pixels) {
  check_target("glTexImage2D", target);
  check_level("glTexImage2D", level);
  // The parameter is signed, so it is cast first: -1 becomes 0xFFFFFFFF and falls outside the
  // range.
  if (!uncompressed_internal_format(uint32_t(internalformat))) {
    stop_unexpected("glTexImage2D", "internal format (ALPHA..LUMINANCE_ALPHA)", uint32_t(internalformat));
  }
  if (border != 0) stop_with("glTexImage2D: border {} is not 0", border);
  check_format_and_type("glTexImage2D", format, type);
  // Sizes are left for GL to judge, and null pixels pass through, which allocates the level
  // without filling it.
  state.gl.glTexImage2D(GL_TEXTURE_2D, level, internalformat, width, height, 0, format, type, pixels);
}

void GlesApi::glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                              GLsizei height, GLenum format, GLenum type, const void* pixels) {
  check_target("glTexSubImage2D", target);
  check_level("glTexSubImage2D", level);
  // There is no internal format to check, as the level keeps the one it was created with. Offsets
  // and sizes are GL's to refuse.
  check_format_and_type("glTexSubImage2D", format, type);
  state.gl.glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, pixels);
}

// Returns false only when the format is not one of the four PVRTC codes, so that the caller can
// try the paletted ones. True means the call has been dealt with, including when GL refused the
// size.
bool compressed_tex_image_pvrtc(GlesApi& gles, GLenum target, GLint level, GLenum internalformat, GLsizei width,
                                GLsizei height, GLint border, const void* data, GLsizei image_size) {
  if (internalformat < 0x8C00 || internalformat > 0x8C03) return false;
  if (border != 0) stop_with("glCompressedTexImage2D: border {} is not 0", border);
  // Has to precede the casts to uint32_t below, where -1 would turn into 4294967295.
  if (width < 0 || height < 0) stop_with("glCompressedTexImage2D: size {} x {} is negative", width, height);
  if (image_size < 0) stop_with("glCompressedTexImage2D: data size {} is negative", image_size);
  check_target("glCompressedTexImage2D", target);
  check_level("glCompressedTexImage2D", level);
  if (size_refused(gles.state.gl, level, GL_RGBA, GL_UNSIGNED_BYTE, width, height)) return true;
  // Bit 0 separates 0x8C01 and 0x8C03 from 0x8C00 and 0x8C02. The remaining difference between the
  // codes is not passed on: the result is uploaded as RGBA for all four.
  const std::vector<uint8_t> pixels = decode_pvrtc(static_cast<const uint8_t*>(data), uint32_t(image_size),
                                                   (internalformat & 1) != 0, uint32_t(width), uint32_t(height));
  // The lambda runs before tight_upload returns and GL copies the pixels during the call, so the
  // local vector lives long enough.
  tight_upload(gles.state.gl, [&] {
    gles.glTexImage2D(target, level, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  });
  return true;
}

void GlesApi::glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width,
                                     GLsizei height, GLint border, GLsizei image_size, const void* data) {
  if (compressed_tex_image_pvrtc(*this, target, level, internalformat, width, height, border, data, image_size)) {
    return;
  }
  const auto found = std::find_if(std::begin(PALETTED_FORMATS), std::end(PALETTED_FORMATS),
                                  [&](const PalettedFormat& row) { return row.format == internalformat; });
  if (found == std::end(PALETTED_FORMATS)) {
    stop_with("not implemented: CompressedTexImage2D internalformat: {:#x}", internalformat);
  }
  const PalettedFormat& format = *found;
  if (border != 0) stop_with("glCompressedTexImage2D: border {} is not 0", border);
  // One image is expanded per call, so mipmap levels packed behind the same palette are not
  // accepted.
  if (level != 0) stop_with("glCompressedTexImage2D: paletted level {} is not 0", level);
  // Negative sizes must be gone before the widening to uint64_t, which would make them enormous.
  if (width < 0 || height < 0) stop_with("glCompressedTexImage2D: size {} x {} is negative", width, height);
  check_target("glCompressedTexImage2D", target);
  // Done before the data size check and the allocation, so an oversized image ends with GL's error
  // rather than a stop.
  if (size_refused(state.gl, 0, format.gl_format, format.gl_type, width, height)) return;
  // 64-bit arithmetic, because a product such as 65536 x 65536 does not fit in 32 bits.
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  const uint64_t palette_bytes = uint64_t(format.entry_bytes) * (format.index_bits == 4 ? 16 : 256);
  // Two 4-bit indices share a byte and an odd last one takes a whole byte: 5 x 3 pixels need 15 -
  // 7 = 8 bytes. The 8-bit size is rounded up to a multiple of 4, so 15 pixels need 16.
  const uint64_t index_bytes = format.index_bits == 4 ? pixels - pixels / 2 : (pixels + 3) / 4 * 4;
  // The exact match is what keeps the loop's reads inside the data. For 0x8B90 at 5 x 3 that is 3
  // * 16 = 48 palette bytes plus 8 index bytes, 56 in all. An empty image still has to bring its
  // palette.
  if (image_size < 0 || uint64_t(image_size) != palette_bytes + index_bytes) {
    stop_with("glCompressedTexImage2D: paletted data size {} is not {} + {}", image_size, palette_bytes, index_bytes);
  }
  const uint8_t* palette = static_cast<const uint8_t*>(data);
  const uint8_t* indices = palette + palette_bytes;
  std::vector<uint8_t> expanded;
  expanded.reserve(size_t(pixels * format.entry_bytes));
  for (uint64_t i = 0; i < pixels; ++i) {
    uint32_t index = 0;
    if (format.index_bits == 4) {
      const uint8_t byte = indices[i / 2];
      // The high half holds the earlier pixel: 0x2F gives entry 2, then entry 15. Rows are not
      // padded to whole bytes, so in a 5-pixel-wide image the second row starts with the low half
      // of byte 2.
      index = (i % 2 == 0) ? byte >> 4 : byte & 0x0F;
    } else {
      index = indices[i];
    }
    // The index needs no check: 4 bits reach at most 15 and 8 bits at most 255, the last entry of
    // the respective palette.
    const uint8_t* entry = palette + size_t(index) * format.entry_bytes;
    expanded.insert(expanded.end(), entry, entry + format.entry_bytes);
  }
  tight_upload(state.gl, [&] {
    // Entries were copied byte for byte, so the palette's own format and type describe the
    // expanded pixels. The same format code serves as internal format.
    state.gl.glTexImage2D(target, 0, GLint(format.gl_format), width, height, 0, format.gl_format, format.gl_type,
                          expanded.data());
  });
}

void GlesApi::glCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width,
                               GLsizei height, GLint border) {
  check_target("glCopyTexImage2D", target);
  check_level("glCopyTexImage2D", level);
  // BGRA is refused here too, since this names the texture's storage and not pixels in memory.
  if (!uncompressed_internal_format(internalformat)) {
    stop_unexpected("glCopyTexImage2D", "internal format (ALPHA..LUMINANCE_ALPHA)", internalformat);
  }
  if (border != 0) stop_with("glCopyTexImage2D: border {} is not 0", border);
  state.gl.glCopyTexImage2D(target, level, internalformat, x, y, width, height, 0);
}

void GlesApi::glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                                  GLsizei width, GLsizei height) {
  check_target("glCopyTexSubImage2D", target);
  check_level("glCopyTexSubImage2D", level);
  state.gl.glCopyTexSubImage2D(target, level, xoffset, yoffset, x, y, width, height);
}

// The OES and EXT framebuffer extensions share their enum values, so arguments can be passed
// through untranslated, here and in the calls below.
void GlesApi::glGenerateMipmapOES(GLenum target) { state.gl.glGenerateMipmapEXT(target); }

void GlesApi::glGenFramebuffersOES(GLsizei n, GLuint* framebuffers) { state.gl.glGenFramebuffersEXT(n, framebuffers); }

void GlesApi::glGenRenderbuffersOES(GLsizei n, GLuint* renderbuffers) {
  state.gl.glGenRenderbuffersEXT(n, renderbuffers);
}

GLboolean GlesApi::glIsFramebufferOES(GLuint framebuffer) { return state.gl.glIsFramebufferEXT(framebuffer); }

GLboolean GlesApi::glIsRenderbufferOES(GLuint renderbuffer) { return state.gl.glIsRenderbufferEXT(renderbuffer); }

// Unlike glBindTexture, this keeps no record of the binding.
void GlesApi::glBindFramebufferOES(GLenum target, GLuint framebuffer) {
  state.gl.glBindFramebufferEXT(target, framebuffer);
}

void GlesApi::glBindRenderbufferOES(GLenum target, GLuint renderbuffer) {
  state.gl.glBindRenderbufferEXT(target, renderbuffer);
}

void GlesApi::glRenderbufferStorageOES(GLenum target, GLenum internalformat, GLsizei width, GLsizei height) {
  state.gl.glRenderbufferStorageEXT(target, internalformat, width, height);
}

void GlesApi::glFramebufferRenderbufferOES(GLenum target, GLenum attachment, GLenum renderbuffer_target,
                                           GLuint renderbuffer) {
  state.gl.glFramebufferRenderbufferEXT(target, attachment, renderbuffer_target, renderbuffer);
}

void GlesApi::glFramebufferTexture2DOES(GLenum target, GLenum attachment, GLenum texture_target, GLuint texture,
                                        GLint level) {
  // The texture target is not run through check_target; GL alone judges it.
  state.gl.glFramebufferTexture2DEXT(target, attachment, texture_target, texture, level);
}

void GlesApi::glGetFramebufferAttachmentParameterivOES(GLenum target, GLenum attachment, GLenum pname,
                                                       GLint* params) {
  state.gl.glGetFramebufferAttachmentParameterivEXT(target, attachment, pname, params);
}

void GlesApi::glGetRenderbufferParameterivOES(GLenum target, GLenum pname, GLint* params) {
  state.gl.glGetRenderbufferParameterivEXT(target, pname, params);
}

// GL's status code goes back to the game as it is.
GLenum GlesApi::glCheckFramebufferStatusOES(GLenum target) { return state.gl.glCheckFramebufferStatusEXT(target); }

void GlesApi::glDeleteFramebuffersOES(GLsizei n, const GLuint* framebuffers) {
  state.gl.glDeleteFramebuffersEXT(n, framebuffers);
}

void GlesApi::glDeleteRenderbuffersOES(GLsizei n, const GLuint* renderbuffers) {
  state.gl.glDeleteRenderbuffersEXT(n, renderbuffers);
}

}  // namespace zuk::run
