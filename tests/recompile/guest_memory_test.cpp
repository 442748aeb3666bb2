// Guest memory as clang -O2 and the game library's flags compile it: functions
// in the translator's form whose results depend on every guest store being
// seen, in order, by the loads and stores after it of any width, in the same
// function and across calls.

#include <cstring>
#include <filesystem>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/text_file.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "rc_cpu.h"
#include "support/game_library.h"
#include "support/ipa_builder.h"

namespace zuk {
namespace {

constexpr std::string_view CODE = R"(/* GENERATED from the user's own .ipa (and libraries). Do not commit or share. */
#include "rc_cpu.h"
#pragma warning(disable: 4102 4189 4101)
void rc_f_00001000(Cpu *c);
void rc_f_00002000(Cpu *c);
void rc_f_00003000(Cpu *c);
void rc_f_00003100(Cpu *c);
void rc_f_00001000(Cpu *c) {
RC_ENTER(0x1000u);
L_1000: rc_wr32(c, c->r[0], 0x11223344u);
L_1004: c->r[1] = rc_rd8(c, c->r[0] + 1u);
L_1008: rc_wr16(c, c->r[0] + 2u, 0xaabbu);
L_100c: c->r[2] = rc_rd32(c, c->r[0]);
L_1010: rc_wr8(c, c->r[0], 0x55u);
L_1014: c->r[3] = rc_rd16(c, c->r[0]);
L_1018: return;
}
void rc_f_00002000(Cpu *c) {
RC_ENTER(0x2000u);
L_2000: rc_wr32(c, c->r[0], c->r[2]);
L_2004: rc_wr16(c, c->r[0] + 1u, c->r[1]);
L_2008: { uint32_t op2 = 0x1u; uint32_t n_ = c->r[1]; uint32_t res = rc_add(c, n_, ~op2, 1, 1); c->r[1] = res; }
L_200c: if (!c->z) { RC_LOOP_GUARD(); goto L_2000; }
L_2010: c->r[3] = rc_rd32(c, c->r[0]);
L_2014: return;
}
void rc_f_00003000(Cpu *c) {
RC_ENTER(0x3000u);
L_3000: rc_wr32(c, 0x10000u, 0x1234u);
L_3004: c->r[4] = rc_rd32(c, 0x10004u);
L_3008: { c->r[14] = 0x300cu; rc_f_00003100(c); RC_AFTER_CALL(); }
L_300c: c->r[5] = rc_rd32(c, 0x10004u);
L_3010: return;
}
void rc_f_00003100(Cpu *c) {
RC_ENTER(0x3100u);
L_3100: c->r[6] = rc_rd32(c, 0x10000u);
L_3104: rc_wr32(c, 0x10004u, c->r[6] + 1u);
L_3108: return;
}
)";

constexpr std::string_view TABLE = R"(#include "rc_cpu.h"
typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;
void rc_f_00001000(Cpu *c);
void rc_f_00002000(Cpu *c);
void rc_f_00003000(Cpu *c);
void rc_f_00003100(Cpu *c);
const RcEntry rc_table[4] = {{0x1000u, rc_f_00001000}, {0x2000u, rc_f_00002000}, {0x3000u, rc_f_00003000},
                             {0x3100u, rc_f_00003100}};
const uint32_t rc_table_len = 4;
)";

constexpr uint32_t DATA = 0x10000;

struct Library {
  std::optional<platform::SharedLibrary> library;
  test::GameLibraryExports exports;
  uint8_t* memory = nullptr;
  std::string error;
};

Library& library() {
  static Library l;
  return l;
}

Status build_library(Library& l) {
  auto folder = test::fresh_temp_folder("guest_memory");
  if (!folder) return Error{"no temp folder"};
  if (auto s = platform::create_folders(*folder / "recomp"); !s) return s;
  if (auto s = write_text_file(*folder / "recomp" / "rc_funcs_000.c", CODE); !s) return s;
  if (auto s = write_text_file(*folder / "recomp" / "rc_table.c", TABLE); !s) return s;
  if (auto s = test::compile_game_library(*folder, ZUK_CC, ZUK_RUNTIME_DIR); !s) return s;
  auto opened = platform::SharedLibrary::open(*folder / "rc_game.dll");
  if (!opened) return opened.error();
  l.library.emplace(std::move(*opened));
  auto exports = test::bind_exports(*l.library);
  if (!exports) return exports.error();
  l.exports = *exports;
  if (test::init_with_harness_callbacks(l.exports) != 1) return Error{"rc_dll_init refused the callbacks"};
  auto memory = platform::reserve_guest_space();
  if (!memory) return memory.error();
  l.memory = *memory;
  return {};
}

class GuestMemory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (auto s = build_library(library()); !s) library().error = s.error().message;
  }
  void SetUp() override { ASSERT_EQ(library().error, ""); }

  // Runs the function at addr with r0 = DATA and r1, r2 as given. The calls
// reach DATA at constant addresses, as literal loads do, so a load after the
// call has the same address as the one before.
  static Cpu run(uint32_t addr, uint32_t r1 = 0, uint32_t r2 = 0) {
    Cpu cpu{};
    cpu.mem_base = reinterpret_cast<uintptr_t>(library().memory);
    cpu.budget = RC_BUDGET_FULL;
    cpu.r[0] = DATA;
    cpu.r[1] = r1;
    cpu.r[2] = r2;
    RcFn fn = library().exports.lookup(addr);
    EXPECT_NE(fn, nullptr) << fmt::format("{:#x}", addr);
    if (fn) fn(&cpu);
    EXPECT_EQ(cpu.stop_kind, 0u);
    return cpu;
  }
};

TEST_F(GuestMemory, LoadsOfAnyWidthSeeTheStoresBefore) {
  Cpu cpu = run(0x1000);
  EXPECT_EQ(cpu.r[1], 0x33u);
  EXPECT_EQ(cpu.r[2], 0xAABB3344u);
  EXPECT_EQ(cpu.r[3], 0x3355u);
}

// A word store and a halfword store over part of it, three times at one
// address: the last halfword stays on top.
TEST_F(GuestMemory, StoresOfTwoWidthsKeepTheirOrderInALoop) {
  Cpu cpu = run(0x2000, 3, 0x11223344u);
  EXPECT_EQ(cpu.r[3], 0x11000144u);
}

TEST_F(GuestMemory, CallsSeeTheCallersStoresAndTheCallerSeesTheirs) {
  std::memset(library().memory + DATA, 0, 8);
  Cpu cpu = run(0x3000);
  EXPECT_EQ(cpu.r[4], 0u);
  EXPECT_EQ(cpu.r[6], 0x1234u);
  EXPECT_EQ(cpu.r[5], 0x1235u);
}

}  // namespace
}  // namespace zuk
