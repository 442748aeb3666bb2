// The plain sample game from its .ipa to the end of a run: `functions` on the
// game and its two libraries, `recompile` in mode all, the compile into
// rc_game.dll with setup's flags, then zuk-run on the folder. main's result
// is the host build's of the same source, run in a folder laid out as the
// sandbox is: the application folder and Documents.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixture_images.h"
#include "nib_fixtures.h"
#include "objc/nib.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run_fixture.h"
#include "support/game_library.h"
#include "support/ipa_builder.h"
#include "textures/texture_hash.h"
#include "textures/textures_png.h"

extern "C" int host_plain_main(int argc, char* argv[]);
extern "C" unsigned g_worker_exit_value;

namespace zuk {
namespace {

using test::expect_lines;
using test::lines_of;
using test::run_zuk;

// The plain game's functions from its link map: each from its symbol up to
// the next one, the last up to the end of __text.
struct GameFunction {
  uint32_t begin = 0;
  uint32_t end = 0;
  std::string name;
};

std::vector<GameFunction> game_functions() {
  std::vector<std::pair<uint32_t, std::string>> symbols;
  unsigned text_end = 0;
  for (const std::string& line : lines_of(test::read_text_file(fixtures::PLAIN_MAP))) {
    unsigned address = 0, size = 0;
    int name_at = 0;
    // The name is the rest of the line: a method's holds blanks.
    if (std::sscanf(line.c_str(), "symbol %x thumb %*s %n", &address, &name_at) == 1 && name_at > 0) {
      symbols.emplace_back(address, line.substr(size_t(name_at)));
    }
    if (std::sscanf(line.c_str(), "section %x %x __TEXT __text", &address, &size) == 2) text_end = address + size;
  }
  std::sort(symbols.begin(), symbols.end());
  symbols.emplace_back(text_end, "");
  std::vector<GameFunction> functions;
  for (size_t i = 0; i + 1 < symbols.size(); ++i) {
    const std::string& name = symbols[i].second;
    functions.push_back({symbols[i].first, symbols[i + 1].first, name.starts_with('_') ? name.substr(1) : name});
  }
  return functions;
}

// The line with its caller "from 0x..." written "from NAME" when a game
// function holds the call: call sites move whenever the game changes.
std::string with_caller_names(const std::string& line, const std::vector<GameFunction>& functions) {
  const size_t at = line.find("from 0x");
  if (at == std::string::npos) return line;
  const size_t digits = at + 7;
  size_t end = digits;
  while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end]))) ++end;
  const uint32_t address = uint32_t(std::stoul(line.substr(digits, end - digits), nullptr, 16));
  for (const GameFunction& function : functions) {
    // A return address lies after its call, so it may be the next function's start.
    if (address > function.begin && address <= function.end) {
      return line.substr(0, at) + "from " + function.name + line.substr(end);
    }
  }
  return line;
}

uint32_t function_address(std::string_view name) {
  for (const GameFunction& function : game_functions()) {
    if (function.name == name) return function.begin;
  }
  return 0;
}

std::string with_caller_names(const std::string& text) {
  const std::vector<GameFunction> functions = game_functions();
  std::string out;
  for (const std::string& line : lines_of(text)) out += with_caller_names(line, functions) + "\n";
  return out;
}

// The host build's main in a fresh folder holding Zukplain.app/words.txt
// and Documents, as the sandbox does.
int host_main_in_sandbox_layout() {
  auto folder = test::fresh_temp_folder("host-sandbox");
  if (!folder) return -1;
  std::filesystem::create_directories(*folder / "Zukplain.app");
  std::filesystem::create_directories(*folder / "Documents");
  std::filesystem::copy_file(ZUK_PLAIN_WORDS, *folder / "Zukplain.app" / "words.txt");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(*folder);
  char name[] = "Zukplain";
  char* argv[] = {name, nullptr};
  const int result = host_plain_main(1, argv);
  std::filesystem::current_path(before);
  return result;
}

// The lines of standard error less the address sanitizer's one warning
// about fiber switches, which a sanitizer build prints at the first one.
std::vector<std::string> errors_beside_the_sanitizer(const std::string& err) {
  std::vector<std::string> lines = lines_of(err);
  std::erase_if(lines, [](const std::string& line) {
    return line.starts_with("==") && line.find("WARNING: ASan doesn't fully support makecontext/swapcontext") !=
                                         std::string::npos;
  });
  return lines;
}

// What the host's snprintf makes of the values the game formats.
template <typename... Args>
std::string host_text(const char* format, Args... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

Status build_game(const std::filesystem::path& folder, const std::string& ipa) {
  auto analyze = [&](std::vector<std::string> args) { return test::run_program(ZUK_ANALYZE, std::move(args), folder); };
  if (auto s = analyze({"functions", ipa, "."}); !s) return s;
  if (auto s = analyze({"functions", fixtures::LIBGCC, "lib/libgcc", "--base=0x700000"}); !s) return s;
  if (auto s = analyze({"functions", fixtures::LIBSTDCXX, "lib/libstdc++", "--base=0x800000"}); !s) return s;
  if (auto s = analyze({"recompile", ipa, ".", "all", "--lib=lib/libgcc", "--lib=lib/libstdc++"}); !s) return s;
  return test::compile_game_library(folder, ZUK_HOST_CC, ZUK_RUNTIME_DIR);
}

class SampleRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto made = test::fresh_temp_folder("sample");
    if (!made) {
      error() = "no temp folder";
      return;
    }
    folder() = *made;
    if (auto s = build_game(*made, fixtures::PLAIN_IPA); !s) error() = s.error().message;
  }

  void SetUp() override { ASSERT_EQ(error(), ""); }

  static std::filesystem::path& folder() {
    static std::filesystem::path path;
    return path;
  }
  static std::string& error() {
    static std::string text;
    return text;
  }

  // Everything up to main: start-up, binding and both images' initialisers.
  static std::vector<std::string> lines_before_main() {
    return {
        test::KIND_TABLE_LINE,
        fmt::format("game code: {}/rc_game.dll", folder().string()),
        fmt::format("files: bundle /User/Applications/00000000-0000-0000-0000-ZUK-PORT0000/Zukplain.app from the "
                    ".ipa (read-only), home {}/home",
                    folder().string()),
        "loaded Zukplain.ipa at 0x1000",
        "loaded libgcc_s.1.dylib at 0x700000",
        "loaded libstdc++.6.0.9.dylib at 0x800000",
        "linked: 0 to library exports, 60 to OS functions, 9 to Apple classes, 6 to 2 OS data symbols",
        "libstdc++.6.0.9.dylib: 1 static initialisers ran to the end, 0 stopped",
        "Zukplain.ipa: 1 static initialisers ran to the end, 0 stopped",
        "NSLog: " + host_text("plain: %d %f %lld", 7, 1.5, 1234567890123ll),
        "NSLog: plain: " + host_text("%.2f|%d", 2.25, 9),
        "first call to missing OS function arc4random from main",
    };
  }
};

