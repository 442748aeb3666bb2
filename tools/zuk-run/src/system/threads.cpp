#include "system/threads.h"

namespace zuk::run {

bool handle_thread_call(RuntimeState&, Cpu&, std::string_view) { return false; }

// Only the main thread exists, and it never finishes or blocks.
std::vector<std::string> thread_status_lines(const RuntimeState&) { return {"thread 1: running"}; }

}  // namespace zuk::run
