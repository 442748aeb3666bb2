/*
 * Gathers the debug output about running guest code: coverage, memory dumps, function traces, the
 * render diff and the last OS call. Coverage shares one byte map with the game library, where a
 * ran flag and a trap flag sit side by side, so resets must touch only the first. Trapped entries
 * arrive at trace_function_entry, which either collects frame spans for a later report or prints a
 * line at once. The crash output stands apart, as it may run in a signal handler and so avoids the
 * formatting and locks used elsewhere.
 */
#include "core/game_debug.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/text.h"
#include "common/text_ops.h"
#include "core/game.h"
#include "core/game_callbacks.h"
#include "core/game_calls.h"
#include "core/game_dispatch.h"
#include "core/options.h"
#include "core/runtime_state.h"
#include "core/settings.h"
#include "core/signal_text.h"
#include "gfx/gfx.h"
#include "platform/crash.h"
#include "platform/files.h"
#include "platform/process.h"
#include "system/os_heap.h"

namespace zuk::run {

namespace {

constexpr uint32_t COVERAGE_BYTES = COVERAGE_LIMIT / 2;
// A span goes on while the function is entered again within this many frames.
constexpr uint64_t SPAN_GAP = 3;
// Changed words closer than this to the last run join it.
constexpr uint32_t DIFF_RUN_GAP = 64;
// Vector and matrix arguments are read only from plausible guest addresses.
constexpr uint32_t TRACE_READ_LOW = 0x1000;
constexpr uint32_t TRACE_READ_HIGH = 0xF1000000;

// Also counts entries past the maximum, which print nothing.
std::atomic<uint32_t> trace_line_count{0};

// Both frames are inclusive; a function entered in a single frame has first equal to last.
struct Span {
  uint64_t first = 0;
  uint64_t last = 0;
};

// Guards span_table, for recording and reporting alike.
std::mutex span_lock;
std::map<uint32_t, std::vector<Span>> span_table;

std::atomic<bool> render_diff_done{false};

// Lowest byte first, whatever the host's byte order: 0x400000 becomes 00 00 40 00.
void put_u32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(value >> (8 * k)));
}

std::vector<uint8_t> region_header(uint32_t start, uint32_t length) {
  std::vector<uint8_t> header;
  put_u32(header, start);
  put_u32(header, length);
  return header;
}

// The written vector argument line of ZUK_TRACE_VEC.
std::string vector_line(const Cpu& cpu) {
  const GuestMemory memory = GuestMemory::of(cpu);
  std::string line = "     ";
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t at = cpu.r[i];
    // A register that does not look like an aligned pointer is left out; if none does, the line is
    // only its indent.
    if (at % 4 != 0 || at < TRACE_READ_LOW || at >= TRACE_READ_HIGH) continue;
    line += fmt::format(" *r{}=({:.2f}, {:.2f}, {:.2f})", i, memory.read_f32(at), memory.read_f32(at + 4),
                        memory.read_f32(at + 8));
  }
  return line;
}

std::string matrix_line(const Cpu& cpu, uint32_t m) {
  const GuestMemory memory = GuestMemory::of(cpu);
  // A number above 3 reads r3, so the choice stays within the argument registers.
  const uint32_t at = cpu.r[std::min<uint32_t>(m, 3)];
  std::vector<std::string> values;
  for (uint32_t k = 0; k < 16; ++k) values.push_back(fmt::format("{:.2f}", memory.read_f32(at + 4 * k)));
  return fmt::format("      mtx r{}: [{}]", m, fmt::join(values, ", "));
}

// The end is exclusive. The count holds changed words only, not the unchanged ones a run spans,
// and before and after belong to its first word.
struct DiffRun {
  uint32_t start = 0;
  uint32_t end = 0;
  uint64_t count = 0;
  uint32_t before = 0;
  uint32_t after = 0;
};

// Built from single bytes, so the offset needs no alignment.
uint32_t le_word(const std::vector<uint8_t>& bytes, size_t offset) {
  return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
         uint32_t(bytes[offset + 3]) << 24;
}

std::vector<DiffRun> changed_runs(uint32_t start, const std::vector<uint8_t>& before,
                                  const std::vector<uint8_t>& after) {
  std::vector<DiffRun> runs;
  const size_t common = std::min(before.size(), after.size());
  for (size_t offset = 0; offset + 4 <= common; offset += 4) {
    const uint32_t was = le_word(before, offset);
    const uint32_t now = le_word(after, offset);
    if (was == now) continue;
    const uint32_t at = start + uint32_t(offset);
    // A change at 0x100 ends its run at 0x104. One at 0x140 is 60 bytes on and joins, making the
    // end 0x144 with count 2; one at 0x144 would be 64 bytes on and start a new run.
    if (!runs.empty() && at - runs.back().end < DIFF_RUN_GAP) {
      runs.back().end = at + 4;
      ++runs.back().count;
    } else {
      runs.push_back({at, at + 4, 1, was, now});
    }
  }
  return runs;
}

