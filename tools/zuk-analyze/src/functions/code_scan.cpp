// The linear scan of one function range: edges, switches, literal words,
// pc-relative addresses and branches through registers.

#include <array>

#include "functions/code_impl.h"

namespace zuk {

// Decodes guest code one range at a time and reports what it finds in a BranchScan. GuestReader
// supplies the bytes, from __text directly or through the image. RangeScan walks a range in
// address order, not along branches, and carries what each register holds, the last compare and
// the last pc-relative address from one instruction to the next. Each step reads the state for a
// branch, updates it for the registers written, then records edges, switches and literals. Literal
// words found on the way are marked so that the walk steps over them.
GuestReader::GuestReader(const MachoImage& image)
    : image_(image), text_start_(image.text_addr), text_end_(image.text_addr + image.text_size) {
  // A __text running past the 32-bit address space is treated as empty: 0xFFFFF000 with size
  // 0x2000 gets its end set to its start, so in_text refuses every address.
  if (uint64_t(image.text_addr) + image.text_size > UINT32_MAX + uint64_t(1)) {
    text_end_ = text_start_;
  }
  if (auto bytes = image_bytes_at(image, text_start_, text_end_ - text_start_)) text_ = *bytes;
}

std::optional<uint8_t> GuestReader::u8(uint32_t address) const {
  if (address >= text_start_ && uint64_t(address) - text_start_ < text_.size()) return text_[address - text_start_];
  auto bytes = image_bytes_at(image_, address, 1);
  if (!bytes) return std::nullopt;
  return (*bytes)[0];
}

std::optional<uint16_t> GuestReader::u16(uint32_t address) const {
  // The sum is 64-bit and cannot wrap. A read that straddles the end of __text goes to the image
  // instead: with 0x100 bytes of text, offset 0xFF fails because 0xFF + 2 is 0x101.
  if (address >= text_start_ && uint64_t(address) - text_start_ + 2 <= text_.size()) {
    size_t off = address - text_start_;
    return uint16_t(text_[off] | text_[off + 1] << 8);
  }
  auto bytes = image_bytes_at(image_, address, 2);
  if (!bytes) return std::nullopt;
  return uint16_t((*bytes)[0] | (*bytes)[1] << 8);
}

std::optional<uint32_t> GuestReader::u32(uint32_t address) const {
  if (address >= text_start_ && uint64_t(address) - text_start_ + 4 <= text_.size()) {
    size_t off = address - text_start_;
    return uint32_t(text_[off]) | uint32_t(text_[off + 1]) << 8 | uint32_t(text_[off + 2]) << 16 |
           uint32_t(text_[off + 3]) << 24;
  }
  return image_try_read_u32(image_, address);
}

namespace {

constexpr unsigned SP = 13;
constexpr unsigned LR = 14;
constexpr unsigned PC = 15;

// What a branch through the register would report; never one of the kinds
// that only completing a row gives.
struct RegValue {
  IndirectKind kind = IndirectKind::Unknown;
  // An offset for Field and Virtual, an address for Computed and Import.
  uint32_t value = 0;
};

struct Literal {
  bool known = false;
  uint32_t value = 0;
};

// Good for one run only: run_arm and run_thumb move the result out, and the register state is
// never reset.
class RangeScan {
 public:
  RangeScan(const GuestReader& reader, uint32_t start, uint32_t end)
      : reader_(reader), start_(start), end_(end), skip_(start, end) {}

  BranchScan run_arm();
  BranchScan run_thumb();

 private:
  // The mask keeps callers that pass rd + 1 inside the array.
  void unknown(unsigned reg) { regs_[reg & 0xF] = {}; }
  void unknown_list(uint32_t list) {
    for (unsigned r = 0; r < 16; ++r) {
      if (list & (1u << r)) unknown(r);
    }
  }
  // What a call leaves in the caller-saved registers.
  void clobber_call() { unknown_list(0x520F); }
  void load(unsigned rt, unsigned rn, int32_t offset);
  void branch_through(unsigned rm, uint32_t pc, bool jump);
  bool in_range(uint64_t address) const { return address >= start_ && address < end_; }
  SwitchContext switch_context(uint32_t pc) { return {reader_, start_, end_, pc, compare_, adr_, skip_}; }
  void arm_clobber(uint32_t w);
  void thumb2_clobber(uint16_t h1, uint16_t h2);
  void thumb_clobber(uint16_t h1);
  // Marks every halfword the bytes touch; SkipSet drops those outside the range.
  void mark_data(uint64_t address, uint64_t length) {
    for (uint64_t a = address & ~uint64_t(1); a < address + length; a += 2) skip_.add(uint32_t(a));
  }
  void literal_load(unsigned rt, uint32_t address);

