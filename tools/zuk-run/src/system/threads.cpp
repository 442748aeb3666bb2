#include "system/threads.h"

#include <fmt/format.h>

#include "core/os_function_table.h"

namespace zuk::run {

ThreadState new_thread_state() { return {}; }

const OsFunctionTable& thread_functions() {
  static const OsFunctionTable table;
  return table;
}

bool handle_thread_call(RuntimeState& state, Cpu& cpu, std::string_view name) {
  return thread_functions().serve(state, cpu, name);
}

// Only the main thread exists, and it never finishes or blocks.
std::vector<std::string> thread_status_lines(const RuntimeState&) { return {"thread 1: running"}; }

void print_thread_report(const RuntimeState& state) {
  for (const std::string& line : thread_status_lines(state)) fmt::print("{}\n", line);
}

}  // namespace zuk::run
