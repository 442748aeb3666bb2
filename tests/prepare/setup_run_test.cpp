/*
 * Runs zuk-prepare as a child process through whole setups and checks its output, exit code and
 * the files it leaves. The analyser, runtime and compiler are scripts that record their arguments
 * and fail on request when a test puts a trigger file into the game folder. SetUp builds the
 * release folder and passes the archive's fingerprint to the child through the environment. Tests
 * then run setup, often several times on one game folder, since the stamps and files of one run
 * decide what the next one does. The last test uses a real clang and loads the result.
 */
#include <dlfcn.h>

#include <cstdlib>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/text_ops.h"
#include "ipa.h"
#include "main_setup.h"
#include "platform/files.h"
#include "platform/process.h"
#include "prepare/stand_ins.h"
#include "support/image_fixtures.h"
#include "support/ipa_builder.h"
#include "support/macho_builder.h"

namespace zuk {
namespace {

using test::read_text;
using test::write_text;

const std::string NO_GAME = "setup failed: no game given: pass --ipa=<your Hollowmere: Quellfire 1.03.00 .ipa>\n";

// The game with one resource whose one byte tells archives apart.
std::vector<uint8_t> game_archive(uint8_t resource) {
  // The resource lies outside the program's code, so archives made with different bytes have the
  // same code fingerprint and size but different contents.
  auto entries = test::ipa_entries("Zuk.app", "Zuk", test::build_image(test::game_blueprint(test::sample_code())));
  entries.push_back(test::archive_file("Payload/Zuk.app/resource.txt", {resource}));
  return test::build_zip(entries);
}

// Copies each line into a string of its own, so the result stays valid when the text passed in is
// a temporary, as with lines_of(read_text(...)).
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::string_view line : output_lines(text)) lines.emplace_back(line);
  return lines;
}