  const GuestReader& reader_;
  uint32_t start_;
  uint32_t end_;
  SkipSet skip_;
  // What each register would mean as a branch target. The literals below are kept apart, as they
  // are mere inputs for pc-relative sums.
  std::array<RegValue, 16> regs_{};
  std::array<Literal, 16> literals_{};
  CompareState compare_;
  AdrState adr_;
  BranchScan scan_;
};

// Follows a chain of loads. LDR R1, [R0] makes R1 a Deref, LDR R2, [R1, #8] then makes R2 Virtual
// with offset 8, and a BLX R2 reports that. The Deref test comes before the test for offset 0, so
// the first slot of a table is Virtual 0 and not another Deref.
void RangeScan::load(unsigned rt, unsigned rn, int32_t offset) {
  // A copy, because rt and rn may be the same register and out would overwrite the base.
  const RegValue base = regs_[rn];
  RegValue& out = regs_[rt];
  if (rn == SP || rn == PC) {
    out = {};
  } else if (base.kind == IndirectKind::Deref) {
    out = {IndirectKind::Virtual, uint32_t(offset)};
  } else if (base.kind == IndirectKind::Computed) {
    // The offset may be negative; unsigned addition wraps to the right address.
    out = {IndirectKind::Import, uint32_t(offset) + base.value};
  } else if (offset == 0) {
    out = {IndirectKind::Deref, 0};
  } else {
    out = {IndirectKind::Field, uint32_t(offset)};
  }
}

// Must run before the instruction's own effects are applied, since a call forgets the very
// registers it may branch through.
void RangeScan::branch_through(unsigned rm, uint32_t pc, bool jump) {
  const RegValue& value = regs_[rm];
  IndirectBranch branch{value.kind, pc, 0, 0, jump};
  switch (value.kind) {
    case IndirectKind::Field:
    case IndirectKind::Virtual:
      branch.offset = int32_t(value.value);
      break;
    case IndirectKind::Computed:
    case IndirectKind::Import:
      branch.addr = value.value;
      break;
    case IndirectKind::Unknown:
    case IndirectKind::Deref:
    case IndirectKind::Global:
    case IndirectKind::GameViaSlot:
      break;
  }
  scan_.indirect_branches.push_back(std::move(branch));
}

void RangeScan::literal_load(unsigned rt, uint32_t address) {
  auto value = reader_.u32(address);
  // An unreadable address records nothing and leaves the register's previous literal in place.
  if (!value) return;
  scan_.literal_values.push_back(*value);
  literals_[rt & 0xF] = {true, *value};
}

// Forgets the registers an instruction writes, so that a stale value is not reported at a later
// branch. Conditional instructions count as writing. Plain word loads with an immediate offset and
// register moves do not come here, as run_arm tracks their results.
void RangeScan::arm_clobber(uint32_t w) {
  unsigned rd = (w >> 12) & 0xF;
  unsigned rn = (w >> 16) & 0xF;
  bool load_bit = (w >> 20) & 1;
  switch ((w >> 25) & 7) {
    case 0:
      // Multiplies and the halfword and doubleword transfers share this pattern. It is tested for
      // the register form alone, because in an immediate operation bits 7 and 4 belong to the
      // constant.
      if ((w & 0x90) == 0x90) {
        // Multiplies keep their destination in bits 19-16, elsewhere the first operand; with bit
        // 23 set, the long forms also write the register in bits 15-12.
        if (((w >> 24) & 0xF) == 0 && ((w >> 4) & 0xF) == 0x9) {
          unknown(rn);
          if ((w >> 23) & 1) unknown(rd);
        } else if (load_bit) {
          unknown(rd);
        } else if (((w >> 4) & 0xF) == 0xD) {
          // LDRD is encoded without the load bit and fills a pair of registers.
          unknown(rd);
          unknown(rd + 1);
        }
        return;
      }
      [[fallthrough]];
    case 1: {
      unsigned opcode = (w >> 21) & 0xF;
      // Opcodes 8 to 11 with the flag bit set are TST, TEQ, CMP and CMN, which write no register.
      // Without it the space holds other instructions, of which CLZ, MOVW and MOVT are picked out
      // as writing rd.
      if ((opcode & 0xC) == 0x8) {
        if (load_bit) return;
        if ((w & 0x0F6F0FF0) == 0x016F0F10 || (w & 0x0F200000) == 0x03000000) unknown(rd);
        return;
      }
      unknown(rd);
      return;
    }
    case 2:
    case 3:
      if (load_bit) unknown(rd);
      return;
    case 4:
      if (load_bit) unknown_list(w & 0xFFFF);
      return;
    case 5:
      return;
    case 6:
      // VMOV from a double register to two core registers.
      if ((w & 0x0FF00FD0) == 0x0C500B10) {
        unknown(rd);
        unknown(rn);
      }
      return;
    case 7:
      if ((w & 0x0F100F10) == 0x0E100A10) unknown(rd);
      return;
  }
}

BranchScan RangeScan::run_arm() {
  for (uint64_t pc64 = start_; pc64 + 4 <= end_; pc64 += 4) {
    uint32_t pc = uint32_t(pc64);
    // Only data marked by an earlier instruction is known here, which suits literals placed after
    // the code that loads them.
    if (skip_.contains(pc)) continue;
    uint32_t w = reader_.u32(pc).value_or(0);
    unsigned cond = w >> 28;
    unsigned rm = w & 0xF;
    bool is_bx = (w & 0x0FFFFFF0) == 0x012FFF10;
    bool is_blx_reg = (w & 0x0FFFFFF0) == 0x012FFF30;
    bool is_blx_imm = (w & 0xFE000000) == 0xFA000000;
    bool is_bl = ((w >> 24) & 0xF) == 0xB && cond != 0xF;

    if (is_bx && rm != LR) branch_through(rm, pc, true);
    if (is_blx_reg) branch_through(rm, pc, false);

    // LDR Rt, [Rn, #+/-imm12]
    if ((w & 0x0F700000) == 0x05100000) {
      int32_t offset = int32_t(w & 0xFFF);
      if (!((w >> 23) & 1)) offset = -offset;
      load((w >> 12) & 0xF, (w >> 16) & 0xF, offset);
    } else if ((w & 0x0FEF0FF0) == 0x01A00000) {
      // MOV Rd, Rm
      regs_[(w >> 12) & 0xF] = regs_[rm];
    } else if (cond != 0xF) {
      arm_clobber(w);
    }

    // Comes after branch_through, which still needs the old values. The call mask 0x520F covers
    // R0-R3, R9, R12 and LR.
    if (is_bl || is_blx_imm || is_blx_reg) clobber_call();

    unsigned rd = (w >> 12) & 0xF;
    // Runs after arm_clobber has forgotten rd, so the value set here stands. ARM code reads PC as
    // its own address plus 8: at 0x1000 with a literal of 0x200 the slot is 0x1208.
    if ((w & 0x0FFF0FF0) == 0x079F0000 && literals_[rm].known) {
      // LDR Rd, [PC, Rm]
      regs_[rd] = {IndirectKind::Import, pc + 8 + literals_[rm].value};
    } else if ((w & 0x0FFF0FF0) == 0x008F0000 && literals_[rm].known) {
      // ADD Rd, PC, Rm
      uint32_t address = pc + 8 + literals_[rm].value;
      scan_.pic_refs.push_back({pc, address});
      regs_[rd] = {IndirectKind::Computed, address};
    }

    // The field counts words from pc + 8: 0xFFFFFE is -2, thus -8 bytes, a branch to itself.
    uint32_t imm24_offset = uint32_t(sign_extend(w & 0xFFFFFF, 24)) * 4;
    if (is_blx_imm) {
      // Bit 24 adds a halfword, since a Thumb target need not be word-aligned. This test has to
      // precede the one for B, whose pattern ignores the condition field and would match here too.
      scan_.calls.push_back({pc + 8 + imm24_offset + 2 * ((w >> 24) & 1), true, false});
      continue;
    }
    if (((w >> 24) & 0xF) == 0xA) {
      uint32_t target = pc + 8 + imm24_offset;
      // A branch inside the range is plain control flow; one that leaves it is recorded as a tail
      // edge.
      if (!in_range(target)) scan_.calls.push_back({target, false, true});
      continue;
    }
    if (is_bl) {
      scan_.calls.push_back({pc + 8 + imm24_offset, false, false});
      continue;
    }
    if (is_bx && rm != LR) {
      ++scan_.indirect_jumps;
      continue;
    }
    if (is_blx_reg) {
      ++scan_.indirect_calls;
      continue;
    }
    if ((w & 0x0FF0F000) == 0x03500000) {
      // CMP Rn, #imm
      uint32_t imm8 = w & 0xFF;
      unsigned rotate = ((w >> 8) & 0xF) * 2;
      // Rotation 0 is split off because a shift by 32 is undefined. The constant 0xF01 rotates 1
      // right by 30 bits, which gives 4.
      uint32_t imm = rotate == 0 ? imm8 : (imm8 >> rotate) | (imm8 << (32 - rotate));
      compare_ = {true, (w >> 16) & 0xF, imm, pc};
      continue;
    }
    if ((w & 0x0FFFFFF0) == 0x079FF100) {
      // The recogniser receives the last compare, which may bound the table. If it declines, no
      // switch is recorded.
      if (auto record = recognise_arm_ldr_pc(switch_context(pc), w)) scan_.switches.push_back(std::move(*record));
      continue;
    }
    if ((w & 0x0FFFFFF0) == 0x008FF100) {
      if (auto record = recognise_arm_add_pc(switch_context(pc), w)) scan_.switches.push_back(std::move(*record));
      continue;
    }

    bool up = (w >> 23) & 1;
    if ((w & 0x0F7F0000) == 0x051F0000) {
      // LDR Rt, [PC, #+/-imm12]
      uint32_t offset = w & 0xFFF;
      uint32_t address = up ? pc + 8 + offset : pc + 8 - offset;
      // Marked only when the whole word lies in the range, though a literal outside is still read
      // below.
      if (address >= start_ && uint64_t(address) + 4 <= end_) mark_data(address, 4);
      literal_load(rd, address);
    } else if ((w & 0x0F3F0E00) == 0x0D1F0A00) {
      // VLDR Sd/Dd, [PC, #+/-imm8*4]
      uint32_t offset = (w & 0xFF) * 4;
      uint32_t address = up ? pc + 8 + offset : pc + 8 - offset;
      if (in_range(address)) mark_data(address, ((w >> 8) & 1) ? 8 : 4);
    } else if ((w & 0x0E5F00F0) == 0x004F00D0 || (w & 0x0E5F00F0) == 0x005F00B0) {
      // LDRD / LDRH from pc
      uint32_t offset = ((w >> 4) & 0xF0) | (w & 0xF);
      uint32_t address = up ? pc + 8 + offset : pc + 8 - offset;
      bool doubleword = (w & 0x0E5F00F0) == 0x004F00D0;
      if (in_range(address)) mark_data(address, doubleword ? 8 : 2);
    }
  }
  return std::move(scan_);
}

// The Thumb-2 counterpart of arm_clobber, told apart by the top byte of the first halfword.
void RangeScan::thumb2_clobber(uint16_t h1, uint16_t h2) {
  unsigned rd = (h2 >> 8) & 0xF;
  unsigned rt = h2 >> 12;
  bool load_bit = (h1 >> 4) & 1;
  unsigned top = h1 >> 8;
  if (top == 0xE8 || top == 0xE9) {
    // With bit 6 clear this is a load or store multiple and h2 is the register list. Otherwise it
    // is a pair or exclusive load that may write both rt and rd; the row with the table branches
    // is left out.
    if (!((h1 >> 6) & 1)) {
      if (load_bit) unknown_list(h2);
    } else if (load_bit && (h1 & 0xFFF0) != 0xE8D0) {
      unknown(rt);
      unknown(rd);
    }
  } else if (top == 0xEA || top == 0xEB) {
    unknown(rd);
  } else if (top >= 0xF0 && top <= 0xF7) {
    // With bit 15 of h2 set this space holds branches, not data processing. Compares have 15 in
    // the rd field, which merely resets the entry of PC.
    if (!(h2 & 0x8000)) unknown(rd);
  } else if (top == 0xF8 || top == 0xF9) {
    if (load_bit) unknown(rt);
  } else if (top == 0xFA || top == 0xFB) {
    unknown(rd);
    // Long multiplies write the low half to rt as well as the high half to rd.
    if ((h1 & 0xFF80) == 0xFB80) unknown(rt);
  } else {
    if ((h1 & 0xFF10) == 0xEE10 && (h2 & 0x0F10) == 0x0A10) {
      unknown(rt);
    } else if ((h1 & 0xFFF0) == 0xEC50) {
      unknown(rt);
      unknown(h1 & 0xF);
    }
  }
}

// The encodings are sorted by value, so each comparison picks out a block of opcodes. The
// destination is in the low three bits or in bits 10-8, depending on the block.
void RangeScan::thumb_clobber(uint16_t h1) {
  unsigned low = h1 & 7;
  unsigned high = (h1 >> 8) & 7;
  if (h1 < 0x2000) {
    unknown(low);
  } else if (h1 < 0x2800) {
    unknown(high);
  } else if (h1 < 0x3000) {
    // CMP writes nothing.
  } else if (h1 < 0x4000) {
    unknown(high);
  } else if (h1 < 0x4400) {
    unsigned op = (h1 >> 6) & 0xF;
    // TST, CMP and CMN only set flags.
    if (op != 8 && op != 10 && op != 11) unknown(low);
  } else if (h1 < 0x4800) {
    unsigned group = h1 & 0xFF00;
    if (group == 0x4400 || group == 0x4600) unknown(((h1 >> 4) & 8) | low);
  } else if (h1 < 0x5000) {
    unknown(high);
  } else if (h1 < 0x5800) {
    // Of this block only LDRSB loads; the others are stores.
    if ((h1 & 0xE00) == 0x600) unknown(low);
  } else if (h1 < 0x6000) {
    unknown(low);
  } else if (h1 >= 0x7800 && h1 < 0x8000) {
    unknown(low);
  } else if (h1 >= 0x8800 && h1 < 0x9000) {
    unknown(low);
  } else if (h1 >= 0x9800 && h1 < 0xB000) {
    unknown(high);
  } else if ((h1 >= 0xB200 && h1 < 0xB300) || (h1 >= 0xBA00 && h1 < 0xBB00)) {
    unknown(low);
  } else if (h1 >= 0xBC00 && h1 < 0xBE00) {
    // POP: bit 8 adds PC to the list, so 0xBD10 gives 0x8010, R4 and PC.
    unknown_list((h1 & 0xFF) | ((h1 & 0x100) ? 0x8000 : 0));
  } else if (h1 >= 0xC800 && h1 < 0xD000) {
    unknown_list(h1 & 0xFF);
  }
}

BranchScan RangeScan::run_thumb() {
  uint64_t pc64 = start_;
  while (pc64 + 2 <= end_) {
    uint32_t pc = uint32_t(pc64);
    if (skip_.contains(pc)) {
      pc64 += 2;
      continue;
    }
    uint16_t h1 = reader_.u16(pc).value_or(0);
    // Literal loads, ADR and BLX count from PC rounded down to a word: at 0x1002, PC reads 0x1006
    // and the base is 0x1004.
    uint32_t aligned_pc = (pc + 4) & ~3u;
    if (h1 >= 0xE800) {
      // An instruction cut off by the end of the range ends the scan.
      if (pc64 + 4 > end_) break;
      uint16_t h2 = reader_.u16(pc + 2).value_or(0);
      uint64_t next = pc64 + 4;
      if ((h1 & 0xFFF0) == 0xF8D0) {
        // LDR.W Rt, [Rn, #imm12]
        load(h2 >> 12, h1 & 0xF, int32_t(h2 & 0xFFF));
      } else {
        thumb2_clobber(h1, h2);
      }
      bool up = (h1 >> 7) & 1;
      if ((h1 & 0xF800) == 0xF000 && (h2 & 0xC000) == 0xC000) {
        clobber_call();
        int32_t offset = thumb_branch_offset(h1, h2);
        if (h2 & 0x1000) {
          scan_.calls.push_back({pc + 4 + uint32_t(offset), true, false});
        } else {
          // With bit 12 clear this is BLX into ARM code, hence the aligned base.
          uint32_t target = aligned_pc + uint32_t(offset);
          if (is_switch8_routine(reader_, target)) {
            uint32_t resume = 0;
            // The table lies inline after the call, so the scan goes on at resume instead of
            // decoding table bytes as code. The call itself becomes a switch and not an edge.
            scan_.switches.push_back(read_switch8_table(reader_, pc, resume));
            next = resume;
          } else {
            scan_.calls.push_back({target, false, false});
          }
        }
      } else if ((h1 & 0xF800) == 0xF000 && (h2 & 0xD000) == 0x9000) {
        // B.W
        uint32_t target = pc + 4 + uint32_t(thumb_branch_offset(h1, h2));
        if (!in_range(target)) scan_.calls.push_back({target, true, true});
      } else if ((h1 & 0xFBF0) == 0xF1B0 && (h2 & 0x8F00) == 0x0F00) {
        // CMP.W Rn, #imm: only a plain byte bounds a table.
        if (!(h1 & 0x400) && h2 < 0x1000) {
          compare_ = {true, unsigned(h1 & 0xF), uint32_t(h2 & 0xFF), pc};
        } else {
          // The older compare must go, or it would be taken as the bound of a table it has nothing
          // to do with.
          compare_.valid = false;
        }
      } else if (h1 == 0xE8DF && (h2 & 0xFFE0) == 0xF000) {
        if (auto record = recognise_thumb_table_branch(switch_context(pc), h2)) {
          scan_.switches.push_back(std::move(*record));
        }
      } else if (h1 == 0xF8DF || h1 == 0xF85F) {
        // LDR.W Rt, [PC, #+/-imm12]
        uint32_t offset = h2 & 0xFFF;
        uint32_t address = h1 == 0xF8DF ? aligned_pc + offset : aligned_pc - offset;
        if (address >= start_ && uint64_t(address) + 4 <= end_) mark_data(address, 4);
        literal_load(h2 >> 12, address);
      } else if ((h1 & 0xFF7F) == 0xE95F) {
        // LDRD Rt, Rt2, [PC, #+/-imm8*4]
        uint32_t offset = (h2 & 0xFF) * 4;
        uint32_t address = up ? aligned_pc + offset : aligned_pc - offset;
        if (in_range(address)) mark_data(address, 8);
      } else if ((h1 & 0xFF3F) == 0xED1F && (h2 & 0x0E00) == 0x0A00) {
        // VLDR Sd/Dd, [PC, #+/-imm8*4]
        uint32_t offset = (h2 & 0xFF) * 4;
        uint32_t address = up ? aligned_pc + offset : aligned_pc - offset;
        if (in_range(address)) mark_data(address, (h2 & 0x100) ? 8 : 4);
      } else if ((h1 & 0xFBFF) == 0xF20F && !(h2 & 0x8000)) {
        // ADDW Rd, PC, #imm12
        uint32_t imm = (uint32_t((h1 >> 10) & 1) << 11) | (uint32_t((h2 >> 12) & 7) << 8) | (h2 & 0xFF);
        adr_ = {true, unsigned((h2 >> 8) & 0xF), pc, 4, aligned_pc + imm};
      }
      pc64 = next;
      continue;
    }

    unsigned rm = (h1 >> 3) & 0xF;
    bool is_bx = (h1 & 0xFF87) == 0x4700;
    bool is_blx = (h1 & 0xFF87) == 0x4780;
    // Reported before clobber_call, which would forget R3 in a BLX R3.
    if (is_bx && rm != LR) branch_through(rm, pc, true);
    if (is_blx) branch_through(rm, pc, false);

    if ((h1 & 0xF800) == 0x6800) {
      // LDR Rt, [Rn, #imm5*4]
      load(h1 & 7, (h1 >> 3) & 7, int32_t(((h1 >> 6) & 0x1F) * 4));
    } else if ((h1 & 0xFF00) == 0x4600) {
      // MOV Rd, Rm (high registers)
      regs_[((h1 >> 4) & 8) | (h1 & 7)] = regs_[rm];
    } else {
      thumb_clobber(h1);
    }
    if (is_blx) clobber_call();
    pc64 += 2;

    if ((h1 & 0xF800) == 0x4800) {
      // LDR Rt, [PC, #imm8*4]
      uint32_t address = aligned_pc + (h1 & 0xFF) * 4;
      // The lower bound needs no test, as this form only reaches forward.
      if (uint64_t(address) + 4 <= end_) mark_data(address, 4);
      literal_load((h1 >> 8) & 7, address);
    } else if ((h1 & 0xFF78) == 0x4478) {
      // ADD Rd, PC
      unsigned rd = ((h1 >> 4) & 8) | (h1 & 7);
      if (literals_[rd].known) {
        // The sum uses the unaligned pc + 4: at 0x1010 with a literal of 0x2FF0 the address is
        // 0x4004.
        uint32_t address = pc + 4 + literals_[rd].value;
        scan_.pic_refs.push_back({pc, address});
        regs_[rd] = {IndirectKind::Computed, address};
      }
    } else if ((h1 & 0xF800) == 0x2800) {
      compare_ = {true, unsigned((h1 >> 8) & 7), uint32_t(h1 & 0xFF), pc};
    } else if ((h1 & 0xF800) == 0xA000) {
      adr_ = {true, unsigned((h1 >> 8) & 7), pc, 2, aligned_pc + (h1 & 0xFF) * 4};
    } else if ((h1 & 0xFF87) == 0x4687) {
      // MOV PC, Rm
      if (auto record = recognise_thumb_mov_pc(switch_context(pc))) {
        scan_.switches.push_back(std::move(*record));
      } else {
        ++scan_.indirect_jumps;
      }
    } else if (is_bx && rm != LR) {
      ++scan_.indirect_jumps;
    } else if (is_blx) {
      ++scan_.indirect_calls;
    } else if ((h1 & 0xF800) == 0xE000) {
      uint32_t target = pc + 4 + uint32_t(sign_extend(h1 & 0x7FF, 11) * 2);
      if (!in_range(target)) scan_.calls.push_back({target, true, true});
    } else if ((h1 & 0xF000) == 0xD000 && ((h1 >> 8) & 0xF) < 14) {
      uint32_t target = pc + 4 + uint32_t(sign_extend(h1 & 0xFF, 8) * 2);
      if (!in_range(target)) scan_.calls.push_back({target, true, true});
    }
  }
  return std::move(scan_);
}

}  // namespace

// Runs the full scan on one range, so edges, switches and literals are filled in as well.
BranchScan classify_indirect_branches(const MachoImage& image, uint32_t start, uint32_t end, bool thumb) {
  GuestReader reader(image);
  RangeScan scan(reader, start, end);
  return thumb ? scan.run_thumb() : scan.run_arm();
}

// The result runs parallel to the input: scans[i] belongs to ranges[i], and discover_functions
// pairs them by index.
std::vector<BranchScan> scan_function_ranges(const MachoImage& image, const std::vector<ScanRange>& ranges) {
  GuestReader reader(image);
  std::vector<BranchScan> scans;
  scans.reserve(ranges.size());
  for (const auto& range : ranges) {
    // A new scanner for each range, so no register value or compare carries over from one function
    // to the next.
    RangeScan scan(reader, range.start, range.end);
    scans.push_back(range.thumb ? scan.run_thumb() : scan.run_arm());
  }
  return scans;
}

}  // namespace zuk