TEST_F(SampleRun, MainRunsOnTheHeapStringsQsortAWorkerThreadAndFilesAndTheReportsFollow) {
  const int result = host_main_in_sandbox_layout();
  const unsigned host_worker_exit_value = g_worker_exit_value;
  auto run = run_zuk({folder().string(), "--mute"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> expected = lines_before_main();
  // strcmp is first called inside qsort and shares its order; the comparator
  // tail-calls it with the lr it was entered with. The worker first runs
  // inside main's pthread_cond_wait and first unlocks the mutex there.
  const std::vector<std::string> rest = {
      fmt::format("main returned {}", result),
      "",
      "OS functions used: 27 (26 with a native version, 1 without), in first-use order:",
      "    0 native         9 calls  first from 0x801060  malloc",
      "    1 native        33 calls  first from plain_init  strlen",
      "    2 native         1 calls  first from main  pthread_create",
      "    3 native         6 calls  first from main  strcpy",
      "    4 native         1 calls  first from main  qsort",
      "    4 native         2 calls  first from main  strcmp",
      "    6 native         6 calls  first from main  memcpy",
      "    7 native         8 calls  first from main  free",
      "    8 native         3 calls  first from plain_files  fopen",
      "    9 native         2 calls  first from plain_files  fread",
      "   10 native         3 calls  first from plain_files  fclose",
      "   11 native         1 calls  first from plain_files  fwrite",
      "   12 native         1 calls  first from plain_files  stat",
      "   13 native         1 calls  first from plain_files  puts",
      "   14 native         3 calls  first from plain_worker_fold  pthread_mutex_lock",
      "   15 native         2 calls  first from plain_worker_fold  pthread_cond_signal",
      "   16 native         1 calls  first from plain_worker_fold  pthread_cond_wait",
      "   16 native         3 calls  first from fold_when_handed  pthread_mutex_unlock",
      "   17 native         1 calls  first from fold_when_handed  usleep",
      "   19 native         1 calls  first from plain_worker_fold  pthread_join",
      "   20 native        16 calls  first from plain_objc  objc_msgSend",
      "   21 native         3 calls  first from -[Tally bump]  objc_msgSendSuper2",
      "   22 native         2 calls  first from plain_objc  NSLog",
      "   23 native         1 calls  first from main  printf",
      "   24 native         1 calls  first from main  snprintf",
      "   25 native         1 calls  first from main  __umodsi3",
      "   26 MISSING        1 calls  first from main  arc4random",
      "",
      "Objective-C: 2 game classes, 3 Apple classes made natively",
      "Methods with no native version yet: 1 (first-use order):",
      "    0        1 calls  first from plain_objc  -[NSObject unanswered]  (receiver Tally)",
      "files: 3 opened, 1 not found (first ones):",
      "    Documents/missing.sav (No such file or directory)",
      "game output (stdout/stderr), last lines:",
      "    plain: files read and saved",
      "    " + host_text("plain: %d %d %f", 1, 6, 0.375),
      "input: 0 key presses, 0 controller button presses",
      "audio: 0 frames out, peak 0 (muted)",
      fmt::format("  thread 2 created at {:#x}", function_address("fold_when_handed") | 1),
      fmt::format("  thread 2 returned {:#x}", host_worker_exit_value),
      "thread 1: running",
      "thread 2: finished",
      "heap: 1 KB in use",
      fmt::format("end of run: main returned {}", result),
  };
  expected.insert(expected.end(), rest.begin(), rest.end());
  expect_lines(with_caller_names(run.out), expected);
  // The comparator tail-calls strcmp with the lr qsort was entered with.
  const auto lines = lines_of(run.out);
  auto caller = [&](std::string_view name) {
    auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(name); });
    if (found == lines.end()) return std::string();
    const size_t from = found->find("from ") + 5;
    return found->substr(from, found->find(' ', from) - from);
  };
  EXPECT_EQ(caller("  strcmp"), caller("  qsort"));
  EXPECT_NE(caller("  qsort"), "");
  EXPECT_EQ(errors_beside_the_sanitizer(run.err), std::vector<std::string>{});
  auto save = platform::read_whole_file(folder() / "home" / "Documents" / "plain.sav");
  ASSERT_TRUE(save) << save.error().message;
  EXPECT_EQ(*save, platform::read_whole_file(ZUK_PLAIN_WORDS).value());
}