// An empty or reversed range gives an empty copy, as when the heap top is at the heap start.
std::vector<uint8_t> copy_region(const GuestMemory& memory, uint32_t start, uint32_t end) {
  if (end <= start) return {};
  return std::vector<uint8_t>(memory.host(start), memory.host(start) + (end - start));
}

}  // namespace

// Addresses ascend, and the last line has no newline after it.
std::string coverage_file_text(const uint8_t* coverage) {
  std::string text;
  for (uint32_t index = 0; index < COVERAGE_BYTES; ++index) {
    if (!(coverage[index] & COVERAGE_RAN)) continue;
    if (!text.empty()) text += '\n';
    text += fmt::format("{:#x}", 2 * index);
  }
  return text;
}

void reset_coverage(uint8_t* coverage) {
  // Clearing the trap flag too would end the on_trap calls that hooks and traces rely on.
  for (uint32_t index = 0; index < COVERAGE_BYTES; ++index) coverage[index] &= COVERAGE_TRAP;
}

void write_coverage_file(const std::string& path) {
  const std::string text = coverage_file_text(game_library().coverage);
  const auto bytes = as_bytes(text);
  if (auto written = platform::write_whole_file(path, bytes); !written) {
    fmt::print("coverage: {}\n", written.error().message);
    return;
  }
  // One more than the newlines, since the text does not end in one; empty text counts as none.
  const auto lines = text.empty() ? 0 : std::count(text.begin(), text.end(), '\n') + 1;
  fmt::print("coverage: {} game functions ran, written to {}\n", lines, path);
}

void write_and_reset_coverage(const std::string& path) {
  // Must come before the reset, which erases what is written here.
  write_coverage_file(path);
  reset_coverage(game_library().coverage);
}

Result<uint64_t> write_dump_file(const GuestMemory& memory, uint32_t heap_top, const std::filesystem::path& path) {
  // A heap top at or below the start gives length 0; the heap header is still written, so the
  // layout stays the same.
  const uint32_t heap_length = heap_top > GUEST_HEAP_START ? heap_top - GUEST_HEAP_START : 0;
  const std::vector<uint8_t> low_header = region_header(0, DUMP_LOW_LENGTH);
  const std::vector<uint8_t> heap_header = region_header(GUEST_HEAP_START, heap_length);
  // The spans only point at the headers and at guest memory, so both must stay in place until the
  // write returns. With an empty heap the size is 8 + 8 + 4194304 + 8 = 4194328 bytes.
  const std::span<const uint8_t> pieces[] = {
      std::span(reinterpret_cast<const uint8_t*>(DUMP_MAGIC), sizeof DUMP_MAGIC),
      low_header,
      std::span<const uint8_t>(memory.host(0), DUMP_LOW_LENGTH),
      heap_header,
      std::span<const uint8_t>(memory.host(GUEST_HEAP_START), heap_length),
  };
  if (auto written = platform::write_file_pieces(path, pieces); !written) return written.error();
  uint64_t size = 0;
  for (auto piece : pieces) size += piece.size();
  return size;
}

void write_guest_memory_dump(const std::string& path) {
  const RuntimeState& state = runtime_state();
  auto written = write_dump_file(state.core.memory, guest_heap_top(state), path);
  if (!written) {
    fmt::print("dump: {}\n", written.error().message);
    return;
  }
  fmt::print("dump: {} MB written to {}\n", *written / (1024 * 1024), path);
}

void run_frame_debug_actions(uint64_t frame) {
  auto contains = [frame](const std::vector<uint64_t>& frames) {
    return std::find(frames.begin(), frames.end(), frame) != frames.end();
  };
  if (auto frames = coverage_frames_setting(); frames && contains(*frames)) {
    // Each file covers only what ran since the last reset, and frame 300 adds ".300" to its name.
    // Without a file setting, the listed frame still resets.
    if (auto path = coverage_file_setting()) write_coverage_file(fmt::format("{}.{}", *path, frame));
    reset_coverage(game_library().coverage);
  }
  // Discards what ran earlier, so later coverage starts from this frame.
  if (frame == coverage_from_setting()) reset_coverage(game_library().coverage);
  if (auto dump = dump_request_setting(); dump && contains(dump->frames)) {
    // Several requested frames get the frame number as a suffix, or each dump would overwrite the
    // one before.
    write_guest_memory_dump(dump->frames.size() == 1 ? dump->file : fmt::format("{}.{}", dump->file, frame));
  }
}

void set_traced_functions(std::span<const uint32_t> addresses) {
  uint8_t* coverage = game_library().coverage;
  for (uint32_t address : addresses) {
    // Setting the flag with an OR keeps the ran flag. An address at or past the limit has no byte,
    // so it joins the set without a trap being requested here.
    if (address < COVERAGE_LIMIT) coverage[address / 2] |= COVERAGE_TRAP;
  }
  add_traced_functions(addresses);
  // Gives the new addresses the full line allowance even if earlier traces used it up.
  trace_line_count.store(0, std::memory_order_relaxed);
}

