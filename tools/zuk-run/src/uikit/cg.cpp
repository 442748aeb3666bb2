#include "uikit/cg.h"

#include <fmt/format.h>

#include "core/os_function_table.h"
#include "core/runtime_state.h"
#include "gfx/gfx.h"
#include "gfx/gfx_present.h"
#include "objc/host_call.h"
#include "system/os.h"
#include "system/os_heap.h"
#include "system/threads.h"
#include "uikit/eagl_context.h"
#include "uikit/frame_step.h"
#include "uikit/uikit_methods.h"

namespace zuk::run {

namespace {

CgState& cg_of(RuntimeState& state) { return state.uikit.cg; }

uint32_t next_handle(CgState& cg) {
  const uint32_t handle = CG_FIRST_HANDLE + cg.next_cg_handle;
  cg.next_cg_handle += 16;
  return handle;
}

void answer_zero(RuntimeState&, Cpu& cpu) { cpu.r[0] = 0; }

void CGColorSpaceCreateDeviceRGB(RuntimeState&, Cpu& cpu) { cpu.r[0] = CG_COLOR_SPACE; }

// CGBitmapContextCreate(data, width, height, bits per component, bytes per
// row, colour space, bitmap info). 0, as the phone answers a context it
// cannot make, for a side no texture could show, and for pixel memory of
// its own that does not fit 32 bits or that the heap cannot hold.
void CGBitmapContextCreate(RuntimeState& state, Cpu& cpu) {
  uint32_t data = cpu.r[0];
  const uint32_t width = cpu.r[1];
  const uint32_t height = cpu.r[2];
  const uint32_t bits_per_component = cpu.r[3];
  const uint32_t given_bytes_per_row = argument_slot(cpu, 4);
  const uint32_t bitmap_info = argument_slot(cpu, 6);
  if (width > CG_LARGEST_SIDE || height > CG_LARGEST_SIDE) {
    cpu.r[0] = 0;
    return;
  }
  const uint32_t bytes_per_row =
      given_bytes_per_row != 0 ? given_bytes_per_row : width * (bits_per_component == 5 ? 2 : 4);
  if (data == 0) {
    const uint64_t size = uint64_t(bytes_per_row) * height;
    if (size > UINT32_MAX) {
      cpu.r[0] = 0;
      return;
    }
    data = guest_heap_try_alloc(state, uint32_t(size));
    if (data == 0) {
      cpu.r[0] = 0;
      return;
    }
  }
  CgState& cg = cg_of(state);
  const uint32_t handle = next_handle(cg);
  if (!cg.context_noted) {
    cg.context_noted = 1;
    append_exit_note(state, fmt::format("CGBitmapContext {}x{}, {} bits per component, {} bytes per row, info {:#x}",
                                        width, height, bits_per_component, bytes_per_row, bitmap_info));
  }
  cg.contexts[handle] = {data, width, height, bits_per_component, bytes_per_row, bitmap_info};
  cpu.r[0] = handle;
}

// The context's pixel memory stays with the game.
void CGContextRelease(RuntimeState& state, Cpu& cpu) {
  cg_of(state).contexts.erase(cpu.r[0]);
  cpu.r[0] = 0;
}

// The channels of one source pixel; the source alpha is never used.
struct Rgb {
  uint8_t r, g, b;
};

Rgb read_pixel(const GuestMemory& memory, const CgBitmapContext& context, uint32_t row, uint32_t x) {
  const uint32_t byte_order = (context.bitmap_info >> 12) & 7;
  if (context.bits_per_component == 5) {
    uint16_t p = memory.read_u16(row + 2 * x);
    if (byte_order == 3) p = uint16_t(p << 8 | p >> 8);
    auto widen = [](uint32_t c) { return uint8_t(c << 3 | c >> 2); };
    return {widen((p >> 10) & 31), widen((p >> 5) & 31), widen(p & 31)};
  }
  uint32_t w = memory.read_u32(row + 4 * x);
  if (byte_order != 2) w = __builtin_bswap32(w);
  const uint32_t alpha_kind = context.bitmap_info & 0x1F;
  if (alpha_kind == 2 || alpha_kind == 4 || alpha_kind == 6) {
    return {uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
  }
  return {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8)};
}

// A copy of the context as it is now. 0 for a handle without a record and
// for an image whose pixels would not fit 32 bits of bytes.
void CGBitmapContextCreateImage(RuntimeState& state, Cpu& cpu) {
  CgState& cg = cg_of(state);
  auto found = cg.contexts.find(cpu.r[0]);
  if (found == cg.contexts.end()) {
    cpu.r[0] = 0;
    return;
  }
  const CgBitmapContext& context = found->second;
  const uint64_t size = uint64_t(context.width) * context.height * 4;
  if (size > UINT32_MAX) {
    cpu.r[0] = 0;
    return;
  }
  CgImageRecord image;
  image.width = context.width;
  image.height = context.height;
  image.pixels.resize(size);
  const GuestMemory& memory = state.core.memory;
  uint8_t* out = image.pixels.data();
  for (uint32_t y = 0; y < context.height; ++y) {
    // Rows wrap at the top of guest memory as the game's own reads do.
    const uint32_t row = context.data + y * context.bytes_per_row;
    for (uint32_t x = 0; x < context.width; ++x, out += 4) {
      const Rgb pixel = read_pixel(memory, context, row, x);
      out[0] = pixel.r;
      out[1] = pixel.g;
      out[2] = pixel.b;
      out[3] = 255;
    }
  }
  const uint32_t handle = next_handle(cg);
  cg.images[handle] = std::move(image);
  cpu.r[0] = handle;
}

void CGImageGetWidth(RuntimeState& state, Cpu& cpu) {
  const CgImageRecord* image = record_of(cg_of(state).images, cpu.r[0]);
  cpu.r[0] = image ? image->width : 0;
}

void CGImageGetHeight(RuntimeState& state, Cpu& cpu) {
  const CgImageRecord* image = record_of(cg_of(state).images, cpu.r[0]);
  cpu.r[0] = image ? image->height : 0;
}

void CGImageRelease(RuntimeState& state, Cpu& cpu) {
  auto& images = cg_of(state).images;
  auto found = images.find(cpu.r[0]);
  if (found != images.end()) {
    CgImageRecord& image = found->second;
    if (image.retain_count > 0) --image.retain_count;
    if (image.retain_count == 0) images.erase(found);
  }
  cpu.r[0] = 0;
}

constexpr OsFunctionRow CG_FUNCTIONS[] = {
    {"CGColorSpaceCreateDeviceRGB", CGColorSpaceCreateDeviceRGB},
    {"CGColorSpaceRelease", answer_zero},
    {"CGDataProviderRelease", answer_zero},
    {"CGBitmapContextCreate", CGBitmapContextCreate},
    {"CGContextRelease", CGContextRelease},
    {"CGBitmapContextCreateImage", CGBitmapContextCreateImage},
    {"CGImageGetWidth", CGImageGetWidth},
    {"CGImageGetHeight", CGImageGetHeight},
    {"CGImageRelease", CGImageRelease},
};

}  // namespace

const OsFunctionTable& cg_functions() {
  static const OsFunctionTable table{CG_FUNCTIONS};
  return table;
}

bool handle_cg_call(RuntimeState& state, Cpu& cpu, std::string_view name) {
  return cg_functions().serve(state, cpu, name);
}

bool retain_cg_image(RuntimeState& state, uint32_t image) {
  CgImageRecord* record = record_of(cg_of(state).images, image);
  if (!record) return false;
  ++record->retain_count;
  return true;
}

void present_cg_image(RuntimeState& state, uint32_t image) {
  const CgImageRecord* record = record_of(cg_of(state).images, image);
  if (!record) return;
  GfxWindow* window = window_of(state);
  if (!window) {
    // The game's GL context finds this window open and draws into it, so it
    // turns as that context would have opened it.
    window = open_game_window(state);
    if (!window) return;
  }
  show_image_on_window(*window, record->pixels.data(), record->width, record->height);
  frame_step(state);
  yield_to_next_fiber(state);
}

}  // namespace zuk::run
