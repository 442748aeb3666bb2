// The debug aids on the hand-made library's coverage map and a published
// state: coverage files and resets, guest-memory dumps, the per-frame
// coverage and dump requests, the last-OS-call lines and host addresses.

#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/game_debug.h"
#include "core/options.h"
#include "core/watchdog.h"
#include "gfx/gfx.h"
#include "platform/crash.h"
#include "platform/files.h"
#include "runtime_fixture.h"
#include "support/ipa_builder.h"

namespace zuk::run {
namespace {

// One byte of the map covers two guest addresses, so an address is twice its index; the last
// index, 0x1fffff, stands for 0x3ffffe.
constexpr uint32_t COVERAGE_BYTES = COVERAGE_LIMIT / 2;

// Wipes the whole map, trap flags included, unlike reset_coverage, which keeps them. It also
// starts a fresh test state, so state that a test needs should be set up after this call.
uint8_t* clean_coverage() {
  clean_test_state();
  uint8_t* coverage = game_library().coverage;
  std::memset(coverage, 0, COVERAGE_BYTES);
  return coverage;
}

std::filesystem::path temp_folder(const char* name) {
  auto folder = test::fresh_temp_folder(name);
  EXPECT_TRUE(folder.has_value());
  return folder.value_or(std::filesystem::path());
}

// A failed read is noted and then gives an empty string, so the caller's comparison fails as well
// and nothing reads a missing result.
std::string file_text(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path);
  EXPECT_TRUE(bytes.ok()) << path;
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(Coverage, TheFileListsTheAddressesThatRan) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint8_t>> bytes;
    const char* text;
  };
  // Addresses come in rising order, joined by newlines with none after the last: indexes 0x10 and
  // 0x11 give "0x20\n0x22". A byte counts by its COVERAGE_RAN bit, whatever other flag it carries.
  const Case cases[] = {
      {"nothing ran", {}, ""},
      {"two neighbours", {{0x10, COVERAGE_RAN}, {0x11, COVERAGE_RAN}}, "0x20\n0x22"},
      {"a trap flag alone is not listed", {{0x10, COVERAGE_TRAP}, {0x30, COVERAGE_RAN | COVERAGE_TRAP}}, "0x60"},
      {"both ends of the map", {{0, COVERAGE_RAN}, {COVERAGE_BYTES - 1, COVERAGE_RAN}}, "0x0\n0x3ffffe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t* coverage = clean_coverage();
    for (auto [index, value] : c.bytes) coverage[index] = value;
    EXPECT_EQ(coverage_file_text(coverage), c.text);
  }
}

// A reset clears the mark of having run but must leave the trap bit, or functions chosen for
// tracing would lose their flag after the first coverage file.
TEST(Coverage, ResetKeepsTheTrapFlags) {
  uint8_t* coverage = clean_coverage();
  coverage[5] = COVERAGE_RAN;
  coverage[6] = COVERAGE_RAN | COVERAGE_TRAP;
  coverage[7] = COVERAGE_TRAP;
  reset_coverage(coverage);
  EXPECT_EQ(coverage[5], 0);
  EXPECT_EQ(coverage[6], COVERAGE_TRAP);
  EXPECT_EQ(coverage[7], COVERAGE_TRAP);
  EXPECT_EQ(coverage_file_text(coverage), "");
}

TEST(Coverage, WritingSaysWhatItWroteOrWhyItCouldNot) {
  uint8_t* coverage = clean_coverage();
  coverage[0x10] = COVERAGE_RAN;
  coverage[0x11] = COVERAGE_RAN | COVERAGE_TRAP;
  const auto folder = temp_folder("coverage");
  const std::string path = (folder / "cov.txt").string();
  testing::internal::CaptureStdout();
  write_and_reset_coverage(path);
  // The folder is not created for the caller: the write fails and the system's reason is printed
  // in place of the count.
  write_coverage_file((folder / "missing" / "cov.txt").string());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            fmt::format("coverage: 2 game functions ran, written to {}\ncoverage: No such file or directory\n", path));
  EXPECT_EQ(file_text(path), "0x20\n0x22");
  // The file is checked first and the map second: the marks must reach the file before the reset
  // removes them.
  EXPECT_EQ(coverage[0x10], 0);
  EXPECT_EQ(coverage[0x11], COVERAGE_TRAP);
}

