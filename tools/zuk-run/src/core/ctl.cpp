/*
 * Runs a debug console from a command file that another program appends to while the game runs. A
 * per-frame pass reads what was added since the stored offset, cuts it into whole lines and hands
 * each valid one to run_command, which acts on the runtime state at once or queues work for a
 * later frame. Shots take the second way: they wait in a queue of their own until the code that
 * takes them asks for those due at its frame. The offset lock is held while commands run and the
 * shot lock is taken inside it, so code holding the shot lock must not start a pass.
 */
#include "core/ctl.h"

#include <algorithm>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/decimal_parse.h"
#include "common/hex_parse.h"
#include "common/saturating_cast.h"
#include "common/text.h"
#include "common/text_ops.h"
#include "core/game.h"
#include "core/game_debug.h"
#include "core/once_cell.h"
#include "core/options.h"
#include "core/runtime_state.h"
#include "input/scripted_input.h"
#include "platform/files.h"

namespace zuk::run {

namespace {

constexpr std::string_view CONTROL_PREFIX = "--control=";
// A shot is taken two frames on at the earliest, once the frame is drawn.
constexpr uint64_t SHOT_DELAY = 2;
constexpr uint32_t PEEK_WORDS_PER_LINE = 8;

// Set once by read_control_option. An empty optional inside means that no --control= argument was
// given.
OnceCell<std::optional<std::string>> control_source;

struct ShotRequest {
  uint64_t due = 0;
  std::string path;
};

std::mutex offset_lock;
// By source: a run has one, tests several.
std::map<std::string, uint64_t> read_offsets;
std::mutex shot_lock;
std::vector<ShotRequest> shot_queue;

// Prints eight words, 32 bytes, to a line. A count of 10 at 0x1000 gives a line of eight at 0x1000
// and one of two at 0x1020; a count of 0 prints nothing. The products are taken in 64 bits because
// near the top of the 32-bit range they would wrap and the loop would not end.
void peek(const GuestMemory& memory, uint32_t address, uint32_t count) {
  for (uint32_t j = 0; uint64_t(j) * PEEK_WORDS_PER_LINE < count; ++j) {
    const uint32_t line_address = address + 32 * j;
    std::vector<std::string> words;
    for (uint32_t k = 0; k < PEEK_WORDS_PER_LINE && uint64_t(j) * PEEK_WORDS_PER_LINE + k < count; ++k) {
      words.push_back(fmt::format("{:08x}", memory.read_u32(line_address + 4 * k)));
    }
    fmt::print("  {:08x}: {}\n", line_address, fmt::join(words, " "));
  }
}

// Replaces one half of the aligned word around the address and writes the other half back as read.
// For 0x1002 the word is at 0x1000 and the shift is 16, so the upper half changes. Bit 0 of the
// address is ignored: 0x1003 hits the same half.
void poke16(const GuestMemory& memory, uint32_t address, uint32_t value) {
  const uint32_t word_address = address & ~3u;
  const uint32_t shift = (address & 2u) * 8;
  const uint32_t word = (memory.read_u32(word_address) & ~(0xFFFFu << shift)) | (value & 0xFFFFu) << shift;
  memory.write_u32(word_address, word);
}

void queue_shot(uint64_t due, std::string path) {
  std::lock_guard lock(shot_lock);
  shot_queue.push_back({due, std::move(path)});
}

// Stops at the first piece that is not a number and keeps those before it: "1000,zz,2000" gives
// 0x1000 alone.
std::vector<uint32_t> trace_list(std::string_view list) {
  std::vector<uint32_t> addresses;
  for (std::string_view piece : split(list, ',')) {
    auto address = parse_ctl_number(piece);
    if (!address) break;
    addresses.push_back(*address);
  }
  return addresses;
}

// Tells whether the line was a command with its word count.
bool run_command(RuntimeState& state, uint64_t frame, const std::vector<std::string_view>& words) {
  // The caller has skipped blank lines, so there is a first word.
  const std::string_view command = words[0];
  const size_t count = words.size();
  const GuestMemory& memory = state.core.memory;
  if (command == "quit" && count == 1) {
    state.core.frame_limit = frame + 1;
  } else if (command == "key" && count >= 3) {
    auto delay = parse_decimal_u64(words[1]);
    auto hold = parse_decimal_u64(words[2]);
    // A bad number drops the command silently. It still counts as recognised, so no "ctl: ?"
    // follows.
    if (delay && hold) {
      std::vector<std::string_view> keys(words.begin() + 3, words.end());
      // Far-off frames stay at the last one rather than wrapping to now.
      const uint64_t from = saturating_add(frame, *delay);
      // At frame 100, a delay of 5 and a hold of 10 give the range 105 to 115.
      queue_scripted_input(from, saturating_add(from, *hold), fmt::format("{}", fmt::join(keys, " ")));
    }
  } else if (command == "shot" && count >= 2) {
    uint64_t delay = SHOT_DELAY;
    if (count >= 3) delay = parse_decimal_u64(words[2]).value_or(SHOT_DELAY);
    // A missing, unreadable or shorter delay becomes SHOT_DELAY: at frame 100 a delay of 0 is due
    // at 102, one of 10 at 110.
    queue_shot(frame + std::max(delay, SHOT_DELAY), std::string(words[1]));
  } else if (command == "peek" && count >= 2) {
    uint32_t words_wanted = 1;
    if (count >= 3) words_wanted = parse_decimal_u32(words[2]).value_or(1);
    if (auto address = parse_ctl_number(words[1])) peek(memory, *address, words_wanted);
  } else if ((command == "poke" || command == "poke8" || command == "poke16") && count == 3) {
    auto address = parse_ctl_number(words[1]);
    auto value = parse_ctl_number(words[2]);
    if (!address || !value) return true;
    // A word at the top of guest memory wraps to its bottom.
    if (command == "poke") memory.write_u32(*address, *value);
    if (command == "poke8") memory.write_u8(*address, uint8_t(*value));
    if (command == "poke16") poke16(memory, *address, *value);
  } else if (command == "cov" && count == 2) {
    write_and_reset_coverage(std::string(words[1]));
  } else if (command == "trace" && count == 2) {
    set_traced_functions(trace_list(words[1]));
  } else if (command == "dump" && count == 2) {
    write_guest_memory_dump(std::string(words[1]));
  } else {
    return false;
  }
  return true;
}

}  // namespace

void read_control_option(std::vector<std::string>& args) {
  control_source.set(first_with_prefix(args, CONTROL_PREFIX));
  remove_arguments(args, {}, {CONTROL_PREFIX});
}

// Folds two cases into one: the option was not read yet (null pointer) and it was read but not
// given (empty optional).
std::optional<std::string> control_source_setting() {
  const auto* source = control_source.get();
  return source ? *source : std::nullopt;
}

std::optional<uint32_t> parse_ctl_number(std::string_view text) { return parse_hex_u32(text); }

void run_ctl_commands(RuntimeState& state, uint64_t frame) {
  if (auto source = control_source_setting()) run_ctl_commands_from(state, frame, *source);
}

void run_ctl_commands_from(RuntimeState& state, uint64_t frame, const std::string& source) {
  // Held for the whole pass, as read_offset refers into the map and two passes at once could run
  // the same lines twice. The mutex is not recursive, so a command must not start another pass.
  std::lock_guard lock(offset_lock);
  // A source seen for the first time starts at 0, so commands already in the file run too.
  uint64_t& read_offset = read_offsets[source];
  auto appended = platform::read_file_from(source, read_offset);
  if (!appended) return;
  const std::string_view text = as_text(*appended);
  // An unfinished last line waits for a later pass.
  const size_t last_end = text.rfind('\n');
  if (last_end == std::string_view::npos) return;
  // Moves past the last newline before the commands run. For "peek 10\nqu" read at offset 0 the
  // newline is at 7, the offset becomes 8, and "qu" is read again once its line is complete.
  read_offset += last_end + 1;
  for (std::string_view line : split(text.substr(0, last_end), '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A difference means that bytes had to be replaced, so the line was not valid UTF-8; it is not
    // echoed either.
    if (utf8_lossy(line) != line) continue;
    fmt::print("ctl f{}: {}\n", frame, line);
    const auto words = zuk::words(line);
    if (words.empty()) continue;
    if (!run_command(state, frame, words)) fmt::print("ctl: ?\n");
  }
  std::fflush(stdout);
}

bool has_ctl_commands_at(uint64_t frame) {
  std::lock_guard lock(shot_lock);
  return std::any_of(shot_queue.begin(), shot_queue.end(), [&](const ShotRequest& shot) { return shot.due == frame; });
}

std::vector<std::string> take_due_ctl_commands(uint64_t frame) {
  std::lock_guard lock(shot_lock);
  std::vector<std::string> paths;
  for (const ShotRequest& shot : shot_queue) {
    if (shot.due == frame) paths.push_back(shot.path);
  }
  // Shots whose frame went by without a call are dropped, not taken late. With shots due at 101,
  // 102 and 105, a call at 102 returns the second and leaves only the third.
  std::erase_if(shot_queue, [&](const ShotRequest& shot) { return shot.due <= frame; });
  return paths;
}

}  // namespace zuk::run
