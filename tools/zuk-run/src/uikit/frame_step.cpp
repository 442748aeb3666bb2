// presentRenderbuffer: and the frame step: the runtime's once-per-frame
// diagnostics, screenshots and frame limit.

#include "uikit/frame_step.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "common/hex_parse.h"
#include "common/text.h"
#include "common/text_ops.h"
#include "core/ctl.h"
#include "core/game_debug.h"
#include "core/guest_memory.h"
#include "core/runtime_state.h"
#include "core/settings.h"
#include "gfx/gfx.h"
#include "gfx/gfx_present.h"
#include "platform/process.h"
#include "system/os.h"
#include "system/threads.h"
#include "uikit/uikit.h"

namespace zuk::run {

namespace {

// Built at the first frame step; only the game thread takes the lock.
std::mutex watch_lock;
// Empty until the environment has been read; a present but empty list means nothing is watched.
// The entries also carry their last values from frame to frame.
std::optional<std::vector<WatchEntry>> watch_list;

void print_watches(const GuestMemory& memory, uint64_t frame) {
  std::lock_guard lock(watch_lock);
  if (!watch_list) {
    auto raw = platform::environment_value("ZUK_WATCH");
    // Text that utf8_lossy would alter is dropped whole, leaving no watches.
    watch_list = watch_entries(raw && utf8_lossy(*raw) == *raw ? *raw : std::string());
  }
  for (const std::string& line : watch_lines(memory, frame, *watch_list)) fmt::print("{}\n", line);
}

bool is_shot_frame(const RuntimeState& state, uint64_t frame) {
  const std::vector<uint64_t>& frames = state.core.shot_frames;
  return std::find(frames.begin(), frames.end(), frame) != frames.end();
}

}  // namespace

void note_screenshot(RuntimeState& state, const Status& written) {
  if (!written) append_exit_note(state, "screenshot: " + written.error().message);
}

std::filesystem::path numbered_shot_path(const std::string& screenshot, std::string_view numbers) {
  // Only the file name changes, and the extension becomes bmp: "out/run.png" with "120" gives
  // "out/run_120.bmp".
  std::filesystem::path path(screenshot);
  std::string stem = path.stem().string();
  if (stem.empty()) stem = "shot";
  return path.replace_filename(fmt::format("{}_{}.bmp", stem, numbers));
}

// The prefixes are read in a fixed order, "b:" before "*". "b:*1000+1c" gives a byte read through
// the pointer at 0x1000, 0x1c past where it points.
std::optional<WatchSpot> parse_watch_piece(std::string_view piece) {
  WatchSpot spot;
  if (piece.starts_with("b:")) {
    spot.byte = true;
    piece.remove_prefix(2);
  }
  if (piece.starts_with('*')) {
    spot.follow = true;
    piece.remove_prefix(1);
    // A "+" first belongs to the pointer's own number.
    const size_t plus = piece.find('+', 1);
    // Without a "+" the offset stays 0 and the pointed-to address itself is read.
    if (plus != std::string_view::npos) {
      auto offset = parse_hex_u32(piece.substr(plus + 1));
      if (!offset) return std::nullopt;
      spot.offset = *offset;
      piece = piece.substr(0, plus);
    }
  }
  auto address = parse_hex_u32(piece);
  if (!address) return std::nullopt;
  spot.address = *address;
  return spot;
}

std::optional<uint32_t> read_watch(const GuestMemory& memory, const WatchSpot& spot) {
  uint32_t address = spot.address;
  if (spot.follow) {
    const uint32_t pointer = memory.read_u32(address);
    // A null pointer gives no value rather than 0, so watch_lines prints nothing and keeps the
    // entry's last value meanwhile.
    if (pointer == 0) return std::nullopt;
    address = pointer + spot.offset;
  }
  return spot.byte ? memory.read_u8(address) : memory.read_u32(address);
}

std::vector<WatchEntry> watch_entries(std::string_view text) {
  std::vector<WatchEntry> entries;
  if (text.empty()) return entries;
  // Each piece is copied into its entry, because the entries outlive the text they were split
  // from.
  for (std::string_view piece : split(text, ',')) entries.push_back({std::string(piece), std::nullopt});
  return entries;
}

std::vector<std::string> watch_lines(const GuestMemory& memory, uint64_t frame, std::vector<WatchEntry>& entries) {
  std::vector<std::string> lines;
  for (WatchEntry& entry : entries) {
    // Pieces that do not read are tried again at the next frame.
    const std::optional<WatchSpot> spot = parse_watch_piece(entry.text);
    if (!spot) continue;
    const std::optional<uint32_t> value = read_watch(memory, *spot);
    // An empty last value differs from any number, so the first reading is printed even when it is
    // 0. Readings 5, 5, 7 in frames 1 to 3 give lines for frames 1 and 3 only.
    if (!value || entry.last == value) continue;
    lines.push_back(fmt::format("watch f{} {} = {:#x}", frame, entry.text, *value));
    entry.last = value;
  }
  return lines;
}

// Runs after the frame has been presented, from the GL path and the CoreGraphics path alike. The
// shots use the frame just shown, and the capture flag is set last, for the frame to come.
void frame_step(RuntimeState& state) {
  GfxWindow* window = window_of(state);
  const uint64_t frame = current_frame(state);
  const CoreState& core = state.core;

  if (auto stall = stall_setting(); stall && stall->first == frame) {
    // The setting's second number is divided by 1000, so 250 becomes 0.25.
    uikit_sleep(state, double(stall->second) / 1000);
  }
  run_frame_debug_actions(frame);
  print_watches(core.memory, frame);

  if (core.screenshot && is_shot_frame(state, frame) && window) {
    note_screenshot(state, take_screenshot(*window, numbered_shot_path(*core.screenshot, fmt::format("{}", frame))));
  }
  // Taken from the queue with or without a window.
  for (const std::string& path : take_due_ctl_commands(frame)) {
    if (window) note_screenshot(state, take_screenshot(*window, path));
  }
  // At or past the limit the game is asked to quit, whether or not the final shot succeeds. That
  // shot goes to the plain screenshot path, so a limit frame that is also a shot frame writes a
  // numbered file as well.
  if (core.frame_limit && frame >= *core.frame_limit) {
    if (core.screenshot && window) {
      const Status written = take_screenshot(*window, *core.screenshot);
      if (written) {
        append_exit_note(state, fmt::format("saved frame {} to {}", frame, *core.screenshot));
      } else {
        note_screenshot(state, written);
      }
    }
    request_quit(state);
  }

  // Presentation keeps the next frame's pixels for the shot of the next
  // frame step.
  const uint64_t next = frame + 1;
  // Decided one frame ahead: with a limit of 100, the step of frame 99 turns capture on. An unset
  // limit never equals the next frame number.
  const bool capture = (core.screenshot && (is_shot_frame(state, next) || core.frame_limit == next)) ||
                       has_ctl_commands_at(next);
  // Written at every step, so a request from the previous step is cleared when the next frame
  // needs no shot.
  if (window) window->capture_next = capture ? 1 : 0;
}

uint32_t present_renderbuffer(RuntimeState& state, Cpu&, const HostCall&) {
  if (GfxWindow* window = window_of(state)) {
    // Read before presenting, so the choice below rests on the frame being shown, whatever
    // presenting does to the flag.
    const bool inbetween = window->drawing_inbetween != 0;
    present_frame(state, *window);
    if (inbetween) return 1;
  }
  // Reached without a window too, so the frame step and the other guest threads still get their
  // turn.
  frame_step(state);
  yield_to_next_fiber(state);
  return 1;
}

}  // namespace zuk::run