// The game's file calls as the dispatcher serves them, traced. Streams and
// buffers are guest addresses that move whenever the game or the heap
// changes: only the first stream is followed, into its fclose.
TEST_F(SampleRun, FslogTracesTheGamesFileCalls) {
  ASSERT_EQ(::setenv("ZUK_FSLOG", "1", 1), 0);
  auto run = run_zuk({folder().string(), "--mute"});
  ::unsetenv("ZUK_FSLOG");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> traced;
  for (const std::string& line : errors_beside_the_sanitizer(run.err)) {
    if (line.starts_with("fs: ")) traced.push_back(line);
  }
  ASSERT_FALSE(traced.empty()) << run.err;
  const std::string first_stream = traced[0].substr(traced[0].rfind(" = ") + 3);
  const std::string read = fmt::format("{:#x}", std::filesystem::file_size(ZUK_PLAIN_WORDS));
  const std::string address = "0x[0-9a-f]+";
  const std::vector<std::string> expected = {
      "fs: fopen\\(Zukplain\\.app/words\\.txt\\) = " + address,
      "fs: fread\\(fd " + address + ", 0x1, 0x80\\) = " + read,
      "fs: fclose\\(fd " + first_stream + ", .*\\) = 0x0",
      "fs: fopen\\(Documents/plain\\.sav\\) = " + address,
      "fs: fclose\\(fd " + address + ", .*\\) = 0x0",
      "fs: fopen\\(Documents/plain\\.sav\\) = " + address,
      "fs: fread\\(fd " + address + ", 0x1, 0x80\\) = " + read,
      "fs: fclose\\(fd " + address + ", .*\\) = 0x0",
      "fs: stat\\(Documents/missing\\.sav\\) = 0xffffffff",
  };
  ASSERT_EQ(traced.size(), expected.size()) << run.err;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(std::regex_match(traced[i], std::regex(expected[i]))) << traced[i] << "\n  against " << expected[i];
  }
}

TEST_F(SampleRun, StrictStopsMainAtTheMissingFunction) {
  auto run = run_zuk({folder().string(), "--mute", "--strict"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> expected = lines_before_main();
  const auto lines = lines_of(with_caller_names(run.out));
  ASSERT_GT(lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
  EXPECT_EQ(lines[expected.size()], "main stopped: OS function arc4random has no native version yet");
  EXPECT_EQ(lines.back(), "end of run: main stopped: OS function arc4random has no native version yet");
}

// The synthetic game built in a fresh folder and run with --mute (unless
// told otherwise), which must end well; no lines when it could not be
// built.
struct GameRunOutput {
  std::filesystem::path folder;
  std::string out;
  std::vector<std::string> lines;
};

// Every run ends at a frame limit: the game's timer never stops by itself.
// `prepare` may add files to the build folder before the run.
GameRunOutput run_synthetic_game(std::string_view name, const std::vector<std::string>& options = {"--frames=20"},
                                 const std::function<void(const std::filesystem::path&)>& prepare = {},
                                 bool mute = true) {
  GameRunOutput result;
  auto folder = test::fresh_temp_folder(name);
  if (!folder) {
    ADD_FAILURE() << "no temporary folder";
    return result;
  }
  result.folder = *folder;
  if (auto built = build_game(*folder, fixtures::GAME_IPA); !built) {
    ADD_FAILURE() << built.error().message;
    return result;
  }
  if (prepare) prepare(*folder);
  // Without a sound card the default driver's library complains on
  // standard error, which must stay empty; a test that wants the sound
  // names its own driver.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  std::vector<std::string> args = {folder->string()};
  if (mute) args.push_back("--mute");
  for (const std::string& option : options) args.push_back(fmt::format(fmt::runtime(option), folder->string()));
  auto run = run_zuk(args);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> errors = errors_beside_the_sanitizer(run.err);
  // SDL announces its disk driver, which only a test asks for.
  std::erase_if(errors, [](const std::string& line) {
    return line == "CRITICAL: You are using the SDL disk i/o audio driver!" ||
           line.starts_with("CRITICAL:  Writing to file [");
  });
  EXPECT_EQ(errors, std::vector<std::string>{});
  result.out = run.out;
  result.lines = lines_of(run.out);
  return result;
}

// The synthetic game: main hands over to UIApplicationMain, whose main
// interface file makes the delegate and its window.
TEST(GameRun, TheMainInterfaceFileMakesTheDelegateThatLaunches) {
  const GameRunOutput run = run_synthetic_game("game");
  const std::vector<std::string>& lines = run.lines;
  auto line_index = [&](std::string_view line) {
    return size_t(std::find(lines.begin(), lines.end(), line) - lines.begin());
  };
  const size_t launched = line_index("NSLog: launching with a window: 1");
  const size_t returned = line_index("main returned 0");
  EXPECT_LT(launched, returned);
  // The launch asks GL before any EAGLContext exists.
  const std::string early = "glGetError called before an EAGLContext exists (ignored)";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), early), 1) << run.out;
  EXPECT_LT(launched, line_index(early));
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) {
                           return line.find(" native ") != std::string::npos && line.ends_with("  glGetError");
                         }),
            lines.end())
      << run.out;
  EXPECT_LT(returned, lines.size());
  EXPECT_EQ(lines.back(), "end of run: main returned 0");

  auto nib = platform::read_whole_file(fixtures::NIB_KEYED_MAIN_WINDOW);
  ASSERT_TRUE(nib);
  auto archived = run::parse_nib_file("MainWindow", *nib);
  ASSERT_TRUE(archived);
  const size_t log = size_t(std::find_if(lines.begin(), lines.end(),
                                         [](const std::string& line) {
                                           return line.starts_with("Objective-C: 3 game classes, ");
                                         }) -
                            lines.begin());
  ASSERT_LT(log + 8, lines.size()) << run.out;
  const std::vector<std::string> objc_log(lines.begin() + long(log) + 1, lines.begin() + long(log) + 8);
  EXPECT_EQ(objc_log, (std::vector<std::string>{
                          "  nib outlet UIApplication.delegate = GameDelegate (setter)",
                          "  nib outlet GameDelegate.window = UIWindow (ivar)",
                          "  nib outlet GameDelegate.missingOutlet = UIWindow (NOT FOUND)",
                          fmt::format("  loaded MainWindow.nib: {} archived objects", archived->size()),
                          "  UIApplicationMain: delegate GameDelegate",
                          "  sending -[GameDelegate applicationDidFinishLaunching:]",
                          "  finished launching; running the run loop",
                      }));
  // The timer is made now: no missing method names it.
  EXPECT_EQ(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.find("[NSTimer ") != std::string::npos; }),
            lines.end())
      << run.out;
}

