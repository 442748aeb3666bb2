// The debug console: lines appended to its command file, run pass by pass
// the way the input dispatcher polls it, against the published state.

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/ctl.h"
#include "core/game_debug.h"
#include "input/scripted_input.h"
#include "runtime_fixture.h"
#include "support/ipa_builder.h"

namespace zuk::run {
namespace {

// A command file that the test appends to, as another program would.
class CommandFile {
 public:
  // The empty file is written at once, so it exists before the first pass. A constructor cannot
  // use ASSERT, so a missing folder is noted as a failure and an empty path stands in for it.
  explicit CommandFile(const char* name) {
    auto folder = test::fresh_temp_folder(name);
    EXPECT_TRUE(folder.has_value());
    path_ = (folder.value_or(std::filesystem::path()) / "ctl.txt").string();
    append("");
  }

  // Writes the whole text again, old lines included, so to a reader the file just grows. Dropping
  // the old lines would break the tests that rely on a later pass going on where the last one
  // stopped.
  void append(std::string_view text) {
    text_ += text;
    test::write_file(path_, text_);
  }

  // One pass of the run loop; gives what it printed.
  std::string pass(RuntimeState& state, uint64_t frame) {
    // GoogleTest allows one capture of stdout at a time, so a test must not hold its own capture
    // while it calls this.
    testing::internal::CaptureStdout();
    run_ctl_commands_from(state, frame, path_);
    return testing::internal::GetCapturedStdout();
  }

