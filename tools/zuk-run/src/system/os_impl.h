#pragma once

// What the files of the C-library family share.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/cpu.h"
#include "core/os_function_table.h"
#include "core/runtime_state.h"
#include "system/os.h"

namespace zuk::run {

std::span<const OsFunctionRow> heap_functions();
std::span<const OsFunctionRow> string_functions();
std::span<const OsFunctionRow> time_functions();
std::span<const OsFunctionRow> arithmetic_functions();
void serve_qsort(RuntimeState& state, Cpu& cpu);

}  // namespace zuk::run
