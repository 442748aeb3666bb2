// The input log: the lines printed and kept with ZUK_INPUTLOG unset and
// empty, the summary, the counters and the names lines use.

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "input/input.h"

namespace {

// A value that counts how often a line was formatted with it.
struct Counted {
  // The count sits behind a pointer because the formatter gets a const value, and because
  // write_line is handed a temporary Counted for each line while the total has to outlive them
  // all.
  int* formatted;
};

}  // namespace

// Inheriting the string_view formatter supplies parse(), so only format() has to be written here.
template <>
struct fmt::formatter<Counted> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const Counted& counted, Context& context) const {
    ++*counted.formatted;
    return fmt::formatter<std::string_view>::format("counted", context);
  }
};

namespace zuk::run {
namespace {

// No value and an empty value are different cases: nullopt removes the variable, while "" leaves
// it set with nothing in it. The 1 lets setenv replace what an earlier case put there.
void set_inputlog(const std::optional<std::string>& value) {
  if (value) {
    setenv("ZUK_INPUTLOG", value->c_str(), 1);
  } else {
    unsetenv("ZUK_INPUTLOG");
  }
}

// Both arguments are named parameters, so what make_format_args refers to stays alive until
// write_input_log returns. Nothing is formatted before that call, which is why a line the log
// skips leaves the counter alone.
void write_line(InputLog& log, int number, const Counted& counted) {
  write_input_log(log, "line {} {}", fmt::make_format_args(number, counted));
}

TEST(InputLog, KeepsTheFirst120LinesAndPrintsUnderTheVariable) {
  struct Case {
    const char* name;
    std::optional<std::string> variable;
    bool printed;
    // Runs of the Counted formatter over 121 lines. 121 for the printing cases also shows that a
    // line both printed and kept is formatted once, not twice.
    int formatted;
  };
  const Case cases[] = {
      // Once the kept lines are full the 121st is not even formatted.
      {"unset", std::nullopt, false, 120},
      {"empty", "", true, 121},
      {"any value", "0", true, 121},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the log is built and written to, so that the whole case runs under its own value.
    set_inputlog(c.variable);
    InputLog log;
    int formatted = 0;
    testing::internal::CaptureStdout();
    for (int number = 1; number <= 121; ++number) write_line(log, number, Counted{&formatted});
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(formatted, c.formatted);

    std::string every_line;
    for (int number = 1; number <= 121; ++number) every_line += fmt::format("input: line {} counted\n", number);
    // Printed lines start with "input: ", while the summary below indents the same text by two
    // spaces.
    EXPECT_EQ(printed, c.printed ? every_line : "");

    // Set by hand because this log is a local one; count_key_press and count_button_press work on
    // the log of the process.
    log.key_presses = 7;
    log.button_presses = 2;
    testing::internal::CaptureStdout();
    print_input_summary(log);
    const std::string summary = testing::internal::GetCapturedStdout();
    std::string expected = "input: 7 key presses, 2 controller button presses\n";
    for (int number = 1; number <= 120; ++number) expected += fmt::format("  line {} counted\n", number);
    EXPECT_EQ(summary, expected);
  }
  unsetenv("ZUK_INPUTLOG");
}

TEST(InputLog, ARunWithoutInputSummarisesZeroes) {
  InputLog log;
  testing::internal::CaptureStdout();
  print_input_summary(log);
  // With no kept lines the heading stands alone, with nothing after its newline.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "input: 0 key presses, 0 controller button presses\n");
}

TEST(InputLog, CountersCountPastTheKeptLines) {
  unsetenv("ZUK_INPUTLOG");
  // 130 lines are more than the 120 kept, so the process's log is full here whatever other tests
  // wrote to it before.
  for (int i = 0; i < 130; ++i) input_log("filler");
  InputLog& log = process_input_log();
  // The process's log may already hold counts from elsewhere in this run, so the test compares
  // against these starting values rather than against 0.
  const uint64_t keys = log.key_presses;
  const uint64_t buttons = log.button_presses;
  count_key_press();
  count_key_press();
  count_button_press();
  EXPECT_EQ(log.key_presses, keys + 2);
  EXPECT_EQ(log.button_presses, buttons + 1);
  EXPECT_EQ(input_log_lines().size(), 120u);
}

TEST(InputLog, WritersOfOtherPartsGoThroughTheLog) {
  setenv("ZUK_INPUTLOG", "", 1);
  testing::internal::CaptureStdout();
  // The id is padded to eight hex digits and the other fields are not: 42 becomes 0x0000002a, but
  // 5 becomes 0x5.
  log_game_action(42, 0, 1, 5);
  log_game_action(0xDEADBEEF, 0x1F, 0, 0);
  log_ui_sound("ui_select");
  const std::string printed = testing::internal::GetCapturedStdout();
  unsetenv("ZUK_INPUTLOG");
  EXPECT_EQ(printed,
            "input: action id 0x0000002a aux 0x0 flag 1 extra 0x5\n"
            "input: action id 0xdeadbeef aux 0x1f flag 0 extra 0x0\n"
            "input: sound ui_select\n");
}

TEST(InputLog, ControllerButtonsAndKeysHaveTheirNames) {
  struct Case {
    uint32_t button;
    const char* name;
  };
  // 20 is the last button with a name; 21 falls back to its decimal number.
  const Case cases[] = {
      {0, "A"},          {3, "Y"},         {4, "Back"},      {7, "LeftStick"},     {9, "LeftShoulder"},
      {10, "RightShoulder"}, {11, "DPadUp"}, {14, "DPadRight"}, {15, "Misc1"}, {16, "Paddle1"},
      {19, "Paddle4"},   {20, "Touchpad"}, {21, "21"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    EXPECT_EQ(controller_button_name(c.button), c.name);
  }
  EXPECT_EQ(key_name(SDL_SCANCODE_RETURN), "Return");
  EXPECT_EQ(key_name(SDL_SCANCODE_LSHIFT), "Left Shift");
  // SDL_NUM_SCANCODES is one past the last scancode, so this and the largest uint32_t must give an
  // empty name.
  EXPECT_EQ(key_name(SDL_NUM_SCANCODES), "");
  EXPECT_EQ(key_name(0xFFFFFFFF), "");
}

}  // namespace
}  // namespace zuk::run
