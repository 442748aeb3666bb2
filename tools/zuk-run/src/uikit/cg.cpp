#include "uikit/cg.h"

namespace zuk::run {

bool handle_cg_call(RuntimeState&, Cpu&, std::string_view) { return false; }

}  // namespace zuk::run
