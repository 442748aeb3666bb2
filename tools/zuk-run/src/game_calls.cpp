#include <algorithm>

#include <fmt/format.h>

#include "game.h"

namespace zuk::run {

namespace {

// Runs the compiled function at the address on the record, or hands the
// record to rc_trap when there is none.
void enter_guest(Cpu& cpu, uint32_t address) {
  const GameLibrary& library = game_library();
  if (RcFn fn = library.rc_lookup(address)) {
    fn(&cpu);
  } else {
    library.rc_trap(&cpu, address, STOP_UNTRANSLATED);
  }
}

// The registers a host call into guest code gives back as they were.
struct SavedRegisters {
  uint32_t r0_r3[4];
  uint32_t r12;
  uint32_t lr;

  explicit SavedRegisters(const Cpu& cpu)
      : r0_r3{cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3]}, r12(cpu.r[12]), lr(cpu.r[14]) {}

  void restore(Cpu& cpu) const {
    for (int i = 0; i < 4; ++i) cpu.r[i] = r0_r3[i];
    cpu.r[12] = r12;
    cpu.r[14] = lr;
  }
};

// Whether element i goes before element j.
bool guest_less(const GuestComparator& cmp, uint32_t i, uint32_t j) {
  Cpu& cpu = cmp.cpu;
  SavedRegisters saved(cpu);
  cpu.r[0] = cmp.base + i * cmp.size;
  cpu.r[1] = cmp.base + j * cmp.size;
  enter_guest(cpu, cmp.compare);
  auto answer = int32_t(cpu.r[0]);
  saved.restore(cpu);
  return answer < 0;
}

// A stable merge of the sorted runs [lo, mid) and [mid, hi). Each step reads
// one element of each run and writes one, so no answer of the guest function
// can take it out of range.
void merge_runs(std::vector<uint32_t>& v, std::vector<uint32_t>& scratch, size_t lo, size_t mid, size_t hi,
                const GuestComparator& cmp) {
  size_t a = lo, b = mid, out = lo;
  while (a < mid && b < hi) {
    // The right element goes first only when it is strictly less.
    scratch[out++] = guest_less(cmp, v[b], v[a]) ? v[b++] : v[a++];
  }
  while (a < mid) scratch[out++] = v[a++];
  while (b < hi) scratch[out++] = v[b++];
  std::copy(scratch.begin() + ptrdiff_t(lo), scratch.begin() + ptrdiff_t(hi), v.begin() + ptrdiff_t(lo));
}

}  // namespace

Cpu fresh_cpu(const GuestMemory& memory, uint32_t address, std::array<uint32_t, 4> args) {
  Cpu cpu{};
  for (int i = 0; i < 4; ++i) cpu.r[i] = args[size_t(i)];
  cpu.r[13] = MAIN_STACK_TOP;
  cpu.r[15] = address;
  cpu.mem_base = uint64_t(reinterpret_cast<uintptr_t>(memory.base));
  cpu.budget = FRESH_BUDGET;
  return cpu;
}

uint32_t call_guest_function(Cpu& cpu, uint32_t address, std::span<const uint32_t> args) {
  SavedRegisters saved(cpu);
  for (size_t i = 0; i < args.size() && i < 4; ++i) cpu.r[i] = args[i];
  enter_guest(cpu, address);
  uint32_t result = cpu.r[0];
  saved.restore(cpu);
  return result;
}

Result<uint32_t> run_guest_function(const RuntimeState& state, uint32_t address, std::array<uint32_t, 4> args) {
  RcFn fn = game_library().rc_lookup(address);
  if (!fn) return Error{fmt::format("{:#x} is not translated", address)};
  Cpu cpu = fresh_cpu(state.core.memory, address, args);
  fn(&cpu);
  const uint32_t at = cpu.stop_address;
  switch (cpu.stop_kind) {
    case STOP_NONE:
      return cpu.r[0];
    case STOP_UNTRANSLATED: {
      if (at >= OS_DATA_BASE && at < OS_DATA_END) {
        uint32_t slot = (at - OS_DATA_BASE) / OS_DATA_SLOT_SIZE;
        if (slot < state.core.os_data_names.size()) {
          return Error{fmt::format("called imported data {}", state.core.os_data_names[slot])};
        }
      }
      return Error{fmt::format("reached untranslated code at {:#x}", at)};
    }
    case STOP_NO_HOST_VERSION: {
      // Only the runtime's own stubs stop this way, but the name table is
      // checked anyway.
      uint32_t index = (at - OS_FUNCTION_STUB_BASE) / 4;
      if (at >= OS_FUNCTION_STUB_BASE && index < state.core.os_function_names.size()) {
        return Error{fmt::format("OS function {} has no native version yet", state.core.os_function_names[index])};
      }
      break;
    }
    default:
      break;
  }
  return Error{fmt::format("halted ({}) at {:#x}", cpu.stop_kind, at)};
}

void sort_with_guest_comparator(std::vector<uint32_t>& indexes, const GuestComparator& comparator) {
  // Bottom-up merge sort: std::stable_sort may read past its range when the
  // comparison is not a strict weak order, and the guest's need not be.
  std::vector<uint32_t> scratch(indexes.size());
  for (size_t width = 1; width < indexes.size(); width *= 2) {
    for (size_t lo = 0; lo + width < indexes.size(); lo += 2 * width) {
      merge_runs(indexes, scratch, lo, lo + width, std::min(lo + 2 * width, indexes.size()), comparator);
    }
  }
}

}  // namespace zuk::run
