#include "uikit/cg.h"

#include "core/os_function_table.h"

namespace zuk::run {

const OsFunctionTable& cg_functions() {
  static const OsFunctionTable table;
  return table;
}

bool handle_cg_call(RuntimeState& state, Cpu& cpu, std::string_view name) {
  return cg_functions().serve(state, cpu, name);
}

bool retain_cg_image(RuntimeState&, uint32_t) { return false; }

void present_cg_image(RuntimeState&, Cpu&, uint32_t) {}

}  // namespace zuk::run
