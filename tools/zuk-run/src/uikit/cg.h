#pragma once

// CoreGraphics bitmap contexts and images.

#include <string_view>

struct Cpu;

namespace zuk::run {

struct RuntimeState;
class OsFunctionTable;

// The CoreGraphics family.
// TODO: serves no name until CoreGraphics bitmaps exist.
bool handle_cg_call(RuntimeState& state, Cpu& cpu, std::string_view name);
const OsFunctionTable& cg_functions();

}  // namespace zuk::run