// A release folder with the test build of zuk-prepare and stand-ins for the
// other programs, a user archive outside it, and a game folder to fill.
class SetupRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = test::fresh_temp_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(made);
    // Expected output holds full paths and is compared as text, so symbolic links in the temporary
    // path are resolved before any path is built from it.
    auto resolved = platform::canonical_path(*made);
    ASSERT_TRUE(resolved);
    root = *resolved;
    release = root / "release";
    game = root / "game";
    archive = root / "user" / "game.ipa";
    ASSERT_TRUE(platform::create_folders(release));
    // The tests pass no option naming the release folder. The expected commands and messages name
    // files beside this copy, so the program has to sit next to its tools.
    ASSERT_TRUE(platform::copy_file(ZUK_PREPARE_DRIVER, release / "zuk-prepare"));
    ASSERT_TRUE(test::write_script(release / "zuk-analyze", test::STAND_IN_ANALYZER));
    ASSERT_TRUE(test::write_script(release / "zuk-run", test::STAND_IN_RUNTIME));
    ASSERT_TRUE(test::write_script(compiler(), test::STAND_IN_COMPILER));
    ASSERT_TRUE(write_text(release / "runtime" / "rc_runtime.c", "int rc_runtime;\n"));
    ASSERT_TRUE(write_text(release / "runtime" / "rc_cpu.h", "\n"));
    ASSERT_TRUE(write_text(release / "dylibs" / "libgcc_s.1.dylib", "libgcc bytes"));
    ASSERT_TRUE(write_text(release / "dylibs" / "libstdc++.6.0.9.dylib", "libstdc++ bytes"));
    ASSERT_TRUE(platform::create_folders(game));
    write_archive(archive);
    auto fingerprint = game_code_fingerprint(archive);
    ASSERT_TRUE(fingerprint);
    // The child inherits the variable and reads it as hex, so this archive passes the game check.
    // WrongGameClearsTheLibrary sets another value to make the same archive fail.
    setenv("ZUK_TEST_FINGERPRINT", fmt::format("{:016x}", *fingerprint).c_str(), 1);
  }

  // The same resource byte gives the same archive bytes, which lets a test make a true copy simply
  // by calling this again with another path.
  void write_archive(const std::filesystem::path& path, uint8_t resource = 'x') {
    std::vector<uint8_t> zip = game_archive(resource);
    ASSERT_TRUE(write_text(path, as_text(zip)));
  }

  std::filesystem::path compiler() const { return release / "clang" / "bin" / "clang"; }
  std::filesystem::path library() const { return game / "rc_game.dll"; }

  // The child starts in root, so relative arguments such as game/game.ipa are taken from there. If
  // it can't be started, the failure is recorded and an empty output returned, so the caller's own
  // checks still run.
  platform::ChildOutput run(std::vector<std::string> args) {
    auto result = platform::run_child({release / "zuk-prepare", std::move(args), root, false});
    EXPECT_TRUE(result) << result.error().message;
    return result ? *result : platform::ChildOutput{};
  }

  // --ipa= and --out= of the user archive and the game folder, then `more`.
  platform::ChildOutput run_setup(std::vector<std::string> more = {}) {
    // The order matters to tests that compare the log's first line, which repeats the arguments as
    // given.
    std::vector<std::string> args = {"--ipa=" + archive.string(), "--out=" + game.string()};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  }

  // The expected standard output of a complete build, in order. It holds as a whole for one job,
  // because parallel jobs may finish in any order. The five files are four generated sources and
  // the runtime.
  std::string full_run_output(size_t jobs) const {
    std::string out =
        "progress 0.000 Checking your copy of the game\n"
        "progress 0.020 Mapping the game's code\n"
        "progress 0.060 Mapping libgcc_s.1.dylib\n"
        "progress 0.080 Mapping libstdc++.6.0.9.dylib\n"
        "progress 0.120 Recompiling the game to C\n";
    out += fmt::format("\ncompiling 5 files with {} ({} at a time)\n", compiler().string(), jobs);
    out += "progress 0.250 Compiling the game (this takes a few minutes)\n";
    // Compiling takes the share from 0.25 to 0.80: the first of five files gives 0.25 + 0.55 / 5 =
    // 0.360, the last 0.800.
    for (int d = 1; d <= 5; ++d) {
      out += fmt::format("progress {:.3f} Compiling the game ({} of 5)\n", 0.25 + 0.55 * d / 5, d);
    }
    out += "progress 0.810 Linking\n";
    out += texture_output();
    return out;
  }

  // Split off because a run that keeps the library prints just this part. The image step has the
  // share from 0.82 to 1, so its halfway point shows as 0.910. Progress isn't forced to rise:
  // 0.820 may follow 0.910.
  std::string texture_output() const {
    return fmt::format(
        "progress 0.820 Upscaling the game's images\n"
        "progress 0.910 Packing textures\n"
        "progress 0.820 y\n"
        "progress 1.000 Done\n"
        "set up: {}\n",
        library().string());
  }

  // The command for one source as setup writes it in its log and in error messages. The index is
  // the source's place in the sorted list and decides the object's name, so 1 goes with 001.o.
  std::string compile_text(size_t index, const std::filesystem::path& source) const {
    std::vector<std::string> args = compile_flags();
    args.insert(args.end(), {"-I", (release / "runtime").string(), "-c", source.string(), "-o",
                             (game / "obj" / object_name(index)).string()});
    return command_text({compiler(), args, {}, false});
  }

  std::filesystem::path root;
  std::filesystem::path release;
  std::filesystem::path game;
  std::filesystem::path archive;
};

// Both streams are compared in full, so an extra line on either one fails the test. A child ended
// by a signal is told apart from one that returned a code.
void expect_run(const platform::ChildOutput& run, int code, const std::string& out, const std::string& err) {
  EXPECT_FALSE(run.exit.signalled);
  EXPECT_EQ(run.exit.code, code);
  EXPECT_EQ(run.out, out);
  EXPECT_EQ(run.err, err);
}

TEST_F(SetupRunTest, HelpAndVersionBeforeAnything) {
  const std::string usage = std::string(SETUP_USAGE);
  // The folder doesn't exist beforehand. Help and version must answer without creating it,
  // although --out names it.
  const std::string out = "--out=" + (root / "untouched").string();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string out;
  };
  // Help beats --build-id even when it comes later in the arguments.
  const std::vector<Case> cases = {
      {"help wins wherever it stands", {"--build-id", out, "-h"}, usage},
      {"long help", {out, "--help"}, usage},
      {"version", {out, "--build-id"}, "zuk-prepare 1.0.0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_run(run(c.args), 0, c.out, "");
    EXPECT_FALSE(std::filesystem::exists(root / "untouched"));
  }
  // The other runs use the test driver; this one asks the real program, which has its own main.
  auto product = platform::run_child({ZUK_PREPARE, {"--build-id"}, {}, false});
  ASSERT_TRUE(product);
  EXPECT_EQ(product->out, "zuk-prepare 1.0.0\n");

  // An option value is never a help request.
  expect_run(run({"--ipa=-h", "--out=" + game.string()}), 1, "progress 0.000 Checking your copy of the game\n",
             "setup failed: -h not found\n");
}