// Puts four bytes together with the lowest first, whatever the byte order of the host: cc bb aa 99
// gives 0x99aabbcc. The caller must have checked that offset + 3 is inside the string.
uint32_t le32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  // The cast to uint8_t comes first because char may be signed; a byte such as 0x99 would
  // otherwise widen with its upper bits set and spoil the higher bytes.
  for (int k = 0; k < 4; ++k) value |= uint32_t(uint8_t(bytes[offset + k])) << (8 * k);
  return value;
}

TEST(MemoryDump, RegionsFollowTheMagicUpToTheHeapTop) {
  RuntimeState& state = clean_test_state();
  const GuestMemory& memory = state.core.memory;
  memory.write_u32(0, 0x11223344);
  // The last word of the low region, and below the last of the four heap words, show that neither
  // region is cut short.
  memory.write_u32(DUMP_LOW_LENGTH - 4, 0x55667788);
  memory.write_u32(GUEST_HEAP_START, 0x99AABBCC);
  memory.write_u32(GUEST_HEAP_START + 12, 0xDDEEFF00);
  const auto folder = temp_folder("dump");
  struct Case {
    const char* name;
    uint32_t heap_top;
    uint64_t size;
  };
  // The file is 8 bytes of magic, then for each of two regions a 4-byte start, a 4-byte length and
  // the bytes. With an empty heap that is 8 + 8 + 0x400000 + 8 = 0x400018; four heap words add 16
  // and give 0x400028.
  const Case cases[] = {
      {"before the first allocation", GUEST_HEAP_START, 0x400018},
      {"four heap words", GUEST_HEAP_START + 16, 0x400028},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = folder / "d.bin";
    auto written = write_dump_file(memory, c.heap_top, path);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written, c.size);
    const std::string bytes = file_text(path);
    // Must stop the case on a wrong size, because the reads below index the string without a
    // check.
    ASSERT_EQ(bytes.size(), c.size);
    EXPECT_EQ(bytes.substr(0, 8), "HM4QMP01");
    EXPECT_EQ(le32(bytes, 8), 0u);
    EXPECT_EQ(le32(bytes, 12), DUMP_LOW_LENGTH);
    EXPECT_EQ(le32(bytes, 16), 0x11223344u);
    EXPECT_EQ(le32(bytes, 16 + DUMP_LOW_LENGTH - 4), 0x55667788u);
    // The second header follows the low region directly: 16 + 0x400000 = 0x400010. It is present
    // even when the heap is empty, with a length of 0.
    EXPECT_EQ(le32(bytes, 0x400010), GUEST_HEAP_START);
    EXPECT_EQ(le32(bytes, 0x400014), c.heap_top - GUEST_HEAP_START);
    if (c.heap_top > GUEST_HEAP_START) {
      EXPECT_EQ(le32(bytes, 0x400018), 0x99AABBCCu);
      EXPECT_EQ(le32(bytes, 0x400018 + 12), 0xDDEEFF00u);
    }
  }
  state.system.heap.top = GUEST_HEAP_START;
  testing::internal::CaptureStdout();
  write_guest_memory_dump((folder / "d.bin").string());
  write_guest_memory_dump((folder / "missing" / "d.bin").string());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            fmt::format("dump: 4 MB written to {}\ndump: No such file or directory\n", (folder / "d.bin").string()));
}

