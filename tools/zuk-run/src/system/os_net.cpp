#include "system/os.h"

namespace zuk::run {

bool handle_net_call(RuntimeState&, Cpu&, std::string_view) { return false; }

}  // namespace zuk::run