TEST_F(SetupRunTest, FullRunStampsThenAlreadyBuilt) {
  // One job makes the order of compiler calls fixed, which the checks by index below rely on.
  expect_run(run_setup({"--jobs=1"}), 0, full_run_output(1), "");

  // Two stamps for two questions: rc_game.version says which release built the library,
  // setup.version which release finished the whole setup. The later steps of this test change them
  // apart from each other.
  EXPECT_EQ(read_text(game / "rc_game.version"), "zuk-prepare 1.0.0");
  EXPECT_EQ(read_text(game / "setup.version"), "zuk-prepare 1.0.0");
  EXPECT_EQ(read_text(game / "game.ipa"), read_text(archive));
  EXPECT_EQ(read_text(game / "dylibs" / "libgcc_s.1.dylib"), "libgcc bytes");
  EXPECT_EQ(read_text(game / "dylibs" / "libstdc++.6.0.9.dylib"), "libstdc++ bytes");
  // The game is mapped first, then each library at its own base, and translation comes last with
  // both libraries named. The paths are relative to the game folder.
  EXPECT_EQ(read_text(game / "analyze-calls.txt"),
            "functions game.ipa .\n"
            "functions dylibs/libgcc_s.1.dylib lib/libgcc --base=0x700000\n"
            "functions dylibs/libstdc++.6.0.9.dylib lib/libstdc++ --base=0x800000\n"
            "recompile game.ipa . all --lib=lib/libgcc --lib=lib/libstdc++\n");
  EXPECT_EQ(read_text(game / "recomp" / "images.json"),
            "[\n  {\n    \"base\": null,\n    \"dir\": \"\",\n    \"path\": \"game.ipa\"\n  },\n"
            "  {\n    \"base\": \"0x700000\",\n    \"dir\": \"lib/libgcc\",\n    \"path\": \"dylibs/libgcc_s.1.dylib\"\n  }\n]");

  // Objects numbered in source order, linked in that order; then the
  // generated C and the objects are gone, an upper-case .C never was C.
  std::string link =
      fmt::format("-shared -fuse-ld=lld -Wl,-Bsymbolic -s -lm -o {}", (game / "rc_game.dll.tmp").string());
  for (int i = 0; i < 5; ++i) link += " " + (game / "obj" / object_name(i)).string();
  EXPECT_EQ(read_text(library()), link + "\n");
  auto left = platform::list_folder(game / "recomp");
  ASSERT_TRUE(left);
  EXPECT_EQ(std::set<std::string>(left->begin(), left->end()), (std::set<std::string>{"images.json", "notes.C"}));
  EXPECT_FALSE(std::filesystem::exists(game / "obj"));
  EXPECT_FALSE(std::filesystem::exists(game / "rc_game.dll.tmp"));
  // The runtime source is compiled along with the generated C but belongs to the release, so the
  // clean-up must leave it alone.
  EXPECT_TRUE(platform::is_file(release / "runtime" / "rc_runtime.c"));
  std::vector<std::string> cc_calls = lines_of(read_text(game / "cc-calls.txt"));
  // Five compiles and one link.
  ASSERT_EQ(cc_calls.size(), 6u);
  const std::string first_compile = compile_text(0, game / "recomp" / "rc_funcs_000.c");
  std::string first_call;
  for (const std::string& flag : compile_flags()) first_call += flag + " ";
  first_call += fmt::format("-I {} -c {} -o {}", (release / "runtime").string(),
                            (game / "recomp" / "rc_funcs_000.c").string(), (game / "obj" / "000.o").string());
  EXPECT_EQ(cc_calls[0], first_call);
  // Index 4 is the fifth and last source: the runtime comes after the generated files whatever its
  // name.
  EXPECT_NE(cc_calls[4].find("-c " + (release / "runtime" / "rc_runtime.c").string() + " -o " +
                             (game / "obj" / "004.o").string()),
            std::string::npos);

  const std::string log = read_text(game / "prepare.log");
  EXPECT_TRUE(log.starts_with(fmt::format("zuk-prepare 1.0.0 {} --ipa={} --out={} --jobs=1\n",
                                          (release / "zuk-prepare").string(), archive.string(), game.string())));
  EXPECT_NE(log.find("> " + first_compile + "\n"), std::string::npos);
  EXPECT_NE(log.find(fmt::format("> \"{}\" \"functions\" \"game.ipa\" \".\"\n", (release / "zuk-analyze").string())),
            std::string::npos);
  // Tool output that isn't progress goes to the log alone; the exact comparison of standard output
  // above has no such line.
  EXPECT_NE(log.find("\nplain line\n"), std::string::npos);
  EXPECT_TRUE(log.ends_with(fmt::format("progress 1.000 Done\nset up: {}\n", library().string())));

  // Everything current: one line, nothing rebuilt, a fresh log.
  expect_run(run_setup(), 0, "progress 1.000 Already built\n", "");
  EXPECT_EQ(read_text(game / "prepare.log"),
            fmt::format("zuk-prepare 1.0.0 {} --ipa={} --out={}\nprogress 1.000 Already built\n",
                        (release / "zuk-prepare").string(), archive.string(), game.string()));
  EXPECT_EQ(lines_of(read_text(game / "analyze-calls.txt")).size(), 4u);

  // Without the marker only the image step runs again.
  ASSERT_TRUE(platform::remove_file(game / "textures" / "upscaled.txt"));
  expect_run(run_setup(), 0,
             fmt::format("{} is the one this release makes: keeping it\n", library().string()) + texture_output(), "");
  EXPECT_EQ(read_text(game / "setup.version"), "zuk-prepare 1.0.0");
  EXPECT_EQ(lines_of(read_text(game / "analyze-calls.txt")).size(), 4u);

  // The same with the marker in place but the set-up stamp of another
  // version.
  ASSERT_TRUE(write_text(game / "setup.version", "zuk-prepare 0.9.0"));
  expect_run(run_setup(), 0,
             fmt::format("{} is the one this release makes: keeping it\n", library().string()) + texture_output(), "");
  EXPECT_EQ(read_text(game / "setup.version"), "zuk-prepare 1.0.0");
  EXPECT_EQ(lines_of(read_text(game / "analyze-calls.txt")).size(), 4u);

  // A copy of the same archive elsewhere is the same game; another archive
  // of the same size and code, one resource changed, rebuilds everything.
  const std::filesystem::path copy = root / "copy" / "same.ipa";
  // Writes the default resource byte again, so the contents equal the archive set up before and
  // just the path differs.
  write_archive(copy);
  expect_run(run({"--ipa=" + copy.string(), "--out=" + game.string()}), 0, "progress 1.000 Already built\n", "");
  const std::filesystem::path other = root / "copy" / "other.ipa";
  write_archive(other, 'y');
  // Equal size with different bytes makes sure that setup can't tell the two apart by size; it has
  // to look at the contents.
  ASSERT_EQ(read_text(other).size(), read_text(copy).size());
  ASSERT_NE(read_text(other), read_text(copy));
  // The expected fingerprint is still that of the first archive. The changed one passes the check
  // because its code is the same, and is then built from the start.
  expect_run(run({"--ipa=" + other.string(), "--out=" + game.string(), "--jobs=1"}), 0, full_run_output(1), "");
  EXPECT_EQ(read_text(game / "game.ipa"), read_text(other));
}

