#pragma once

// CoreGraphics bitmap contexts and images.
//
// Contract: game thread only. The game paints a context's pixels in guest
// memory itself; an image is a copy made at creation. Contexts and images
// are host records behind handles of one sequence; a handle without a
// record gives 0 results and has no effect.

#include <cstdint>
#include <string_view>

struct Cpu;

namespace zuk::run {

struct RuntimeState;
class OsFunctionTable;

// The colour space handle; no record stands behind it.
inline constexpr uint32_t CG_COLOR_SPACE = 0xE8000000;
// The first context or image handle; each next one is 16 further on.
inline constexpr uint32_t CG_FIRST_HANDLE = 0xE8000010;
// The widest and tallest context: every image is shown through one texture,
// and 16384 is the largest GL_MAX_TEXTURE_SIZE of the common desktop
// drivers (llvmpipe's, and the least GL 4.1 promises). The context calls run
// before any window or GL exists, and the game must get the same answer on
// every machine, so the limit is this constant and not the driver's own.
// It also bounds an image's host copy to 1 GiB.
inline constexpr uint32_t CG_LARGEST_SIDE = 16384;

// The CoreGraphics family.
bool handle_cg_call(RuntimeState& state, Cpu& cpu, std::string_view name);
const OsFunctionTable& cg_functions();

// One more retain of the image's CgImageRecord; false, changing nothing,
// for a handle without one.
bool retain_cg_image(RuntimeState& state, uint32_t image);

// Shows the image as one whole frame, opening the window first when none
// exists (turned as the Info.plist orientation says, as the GL context
// would open it), then runs the frame step and gives the next guest thread a turn. Nothing
// for a handle without a record.
void present_cg_image(RuntimeState& state, uint32_t image);

}  // namespace zuk::run
