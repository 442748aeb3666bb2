#pragma once

// What the files of the C-library family share.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/cpu.h"
#include "core/os_function_table.h"
#include "core/runtime_state.h"

namespace zuk::run {

std::span<const OsFunctionRow> heap_functions();
std::span<const OsFunctionRow> string_functions();
std::span<const OsFunctionRow> time_functions();
std::span<const OsFunctionRow> arithmetic_functions();
void serve_qsort(RuntimeState& state, Cpu& cpu);

// Whether `length` bytes from `address` lie inside guest memory. When they
// don't, the guest stops with a message naming the function and the range,
// before any host code touches them.
bool guest_range_fits(Cpu& cpu, std::string_view function, uint32_t address, uint64_t length);

}  // namespace zuk::run