TEST_F(SetupRunTest, StaleStampRebuildsTheLibrary) {
  // Both the library and a stamp exist, so the version text in the stamp is what decides here:
  // 0.9.0 isn't current and the whole build runs.
  ASSERT_TRUE(write_text(library(), "old"));
  ASSERT_TRUE(write_text(game / "rc_game.version", "zuk-prepare 0.9.0"));
  expect_run(run_setup({"--jobs=1"}), 0, full_run_output(1), "");
}

TEST_F(SetupRunTest, GameArchiveChoices) {
  // No archive given and none kept.
  expect_run(run({"--out=" + game.string(), "--ipa"}), 1, "progress 0.000 Checking your copy of the game\n", NO_GAME);
  expect_run(run({"--out=" + game.string(), "--ipa="}), 1, "progress 0.000 Checking your copy of the game\n", NO_GAME);
  EXPECT_EQ(read_text(game / "prepare.log"),
            fmt::format("zuk-prepare 1.0.0 {} --out={} --ipa=\nprogress 0.000 Checking your copy of the game\n{}",
                        (release / "zuk-prepare").string(), game.string(), NO_GAME));

  // A kept game.ipa is used without a check, even when it is no game.
  ASSERT_TRUE(write_text(game / "game.ipa", "not checked"));
  expect_run(run({"--out=" + game.string(), "--jobs=1"}), 0, full_run_output(1), "");
  EXPECT_EQ(read_text(game / "game.ipa"), "not checked");

  // Naming the kept copy itself copies nothing (a copy onto itself would
  // fail); relative paths are taken from the folder setup was started in.
  write_archive(game / "game.ipa", 'y');
  // Taking away the library's stamp forces a full build, so the output shows that setup went
  // through all its steps with the kept archive.
  ASSERT_TRUE(platform::remove_file(game / "rc_game.version"));
  // Although --out is relative, the expected text names the library by its full path.
  expect_run(run({"--ipa=game/game.ipa", "--out=game", "--jobs=1"}), 0, full_run_output(1), "");
}