// The run loop's frame step, frame by frame, with guest code that runs the
// function at 0x100 in every frame.
TEST(FrameDebugActions, CoverageAndDumpsFollowTheirFrames) {
  const auto folder = temp_folder("frames");
  OptionSettings settings;
  // One coverage file at frame 10, a restart of the coverage at frame 15, and dumps at frames 10
  // and 20. The frame number is added to each file name, so the requests of different frames do
  // not overwrite each other.
  settings.coverage_file = (folder / "cov").string();
  settings.coverage_frames = std::vector<uint64_t>{10};
  settings.coverage_from = 15;
  settings.dump = DumpRequest{{10, 20}, (folder / "d.bin").string()};
  const ScopedOptionSettings published(settings);
  ASSERT_EQ(coverage_from_setting(), 15u);
  clean_test_state().system.heap.top = GUEST_HEAP_START;

  uint8_t* coverage = clean_coverage();
  testing::internal::CaptureStdout();
  std::vector<std::string> after_frames;
  for (uint64_t frame = 0; frame <= 20; ++frame) {
    // The marks are set before the frame step, as guest code would have run by then, and with an
    // OR so that other flags in the byte stay.
    coverage[0x80] |= COVERAGE_RAN;
    if (frame == 3) coverage[0x90] |= COVERAGE_RAN;
    if (frame == 12) coverage[0xA0] |= COVERAGE_RAN;
    run_frame_debug_actions(frame);
    // After frame 14 the map holds what ran since the file of frame 10: index 0x80 as 0x100 and
    // index 0xA0 as 0x140. After frame 15 it is empty, because the restart comes at the end of
    // that frame's step and drops the frame's own mark too.
    if (frame == 14 || frame == 15) after_frames.push_back(coverage_file_text(coverage));
  }
  const std::string cov10 = (folder / "cov.10").string();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            fmt::format("coverage: 2 game functions ran, written to {}\n"
                        "dump: 4 MB written to {}.10\n"
                        "dump: 4 MB written to {}.20\n",
                        cov10, settings.dump->file, settings.dump->file));
  // Index 0x90, marked in frame 3, is still there at frame 10, so a file gathers all frames since
  // the last reset.
  EXPECT_EQ(file_text(cov10), "0x100\n0x120");
  EXPECT_EQ(after_frames, (std::vector<std::string>{"0x100\n0x140", ""}));
  EXPECT_EQ(test::folder_listing(folder), (std::vector<std::string>{"cov.10", "d.bin.10", "d.bin.20"}));
}

// The hand-made library's render entry changes two words next to each other
// and one far from them: two runs.
TEST(RenderDiff, RunsOnceFromItsFrameWithARenderObject) {
  const ScopedSettingVariable render_diff("ZUK_RENDER_DIFF", "3");
  RuntimeState& state = clean_test_state();
  const GuestMemory& memory = state.core.memory;
  // The words at 0x7800 and 0x7804 form one run, printed with an end that is not part of it
  // (0x7808), and the one at 0x7900 forms another; together they make the 3 changed words.
  memory.write_u32(0x7800, 1);
  memory.write_u32(0x7804, 2);
  memory.write_u32(0x7900, 0);
  // The 7 in r0 is a marker: the diff enters the guest code with its own object, and the caller's
  // registers must come back as they were.
  Cpu cpu = running_cpu({7, 0, 0, 0});
  // A window record without SDL: only its frame counter is read.
  auto* window = new GfxWindow;
  store_window(state, std::unique_ptr<GfxWindow>(window));
  testing::internal::CaptureStdout();
  window->frames_presented = 5;
  // No render object yet, so nothing may happen although frame 5 is past the start frame 3.
  frame_entry_r0.store(0);
  check_render_diff(state, cpu);
  frame_entry_r0.store(0x1234);
  // Now there is an object but frame 2 is too early; neither this call nor the one before may use
  // up the single run.
  window->frames_presented = 2;
  check_render_diff(state, cpu);
  window->frames_presented = 3;
  check_render_diff(state, cpu);
  // Same frame and same object again: the diff has had its run, so nothing more is printed.
  check_render_diff(state, cpu);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "render diff at frame 3: this=0x1234\n"
            "  0x00007800..0x00007808 2 words (first 0x1 -> 0x2)\n"
            "  0x00007900..0x00007904 1 words (first 0x0 -> 0x1234)\n"
            "render diff: 3 words changed\n");
  EXPECT_EQ(memory.read_u32(0x7800), 2u) << "the entry ran once";
  EXPECT_EQ(cpu.r[0], 7u);
  // The state must let go of the pointer before the record is deleted, or it would keep an address
  // that is no longer valid.
  state.gfx.window.store(nullptr);
  delete window;
  frame_entry_r0.store(0);
}

// An entry within three frames of the span's last one carries it on.
TEST(TraceSpans, EntriesFarApartStartNewSpans) {
  constexpr uint32_t TRACED = 0x7A00;
  // From 0 to 3 is a gap of three frames and extends the span; from 3 to 7 is four and opens a new
  // one, which gives 0-3 and 7-7.
  for (uint64_t frame : {0, 3, 7}) record_span(TRACED, frame);
  const auto lines = span_report_lines();
  // Looks for its own line instead of comparing the whole report, which may hold spans of other
  // functions.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "spans 0x7a00: 0-3 7-7"), lines.end()) << fmt::format("{}", fmt::join(lines, "\n"));
}

