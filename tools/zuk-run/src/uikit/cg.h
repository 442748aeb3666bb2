#pragma once

// CoreGraphics bitmap contexts and images.

#include <cstdint>
#include <string_view>

struct Cpu;

namespace zuk::run {

struct RuntimeState;
class OsFunctionTable;

// The CoreGraphics family.
// TODO: serves no name until CoreGraphics bitmaps exist.
bool handle_cg_call(RuntimeState& state, Cpu& cpu, std::string_view name);
const OsFunctionTable& cg_functions();

// One more retain of the image's CgImageRecord; false, changing nothing,
// for a handle without one.
// TODO: no handle has a record until CoreGraphics images exist.
bool retain_cg_image(RuntimeState& state, uint32_t image);

// Shows the image as a whole frame; nothing for a handle without a record.
// TODO: shows nothing until CoreGraphics images exist.
void present_cg_image(RuntimeState& state, Cpu& cpu, uint32_t image);

}  // namespace zuk::run