TEST_F(SetupRunTest, WrongGameClearsTheLibrary) {
  // Leaves the state of an earlier successful build with a current stamp. A failed game check must
  // remove both the library and its stamp, so that neither can be taken for the result of this
  // run.
  ASSERT_TRUE(write_text(library(), "old"));
  ASSERT_TRUE(write_text(game / "rc_game.version", "zuk-prepare 1.0.0"));
  ASSERT_TRUE(write_text(game / "game.ipa", "another game"));
  setenv("ZUK_TEST_FINGERPRINT", "0123456789abcdef", 1);
  auto fingerprint = game_code_fingerprint(archive);
  ASSERT_TRUE(fingerprint);
  // The first letter is left out because the sentence appears twice: with a capital T on the
  // wrong-input line, and with a small t after the archive's path in the failure message.
  const std::string check = fmt::format(
      "his isn't the unedited game the port needs (version 1.03.00, Hollowmere: Quellfire for iOS): its code "
      "doesn't match (fingerprint {:016x}).",
      *fingerprint);
  const std::string failure = fmt::format("setup failed: {}: t{}\n", archive.string(), check);
  expect_run(run_setup(), 1, "progress 0.000 Checking your copy of the game\nwrong-input game T" + check + "\n", failure);
  EXPECT_FALSE(std::filesystem::exists(library()));
  EXPECT_FALSE(std::filesystem::exists(game / "rc_game.version"));
  EXPECT_TRUE(read_text(game / "prepare.log").ends_with("\nwrong-input game T" + check + "\n" + failure));
}

