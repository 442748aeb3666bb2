// The switch tables behind the six dispatch forms the game's compilers emit.

#include <algorithm>

#include "functions/code_impl.h"

namespace zuk {

namespace {

// Tables whose length no compare bounds are read no further than this.
constexpr uint32_t MAX_UNBOUNDED_CASES = 1024;
// ARM compares give a count only below this immediate.
constexpr uint32_t MAX_ARM_COMPARE = 1024;

// The number of cases a compare shortly before the dispatch gives.
std::optional<uint32_t> cases_from_compare(const SwitchContext& context, unsigned index_reg, uint32_t window) {
  const CompareState& compare = context.compare;
  if (!compare.valid || compare.reg != index_reg) return std::nullopt;
  int64_t distance = int64_t(context.pc) - int64_t(compare.at);
  if (distance <= 0 || distance > int64_t(window)) return std::nullopt;
  return compare.imm + 1;
}

bool entry_fits(uint32_t entry, uint32_t size, uint32_t end) { return uint64_t(entry) + size <= end; }

void skip_bytes(SkipSet& skip, uint32_t address, uint64_t length) {
  for (uint64_t a = address & ~1u; a < uint64_t(address) + length; a += 2) skip.add(uint32_t(a));
}

bool is_thumb_b_w(uint16_t h1, uint16_t h2) { return (h1 & 0xF800) == 0xF000 && (h2 & 0xD000) == 0x9000; }

}  // namespace

// ADD PC, PC, Rm, LSL #2 followed by a run of unconditional B words.
std::optional<SwitchRecord> recognise_arm_add_pc(const SwitchContext& context, uint32_t word) {
  auto count = cases_from_compare(context, word & 0xF, 16);
  if (count && context.compare.imm >= MAX_ARM_COMPARE) count.reset();
  SwitchRecord record{{}, count, "arm_add_pc", context.pc, context.pc + 8};
  uint32_t limit = count.value_or(MAX_UNBOUNDED_CASES);
  for (uint32_t i = 0; i < limit; ++i) {
    uint32_t entry = record.table + 4 * i;
    if (!entry_fits(entry, 4, context.end)) break;
    auto w = context.reader.u32(entry);
    if (!w || (*w >> 24) != 0xEA) break;
    record.targets.push_back(entry + 8 + uint32_t(sign_extend(*w & 0xFFFFFF, 24)) * 4);
  }
  return record;
}

// LDR PC, [PC, Rm, LSL #2] followed by the case addresses.
std::optional<SwitchRecord> recognise_arm_ldr_pc(const SwitchContext& context, uint32_t word) {
  auto count = cases_from_compare(context, word & 0xF, 16);
  if (count && context.compare.imm >= MAX_ARM_COMPARE) count.reset();
  SwitchRecord record{{}, count, "arm_ldr_pc", context.pc, context.pc + 8};
  uint32_t limit = count.value_or(MAX_UNBOUNDED_CASES);
  for (uint32_t i = 0; i < limit; ++i) {
    uint32_t entry = record.table + 4 * i;
    if (!entry_fits(entry, 4, context.end)) break;
    auto w = context.reader.u32(entry);
    if (!w) break;
    // Without a bound the table ends at the first word that is no address of this function.
    if (!count && (*w < context.start || *w >= context.end)) break;
    record.targets.push_back(*w);
    skip_bytes(context.skip, entry, 4);
  }
  return record;
}

// TBB [PC, Rm] and TBH [PC, Rm, LSL #1].
std::optional<SwitchRecord> recognise_thumb_table_branch(const SwitchContext& context, uint16_t h2) {
  bool halfwords = (h2 & 0x10) != 0;
  uint32_t size = halfwords ? 2 : 1;
  auto count = cases_from_compare(context, h2 & 0xF, 8);
  uint32_t base = context.pc + 4;
  SwitchRecord record{{}, count, halfwords ? "thumb_tbh" : "thumb_tbb", context.pc, base};
  uint32_t limit = count.value_or(MAX_UNBOUNDED_CASES);
  uint64_t lowest_target = UINT64_MAX;
  uint32_t read = 0;
  for (uint32_t i = 0; i < limit; ++i) {
    uint32_t entry = base + size * i;
    if (!entry_fits(entry, size, context.end)) break;
    // Unbounded, the table cannot run into the code it branches to.
    if (!count && entry >= lowest_target) break;
    std::optional<uint32_t> value;
    if (halfwords) {
      value = context.reader.u16(entry);
    } else {
      value = context.reader.u8(entry);
    }
    if (!value) break;
    uint32_t target = base + 2 * *value;
    record.targets.push_back(target);
    lowest_target = std::min<uint64_t>(lowest_target, target);
    ++read;
  }
  uint64_t length = uint64_t(read) * size;
  skip_bytes(context.skip, base, (length + 1) & ~uint64_t(1));
  return record;
}

// ADR Rd, table; ADD.W Rd, Rd, Rm, LSL #2; MOV PC, Rd over a table of B.W.
std::optional<SwitchRecord> recognise_thumb_mov_pc(const SwitchContext& context) {
  const AdrState& adr = context.adr;
  if (!adr.valid) return std::nullopt;
  int64_t distance = int64_t(context.pc) - int64_t(adr.at);
  if (distance < 0 || distance > 12) return std::nullopt;
  unsigned index_reg = adr.reg;
  for (uint64_t pos = uint64_t(adr.at) + adr.length; pos + 4 <= context.pc; pos += 2) {
    auto h = context.reader.u16(uint32_t(pos));
    if (h && (*h & 0xFFE0) == 0xEB00) {
      if (auto next = context.reader.u16(uint32_t(pos + 2))) {
        index_reg = *next & 0xF;
        break;
      }
    }
  }
  auto count = cases_from_compare(context, index_reg, 20);
  SwitchRecord record{{}, count, "thumb_mov_pc", context.pc, adr.address};
  uint32_t limit = count.value_or(MAX_UNBOUNDED_CASES);
  for (uint32_t i = 0; i < limit; ++i) {
    uint32_t entry = adr.address + 4 * i;
    if (!entry_fits(entry, 4, context.end)) break;
    auto h1 = context.reader.u16(entry);
    auto h2 = context.reader.u16(entry + 2);
    if (!h1 || !h2 || !is_thumb_b_w(*h1, *h2)) break;
    record.targets.push_back(entry + 4 + uint32_t(thumb_branch_offset(*h1, *h2)));
  }
  return record;
}

bool is_switch8_routine(const GuestReader& reader, uint32_t address) {
  auto w0 = reader.u32(address);
  auto w1 = reader.u32(address + 4);
  auto w6 = reader.u32(address + 24);
  auto w7 = reader.u32(address + 28);
  return w0 && w1 && w6 && w7 && *w0 == 0xE55EC001 && *w1 == 0xE153000C && *w6 == 0xE08EC083 &&
         *w7 == 0xE12FFF1C;
}

// BLX to the switch8 routine; the count byte and the byte table follow it.
SwitchRecord read_switch8_table(const GuestReader& reader, uint32_t pc, uint32_t& resume) {
  uint32_t table = pc + 4;
  uint32_t n = reader.u8(table).value_or(0);
  SwitchRecord record{{}, n, "thumb_switch8_call", pc, table};
  for (uint32_t i = 0; i <= n; ++i) {
    uint32_t entry = reader.u8(table + 1 + i).value_or(0);
    record.targets.push_back(table + 2 * entry);
  }
  resume = (pc + 4 + n + 3) & ~1u;
  return record;
}

}  // namespace zuk
