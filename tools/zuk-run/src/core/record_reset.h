#pragma once

// Putting a process-wide record back to how the program starts with it.
// The program itself never does: its records live for the run. Test
// programs run many cases in one process and start each from a clean
// record through the reset_..._for_tests functions of the parts.

#include <memory>

namespace zuk::run {

// Builds `record` anew in place, as its first use made it. Records hold
// locks and atomics, which cannot be assigned; the address stays, so the
// references handed out stay good. Nobody may hold or use the record
// meanwhile.
template <typename T>
void rebuild_record(T& record) {
  std::destroy_at(&record);
  std::construct_at(&record);
}

}  // namespace zuk::run
