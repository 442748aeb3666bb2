/*
 * Runs the guest's static initialisers, its main function and single test calls, and prints what
 * the run found. Initialisers and main go through run_guest_function, whose errors become text
 * here, so a stopped guest function does not end the host run. Test calls use the translated code
 * directly in order to show the registers afterwards. The exit reports read the call records
 * gathered in the core state during the run, so they belong after main has come back.
 */
#include "core/game_run.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "audio/audio.h"
#include "common/hex_parse.h"
#include "common/text_ops.h"
#include "core/frametime.h"
#include "core/game.h"
#include "core/game_calls.h"
#include "core/game_debug.h"
#include "core/game_images.h"
#include "core/options.h"
#include "core/runtime_state.h"
#include "core/settings.h"
#include "gfx/gfx.h"
#include "input/input.h"
#include "objc/objc.h"
#include "system/fs.h"
#include "system/os.h"
#include "system/os_heap.h"
#include "system/threads.h"
#include "uikit/uikit.h"

namespace zuk::run {

namespace {

// The values for r0 to r3: argc of 1, argv, envp and a zero. Static initialisers are given the
// same four as main.
constexpr std::array<uint32_t, 4> MAIN_ARGUMENTS = {1, GUEST_ARGV, GUEST_ENVP, 0};
constexpr size_t SHOWN_INITIALISER_FAILURES = 20;
constexpr size_t SHOWN_UNTRANSLATED_CALLS = 20;

// Text that does not read as a number counts as 0, so a bad piece keeps its place and later
// arguments do not shift.
uint32_t fntest_number(std::string_view text) { return parse_hex_u32(trim(text)).value_or(0); }

void print_os_function_report(const CoreState& core) {
  // Holds pointers into os_calls to avoid copying names and records; the map must not lose entries
  // while the report is printed.
  std::vector<std::pair<const std::string*, const OsCallRecord*>> records;
  for (const auto& [name, record] : core.os_calls) records.emplace_back(&name, &record);
  // Names first called inside one long call (UIApplicationMain) share its
  // order; the name keeps the listing stable.
  std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
    if (a.second->order != b.second->order) return a.second->order < b.second->order;
    return *a.first < *b.first;
  });
  const auto served = size_t(std::count_if(records.begin(), records.end(), [](const auto& r) { return r.second->served; }));
  fmt::print("\nOS functions used: {} ({} with a native version, {} without), in first-use order:\n", records.size(),
             served, records.size() - served);
  for (const auto& [name, record] : records) {
    fmt::print("  {:>3} {:<7} {:>8} calls  first from {:#x}  {}\n", record->order,
               record->served ? "native" : "MISSING", record->count, record->first_caller, *name);
  }
}

void print_untranslated_calls(const CoreState& core) {
  std::vector<std::pair<uint32_t, UntranslatedCall>> calls(core.untranslated_calls.begin(),
                                                          core.untranslated_calls.end());
  // Sorted by the recorded order before the cut at 20, so the lines shown are the ones with the
  // lowest order.
  std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
  for (size_t i = 0; i < calls.size() && i < SHOWN_UNTRANSLATED_CALLS; ++i) {
    const auto& [address, call] = calls[i];
    std::string label = "untranslated code";
    if (address >= OS_DATA_BASE && address < OS_DATA_END) {
      // Reverses the address computed when imports were bound. The division rounds down, so an
      // address inside a slot, as an addend can give, still finds the slot's name.
      const uint32_t slot = (address - OS_DATA_BASE) / OS_DATA_SLOT_SIZE;
      // The range can be larger than the names in use; an address beyond them keeps the general
      // label.
      if (slot < core.os_data_names.size()) label = fmt::format("imported data {}", core.os_data_names[slot]);
    }
    fmt::print("  call to {:#x} ({}): {} times\n", address, label, call.count);
  }
}

void print_initialiser_failures(const std::vector<std::string>& failures) {
  // Failures past the first 20 are not listed, but they are still in the "stopped" counts printed
  // for each image.
  for (size_t i = 0; i < failures.size() && i < SHOWN_INITIALISER_FAILURES; ++i) fmt::print("{}\n", failures[i]);
}

}  // namespace

// Reads items of the form address:arg,arg separated by semicolons, with numbers in hex:
// "1000:1,ff" gives address 0x1000 and arguments 1 and 0xff. An item without a colon is dropped.
std::vector<FntestItem> parse_fntest(std::string_view text) {
  std::vector<FntestItem> items;
  for (std::string_view item : split(text, ';')) {
    size_t colon = item.find(':');
    if (colon == std::string_view::npos) continue;
    FntestItem parsed;
    parsed.address = fntest_number(item.substr(0, colon));
    for (std::string_view piece : split(item.substr(colon + 1), ',')) parsed.args.push_back(fntest_number(piece));
    items.push_back(std::move(parsed));
  }
  return items;
}