TEST_F(SetupRunTest, StepFailures) {
  const std::string analyzer = (release / "zuk-analyze").string();
  struct Case {
    std::string name;
    // Runs just before setup, after the folder has been reset. It works on the fixture itself by
    // reference, so the first case can change which archive run_setup passes.
    std::function<void()> arrange;
    std::string error;
  };
  // The expected errors are put together here, before any case has changed something. A tool's
  // error text is squeezed into one line with " | " between its lines; the empty piece in "reading
  // game.ipa |  | broken at 0x10" is a blank line.
  const std::vector<Case> cases = {
      {"archive missing", [&] { archive = root / "nope.ipa"; }, (root / "nope.ipa").string() + " not found"},
      {"system library missing", [&] { (void)platform::remove_file(release / "dylibs" / "libstdc++.6.0.9.dylib"); },
       (release / "dylibs" / "libstdc++.6.0.9.dylib").string() +
           ": No such file or directory (is the release complete?)"},
      {"mapping fails", [&] { write_text(game / "fail-functions", ""); },
       fmt::format("\"{}\" \"functions\" \"game.ipa\" \".\" failed (exit code: 3): reading game.ipa |  | broken at 0x10",
                   analyzer)},
      {"translation fails", [&] { write_text(game / "fail-recompile", ""); },
       fmt::format("\"{}\" \"recompile\" \"game.ipa\" \".\" \"all\" \"--lib=lib/libgcc\" \"--lib=lib/libstdc++\" "
                   "failed (exit code: 3): reading game.ipa |  | broken at 0x10",
                   analyzer)},
      {"a source fails for good", [&] { write_text(game / "cc-fail-rc_funcs_001.c", "always"); },
       fmt::format("{}: {} failed (exit code: 1): {}:1: error: broken", (game / "recomp" / "rc_funcs_001.c").string(),
                   compile_text(1, game / "recomp" / "rc_funcs_001.c"), (game / "recomp" / "rc_funcs_001.c").string())},
      {"the runtime fails", [&] { write_text(game / "runtime-mode", "fail"); },
       "upscaling the images: textures: out of memory"},
      {"the runtime leaves no marker", [&] { write_text(game / "runtime-mode", "no-marker"); },
       (game / "textures" / "upscaled.txt").string() + " wasn't written"},
  };
  // The first case points archive at a file that doesn't exist; the saved path undoes that for the
  // cases after it.
  const std::filesystem::path kept_archive = archive;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Trigger files, stamps and kept archives from the case before live in the game folder. Left
    // in place, they would make the next case fail for the wrong reason or skip steps.
    ASSERT_TRUE(platform::remove_tree(game));
    ASSERT_TRUE(platform::create_folders(game));
    // One case deletes this library from the release, which clearing the game folder doesn't bring
    // back.
    ASSERT_TRUE(write_text(release / "dylibs" / "libstdc++.6.0.9.dylib", "libstdc++ bytes"));
    archive = kept_archive;
    c.arrange();
    auto result = run_setup({"--jobs=1"});
    EXPECT_EQ(result.exit.code, 1);
    EXPECT_EQ(result.err, "setup failed: " + c.error + "\n");
    EXPECT_TRUE(read_text(game / "prepare.log").ends_with("\nsetup failed: " + c.error + "\n"));
    // Holds for the late failures too: when the runtime fails, the library is already built, but
    // the setup as a whole must not count as finished.
    EXPECT_FALSE(std::filesystem::exists(game / "setup.version"));
  }
}

TEST_F(SetupRunTest, FailedLinkKeepsSourcesAndObjects) {
  ASSERT_TRUE(write_text(game / "cc-fail-link", ""));
  auto result = run_setup({"--jobs=1"});
  EXPECT_EQ(result.exit.code, 1);
  std::vector<std::string> link_args = link_flags();
  link_args.insert(link_args.end(), {"-o", (game / "rc_game.dll.tmp").string()});
  for (int i = 0; i < 5; ++i) link_args.push_back((game / "obj" / object_name(i)).string());
  EXPECT_EQ(result.err, fmt::format("setup failed: {} failed (exit code: 1): ld: error: undefined symbol: rc_missing\n",
                                    command_text({compiler(), link_args, {}, false})));
  EXPECT_TRUE(result.out.ends_with("progress 0.810 Linking\n"));
  // The clean-up comes after a successful link, so a failed one leaves the C and the objects
  // behind to look into. No stamp is written, and no library appears under its final name.
  EXPECT_TRUE(platform::is_file(game / "recomp" / "rc_funcs_000.c"));
  EXPECT_TRUE(platform::is_file(game / "obj" / "004.o"));
  EXPECT_FALSE(std::filesystem::exists(game / "rc_game.version"));
  EXPECT_FALSE(std::filesystem::exists(library()));
}

