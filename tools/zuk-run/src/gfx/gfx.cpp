#include "gfx/gfx.h"

#include <fmt/format.h>

#include "core/os_function_table.h"
#include "core/runtime_state.h"
#include "core/settings.h"
#include "gles/gles.h"

namespace zuk::run {

GfxState new_gfx_state() { return {}; }

uint64_t current_frame(const RuntimeState& state) { return state.gfx.frames_presented; }

std::optional<uint64_t> window_frames_presented(const RuntimeState& state) {
  if (!state.gfx.window_open) return std::nullopt;
  return state.gfx.frames_presented;
}

const OsFunctionTable& gl_functions() {
  static const OsFunctionTable table;
  return table;
}

bool handle_gl_call(RuntimeState& state, Cpu& cpu, std::string_view name) {
  return gl_functions().serve(state, cpu, name);
}

void print_gl_check_report() {
  if (!gl_check_setting()) return;
  fmt::print("glcheck: {} cached GL values right, {} wrong\n", glcheck_right.load(), glcheck_wrong.load());
}

void print_gfx_report(const RuntimeState& state) {
  if (!state.gfx.window_open) return;
  fmt::print("frames presented: {}\n", state.gfx.frames_presented);
  if (state.gfx.inbetween_presented != 0) fmt::print("in-between frames (--fps): {}\n", state.gfx.inbetween_presented);
}

}  // namespace zuk::run
