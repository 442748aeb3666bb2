// Words in data that point into __text, and the rule that turns code
// pointers into function starts.

#include <algorithm>
#include <unordered_map>

#include "functions/code_impl.h"
#include "functions/data.h"
#include "functions/data_impl.h"

namespace zuk {

namespace {

// Section types that hold no pointers to code: zero fill, C strings,
// pointer and stub sections.
bool holds_no_code_pointers(const ImageSection& section) {
  uint32_t type = section.flags & 0xFF;
  if (type == 1 || type == 12 || type == 2 || type == 6 || type == 7 || type == 8) return true;
  if (section.flags & 0x80000000u) return true;
  return section.sectname.starts_with("__objc_methname");
}

bool is_bx_lr_or_pop_pc(uint32_t w) { return w == 0xE12FFF1Eu || (w & 0xFFFF8000u) == 0xE8BD8000u; }

// Prologue fact: a push that saves lr.
bool starts_with_push(const GuestReader& reader, uint32_t t, bool thumb) {
  if (thumb) {
    auto h = reader.u16(t);
    return h && ((*h & 0xFF00) == 0xB500 || *h == 0xE92D);
  }
  auto w = reader.u32(t);
  return w && (*w & 0xFFFF4000u) == 0xE92D4000u;
}

}  // namespace

ArmFunctionIndex index_arm_function(const GuestReader& reader, uint32_t start, uint32_t end) {
  ArmFunctionIndex index;
  index.start = start;
  for (uint64_t off = start; off + 4 <= end; off += 4) {
    auto w = reader.u32(uint32_t(off));
    if (!w) break;
    uint32_t pc = uint32_t(off) + 8;
    bool up = (*w & 0x00800000u) != 0;
    if ((*w & 0x0F7F0000u) == 0x051F0000u) {
      // LDR Rt, [PC, #±imm12]
      uint32_t imm = *w & 0xFFF;
      index.literals.push_back({up ? pc + imm : pc - imm, uint32_t(off)});
    } else if ((*w & 0x0F3F0E00u) == 0x0D1F0A00u) {
      // VLDR Sd/Dd, [PC, #±imm8*4]
      uint32_t imm = (*w & 0xFF) * 4;
      index.literals.push_back({up ? pc + imm : pc - imm, uint32_t(off)});
    } else if (*w < 0xF0000000u && (*w & 0x0F000000u) == 0x0A000000u) {
      index.branch_targets.push_back(pc + uint32_t(sign_extend(*w & 0xFFFFFF, 24) * 4));
    }
  }
  // Keep the first load of each literal word.
  std::stable_sort(index.literals.begin(), index.literals.end(),
                   [](const ArmLiteral& a, const ArmLiteral& b) { return a.address < b.address; });
  index.literals.erase(std::unique(index.literals.begin(), index.literals.end(),
                                   [](const ArmLiteral& a, const ArmLiteral& b) { return a.address == b.address; }),
                       index.literals.end());
  std::sort(index.branch_targets.begin(), index.branch_targets.end());
  return index;
}

bool ArmFunctionIndex::literal_below(uint32_t address, uint32_t t) const {
  auto it = std::lower_bound(literals.begin(), literals.end(), address,
                             [](const ArmLiteral& l, uint32_t a) { return l.address < a; });
  return it != literals.end() && it->address == address && it->loaded_at < t;
}

uint32_t ArmFunctionIndex::last_instruction_before(uint32_t t) const {
  uint32_t p = t - 4;
  while (literal_below(p, t) && p > start) p -= 4;
  return p;
}

bool arm_code_ends_before(const GuestReader& reader, const ArmFunctionIndex& index, uint32_t t, bool thumb) {
  if (thumb || t < 4) return false;
  auto at_t = reader.u32(t);
  if (!at_t) return false;
  if (index.literal_below(t, t)) return false;
  if (!is_al_word(*at_t)) return false;
  auto before = reader.u32(index.last_instruction_before(t));
  if (!before || !(*before == 0 || (*before & 0xFF000000u) == 0xEA000000u || is_bx_lr_or_pop_pc(*before))) {
    return false;
  }
  // Inside the branch table of an ADD PC, PC, Rm, LSL #2 switch t is a case.
  for (int64_t q = int64_t(t) - 4; q >= int64_t(index.start); q -= 4) {
    auto w = reader.u32(uint32_t(q));
    if (!w) return true;
    if ((*w & 0x0FFFFFF0u) == 0x008FF100u) return false;
    if ((*w & 0xFF000000u) != 0xEA000000u) return true;
  }
  return true;
}

bool arm_literal_target_starts_function(const GuestReader& reader, const ArmFunctionIndex& index, uint32_t t,
                                        bool thumb) {
  if (!arm_code_ends_before(reader, index, t, thumb)) return false;
  if (reader.u32(t) == 0xE1A00000u) return false;
  // A label that a branch of the function reaches is no start.
  if (std::binary_search(index.branch_targets.begin(), index.branch_targets.end(), t)) return false;
  auto before = reader.u32(index.last_instruction_before(t));
  return before && is_bx_lr_or_pop_pc(*before);
}

bool arm_code_ends_before(const MachoImage& image, uint32_t function_start, uint32_t target, bool thumb) {
  if (thumb) return false;
  GuestReader reader(image);
  return arm_code_ends_before(reader, index_arm_function(reader, function_start, target), target, thumb);
}

bool arm_literal_target_starts_function(const MachoImage& image, uint32_t function_start, uint32_t function_end,
                                        uint32_t target, bool thumb) {
  if (thumb) return false;
  GuestReader reader(image);
  return arm_literal_target_starts_function(reader, index_arm_function(reader, function_start, function_end), target,
                                            thumb);
}

std::vector<CodePointer> find_data_code_pointers(const MachoImage& image) {
  GuestReader reader(image);
  std::vector<CodePointer> pointers;
  for (const auto& section : image.sections) {
    if (holds_no_code_pointers(section)) continue;
    uint64_t end = uint64_t(section.addr) + section.size;
    uint64_t first = (uint64_t(section.addr) + 3) & ~uint64_t(3);
    if (first + 4 > end) continue;
    // One lookup for the whole section when it is file-backed.
    auto bytes = image_bytes_at(image, uint32_t(first), uint32_t((end - first) & ~uint64_t(3)));
    for (uint64_t word = first; word + 4 <= end; word += 4) {
      std::optional<uint32_t> w;
      if (bytes) {
        size_t off = size_t(word - first);
        w = uint32_t((*bytes)[off]) | uint32_t((*bytes)[off + 1]) << 8 | uint32_t((*bytes)[off + 2]) << 16 |
            uint32_t((*bytes)[off + 3]) << 24;
      } else {
        w = reader.u32(uint32_t(word));
      }
      if (w && reader.in_text(*w & ~1u)) {
        pointers.push_back({CodePointerSource::Data, uint32_t(word), *w & ~1u, (*w & 1) != 0});
      }
    }
  }
  return pointers;
}

std::vector<CodeStart> code_pointer_starts(const MachoImage& image, const std::vector<CodePointer>& pointers,
                                           const PassFacts& facts) {
  GuestReader reader(image);
  // Built once per function that pointers land in, so a large function is
  // decoded once however many pointers hit it.
  std::unordered_map<uint32_t, ArmFunctionIndex> indexes;
  auto index_of = [&](const ScanRange& range) -> const ArmFunctionIndex& {
    auto it = indexes.find(range.start);
    if (it == indexes.end()) it = indexes.emplace(range.start, index_arm_function(reader, range.start, range.end)).first;
    return it->second;
  };
  auto sorted_contains = [](const std::vector<uint32_t>& list, uint32_t v) {
    return std::binary_search(list.begin(), list.end(), v);
  };

  std::vector<CodeStart> starts;
  for (const auto& pointer : pointers) {
    uint32_t t = pointer.target;
    bool thumb = pointer.thumb;
    if (pointer.from == CodePointerSource::Vtable || facts.map.contains(t) || sorted_contains(facts.case_targets, t)) {
      continue;
    }
    auto holder = find_range(facts.ranges, t);
    const ScanRange* range = holder ? &facts.ranges[*holder] : nullptr;
    if (range && range->thumb != thumb) continue;
    // The ARM checks answer no for a Thumb pointer; skip decoding for them.
    bool arm_inside = range && !thumb;
    bool accepted = false;
    if (pointer.from == CodePointerSource::Data) {
      accepted = (starts_with_push(reader, t, thumb) && ends_function_before(image, t, thumb)) ||
                 (arm_inside && arm_code_ends_before(reader, index_of(*range), t, thumb));
    } else if (pointer.from == CodePointerSource::Literal) {
      accepted = arm_inside && arm_literal_target_starts_function(reader, index_of(*range), t, thumb) &&
                 !sorted_contains(facts.pic_targets, t);
    } else if (pointer.from == CodePointerSource::Pic) {
      accepted = thumb && ends_function_before(image, t, true);
    }
    if (accepted) starts.push_back({t, thumb});
  }
  return starts;
}

}  // namespace zuk
