// Oracles for the function scan: capstone decodes the branches whose edges
// the scan emits, and Unicorn runs the dispatch code of every switch of the
// golden image for each case index.

#include <capstone/capstone.h>
#include <unicorn/unicorn.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analyze/golden_image.h"
#include "functions/code.h"
#include "ipa.h"
#include "support/image_fixtures.h"
#include "support/macho_builder.h"

namespace zuk {
namespace {

constexpr uint32_t SEED = 20240605;
constexpr int ROUNDS = 400;

MachoImage parse(const std::vector<uint8_t>& bytes) {
  auto image = parse_macho_file(bytes);
  EXPECT_TRUE(image) << (image ? "" : image.error().message);
  return image ? std::move(*image) : MachoImage{};
}

// Overwrites guest bytes of a file-backed segment.
void patch(MachoImage& image, uint32_t addr, const std::vector<uint8_t>& bytes) {
  for (const auto& seg : image.segments) {
    if (addr >= seg.vmaddr && uint64_t(addr) + bytes.size() <= uint64_t(seg.vmaddr) + seg.filesize) {
      std::copy(bytes.begin(), bytes.end(), image.data.begin() + seg.fileoff + (addr - seg.vmaddr));
      return;
    }
  }
  ADD_FAILURE() << "not file-backed: " << addr;
}

std::vector<uint8_t> le_bytes(std::initializer_list<uint32_t> units, unsigned size) {
  std::vector<uint8_t> bytes;
  for (uint32_t unit : units) {
    for (unsigned k = 0; k < size; ++k) bytes.push_back(uint8_t(unit >> (8 * k)));
  }
  return bytes;
}

struct Encoding {
  std::string name;
  bool thumb = false;
  // Fixed bits and the random ones; Thumb-2 words hold the first halfword low.
  uint32_t value = 0;
  uint32_t random = 0;
  unsigned size = 4;
  // The mode of the target.
  bool target_thumb = false;
  bool tail = false;
};

TEST(ScanBranchOracleTest, EdgeTargetsAgreeWithCapstone) {
  const std::vector<Encoding> encodings = {
      {"arm bl", false, 0xEB000000, 0x00FFFFFF, 4, false, false},
      {"arm blx imm", false, 0xFA000000, 0x01FFFFFF, 4, true, false},
      {"arm b<c>", false, 0x0A000000, 0xE0FFFFFF, 4, false, true},
      {"thumb bl", true, 0xD000F000, 0x2FFF07FF, 4, true, false},
      {"thumb blx", true, 0xC000F000, 0x2FFE07FF, 4, false, false},
      {"thumb b.w", true, 0x9000F000, 0x2FFF07FF, 4, true, true},
      {"thumb b", true, 0xE000, 0x07FF, 2, true, true},
      {"thumb b<c>", true, 0xD000, 0x0FFF, 2, true, true},
  };
  fmt::print("seed {}\n", SEED);
  std::mt19937 random(SEED);
  MachoImage image = parse(test::build_image(test::game_blueprint(std::vector<uint8_t>(64))));
  const uint32_t pc = image.text_addr + 16;
  csh arm = 0;
  csh thumb = 0;
  ASSERT_EQ(cs_open(CS_ARCH_ARM, CS_MODE_ARM, &arm), CS_ERR_OK);
  ASSERT_EQ(cs_open(CS_ARCH_ARM, CS_MODE_THUMB, &thumb), CS_ERR_OK);
  cs_option(arm, CS_OPT_DETAIL, CS_OPT_ON);
  cs_option(thumb, CS_OPT_DETAIL, CS_OPT_ON);
  for (const auto& e : encodings) {
    for (int round = 0; round < ROUNDS; ++round) {
      uint32_t word = e.value | (uint32_t(random()) & e.random);
      // Condition 14 and 15 are no conditional branches.
      if (e.name == "arm b<c>" && (word >> 28) == 0xF) word &= 0xEFFFFFFF;
      if (e.name == "thumb b<c>" && ((word >> 8) & 0xF) >= 14) word &= ~0x0200u;
      std::vector<uint8_t> bytes = le_bytes({word}, e.size);
      patch(image, pc, bytes);
      cs_insn* insn = nullptr;
      size_t count = cs_disasm(e.thumb ? thumb : arm, bytes.data(), bytes.size(), pc, 1, &insn);
      std::string listing = count ? fmt::format("{} {}", insn->mnemonic, insn->op_str) : "(no decoding)";
      SCOPED_TRACE(fmt::format("{}: {:#010x} {}", e.name, word, listing));
      ASSERT_EQ(count, 1u);
      const cs_arm& detail = insn->detail->arm;
      ASSERT_GE(detail.op_count, 1);
      uint32_t expected = uint32_t(detail.operands[detail.op_count - 1].imm);
      cs_free(insn, count);

      BranchScan scan = classify_indirect_branches(image, pc, pc + e.size, e.thumb);
      // A branch that stays inside the scanned range leaves no edge.
      if (e.tail && expected >= pc && expected < pc + e.size) {
        EXPECT_TRUE(scan.calls.empty());
        continue;
      }
      ASSERT_EQ(scan.calls.size(), 1u);
      EXPECT_EQ(scan.calls[0].target, expected);
      EXPECT_EQ(scan.calls[0].thumb, e.target_thumb);
      EXPECT_EQ(scan.calls[0].tail, e.tail);
    }
  }
  // A conditional B.W never gives an edge.
  patch(image, pc, le_bytes({0xF47F, 0xAFFB}, 2));
  EXPECT_TRUE(classify_indirect_branches(image, pc, pc + 4, true).calls.empty());
  cs_close(&arm);
  cs_close(&thumb);
}

struct DispatchCase {
  // Where the switch dispatches.
  uint32_t addr = 0;
  // Where the run begins, its mode, the index register and how many
  // instructions take it to the case.
  uint32_t begin = 0;
  bool thumb = false;
  int index_reg = UC_ARM_REG_R0;
  size_t steps = 0;
};

TEST(SwitchDispatchOracleTest, EveryCaseLandsOnItsTarget) {
  MachoImage image = parse(test::build_image(test::golden_blueprint()));
  // Addresses of the dispatch code in tests/fixtures/functions/golden.s.
  const std::vector<DispatchCase> cases = {
      {0x5040, 0x503c, false, UC_ARM_REG_R0, 3},  // cmp; addls pc; b
      {0x508c, 0x5088, false, UC_ARM_REG_R1, 2},  // cmp; ldrls pc
      {0x510a, 0x510a, true, UC_ARM_REG_R2, 1},   // tbb
      {0x5122, 0x511c, true, UC_ARM_REG_R2, 4},   // adr; add.w; mov pc; b.w
      {0x5130, 0x5130, true, UC_ARM_REG_R3, 9},   // blx and the switch8 routine
  };
  std::vector<ScanRange> ranges = collect_scan_ranges(
      FunctionMap{{0x5000, {{}, {}, false}}, {0x5080, {{}, {}, false}}, {0x5100, {{}, {}, true}},
                  {0x5180, {{}, {}, false}}},
      image.text_addr + image.text_size);
  std::vector<SwitchRecord> switches;
  for (const auto& scan : scan_function_ranges(image, ranges)) {
    switches.insert(switches.end(), scan.switches.begin(), scan.switches.end());
  }
  ASSERT_EQ(switches.size(), cases.size());

  uc_engine* uc = nullptr;
  ASSERT_EQ(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc), UC_ERR_OK);
  uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_A8);
  for (const auto& seg : image.segments) {
    if (seg.filesize == 0) continue;
    ASSERT_EQ(uc_mem_map(uc, seg.vmaddr, (seg.vmsize + 0xFFF) & ~0xFFFu, UC_PROT_ALL), UC_ERR_OK);
    ASSERT_EQ(uc_mem_write(uc, seg.vmaddr, image.data.data() + seg.fileoff, seg.filesize), UC_ERR_OK);
  }
  for (size_t k = 0; k < cases.size(); ++k) {
    const DispatchCase& c = cases[k];
    const SwitchRecord& record = switches[k];
    ASSERT_EQ(record.addr, c.addr);
    for (uint32_t i = 0; i < record.targets.size(); ++i) {
      SCOPED_TRACE(fmt::format("{} at {:#x}, case {}", record.kind, record.addr, i));
      uint32_t index = i;
      uint32_t cpsr = c.thumb ? 0x30 : 0x10;
      uc_reg_write(uc, UC_ARM_REG_CPSR, &cpsr);
      uc_reg_write(uc, c.index_reg, &index);
      uc_err err = uc_emu_start(uc, c.begin | (c.thumb ? 1 : 0), 0xFFFFFFFF, 0, c.steps);
      ASSERT_EQ(err, UC_ERR_OK) << uc_strerror(err);
      uint32_t pc = 0;
      uc_reg_read(uc, UC_ARM_REG_PC, &pc);
      EXPECT_EQ(pc, record.targets[i] & ~1u);
    }
  }
  uc_close(uc);
}

}  // namespace
}  // namespace zuk
