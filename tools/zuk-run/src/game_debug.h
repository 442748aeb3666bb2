#pragma once

// The debug aids that the callbacks and the exit report reach: traced
// functions, the span trace and the coverage file.

#include <cstdint>
#include <string>
#include <vector>

#include "game.h"

namespace zuk::run {

// Called by on_trap for every trapped address.
// TODO: traces nothing until the trace aid exists.
void trace_function_entry(Cpu& cpu, uint32_t address, uint64_t frame);

// "spans {:#x}: ..." lines, in ascending address order; none when the span
// trace recorded nothing.
// TODO: gives none until the span trace exists.
std::vector<std::string> span_report_lines();

// Writes the --coverage= file.
// TODO: writes nothing until coverage files exist.
void write_coverage_file(const std::string& path);

}  // namespace zuk::run