// After its launch the delegate gets its controller's view (which the game's
// loadView makes, a GL view), puts it into the interface file's window and
// makes that key, hears the notification it posts, answers its alert and
// gets its number back from a dictionary; the alert and its frame timer are
// noted at the end.
TEST(GameRun, LaunchPutsItsViewOnScreenAndUsesUikit) {
  const GameRunOutput run = run_synthetic_game("game-uikit");
  const std::vector<std::string>& lines = run.lines;
  const auto view = std::find(lines.begin(), lines.end(), "NSLog: controller view: GameView 1, CAEAGLLayer 1");
  ASSERT_GE(std::distance(view, lines.end()), 6) << run.out;
  EXPECT_EQ(std::vector<std::string>(view + 1, view + 6), (std::vector<std::string>{
                                                             "NSLog: window: 1 subview(s), the view's window is it: 1",
                                                             "NSLog: notified: GameReady",
                                                             "alert text: Ready to play",
                                                             "NSLog: alert answered with button 0",
                                                             "NSLog: number -5, dictionary of 1 gives it back: 1",
                                                         }));
  EXPECT_NE(std::find(view, lines.end(), "main returned 0"), lines.end()) << run.out;
  const auto note = std::find(lines.begin(), lines.end(),
                              "  timer every 0.0167 s -> -[GameDelegate onTick] (repeats of this one not logged)");
  ASSERT_NE(note, lines.end()) << run.out;
  EXPECT_EQ(*(note + 1), "  alert: Ready to play");
}

// The delegate's launch reads Info.plist values, imported constants and a
// bundle resource, asks for a missing one, keeps a save in Documents, formats
// a nil date and writes a line on standard error.
TEST(GameRun, LaunchUsesFoundationAndKeepsASave) {
  const GameRunOutput run = run_synthetic_game("game-foundation");
  const std::vector<std::string>& lines = run.lines;
  const auto launched = std::find(lines.begin(), lines.end(), "NSLog: launching with a window: 1");
  ASSERT_GE(std::distance(launched, lines.end()), 8) << run.out;
  EXPECT_EQ(std::vector<std::string>(launched + 1, launched + 8),
            (std::vector<std::string>{
                "NSLog: bundle com.example.zukfix",
                "NSLog: title Hollow, levels 3, tutorial 1",
                "NSLog: mode kCFRunLoopDefaultMode, notification UIApplicationDidBecomeActiveNotification",
                "NSLog: level1: spawn 3 4",
                "NSLog: level9: (null)",
                "NSLog: save made 1, written 1, slot1.dat holds 11 bytes: hollow save",
                "NSLog: first day 2001-01-01 at 00:00",
            }));
  const std::string bundle = "/User/Applications/00000000-0000-0000-0000-ZUK-PORT0000/Zukfix.app";
  auto has_line = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has_line("    " + bundle + "/level9.txt (No such file or directory)")) << run.out;
  const auto output = std::find(lines.begin(), lines.end(), "game output (stdout/stderr), last lines:");
  ASSERT_NE(output, lines.end()) << run.out;
  EXPECT_EQ(*(output + 1), "    foundation: launched");
  auto save = platform::read_whole_file(run.folder / "home" / "Documents" / "save" / "slot1.dat");
  ASSERT_TRUE(save);
  EXPECT_EQ(std::string(save->begin(), save->end()), "hollow save");
}

// A 24-bit bottom-up BMP as zuk-run writes its screenshots, read as RGB rows
// from the top.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;

  std::array<int, 3> at(uint32_t x, uint32_t y) const {
    const uint8_t* p = rgb.data() + (size_t(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
  }
};

std::optional<Picture> read_screenshot(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path);
  if (!bytes || bytes->size() < 54 || (*bytes)[0] != 'B' || (*bytes)[1] != 'M') return std::nullopt;
  auto u32 = [&](size_t at) {
    return uint32_t((*bytes)[at]) | uint32_t((*bytes)[at + 1]) << 8 | uint32_t((*bytes)[at + 2]) << 16 |
           uint32_t((*bytes)[at + 3]) << 24;
  };
  Picture picture{u32(18), u32(22), {}};
  const size_t row = size_t(picture.width) * 3;
  const size_t padded = (row + 3) / 4 * 4;
  if (bytes->size() < 54 + padded * picture.height) return std::nullopt;
  picture.rgb.resize(row * picture.height);
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint8_t* from = bytes->data() + 54 + padded * (picture.height - 1 - y);
    for (size_t x = 0; x < picture.width; ++x) {
      picture.rgb[y * row + x * 3 + 0] = from[x * 3 + 2];
      picture.rgb[y * row + x * 3 + 1] = from[x * 3 + 1];
      picture.rgb[y * row + x * 3 + 2] = from[x * 3 + 0];
    }
  }
  return picture;
}

bool near_colour(std::array<int, 3> pixel, std::array<int, 3> want) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(pixel[i] - want[i]) > 12) return false;
  }
  return true;
}

// The share of a picture's pixels near a colour.
double share_near(const Picture& picture, std::array<int, 3> want) {
  size_t count = 0;
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) count += near_colour(picture.at(x, y), want);
  }
  return double(count) / (double(picture.width) * picture.height);
}

