/*
 * Gives the debug hooks bodies that do nothing and report nothing.
 */
#include "game_debug.h"

namespace zuk::run {

void trace_function_entry(Cpu&, uint32_t, uint64_t) {}

std::vector<std::string> span_report_lines() { return {}; }

void write_coverage_file(const std::string&) {}

}  // namespace zuk::run
