#pragma once

#include <cstdint>

// The number of global operator new calls so far in this program; linking
// heap_count.cpp replaces the operator to count them.
uint64_t heap_allocations();