constexpr std::array<int, 3> SPLASH_ORANGE = {240, 120, 0};
constexpr std::array<int, 3> SPLASH_BLUE = {20, 60, 200};
constexpr std::array<int, 3> CLEAR_BLUE = {26, 51, 102};
constexpr std::array<int, 3> SQUARE_YELLOW = {255, 217, 0};

// The game shows a CoreGraphics splash for five ticks, then makes its GL
// context and draws a square each tick; a scripted tap reaches its view, a
// console shot and the --shots= frames are written, and the run ends at the
// frame limit with a screenshot.
TEST(GameRun, SplashThenGlFramesTapsAndScreenshots) {
  const std::string control_name = "control.txt";
  auto folder = test::fresh_temp_folder("game-frames-control");
  ASSERT_TRUE(folder);
  const std::filesystem::path control = *folder / control_name;
  test::write_file(control, fmt::format("shot {} 40\n", (*folder / "console.bmp").string()));
  const GameRunOutput run =
      run_synthetic_game("game-frames", {"--frames=60", "--screenshot={}/shot.bmp", "--shots=3", "--tap=30:240,160",
                                         "--control=" + control.string()});
  const std::vector<std::string>& lines = run.lines;
  auto has_line = [&](std::string_view line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  // The game's own output is in the report, indented.
  EXPECT_TRUE(has_line("    touch began at (160, 240)")) << run.out;
  EXPECT_TRUE(has_line("    renderbuffer stored 1: 320 x 480")) << run.out;
  EXPECT_TRUE(has_line("frames presented: 60")) << run.out;
  EXPECT_NE(run.out.find(fmt::format("saved frame 60 to {}", (run.folder / "shot.bmp").string())), std::string::npos)
      << run.out;

  // Frame 3 is the splash, upright on the landscape screen: half orange, half blue.
  auto splash = read_screenshot(run.folder / "shot_3.bmp");
  ASSERT_TRUE(splash) << run.out;
  EXPECT_GT(share_near(*splash, SPLASH_ORANGE), 0.3);
  EXPECT_GT(share_near(*splash, SPLASH_BLUE), 0.3);

  auto last = read_screenshot(run.folder / "shot.bmp");
  ASSERT_TRUE(last) << run.out;
  const std::array<int, 3> centre = last->at(last->width / 2, last->height / 2);
  EXPECT_TRUE(near_colour(centre, SQUARE_YELLOW)) << centre[0] << ", " << centre[1] << ", " << centre[2] << "\n"
                                                  << run.out;
  EXPECT_TRUE(near_colour(last->at(2, 2), CLEAR_BLUE));
  EXPECT_TRUE(near_colour(last->at(last->width - 3, last->height - 3), CLEAR_BLUE));
  EXPECT_TRUE(read_screenshot(*folder / "console.bmp")) << run.out;

  for (const auto& [from, to] : {std::pair{"shot.bmp", "game_frame.bmp"}, std::pair{"shot_3.bmp", "game_splash.bmp"}}) {
    std::filesystem::copy_file(run.folder / from, std::filesystem::path(ZUK_E2E_TEST_OUTPUT) / to,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

constexpr std::array<int, 3> TEXTURE_PURPLE = {200, 40, 160};
constexpr std::array<int, 3> REPLACEMENT_GREEN = {40, 200, 80};

// The name of the game's one texture upload: 4 x 4 RGBA pixels of purple.
run::TextureHash game_texture_hash() {
  std::vector<uint8_t> pixels;
  for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {200, 40, 160, 255});
  return run::texture_hash(0x1908, 4, 4, pixels);
}

// The game uploads one texture and draws it each frame: --dump-textures
// writes it under its hash, and a PNG of that hash in textures/load takes
// its place on the screen.
TEST(GameRun, ItsTextureIsDumpedAndReplaced) {
  const std::string name = fmt::format("{:016x}", game_texture_hash());
  const GameRunOutput dumped =
      run_synthetic_game("game-texture-dump", {"--frames=20", "--dump-textures", "--screenshot={}/shot.bmp"});
  const std::filesystem::path dump = dumped.folder / "textures" / "dump";
  EXPECT_NE(dumped.out.find(fmt::format("textures: saving 2D images to {}\n", dump.string())), std::string::npos)
      << dumped.out;
  auto file = platform::read_whole_file(dump / (name + "_4x4.png"));
  ASSERT_TRUE(file) << dumped.out;
  auto image = run::decode_png(*file);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 4u);
  for (size_t i = 0; i < image->pixels.size(); i += 4) {
    EXPECT_EQ(std::vector<uint8_t>(image->pixels.begin() + ptrdiff_t(i), image->pixels.begin() + ptrdiff_t(i) + 4),
              (std::vector<uint8_t>{200, 40, 160, 255}));
  }
  auto own = read_screenshot(dumped.folder / "shot.bmp");
  ASSERT_TRUE(own) << dumped.out;
  EXPECT_GT(share_near(*own, TEXTURE_PURPLE), 0.01);
  EXPECT_EQ(share_near(*own, REPLACEMENT_GREEN), 0.0);

  const GameRunOutput replaced =
      run_synthetic_game("game-texture-load", {"--frames=20", "--screenshot={}/shot.bmp"},
                         [&](const std::filesystem::path& folder) {
                           std::vector<uint8_t> green;
                           for (int i = 0; i < 4; ++i) green.insert(green.end(), {40, 200, 80, 255});
                           const std::filesystem::path load = folder / "textures" / "load";
                           ASSERT_TRUE(platform::create_folders(load));
                           ASSERT_TRUE(platform::write_whole_file(load / (name + ".png"), run::encode_png(2, 2, green)));
                         });
  EXPECT_NE(replaced.out.find(fmt::format("textures: 1 replacements in {}\n",
                                          (replaced.folder / "textures" / "load").string())),
            std::string::npos)
      << replaced.out;
  auto shown = read_screenshot(replaced.folder / "shot.bmp");
  ASSERT_TRUE(shown) << replaced.out;
  EXPECT_GT(share_near(*shown, REPLACEMENT_GREEN), 0.01);
  EXPECT_EQ(share_near(*shown, TEXTURE_PURPLE), 0.0);
  EXPECT_TRUE(near_colour(shown->at(shown->width / 2, shown->height / 2), SQUARE_YELLOW));
}

// From now on this test's runs send their sound to SDL's disk driver,
// which writes it to the file given back; empty when no folder was made.
std::filesystem::path capture_by_disk_driver(std::string_view name) {
  auto folder = test::fresh_temp_folder(name);
  if (!folder) {
    ADD_FAILURE() << "no temporary folder";
    return {};
  }
  const std::filesystem::path capture = *folder / "capture.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  return capture;
}

void expect_sound_in(const std::filesystem::path& capture) {
  auto bytes = platform::read_whole_file(capture);
  ASSERT_TRUE(bytes) << capture;
  EXPECT_TRUE(std::any_of(bytes->begin(), bytes->end(), [](uint8_t b) { return b != 0; }))
      << "silent capture of " << bytes->size() << " bytes";
}

// The game's sound under SDL's disk driver: a queue of three buffers that
// its callback refills and a unit's render callback, both playing
// triangle waves. The capture holds sound, and the exit report names the
// queue, the unit's format and callback, and the frames sent with a peak.
TEST(GameRun, SoundReachesTheDiskDriver) {
  const std::filesystem::path capture = capture_by_disk_driver("game-audio-capture");
  ASSERT_FALSE(capture.empty());
  const GameRunOutput run = run_synthetic_game("game-audio", {"--frames=20"}, {}, false);
  const std::vector<std::string>& lines = run.lines;
  auto has = [&](std::string_view line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("  AudioUnit format (scope 1, bus 0): Format { rate: 44100.0, format_id: 1819304813, flags: 12, "
                  "bytes_per_frame: 4, channels: 2, bits: 16 }"))
      << run.out;
  const auto callback = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("  AudioUnit render callback 0x");
  });
  EXPECT_NE(callback, lines.end()) << run.out;
  EXPECT_TRUE(has("  AudioQueue 0xa0e00010: 44100 Hz, 2 ch, 16 bits, format \"lpcm\", flags 0xc")) << run.out;

  const auto totals = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.starts_with("audio: "); });
  ASSERT_NE(totals, lines.end()) << run.out;
  uint64_t frames = 0;
  uint32_t peak = 0;
  ASSERT_EQ(std::sscanf(totals->c_str(), "audio: %lu frames out, peak %u", &frames, &peak), 2) << *totals;
  EXPECT_EQ(*totals, fmt::format("audio: {} frames out, peak {}", frames, peak));
  EXPECT_GT(frames, 0u);
  EXPECT_GT(peak, 0u);

  expect_sound_in(capture);
}

