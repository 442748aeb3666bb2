// -[UIImage ...] and -[UIImageView setImage:]: images that wrap a
// CoreGraphics image handle and show it as a whole frame.

#include "core/runtime_state.h"
#include "objc/host_call.h"
#include "objc/host_methods.h"
#include "uikit/cg.h"
#include "uikit/uikit_methods.h"

namespace zuk::run {

namespace {

uint32_t image_init_with_cg_image(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const uint32_t image = call_argument(cpu, call, 0);
  retain_cg_image(state, image);
  state.uikit.images[call.receiver] = image;
  return call.receiver;
}

// The rectangle or point is not used.
uint32_t draw_image(RuntimeState& state, Cpu&, const HostCall& call) {
  if (const uint32_t* image = record_of(state.uikit.images, call.receiver)) present_cg_image(state, *image);
  return 0;
}

// Ends the wrapping at once, whatever retains the game made.
uint32_t release_image(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  auto& images = state.uikit.images;
  auto found = images.find(call.receiver);
  if (found == images.end()) return 0;
  const uint32_t image = found->second;
  images.erase(found);
  // The family answers in the record's registers, which the caller keeps.
  Cpu scratch{};
  for (int i = 0; i < 16; ++i) scratch.r[i] = cpu.r[i];
  scratch.r[0] = image;
  scratch.mem_base = cpu.mem_base;
  scratch.budget = FRESH_BUDGET;
  handle_cg_call(state, scratch, "CGImageRelease");
  return 0;
}

constexpr InlineMethodRow UI_IMAGE_METHODS[] = {
    {"UIImage", CLASS_SIDE, "imageNamed:", host_method_nil},
    {"UIImage", INSTANCE_SIDE, "initWithCGImage:", image_init_with_cg_image},
    {"UIImage", INSTANCE_SIDE, "drawInRect:", draw_image},
    {"UIImage", INSTANCE_SIDE, "drawAtPoint:", draw_image},
    {"UIImage", INSTANCE_SIDE, "dealloc", release_image},
    {"UIImage", INSTANCE_SIDE, "release", release_image},
    {"UIImageView", INSTANCE_SIDE, "setImage:", host_method_nil},
};

}  // namespace

std::span<const InlineMethodRow> ui_image_methods() { return UI_IMAGE_METHODS; }

}  // namespace zuk::run
