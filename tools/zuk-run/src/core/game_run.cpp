#include <algorithm>
#include <cstdio>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "audio/audio.h"
#include "common/hex_parse.h"
#include "common/text_ops.h"
#include "core/frametime.h"
#include "system/fs.h"
#include "core/game.h"
#include "core/game_debug.h"
#include "gfx/gfx.h"
#include "input/input.h"
#include "objc/objc.h"
#include "core/options.h"
#include "core/settings.h"
#include "system/threads.h"

namespace zuk::run {

namespace {

constexpr std::array<uint32_t, 4> MAIN_ARGUMENTS = {1, GUEST_ARGV, GUEST_ENVP, 0};
constexpr size_t SHOWN_INITIALISER_FAILURES = 20;
constexpr size_t SHOWN_UNTRANSLATED_CALLS = 20;

uint32_t fntest_number(std::string_view text) { return parse_hex_u32(trim(text)).value_or(0); }

void print_os_function_report(const CoreState& core) {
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
  std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
  for (size_t i = 0; i < calls.size() && i < SHOWN_UNTRANSLATED_CALLS; ++i) {
    const auto& [address, call] = calls[i];
    std::string label = "untranslated code";
    if (address >= OS_DATA_BASE && address < OS_DATA_END) {
      const uint32_t slot = (address - OS_DATA_BASE) / OS_DATA_SLOT_SIZE;
      if (slot < core.os_data_names.size()) label = fmt::format("imported data {}", core.os_data_names[slot]);
    }
    fmt::print("  call to {:#x} ({}): {} times\n", address, label, call.count);
  }
}

void print_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) fmt::print("  {}\n", line);
}

}  // namespace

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
  for (size_t i = 1; i < images.size(); ++i) order.push_back(i);
  if (!images.empty()) order.push_back(0);
  for (size_t i : order) {
    const LoadedImage& loaded = images[i];
    const ImageSection* section = image_find_section(loaded.image, "__DATA", "__mod_init_func");
    if (!section) continue;
    uint64_t ran = 0, stopped = 0;
    for (uint32_t k = 0; k < section->size / 4; ++k) {
      const uint32_t function = state.core.memory.read_u32(section->addr + 4 * k);
      auto result = run_guest_function(state, function, MAIN_ARGUMENTS);
      if (result) {
        ++ran;
      } else {
        ++stopped;
        failures.push_back(fmt::format("  {} initialiser {:#x}: {}", loaded.name, function, result.error().message));
      }
    }
    fmt::print("{}: {} static initialisers ran to the end, {} stopped\n", loaded.name, ran, stopped);
  }
  return failures;
}

void run_fntest(const RuntimeState& state, std::string_view text) {
  for (const FntestItem& item : parse_fntest(text)) {
    RcFn fn = game_library().rc_lookup(item.address);
    if (!fn) continue;
    std::array<uint32_t, 4> args{};
    for (size_t i = 0; i < args.size() && i < item.args.size(); ++i) args[i] = item.args[i];
    Cpu cpu = fresh_cpu(state.core.memory, item.address, args);
    fn(&cpu);
    const std::array<uint32_t, 4> after = {cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3]};
    fmt::print("fntest {:#x}([{:x}]) -> r0-r3 [{:x}] halt {}\n", item.address, fmt::join(item.args, ", "),
               fmt::join(after, ", "), cpu.stop_kind);
  }
}

std::string run_main(const RuntimeState& state, const MachoImage& game) {
  auto main = std::find_if(game.code_symbols.begin(), game.code_symbols.end(),
                           [](const ImageSymbol& symbol) { return symbol.name == "_main"; });
  if (main == game.code_symbols.end()) return "no _main symbol";
  auto result = run_guest_function(state, main->thumb ? main->addr | 1 : main->addr, MAIN_ARGUMENTS);
  if (!result) return fmt::format("main stopped: {}", result.error().message);
  return fmt::format("main returned {}", *result);
}

void print_exit_reports(RuntimeState& state, const std::vector<std::string>& initialiser_failures,
                        const std::string& main_message) {
  for (size_t i = 0; i < initialiser_failures.size() && i < SHOWN_INITIALISER_FAILURES; ++i) {
    fmt::print("{}\n", initialiser_failures[i]);
  }
  print_os_function_report(state.core);
  print_untranslated_calls(state.core);
  report_missing_methods(state);
  print_file_report(state);
  print_lines(state.uikit.touch_lines);
  std::fflush(stdout);
  print_input_summary();
  for (const std::string& line : frame_time_report()) fmt::print("{}\n", line);
  if (gl_check_setting()) {
    const GlCacheCheckCounts checks = gl_cache_check_counts();
    fmt::print("glcheck: {} cached GL values right, {} wrong\n", checks.right, checks.wrong);
  }
  for (const std::string& line : span_report_lines()) fmt::print("{}\n", line);
  print_lines(state.audio.decode_lines);
  print_lines(state.audio.queue_lines);
  const AudioOutputState& audio = state.audio.output;
  fmt::print("audio: {} frames out, peak {}{}\n", audio.frames_sent, audio.peak, audio.muted ? " (muted)" : "");
  print_lines(state.uikit.interface_log);
  print_lines(state.system.os.exit_notes);
  if (state.gfx.window_open) {
    fmt::print("frames presented: {}\n", state.gfx.frames_presented);
    if (state.gfx.inbetween_presented != 0) fmt::print("in-between frames (--fps): {}\n", state.gfx.inbetween_presented);
  }
  for (const std::string& line : thread_status_lines(state)) fmt::print("{}\n", line);
  fmt::print("heap: {} KB in use\n", (state.system.heap.bytes_in_use + 1023) / 1024);
  if (auto coverage = coverage_file_setting()) write_coverage_file(*coverage);
  fmt::print("end of run: {}\n", main_message);
  std::fflush(stdout);
}

}  // namespace zuk::run