TEST_F(SetupRunTest, RetriesAndJobCounts) {
  // Two failures and then a good run count as done; a third failure is final.
  ASSERT_TRUE(write_text(game / "cc-fail-rc_funcs_001.c", "2"));
  // The output is the same as for a run without failures, so retries must not show on either
  // stream or count a file twice.
  expect_run(run_setup({"--jobs=1"}), 0, full_run_output(1), "");
  // Starts from nothing again; with the stamps of the good run still there, nothing would be
  // compiled.
  ASSERT_TRUE(platform::remove_tree(game));
  ASSERT_TRUE(write_text(game / "cc-fail-rc_funcs_001.c", "3"));
  auto failed = run_setup({"--jobs=1"});
  EXPECT_EQ(failed.exit.code, 1);
  EXPECT_TRUE(failed.err.ends_with(":1: error: flaky\n"));
  std::vector<std::string> calls = lines_of(read_text(game / "cc-calls.txt"));
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& call) { return call.find("rc_funcs_001.c") != std::string::npos; }),
            3);
  // The failure stops the jobs: the sources after it were never compiled.
  EXPECT_EQ(calls.size(), 4u);

  const std::string processors = fmt::format("({} at a time)", default_jobs());
  struct Case {
    std::string option;
    std::string shown;
  };
  // Zero is raised to one job. Text that isn't a number falls back to the default, and an unknown
  // option is ignored. The limit of 8 holds for the default alone, so 40 is taken as given.
  const std::vector<Case> cases = {
      {"--jobs=0", "(1 at a time)"}, {"--jobs=+3", "(3 at a time)"}, {"--jobs=-3", processors},
      {"--jobs=abc", processors},    {"--jobs=40", "(40 at a time)"}, {"--jobx=2", processors},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // Without an empty game folder the second case would find the library current and never print
    // the compile line. This also clears the trigger file that made the run above fail.
    ASSERT_TRUE(platform::remove_tree(game));
    auto result = run_setup({c.option});
    EXPECT_EQ(result.exit.code, 0) << result.err;
    EXPECT_NE(result.out.find(fmt::format("compiling 5 files with {} {}\n", compiler().string(), c.shown)),
              std::string::npos);
    // Lines of parallel jobs may come in any order, but each count once.
    std::multiset<std::string> counts;
    for (const std::string& line : lines_of(result.out)) {
      if (line.find(" of 5)") != std::string::npos) counts.insert(line);
    }
    // The fraction has to go with its count: the third finished file shows 0.580, whichever source
    // it was.
    std::multiset<std::string> expected;
    for (int d = 1; d <= 5; ++d) {
      expected.insert(fmt::format("progress {:.3f} Compiling the game ({} of 5)", 0.25 + 0.55 * d / 5, d));
    }
    EXPECT_EQ(counts, expected);
  }
}

TEST_F(SetupRunTest, MissingCompiler) {
  // Removes the bundled compiler, and the PATH set below holds none either, so both places setup
  // looks in come up empty. The error then names the bundled path, not PATH.
  ASSERT_TRUE(platform::remove_tree(release / "clang"));
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The child inherits PATH from this process, so it is changed just for the one run and put back
  // before any check.
  setenv("PATH", "/nonexistent", 1);
  auto result = run_setup();
  setenv("PATH", saved_path.c_str(), 1);
  EXPECT_EQ(result.exit.code, 1);
  EXPECT_EQ(result.err,
            fmt::format("setup failed: {} not found (is the release complete?)\n", compiler().string()));
}

// The host's clang on the stand-in's C with the repository's runtime: a
// shared object that loads and shows only the five exports.
TEST_F(SetupRunTest, RealCompilerMakesALoadableLibrary) {
  for (const char* source : {"rc_runtime.c", "rc_cpu.h"}) {
    // Replaces the placeholder sources that SetUp wrote; a real compiler needs the real runtime to
    // produce the exports.
    ASSERT_TRUE(platform::copy_file(std::filesystem::path(ZUK_RUNTIME_DIR) / source, release / "runtime" / source));
  }
  auto result = run_setup({std::string("--cc=") + ZUK_HOST_CLANG});
  ASSERT_EQ(result.exit.code, 0) << result.err;

  auto symbols = platform::run_child({ZUK_HOST_NM, {"-D", "--defined-only", "--format=just-symbols", library().string()},
                                      {}, false});
  ASSERT_TRUE(symbols);
  std::vector<std::string> names = lines_of(symbols->out);
  // Compared as sets, so the order in which the symbols are listed doesn't matter, but an extra
  // export fails the test.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"rc_cpu_size", "rc_dll_init", "rc_cov_ptr", "rc_lookup", "rc_trap"}));

  // RTLD_NOW resolves all undefined functions at once, so a missing one fails here and not at some
  // later call.
  void* handle = dlopen(library().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto cpu_size = reinterpret_cast<uint32_t (*)()>(dlsym(handle, "rc_cpu_size"));
  ASSERT_NE(cpu_size, nullptr);
  EXPECT_EQ(cpu_size(), 360u);
  EXPECT_EQ(dlsym(handle, "rc_part_000"), nullptr);
  dlclose(handle);
}

}  // namespace
}  // namespace zuk