void trace_function_entry(Cpu& cpu, uint32_t address, uint64_t frame) {
  if (!is_traced_function(address)) return;
  // Spans come before the first-frame and line limits, so neither applies to them.
  if (trace_spans_setting()) {
    record_span(address, frame);
    return;
  }
  // Tested before the counter, so entries in earlier frames do not use up the allowance.
  if (frame < trace_from_setting()) return;
  // fetch_add gives the count before this entry: with a maximum of 3, the entries that see 0, 1
  // and 2 print.
  if (trace_line_count.fetch_add(1, std::memory_order_relaxed) >= trace_max_setting()) return;
  const auto& r = cpu.r;
  fmt::print("trace f{} {:#x}(r0={:#x}, r1={:#x}, r2={:#x}, r3={:#x}) lr={:#x}\n", frame, address, r[0], r[1], r[2],
             r[3], r[14]);
  // Both are read at every line, so they can be switched on in a debugger.
  if (platform::environment_value("ZUK_TRACE_VEC")) fmt::print("{}\n", vector_line(cpu));
  // Replacing invalid UTF-8 alters the text, so the comparison lets only valid text through to the
  // number reader.
  if (auto raw = platform::environment_value("ZUK_TRACE_MTX"); raw && utf8_lossy(*raw) == *raw) {
    if (auto m = read_number_u32(raw)) fmt::print("{}\n", matrix_line(cpu, *m));
  }
}

void record_span(uint32_t address, uint64_t frame) {
  std::lock_guard lock(span_lock);
  std::vector<Span>& spans = span_table[address];
  // With a last frame of 10, an entry in frame 13 extends the span to 10-13, while one in frame 14
  // starts a new span. Repeated entries in one frame change nothing.
  if (!spans.empty() && spans.back().last + SPAN_GAP >= frame) {
    spans.back().last = frame;
  } else {
    spans.push_back({frame, frame});
  }
}

// Returns finished lines, so print_span_report prints without holding the lock.
std::vector<std::string> span_report_lines() {
  std::lock_guard lock(span_lock);
  std::vector<std::string> lines;
  for (const auto& [address, spans] : span_table) {
    std::vector<std::string> entries;
    for (const Span& span : spans) entries.push_back(fmt::format("{}-{}", span.first, span.last));
    lines.push_back(fmt::format("spans {:#x}: {}", address, fmt::join(entries, " ")));
  }
  return lines;
}

void print_span_report() {
  for (const std::string& line : span_report_lines()) fmt::print("{}\n", line);
}

void check_render_diff(RuntimeState& state, Cpu& cpu) {
  const auto from = render_diff_setting();
  if (!from) return;
  const uint32_t render_object = frame_entry_r0.load(std::memory_order_acquire);
  if (render_object == 0 || current_frame(state) < *from) return;
  // Claimed only after the checks above, so calls made too early do not use up the single run.
  if (render_diff_done.exchange(true)) return;

  const GuestMemory& memory = state.core.memory;
  const uint32_t heap_top = guest_heap_top(state);
  // Pairs of start and end, unlike the dump headers, which hold start and length.
  const std::pair<uint32_t, uint32_t> regions[] = {{0, DUMP_LOW_LENGTH}, {GUEST_HEAP_START, heap_top}};
  std::vector<std::vector<uint8_t>> before;
  // Copied before the extra run, since the guest changes this memory in place.
  for (const auto& [start, end] : regions) before.push_back(copy_region(memory, start, end));
  const uint32_t args[] = {render_object};
  // Registers are put back afterwards, but the memory changes and any stop stay.
  call_guest_function(cpu, 0, args);

  fmt::print("render diff at frame {}: this={:#x}\n", *from, render_object);
  uint64_t total = 0;
  for (size_t i = 0; i < std::size(regions); ++i) {
    const auto [start, end] = regions[i];
    // Uses the heap top read before the run, so both copies have the same length and memory gained
    // during the run is not compared.
    const std::vector<uint8_t> after = copy_region(memory, start, end);
    for (const DiffRun& run : changed_runs(start, before[i], after)) {
      fmt::print("  {:#010x}..{:#010x} {} words (first {:#x} -> {:#x})\n", run.start, run.end, run.count,
                 run.before, run.after);
      total += run.count;
    }
  }
  fmt::print("render diff: {} words changed\n", total);
}

// Uses SignalText and direct writes because formatted printing is not allowed in a signal handler.
void print_last_os_call() noexcept {
  const uint64_t last = last_os_call.load(std::memory_order_relaxed);
  if (last == NO_OS_CALL) return;
  const RuntimeState* state = published_runtime_state();
  if (state) {
    SignalText line;
    line.add("guest memory base ").add_hex(uintptr_t(state->core.memory.base)).add("\n");
    platform::write_standard_error(line.view());
  }
  // The low 32 bits are the OS function's index and the high 32 bits the address printed after
  // "from". Without a state or a matching name, the line still appears with the name left blank.
  const auto index = uint32_t(last);
  std::string_view name;
  if (state && index < state->core.os_function_names.size()) name = state->core.os_function_names[index];
  SignalText line;
  line.add("last OS call: ").add(name).add(" from ").add_hex(last >> 32).add("\n");
  platform::write_standard_error(line.view());
}

}  // namespace zuk::run