std::vector<std::string> run_static_initialisers(const RuntimeState& state, const std::vector<LoadedImage>& images) {
  std::vector<std::string> failures;
  std::vector<size_t> order;
  // Libraries come first and image 0, the game, last, because the game's initialisers may rely on
  // what the libraries have set up. With three images the order is 1, 2, 0.
  for (size_t i = 1; i < images.size(); ++i) order.push_back(i);
  if (!images.empty()) order.push_back(0);
  for (size_t i : order) {
    const LoadedImage& loaded = images[i];
    const ImageSection* section = image_find_section(loaded.image, "__DATA", "__mod_init_func");
    if (!section) continue;
    uint64_t ran = 0, stopped = 0;
    // The section is an array of 4-byte function pointers; bytes left over after the last whole
    // pointer are ignored.
    for (uint32_t k = 0; k < section->size / 4; ++k) {
      const uint32_t function = state.core.memory.read_u32(section->addr + 4 * k);
      auto result = run_guest_function(state, function, MAIN_ARGUMENTS);
      if (result) {
        ++ran;
      } else {
        ++stopped;
        // A stopped initialiser is noted and the loop goes on to the next one, so one failure does
        // not hide the others.
        failures.push_back(fmt::format("  {} initialiser {:#x}: {}", loaded.name, function, result.error().message));
      }
    }
    fmt::print("{}: {} static initialisers ran to the end, {} stopped\n", loaded.name, ran, stopped);
  }
  return failures;
}

void run_fntest(const RuntimeState& state, std::string_view text) {
  for (const FntestItem& item : parse_fntest(text)) {
    const GameCode& code = game_code();
    // An address without translated code is passed over and prints no line.
    if (!code.has_code(item.address)) continue;
    std::array<uint32_t, 4> args{};
    // Arguments not given stay 0 and those past the fourth are not passed, though the printed line
    // lists them all.
    for (size_t i = 0; i < args.size() && i < item.args.size(); ++i) args[i] = item.args[i];
    // Each item starts with its own registers, but guest memory is shared, so what one call writes
    // is seen by the next.
    Cpu cpu = fresh_cpu(state.core.memory, item.address, args);
    code.run(cpu, item.address);
    const std::array<uint32_t, 4> after = {cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3]};
    fmt::print("fntest {:#x}([{:x}]) -> r0-r3 [{:x}] halt {}\n", item.address, fmt::join(item.args, ", "),
               fmt::join(after, ", "), cpu.stop_kind);
  }
}

std::string run_main(const RuntimeState& state, const MachoImage& game) {
  // Symbol names keep their leading underscore here, so C's main is found as "_main".
  auto main = std::find_if(game.code_symbols.begin(), game.code_symbols.end(),
                           [](const ImageSymbol& symbol) { return symbol.name == "_main"; });
  if (main == game.code_symbols.end()) return "no _main symbol";
  // Bit 0 tells Thumb from ARM code, so a Thumb main at 0x2f00 is entered as 0x2f01. Either
  // outcome becomes a sentence for the closing line of the exit reports.
  auto result = run_guest_function(state, main->thumb ? main->addr | 1 : main->addr, MAIN_ARGUMENTS);
  if (!result) return fmt::format("main stopped: {}", result.error().message);
  return fmt::format("main returned {}", *result);
}

void print_exit_reports(RuntimeState& state, const std::vector<std::string>& initialiser_failures,
                        const std::string& main_message) {
  print_initialiser_failures(initialiser_failures);
  print_os_function_report(state.core);
  print_untranslated_calls(state.core);
  report_missing_methods(state);
  print_file_report(state);
  print_touch_report(state);
  // Pushes out the buffered text so far, so it is not lost if a later report fails to finish.
  std::fflush(stdout);
  print_input_summary();
  print_frame_time_report();
  print_gl_check_report();
  print_span_report();
  print_audio_report(state);
  print_exit_notes(state);
  print_gfx_report(state);
  print_thread_report(state);
  print_heap_report(state);
  // Written only when a coverage file is set.
  if (auto coverage = coverage_file_setting()) write_coverage_file(*coverage);
  fmt::print("end of run: {}\n", main_message);
  std::fflush(stdout);
}

}  // namespace zuk::run