// The launch plays the bundle's chime through AVAudioPlayer with the
// delegate as the player's delegate: the delegate hears of its end during
// the run, the exit report has the decoder's note, and the capture of SDL's
// disk driver holds sound.
TEST(GameRun, LaunchPlaysABundleSoundToItsEnd) {
  const std::filesystem::path capture = capture_by_disk_driver("game-sound-capture");
  ASSERT_FALSE(capture.empty());
  const GameRunOutput run = run_synthetic_game("game-sound", {"--frames=60"}, {}, false);
  const std::vector<std::string>& lines = run.lines;
  auto has = [&](std::string_view line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("  AVAudioPlayer: 44100 Hz, 1 ch, 0.3 s")) << run.out;
  const auto finished = std::find(lines.begin(), lines.end(), "NSLog: chime finished, successfully 1");
  ASSERT_NE(finished, lines.end()) << run.out;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), *finished), 1);
  // During the run: before main returns and the exit reports begin.
  EXPECT_LT(finished, std::find(lines.begin(), lines.end(), "main returned 0")) << run.out;

  expect_sound_in(capture);
}

constexpr std::array<int, 3> PANEL_RULE = {178, 240, 237};

// From its 62nd tick the game keeps its dead screen up: the runtime draws
// its Retry and Quit buttons over the frame, and the input summary says
// when the screen opened.
TEST(GameRun, DeadScreenShowsNativeButtons) {
  const GameRunOutput run = run_synthetic_game("game-dead", {"--frames=80", "--screenshot={}/shot.bmp"});
  const std::vector<std::string>& lines = run.lines;
  const auto summary = std::find(lines.begin(), lines.end(), "input: 0 key presses, 0 controller button presses");
  ASSERT_NE(summary, lines.end()) << run.out;
  EXPECT_NE(std::find_if(summary, lines.end(),
                         [](const std::string& line) { return line.starts_with("  dead screen opens, frame "); }),
            lines.end())
      << run.out;

  auto shot = read_screenshot(run.folder / "shot.bmp");
  ASSERT_TRUE(shot) << run.out;
  // The light rule under each button's label panel, at y 307 of the
  // letterboxed 480 x 320 screen.
  const double width = std::min(double(shot->width), shot->height * 1.5), height = width / 1.5;
  const double left = (shot->width - width) / 2, top = (shot->height - height) / 2;
  for (double x : {188.0, 292.0}) {
    SCOPED_TRACE(x);
    auto at = shot->at(uint32_t(left + x * width / 480), uint32_t(top + 307.5 * height / 320));
    EXPECT_TRUE(near_colour(at, PANEL_RULE)) << at[0] << ", " << at[1] << ", " << at[2];
  }
}

