#include "core/os_function_table.h"
#include "system/os.h"

namespace zuk::run {

const OsFunctionTable& network_functions() {
  static const OsFunctionTable table;
  return table;
}

bool handle_net_call(RuntimeState& state, Cpu& cpu, std::string_view name) {
  return network_functions().serve(state, cpu, name);
}

}  // namespace zuk::run
