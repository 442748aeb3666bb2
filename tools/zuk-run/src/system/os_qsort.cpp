#include <algorithm>
#include <cstring>
#include <vector>

#include "core/game_calls.h"
#include "system/os_impl.h"

namespace zuk::run {

namespace {

// Up to this many elements the whole list is sorted by insertion.
constexpr size_t INSERTION_LIMIT = 20;
// Natural runs shorter than this are extended by insertion before merging.
constexpr size_t MIN_RUN = 16;

class IndexSort {
 public:
  IndexSort(std::vector<uint32_t>& v, const GuestComparator& cmp) : v_(v), cmp_(cmp) {}

  void sort() {
    if (v_.size() <= 1) return;
    if (v_.size() <= INSERTION_LIMIT) {
      insert_from(0, 1, v_.size());
      return;
    }
    merge_sort();
  }

 private:
  // Whether element x goes before element y. After a stop nothing is asked:
  // the answer "not less" keeps every step a permutation.
  bool less(uint32_t x, uint32_t y) {
    Cpu& cpu = cmp_.cpu;
    if (cpu.stop_kind != STOP_NONE) return false;
    const uint32_t args[2] = {cmp_.base + x * cmp_.size, cmp_.base + y * cmp_.size};
    return int32_t(call_guest_function(cpu, cmp_.compare, args)) < 0;
  }

  // [lo, sorted) is in order; moves each later element left past every
  // predecessor it is less than.
  void insert_from(size_t lo, size_t sorted, size_t hi) {
    for (size_t i = std::max(sorted, lo + 1); i < hi; ++i) {
      const uint32_t moving = v_[i];
      size_t j = i;
      while (j > lo && less(moving, v_[j - 1])) {
        v_[j] = v_[j - 1];
        --j;
      }
      v_[j] = moving;
    }
  }

  // The end of the natural run from lo: non-descending, or strictly
  // descending and then reversed, which keeps equal elements in order.
  size_t natural_run(size_t lo) {
    const size_t n = v_.size();
    size_t hi = lo + 1;
    if (hi == n) return hi;
    if (less(v_[hi], v_[lo])) {
      while (hi + 1 < n && less(v_[hi + 1], v_[hi])) ++hi;
      ++hi;
      std::reverse(v_.begin() + ptrdiff_t(lo), v_.begin() + ptrdiff_t(hi));
    } else {
      while (hi + 1 < n && !less(v_[hi + 1], v_[hi])) ++hi;
      ++hi;
    }
    return hi;
  }

  // Each step takes one element of either run and writes one, so no answer
  // of the guest can lose or repeat an element.
  void merge(size_t lo, size_t mid, size_t hi) {
    size_t a = lo, b = mid, out = lo;
    while (a < mid && b < hi) {
      // The right element goes first only when it is strictly less.
      scratch_[out++] = less(v_[b], v_[a]) ? v_[b++] : v_[a++];
    }
    while (a < mid) scratch_[out++] = v_[a++];
    while (b < hi) scratch_[out++] = v_[b++];
    std::copy(scratch_.begin() + ptrdiff_t(lo), scratch_.begin() + ptrdiff_t(hi), v_.begin() + ptrdiff_t(lo));
  }

  void merge_sort() {
    const size_t n = v_.size();
    std::vector<size_t> bounds{0};
    for (size_t lo = 0; lo < n;) {
      size_t hi = natural_run(lo);
      if (hi - lo < MIN_RUN) {
        size_t extended = std::min(lo + MIN_RUN, n);
        insert_from(lo, hi, extended);
        hi = extended;
      }
      bounds.push_back(hi);
      lo = hi;
    }
    scratch_.resize(n);
    // Neighbouring runs merged pairwise until one is left.
    while (bounds.size() > 2) {
      std::vector<size_t> merged{0};
      for (size_t k = 0; k + 1 < bounds.size(); k += 2) {
        if (k + 2 < bounds.size()) {
          merge(bounds[k], bounds[k + 1], bounds[k + 2]);
          merged.push_back(bounds[k + 2]);
        } else {
          merged.push_back(bounds[k + 1]);
        }
      }
      bounds = std::move(merged);
    }
  }

  std::vector<uint32_t>& v_;
  const GuestComparator& cmp_;
  std::vector<uint32_t> scratch_;
};

}  // namespace

void sort_with_guest_comparator(std::vector<uint32_t>& indexes, const GuestComparator& comparator) {
  IndexSort(indexes, comparator).sort();
}

void serve_qsort(RuntimeState& state, Cpu& cpu) {
  const uint32_t base = cpu.r[0], count = cpu.r[1], size = cpu.r[2], compare = cpu.r[3];
  // The product is taken in 64 bits: one that does not fit is refused here,
  // not wrapped into a short copy.
  const uint64_t bytes = uint64_t(count) * size;
  if (count > 1 && size != 0 && guest_range_fits(cpu, "qsort", base, bytes)) {
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    sort_with_guest_comparator(order, GuestComparator{cpu, compare, base, size});
    // After a stop the guest run is ending: the array stays as passed in.
    if (cpu.stop_kind == STOP_NONE) {
      const GuestMemory& memory = state.core.memory;
      std::vector<uint8_t> scratch(memory.host(base), memory.host(base) + bytes);
      for (uint32_t k = 0; k < count; ++k) {
        std::memcpy(memory.host(base + k * size), scratch.data() + uint64_t(order[k]) * size, size);
      }
    }
  }
  cpu.r[0] = 0;
}

}  // namespace zuk::run