TEST(LastOsCall, NamesTheCallAndTheGuestMemory) {
  RuntimeState& state = clean_test_state();
  intern_os_function(state, "malloc");
  intern_os_function(state, "strcpy");
  const std::string base = fmt::format("guest memory base {:#x}\n", uintptr_t(state.core.memory.base));
  struct Case {
    const char* name;
    uint64_t last;
    std::string err;
  };
  // The upper 32 bits hold the caller's address and the lower 32 the index in the name list:
  // malloc has 0 and strcpy 1. Index 7 is past the list and prints an empty name, hence the two
  // blanks. Before the first call even the memory base is left out.
  const Case cases[] = {
      {"before the first call", NO_OS_CALL, ""},
      {"a named call", uint64_t(0x5054) << 32 | 1, base + "last OS call: strcpy from 0x5054\n"},
      {"an index without a name", uint64_t(0xFFFFFFFF) << 32 | 7, base + "last OS call:  from 0xffffffff\n"},
  };
  // The record is shared by the whole process, so the test puts the old value back at its end.
  const uint64_t saved = last_os_call.load();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    last_os_call.store(c.last);
    testing::internal::CaptureStderr();
    print_last_os_call();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
  last_os_call.store(saved);
}

TEST(HostAddresses, NameTheirModule) {
  // The list of modules is refreshed before the lookups, which name an address by its module and
  // the offset from that module's base.
  platform::refresh_host_modules();
  const auto here = reinterpret_cast<uintptr_t>(&clean_coverage);
  const uintptr_t base = platform::executable_base();
  ASSERT_NE(base, 0u);
  EXPECT_EQ(describe_host_address(here), fmt::format("run_core_test+{:#x}", here - base));
  EXPECT_EQ(describe_host_address(0x10), "0x10 (no module)");
  clean_test_state();
  const auto library_code = reinterpret_cast<uintptr_t>(game_library().rc_lookup);
  // The offset of the function depends on how the library was built, so just the module's name is
  // checked.
  EXPECT_TRUE(describe_host_address(library_code).starts_with("rc_game.dll+0x")) << describe_host_address(library_code);
}

TEST(CrashCodes, FollowTheSignal) {
  const platform::StackRange stack{0x7000'0000, 0x7080'0000};
  struct Case {
    const char* name;
    int signal;
    int code;
    uintptr_t address;
    uint32_t exception;
  };
  // A fault counts as a stack overflow from STACK_GUARD_SPAN bytes below the low end, that address
  // included, up to just under the low end. 0x6FFFFFF8 lies 8 bytes below and counts; one byte
  // under the guard or 16 bytes inside the stack is an ordinary access violation. The signals for
  // division and breakpoints get no code, which is 0.
  const Case cases[] = {
      {"a bad pointer", SIGSEGV, SEGV_MAPERR, 8, platform::EXCEPTION_ACCESS_VIOLATION},
      {"a bus error", SIGBUS, BUS_ADRERR, 0x1234, platform::EXCEPTION_ACCESS_VIOLATION},
      {"just below the stack", SIGSEGV, SEGV_MAPERR, 0x6FFF'FFF8, platform::EXCEPTION_STACK_OVERFLOW},
      {"at the end of the guard", SIGSEGV, SEGV_ACCERR, 0x7000'0000 - platform::STACK_GUARD_SPAN,
       platform::EXCEPTION_STACK_OVERFLOW},
      {"below the guard", SIGSEGV, SEGV_MAPERR, 0x7000'0000 - platform::STACK_GUARD_SPAN - 1,
       platform::EXCEPTION_ACCESS_VIOLATION},
      {"inside the stack", SIGSEGV, SEGV_ACCERR, 0x7000'0010, platform::EXCEPTION_ACCESS_VIOLATION},
      {"an illegal instruction", SIGILL, ILL_ILLOPC, 0, platform::EXCEPTION_ILLEGAL_INSTRUCTION},
      {"a privileged instruction", SIGILL, ILL_PRVOPC, 0, platform::EXCEPTION_PRIV_INSTRUCTION},
      {"a division by zero", SIGFPE, FPE_INTDIV, 0, 0},
      {"a breakpoint", SIGTRAP, TRAP_BRKPT, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::crash_exception_code(c.signal, c.code, c.address, stack), c.exception);
  }
  // With no known stack the range is empty, and a small address such as 8 must not pass for an
  // overflow next to address 0.
  EXPECT_EQ(platform::crash_exception_code(SIGSEGV, SEGV_MAPERR, 8, {}), platform::EXCEPTION_ACCESS_VIOLATION);
}

}  // namespace
}  // namespace zuk::run
