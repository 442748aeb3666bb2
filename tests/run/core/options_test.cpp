// The command line and the ZUK_ settings of zuk-run, one table each.

#include <cstdlib>
#include <functional>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/text.h"
#include "core/options.h"
#include "core/settings.h"
#include "runtime_fixture.h"
#include "setting_rows.h"

namespace zuk::run {
namespace {

// One command line and what must come of it. The args leave out the program path, and hidden_env
// stands in for ZUK_HIDDEN, which read_options takes as a parameter, so no row touches the real
// environment.
struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  // What the options leave, after the program path.
  std::vector<std::string> rest;
  std::function<void(const RunOptions&)> check;
  bool hidden_env = false;
};

// Used for the input and for the expected rest alike, because read_options keeps the program path
// as the first element of what it leaves.
std::vector<std::string> with_program(std::vector<std::string> args) {
  args.insert(args.begin(), "zuk-run");
  return args;
}

TEST(RunOptions, EachOptionIsReadAndRemoved) {
  // Three rules run through the table: a claimed argument is removed even when its value is
  // malformed, a value out of range is pulled to the nearest limit, and for most repeated options
  // the first valid one counts.
  const std::vector<OptionCase> cases = {
      {"a player runs windowed with that player's controller", {"--player=2", "game"}, {"game"},
       [](const RunOptions& o) {
         EXPECT_EQ(o.settings.player, 2u);
         EXPECT_TRUE(o.settings.windowed);
         // Players count from 1 and controllers from 0, so player 2 gets index 1.
         EXPECT_EQ(o.settings.controller_index, 1u);
       }},
      {"a malformed player keeps player 1 but still picks the first controller", {"--player=abc", "game"}, {"game"},
       [](const RunOptions& o) {
         EXPECT_EQ(o.settings.player, 1u);
         EXPECT_TRUE(o.settings.windowed);
         // The option being there is enough to make the run windowed and pick a controller; its
         // value falls back to player 1, hence index 0.
         EXPECT_EQ(o.settings.controller_index, 0u);
       }},
      {"player 0 is player 1", {"--player=0"}, {}, [](const RunOptions& o) { EXPECT_EQ(o.settings.player, 1u); }},
      {"controller 0 means no controller, whatever the player", {"--controller=0", "--player=3"}, {},
       [](const RunOptions& o) {
         EXPECT_EQ(o.settings.player, 3u);
         // An explicit controller beats the one the player number implies, in whichever order they
         // come. Without --controller=0, player 3 would have got index 2.
         EXPECT_EQ(o.settings.controller_index, std::nullopt);
       }},
      {"the first valid controller wins", {"--controller=x", "--controller=3", "--controller=5"}, {},
       [](const RunOptions& o) { EXPECT_EQ(o.settings.controller_index, 2u); }},
      {"frame rates round down to 20, 40 or 60", {"--fps=45"}, {},
       [](const RunOptions& o) { EXPECT_EQ(o.settings.frame_rate, 40u); }},
      {"a low frame rate is raised", {"--fps=5"}, {}, [](const RunOptions& o) { EXPECT_EQ(o.settings.frame_rate, 20u); }},
      {"a high frame rate is lowered", {"--fps=100"}, {},
       [](const RunOptions& o) { EXPECT_EQ(o.settings.frame_rate, 60u); }},
      {"a malformed frame rate leaves the default", {"--fps=x"}, {},
       [](const RunOptions& o) { EXPECT_EQ(o.settings.frame_rate, std::nullopt); }},
      {"small scales give 1", {"--scale=0"}, {}, [](const RunOptions& o) { EXPECT_EQ(o.settings.render_scale, 1u); }},
      {"negative scales give 1", {"--scale=-4"}, {},
       [](const RunOptions& o) { EXPECT_EQ(o.settings.render_scale, 1u); }},
      {"large scales give 8", {"--scale=12"}, {}, [](const RunOptions& o) { EXPECT_EQ(o.settings.render_scale, 8u); }},
      {"no scale option leaves it unset", {}, {},
       [](const RunOptions& o) { EXPECT_EQ(o.settings.render_scale, std::nullopt); }},
      {"a shot list ends at its first bad frame", {"--shots=10,20,x,40"}, {},
       [](const RunOptions& o) { EXPECT_EQ(o.shot_frames, (std::vector<uint64_t>{10, 20})); }},
      {"a dump without a file is ignored", {"--dump=100"}, {},
       [](const RunOptions& o) { EXPECT_FALSE(o.settings.dump.has_value()); }},
      {"a dump file may hold colons", {"--dump=1,+2:a:b"}, {},
       [](const RunOptions& o) {
         // Ends this check before the dump is dereferenced. It returns from the lambda only, so
         // the loop goes on with the next row.
         ASSERT_TRUE(o.settings.dump.has_value());
         // A leading plus is accepted, so +2 reads as frame 2.
         EXPECT_EQ(o.settings.dump->frames, (std::vector<uint64_t>{1, 2}));
         // The argument is split at its first colon; any later ones belong to the file name.
         EXPECT_EQ(o.settings.dump->file, "a:b");
       }},
      {"every --coverage argument goes, none becomes the build folder",
       {"--coverage-zzz", "--coverage=cov.txt", "--coverage-from=7", "--coverage-at=3,4"}, {},
       [](const RunOptions& o) {
         // --coverage-zzz is no known option, yet it is taken out by its prefix. Left in the rest,
         // it would be the first argument after the program and so be used as the build folder.
         EXPECT_EQ(build_folder_argument(o), "build");
         EXPECT_EQ(o.settings.coverage_file, "cov.txt");
         EXPECT_EQ(o.settings.coverage_from, 7u);
         EXPECT_EQ(o.settings.coverage_frames, (std::vector<uint64_t>{3, 4}));
       }},
      {"a malformed coverage start leaves the frame that never comes", {"--coverage-from=x", "--coverage-from=3"}, {},
       [](const RunOptions& o) { EXPECT_EQ(o.settings.coverage_from, UINT64_MAX); }},
      {"any --upscale= goes, only off switches upscaling off", {"--upscale=on"}, {},
       [](const RunOptions& o) { EXPECT_TRUE(o.upscale); }},
      {"--upscale=off", {"--upscale=off"}, {}, [](const RunOptions& o) { EXPECT_FALSE(o.upscale); }},
      {"strict alone uses the build folder \"build\"", {"--strict"}, {},
       [](const RunOptions& o) {
         EXPECT_TRUE(o.strict);
         // With nothing left after the program path, the folder falls back to "build".
         EXPECT_EQ(build_folder_argument(o), "build");
       }},
      {"the first valid watchdog and frame limit win", {"--watchdog=x", "--watchdog=5", "--frames=+12", "--frames=3"}, {},
       [](const RunOptions& o) {
         // --watchdog=x is passed over and the next one counts. --coverage-from works the other
         // way: its first argument decides, even when malformed.
         EXPECT_EQ(o.watchdog_seconds, 5u);
         EXPECT_EQ(o.frame_limit, 12u);
         // A valid frame limit makes the run windowed on its own, without --windowed.
         EXPECT_TRUE(o.settings.windowed);
       }},
      {"a malformed frame limit does not make the run windowed", {"--frames=abc"}, {},
       [](const RunOptions& o) {
         EXPECT_EQ(o.frame_limit, std::nullopt);
         // Being windowed follows from the parsed limit, not from the option being there, unlike
         // --player.
         EXPECT_FALSE(o.settings.windowed);
       }},
      {"path options take the first, even when empty", {"--home=", "--home=b", "--screenshot=s.bmp", "--realesrgan="},
       {},
       [](const RunOptions& o) {
         // An empty value counts as given: it neither falls back to build/home nor lets the later
         // --home=b win.
         EXPECT_EQ(o.home, "");
         EXPECT_EQ(o.screenshot, "s.bmp");
         EXPECT_EQ(o.realesrgan, "");
       }},
      {"without --home= the home is build/home", {}, {}, [](const RunOptions& o) { EXPECT_EQ(o.home, "build/home"); }},
      {"flags", {"--mute", "--dump-textures", "--extract-textures", "--prepare-textures", "--windowed"}, {},
       [](const RunOptions& o) {
         EXPECT_TRUE(o.mute);
         EXPECT_TRUE(o.dump_textures);
         EXPECT_TRUE(o.extract_textures);
         EXPECT_TRUE(o.prepare_textures);
         EXPECT_TRUE(o.settings.windowed);
       }},
      {"hidden with no controller or player leaves the controllers closed", {"--hidden"}, {},
       [](const RunOptions& o) {
         // Only --hidden by itself closes the controllers; the next row shows that a --controller
         // option keeps them open.
         EXPECT_TRUE(o.settings.hidden);
         EXPECT_TRUE(o.settings.controllers_closed);
       }},
      {"a controller keeps a hidden run's controllers open", {"--hidden", "--controller=1"}, {},
       [](const RunOptions& o) { EXPECT_FALSE(o.settings.controllers_closed); }},
      {"ZUK_HIDDEN hides the run", {}, {}, [](const RunOptions& o) { EXPECT_TRUE(o.settings.hidden); }, true},
      {"scripted input and the command file are taken out",
       {"--tap=1,2,3", "--hold=4", "--key=5:a", "--control=cmds.txt", "--gk-peer=x", "--import-save=old"}, {},
       [](const RunOptions& o) { EXPECT_EQ(o.import_save, "old"); }},
      {"what no option claims stays in order; the first is the build folder", {"mydir", "--mute", "--other", "x"},
       {"mydir", "--other", "x"}, [](const RunOptions& o) { EXPECT_EQ(build_folder_argument(o), "mydir"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_options(with_program(c.args), c.hidden_env);
    ASSERT_TRUE(read.ok()) << read.error().message;
    // Comparing the whole rest catches an option that was read but not removed, and an unclaimed
    // argument that was lost or moved.
    EXPECT_EQ(read->rest, with_program(c.rest));
    c.check(*read);
  }
}

TEST(RunOptions, AMalformedDumpFrameStops) {
  // Once there is a colon, every frame has to parse: an empty one in the middle, an empty list and
  // a word each stop the run. Without a colon the option is ignored instead, as in the table
  // above.
  for (const char* arg : {"--dump=5,,6:out.bin", "--dump=:out.bin", "--dump=1,x:out.bin"}) {
    SCOPED_TRACE(arg);
    auto read = read_options(with_program({arg}), false);
    ASSERT_FALSE(read.ok());
    // Only the usage text at the start is checked, so the details after it may differ per
    // argument.
    EXPECT_TRUE(read.error().message.starts_with("--dump=FRAME[,FRAME...]:FILE")) << read.error().message;
  }
}

// Each variable read through the rule its setting uses, as text.
std::string setting_text(const std::string& variable, const std::optional<std::string>& raw,
                         std::optional<uint32_t> frame_rate) {
  // An absent or rejected pair shows as "unset", so the rows can tell it from a pair of zeros.
  auto pair_text = [](const std::optional<std::pair<uint64_t, uint64_t>>& p) {
    return p ? fmt::format("({}, {})", p->first, p->second) : std::string("unset");
  };
  // Each reader is a lambda, so only the one asked for runs. They hold references to this
  // function's parameters and must not outlive the call. The frame rate matters to
  // ZUK_EXTRA_RENDER alone, and the last two put in the default when the number can't be read.
  const std::map<std::string, std::function<std::string()>> readers = {
      {"ZUK_DEVICE", [&] { return fmt::format("{}", read_device_style(raw)); }},
      {"ZUK_EXTRA_SHOTS", [&] { return pair_text(read_extra_shots(raw)); }},
      {"ZUK_STALL", [&] { return pair_text(read_stall(raw)); }},
      {"ZUK_RENDER_DIFF", [&] { return optional_text(read_number_u64(raw)); }},
      {"ZUK_GLDEBUG", [&] { return fmt::format("{}", read_flag(raw)); }},
      {"ZUK_KBM_TRACE", [&] { return fmt::format("{}", read_exactly_one(raw)); }},
      {"ZUK_EXTRA_RENDER", [&] { return fmt::format("{}", read_extra_render(raw, frame_rate)); }},
      {"ZUK_TRACE_MAX", [&] { return fmt::format("{}", read_number_u32(raw).value_or(DEFAULT_TRACE_MAX)); }},
      {"ZUK_CALLLOG", [&] { return fmt::format("{}", read_number_u64(raw).value_or(0)); }},
  };
  // at() throws for a name that isn't in the map, so a row for a new variable in setting_rows
  // needs a reader here as well.
  return readers.at(variable)();
}

TEST(RunSettings, EachVariableReadsByItsRule) {
  for (const test::SettingRow& c : test::setting_rows()) {
    // Shows an absent variable apart from one set to an empty text, as the two are different
    // inputs.
    SCOPED_TRACE(fmt::format("{}={}", c.variable, c.raw ? debug_quoted(*c.raw) : "(absent)"));
    EXPECT_EQ(setting_text(c.variable, c.raw, c.frame_rate), c.expected);
  }
}

TEST(RunSettings, AVariableSetAfterItsFirstReadHasNoEffect) {
  const ScopedSettingVariable trace_from("ZUK_TRACE_FROM", "7");
  // This read fixes the value, so it has to come before the setenv below; after it the setting
  // stays 7 although the environment says 9.
  EXPECT_EQ(trace_from_setting(), 7u);
  ::setenv("ZUK_TRACE_FROM", "9", 1);
  EXPECT_EQ(trace_from_setting(), 7u);
}

TEST(RunSettings, PublishedOptionsFillTheirCellsOnce) {
  // Keeps the variable absent, so that the extra render setting at the end can only come from the
  // published frame rate.
  const ScopedSettingVariable extra_render("ZUK_EXTRA_RENDER", std::nullopt);
  // Clears what earlier tests in this process may have published; the two defaults checked next
  // would otherwise not show.
  reset_option_settings_for_tests();
  EXPECT_EQ(player_setting(), 1u);
  // The default is the highest frame number, which a run doesn't reach, so coverage doesn't start
  // by itself.
  EXPECT_EQ(coverage_from_setting(), UINT64_MAX);
  OptionSettings first;
  first.player = 3;
  first.coverage_from = 12;
  first.frame_rate = 40;
  const ScopedOptionSettings published(first);
  OptionSettings second;
  second.player = 4;
  // The cells are already filled, so this call changes nothing: the player stays 3 and coverage
  // still starts at frame 12, not at the default that second carries.
  publish_option_settings(second);
  EXPECT_EQ(player_setting(), 3u);
  EXPECT_EQ(coverage_from_setting(), 12u);
  // With no variable set, the published frame rate of 40 gives 1.
  EXPECT_EQ(extra_render_setting(), 1u);
}

}  // namespace
}  // namespace zuk::run