// The frames of the input summary's lines of the take screen, in order:
// its opening, each in-game frame and its closing.
struct TakeScreenLines {
  std::optional<uint64_t> opened;
  std::vector<std::pair<uint32_t, uint64_t>> game_frames;
  std::optional<uint64_t> closed;
  size_t lines = 0;
};

TakeScreenLines take_screen_lines(const std::vector<std::string>& lines) {
  TakeScreenLines found;
  const auto summary = std::find(lines.begin(), lines.end(), "input: 0 key presses, 0 controller button presses");
  if (summary == lines.end()) return found;
  for (auto line = summary + 1; line != lines.end() && line->starts_with("  "); ++line) {
    unsigned long frame = 0;
    unsigned game_frame = 0;
    if (std::sscanf(line->c_str(), "  take screen opens, frame %lu", &frame) == 1) {
      found.opened = frame;
      ++found.lines;
    } else if (std::sscanf(line->c_str(), "  in-game frame %u, frame %lu", &game_frame, &frame) == 2) {
      found.game_frames.emplace_back(game_frame, frame);
      ++found.lines;
    } else if (std::sscanf(line->c_str(), "  take screen closes, frame %lu", &frame) == 1) {
      found.closed = frame;
      ++found.lines;
    }
  }
  return found;
}

// A label panel (half-opaque dark teal) at full strength over the clear blue.
constexpr std::array<int, 3> PANEL_OVER_BLUE = {17, 34, 60};

// The share of a rectangle of the 480 x 320 screen near a colour, and the
// share of bright pixels in it.
std::pair<double, double> shares_in(const Picture& picture, float x, float y, float w, float h,
                                    std::array<int, 3> want) {
  const double scale = double(picture.width) / 480;
  const uint32_t x0 = uint32_t(x * scale), y0 = uint32_t(y * scale);
  const uint32_t x1 = std::min(picture.width, uint32_t((x + w) * scale));
  const uint32_t y1 = std::min(picture.height, uint32_t((y + h) * scale));
  size_t near = 0, bright = 0, all = 0;
  for (uint32_t py = y0; py < y1; ++py) {
    for (uint32_t px = x0; px < x1; ++px) {
      const std::array<int, 3> pixel = picture.at(px, py);
      near += near_colour(pixel, want);
      bright += pixel[0] > 180 && pixel[1] > 180 && pixel[2] > 180;
      ++all;
    }
  }
  return {double(near) / double(std::max<size_t>(all, 1)), double(bright) / double(std::max<size_t>(all, 1))};
}

// Under round buttons centred at these x while they are up, the label's
// panel darkens the blue ground and holds the light label; once they are
// gone the ground is as the game drew it.
void expect_button_labels(const Picture& up, const Picture& gone, std::initializer_list<float> centres,
                          double panel_share) {
  for (float cx : centres) {
    SCOPED_TRACE(cx);
    const auto [panel, label] = shares_in(up, cx - 16, 286, 32, 20, PANEL_OVER_BLUE);
    EXPECT_GT(panel, panel_share);
    EXPECT_GT(label, 0.03);
    const auto [ground, nothing] = shares_in(gone, cx - 16, 286, 32, 20, CLEAR_BLUE);
    EXPECT_GT(ground, 0.95);
    EXPECT_EQ(nothing, 0);
  }
}

// Writes a screenshot into the e2e output folder as a PNG, to be looked at.
bool write_png_to_output(const Picture& picture, std::string_view name) {
  std::vector<uint8_t> rgba;
  for (size_t i = 0; i < picture.rgb.size(); i += 3) {
    rgba.insert(rgba.end(), {picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2], 255});
  }
  const std::vector<uint8_t> png = run::encode_png(picture.width, picture.height, rgba);
  return bool(platform::write_whole_file(std::filesystem::path(ZUK_E2E_TEST_OUTPUT) / name, png));
}

// The screens module: the take screen opens at the game's tick 24, stays up
// through three in-game frames and closes at tick 45; the input summary
// shows each step, and while it is up its three buttons (Take, Use, Leave)
// lie over the bottom of the game's frame, gone again at the end.
TEST(GameRun, TheTakeScreenOpensShowsItsButtonsAndCloses) {
  // Well after the buttons' 0.2 s fade-in, before the close.
  constexpr uint64_t SHOT = 40;
  const GameRunOutput run = run_synthetic_game(
      "game-screens", {"--frames=60", "--screenshot={}/shot.bmp", fmt::format("--shots={}", SHOT)});
  const TakeScreenLines take = take_screen_lines(run.lines);
  ASSERT_TRUE(take.opened && take.closed) << run.out;
  EXPECT_EQ(take.lines, 5u) << run.out;
  ASSERT_EQ(take.game_frames.size(), 3u) << run.out;
  uint64_t before = *take.opened;
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(take.game_frames[i].first, i);
    EXPECT_GT(take.game_frames[i].second, before);
    before = take.game_frames[i].second;
  }
  EXPECT_GT(*take.closed, before);
  ASSERT_LT(*take.opened, SHOT) << run.out;
  ASSERT_GT(*take.closed, SHOT) << run.out;

  auto up = read_screenshot(run.folder / fmt::format("shot_{}.bmp", SHOT));
  auto gone = read_screenshot(run.folder / "shot.bmp");
  ASSERT_TRUE(up && gone) << run.out;
  expect_button_labels(*up, *gone, {136, 240, 344}, 0.4);
  // Right of the buttons the ground stays as the game drew it.
  EXPECT_GT(shares_in(*up, 400, 240, 70, 60, CLEAR_BLUE).first, 0.95);

  EXPECT_TRUE(write_png_to_output(*up, "game_take.png"));
}