 private:
  std::string path_;
  std::string text_;
};

TEST(Ctl, NumbersAreHex) {
  struct Case {
    const char* text;
    std::optional<uint32_t> value;
  };
  // The digits are hexadecimal with or without a prefix, so "10" is 16. A plus sign and even a
  // doubled "0x" are accepted, while a prefix without digits is not. "ffffffff" is the largest
  // value; one more gives no value instead of wrapping to 0.
  const Case cases[] = {
      {"10", 0x10}, {"0x0xFf", 0xFF}, {"+1a", 0x1A}, {"ffffffff", 0xFFFFFFFF},
      {"100000000", std::nullopt}, {"", std::nullopt}, {"0x", std::nullopt}, {"12g", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_ctl_number(c.text), c.value);
  }
}

TEST(Ctl, OnlyWholeNewLinesRunOnce) {
  RuntimeState& state = clean_test_state();
  state.core.frame_limit.reset();
  CommandFile file("ctl_lines");
  // The line has no newline yet, as when the writer is caught halfway, so it must neither be
  // echoed nor run.
  file.append("quit");
  EXPECT_EQ(file.pass(state, 7), "");
  EXPECT_FALSE(state.core.frame_limit.has_value());
  file.append("\r\n");
  EXPECT_EQ(file.pass(state, 8), "ctl f8: quit\n");
  // The limit is the frame of the pass plus one: 8 + 1 = 9.
  EXPECT_EQ(state.core.frame_limit, 9u);
  EXPECT_EQ(file.pass(state, 9), "");
  // Blank lines are echoed without a complaint, while an unknown word, a surplus argument and a
  // missing file name each answer "ctl: ?". The refused "quit now" must leave the limit at 9; had
  // it run in frame 10, the limit would be 11.
  file.append("quit now\n\n  \nbogus 1\ncov\n");
  EXPECT_EQ(file.pass(state, 10),
            "ctl f10: quit now\nctl: ?\nctl f10: \nctl f10:   \nctl f10: bogus 1\nctl: ?\nctl f10: cov\nctl: ?\n");
  EXPECT_EQ(state.core.frame_limit, 9u);
}

TEST(Ctl, ABadByteSkipsOnlyItsLine) {
  RuntimeState& state = clean_test_state();
  CommandFile file("ctl_bad_byte");
  // A byte 0xff cannot occur in UTF-8. Its line is dropped without an echo, and the next one still
  // runs.
  file.append("peek 0x\xff 1\npeek 0x40 1\n");
  state.core.memory.write_u32(0x40, 0xCAFEF00D);
  EXPECT_EQ(file.pass(state, 1), "ctl f1: peek 0x40 1\n  00000040: cafef00d\n");
  file.append("bogus\n");
  EXPECT_EQ(file.pass(state, 2), "ctl f2: bogus\nctl: ?\n");
}

TEST(Ctl, PeekAndPokeWrapAtTheTopOfGuestMemory) {
  RuntimeState& state = clean_test_state();
  const GuestMemory& memory = state.core.memory;
  for (uint32_t k = 0; k < 9; ++k) memory.write_u32(0x1000 + 4 * k, 0x100 + k);
  // This word at 0x1024 follows the nine that are asked for, so 0x77 in the output would mean that
  // peek read one too many.
  memory.write_u32(0x1000 + 36, 0x77);
  // In memory this word is 44 33 22 11. poke16 rounds 0x2003 down to 0x2002 and stores ef be
  // there, and poke8 keeps the low byte ff of 0x1ff at 0x2000; the bytes ff 33 ef be read back as
  // beef33ff.
  memory.write_u32(0x2000, 0x11223344);
  // The four-byte poke at 0xfffffffe is not rounded down: d4 c3 fill the last two bytes and b2 a1
  // go to addresses 0 and 1. Clearing this word first makes the second word of the peek exactly
  // 0000a1b2.
  memory.write_u32(0, 0);
  CommandFile file("ctl_memory");
  file.append(
      "peek 0x1000 9\npeek 0x1000\npeek 0x1000 0\npeek zz 3\n"
      "poke16 0x2003 0xbeef\npoke8 0x2000 0x1ff\npeek 0x2000\n"
      "poke 0xfffffffe 0xa1b2c3d4\npeek 0xfffffffc 2\n"
      "poke 0x10 zz\npoke 0x10 1 2\n");
  EXPECT_EQ(file.pass(state, 3),
            "ctl f3: peek 0x1000 9\n"
            "  00001000: 00000100 00000101 00000102 00000103 00000104 00000105 00000106 00000107\n"
            "  00001020: 00000108\n"
            "ctl f3: peek 0x1000\n"
            "  00001000: 00000100\n"
            "ctl f3: peek 0x1000 0\n"
            "ctl f3: peek zz 3\n"
            "ctl f3: poke16 0x2003 0xbeef\n"
            "ctl f3: poke8 0x2000 0x1ff\n"
            "ctl f3: peek 0x2000\n"
            "  00002000: beef33ff\n"
            "ctl f3: poke 0xfffffffe 0xa1b2c3d4\n"
            "ctl f3: peek 0xfffffffc 2\n"
            "  fffffffc: c3d40000 0000a1b2\n"
            "ctl f3: poke 0x10 zz\n"
            "ctl f3: poke 0x10 1 2\n"
            "ctl: ?\n");
  EXPECT_EQ(memory.read_u8(0xFFFFFFFE), 0xD4);
  EXPECT_EQ(memory.read_u8(1), 0xA1);
  // An unreadable value is skipped in silence and a surplus argument answers "ctl: ?", but neither
  // may write.
  EXPECT_EQ(memory.read_u32(0x10), 0u);
}

TEST(Ctl, ShotsAreQueuedForTheirFrame) {
  RuntimeState& state = clean_test_state();
  CommandFile file("ctl_shots");
  // The number counts frames from the pass, with a least delay of two: at frame 100, a delay of 1
  // or 2 falls due at 102, an unreadable one does too, and 10 gives 110.
  file.append("shot a.bmp 1\nshot b.bmp 10\nshot c.bmp x y\nshot d.bmp 2\n");
  file.pass(state, 100);
  EXPECT_FALSE(has_ctl_commands_at(101));
  EXPECT_TRUE(has_ctl_commands_at(102));
  EXPECT_EQ(take_due_ctl_commands(102), (std::vector<std::string>{"a.bmp", "c.bmp", "d.bmp"}));
  EXPECT_FALSE(has_ctl_commands_at(102));
  // A frame that was passed over drops its shots.
  file.append("shot e.bmp 3\n");
  // Shot e is due at 104 + 3 = 107. Taking frame 108 discards it, while b, due at 110, must
  // survive.
  file.pass(state, 104);
  EXPECT_EQ(take_due_ctl_commands(108), std::vector<std::string>{});
  EXPECT_TRUE(has_ctl_commands_at(110));
  EXPECT_EQ(take_due_ctl_commands(110), std::vector<std::string>{"b.bmp"});
}

// Keys as the dispatcher takes them: scancode and down flag per frame.
std::vector<std::pair<uint32_t, uint8_t>> keys_due(uint64_t frame) {
  std::vector<std::pair<uint32_t, uint8_t>> keys;
  // Taking removes the events, so a test can ask for each frame once and must go forward in time.
  for (const InputEvent& event : take_due_scripted_events(frame, letterbox_of(960, 640))) {
    keys.emplace_back(event.value, event.down);
  }
  return keys;
}

TEST(Ctl, KeysAndTracesReachTheirServices) {
  RuntimeState& state = clean_test_state();
  CommandFile file("ctl_keys");
  parse_key_options({});
  // The first number is the delay and the second how long the key is held: at frame 50, "0 3"
  // presses in 50 and releases in 53, and "2 +1" presses in 52 and releases in 53. Extra blanks
  // inside a key name are squeezed, and the line with the unreadable delay schedules nothing.
  file.append(
      "key 0 3 Return\nkey 2 +1 Left   Shift\nkey x 1 Return\nkey 18446744073709551615 1 Space\n"
      "trace 0x100,zz,0x200\n");
  EXPECT_EQ(file.pass(state, 50),
            "ctl f50: key 0 3 Return\nctl f50: key 2 +1 Left   Shift\nctl f50: key x 1 Return\n"
            "ctl f50: key 18446744073709551615 1 Space\nctl f50: trace 0x100,zz,0x200\n");
  using Keys = std::vector<std::pair<uint32_t, uint8_t>>;
  EXPECT_EQ(keys_due(50), (Keys{{SDL_SCANCODE_RETURN, 1}}));
  EXPECT_EQ(keys_due(52), (Keys{{SDL_SCANCODE_LSHIFT, 1}}));
  EXPECT_EQ(keys_due(53), (Keys{{SDL_SCANCODE_RETURN, 0}, {SDL_SCANCODE_LSHIFT, 0}}));
  // Far-off frames stay at the last one instead of wrapping round to now.
  EXPECT_EQ(keys_due(UINT64_MAX - 1), Keys{});
  EXPECT_EQ(keys_due(UINT64_MAX), (Keys{{SDL_SCANCODE_SPACE, 1}, {SDL_SCANCODE_SPACE, 0}}));
  EXPECT_TRUE(is_traced_function(0x100));
  // The address list ends at its first unreadable entry, so 0x200 after "zz" is not traced.
  EXPECT_FALSE(is_traced_function(0x200));
  // The map has one byte for every two addresses, so address 0x100 has its flag at index 0x80.
  EXPECT_EQ(game_library().coverage[0x80] & COVERAGE_TRAP, COVERAGE_TRAP);
}

TEST(Ctl, CoverageAndDumpCommandsWriteFiles) {
  RuntimeState& state = clean_test_state();
  // With the top at the start of the heap, the heap part of the dump is empty and the printed size
  // does not depend on earlier allocations.
  state.system.heap.top = GUEST_HEAP_START;
  auto folder = test::fresh_temp_folder("ctl_files");
  ASSERT_TRUE(folder.has_value());
  uint8_t* coverage = game_library().coverage;
  // The map belongs to the library and outlives a test, so marks left by others would spoil the
  // count of 1.
  std::memset(coverage, 0, COVERAGE_LIMIT / 2);
  coverage[0x100] = COVERAGE_RAN;
  const std::string cov = (*folder / "c.txt").string();
  const std::string dump = (*folder / "d.bin").string();
  CommandFile file("ctl_file_commands");
  file.append(fmt::format("cov {}\ndump {}\n", cov, dump));
  EXPECT_EQ(file.pass(state, 5), fmt::format("ctl f5: cov {0}\ncoverage: 1 game functions ran, written to {0}\n"
                                             "ctl f5: dump {1}\ndump: 4 MB written to {1}\n",
                                             cov, dump));
  // The console's cov command also resets the map, so the next file starts from nothing.
  EXPECT_EQ(coverage[0x100], 0);
}

}  // namespace
}  // namespace zuk::run