// The frames of the input summary's lines that match a pattern holding one
// frame number, in order.
std::vector<uint64_t> summary_frames(const std::vector<std::string>& lines, const char* pattern) {
  std::vector<uint64_t> frames;
  const auto summary = std::find(lines.begin(), lines.end(), "input: 0 key presses, 0 controller button presses");
  if (summary == lines.end()) return frames;
  for (auto line = summary + 1; line != lines.end() && line->starts_with("  "); ++line) {
    unsigned long frame = 0;
    if (std::sscanf(line->c_str(), pattern, &frame) == 1) frames.push_back(frame);
  }
  return frames;
}

// The screens module's door keypad: it opens at the game's tick 52 and
// closes at tick 60; the input summary shows both, and while it is up its
// Leave and Clear buttons stand in the bottom corners and its hint row
// (Move, Type, Select) at the left, all gone again once it closed.
TEST(GameRun, TheKeypadOpensShowsItsButtonsAndHintRowAndCloses) {
  constexpr uint64_t SHOT = 56;
  const GameRunOutput run = run_synthetic_game(
      "game-keypad", {"--frames=61", "--screenshot={}/shot.bmp", fmt::format("--shots={}", SHOT)});
  const std::vector<uint64_t> opened = summary_frames(run.lines, "  keypad opens, frame %lu");
  const std::vector<uint64_t> closed = summary_frames(run.lines, "  keypad closes, frame %lu");
  ASSERT_EQ(opened.size(), 1u) << run.out;
  ASSERT_EQ(closed.size(), 1u) << run.out;
  ASSERT_LT(opened[0], SHOT) << run.out;
  ASSERT_GT(closed[0], SHOT) << run.out;

  auto up = read_screenshot(run.folder / fmt::format("shot_{}.bmp", SHOT));
  auto gone = read_screenshot(run.folder / "shot.bmp");
  ASSERT_TRUE(up && gone) << run.out;
  // Leave in the bottom left corner, Clear in the bottom right one (its
  // wide Backspace cap covers more of its panel).
  expect_button_labels(*up, *gone, {23, 457}, 0.3);
  // The hint row's panel at the left, above the Leave button, with its
  // light key caps and labels.
  const auto [hint_panel, hint_labels] = shares_in(*up, 4, 114, 36, 104, PANEL_OVER_BLUE);
  EXPECT_GT(hint_panel, 0.3);
  EXPECT_GT(hint_labels, 0.03);
  EXPECT_GT(shares_in(*gone, 4, 114, 36, 104, CLEAR_BLUE).first, 0.95);

  EXPECT_TRUE(write_png_to_output(*up, "game_keypad.png"));
}

}  // namespace

// The game's HUD runs each tick from tick 15, so gameplay owns the input
// until the take screen opens at 24: a scripted W puts the stick's finger
// down at the stick's centre, moves it forward and lifts it at the end, and
// the summary counts the one key press.
TEST(GameRun, AScriptedKeyWalksThroughTheStick) {
  const GameRunOutput run = run_synthetic_game("game-walk", {"--frames=30", "--key=16-21:W"});
  // The game's view is portrait: the stick's centre (73, 247) of the
  // landscape screen is (73, 73) there, and forward is +x.
  std::vector<std::string> touches;
  for (const std::string& line : run.lines) {
    if (line.starts_with("    touch ")) touches.push_back(line.substr(4));
  }
  ASSERT_GE(touches.size(), 3u) << run.out;
  EXPECT_EQ(touches.front(), "touch began at (73, 73)") << run.out;
  EXPECT_TRUE(touches[1].starts_with("touch moved to (")) << run.out;
  EXPECT_NE(touches[1], "touch moved to (73, 73)") << run.out;
  EXPECT_TRUE(touches.back().starts_with("touch ended at (")) << run.out;
  EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "input: 1 key presses, 0 controller button presses"),
            run.lines.end())
      << run.out;
}


// After the dead screen the game is back at its title for good (from tick
// 92). A scripted Escape there opens the runtime's quit dialog, Left selects
// "Yes" and Return chooses it: once the dialog has faded out the run ends
// as after a window close, well before the frames asked for, and the input
// summary lists the dialog's lines.
TEST(GameRun, EscapeLeftAndReturnOnTheTitleQuitTheGame) {
  constexpr uint64_t ASKED = 900;
  constexpr uint64_t SHOT = 103;
  const GameRunOutput run = run_synthetic_game(
      "game-quit", {fmt::format("--frames={}", ASKED), "--key=96-98:Escape", "--key=100-102:Left",
                    "--key=104-106:Return", "--screenshot={}/shot.bmp", fmt::format("--shots={}", SHOT)});
  std::vector<std::string> summary;
  for (auto line = std::find(run.lines.begin(), run.lines.end(), "input: 3 key presses, 0 controller button presses");
       line != run.lines.end(); ++line) {
    summary.push_back(*line);
  }
  ASSERT_FALSE(summary.empty()) << run.out;
  const auto listed = [&](const std::string& text) {
    return std::find(summary.begin(), summary.end(), text) != summary.end();
  };
  EXPECT_TRUE(listed("  menu: quit dialog, frame 96")) << run.out;
  EXPECT_TRUE(listed("  menu: quit (Yes), frame 104")) << run.out;

  uint64_t presented = 0;
  for (const std::string& line : run.lines) {
    unsigned long n = 0;
    if (std::sscanf(line.c_str(), "frames presented: %lu", &n) == 1) presented = n;
  }
  EXPECT_GT(presented, 104u) << run.out;
  EXPECT_LT(presented, ASKED) << run.out;

  // The dialog's panel stands in the middle of the frame with "Yes"
  // selected.
  auto up = read_screenshot(run.folder / fmt::format("shot_{}.bmp", SHOT));
  ASSERT_TRUE(up) << run.out;
  EXPECT_TRUE(write_png_to_output(*up, "game_quit_dialog.png"));
}

}  // namespace zuk
