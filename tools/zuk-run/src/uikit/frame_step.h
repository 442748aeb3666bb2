#pragma once

// The end of a game frame and the once-per-frame work after it.
//
// Contract: game thread only. The frame number is the window's presented
// game frames (0 without a window); in-between frames present only. Failed
// screenshots become exit notes and never stop the game. The watch list is
// parsed once, from ZUK_WATCH at the first frame step.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "objc/objc_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;
struct GuestMemory;

// -[EAGLContext presentRenderbuffer:]: presents the frame, then, unless it
// was an in-between frame, runs the frame step and gives another guest
// thread a turn. The renderbuffer is not read; answers YES.
uint32_t present_renderbuffer(RuntimeState& state, Cpu& cpu, const HostCall& call);

// Runs the stall, the per-frame debug actions, watches, screenshots and the
// frame limit for the frame just shown, and asks for the next frame's
// capture.
void frame_step(RuntimeState& state);

// A failed screenshot as the exit note "screenshot: {}"; nothing on success.
void note_screenshot(RuntimeState& state, const Status& written);

// The screenshot path with its file name replaced by "{stem}_{numbers}.bmp";
// the stem is "shot" when the path has none.
std::filesystem::path numbered_shot_path(const std::string& screenshot, std::string_view numbers);

// One ZUK_WATCH piece: [b:]ADDR, [b:]*PTR or [b:]*PTR+OFF, the numbers hex.
struct WatchSpot {
  uint32_t address = 0;
  // The address is that of a pointer word, followed each frame.
  bool follow = false;
  uint32_t offset = 0;
  // The byte instead of the word.
  bool byte = false;
};

// Nothing for a piece that does not read.
std::optional<WatchSpot> parse_watch_piece(std::string_view piece);

// The watched value now; nothing while a followed pointer word is 0. Reads
// wrap at the top of guest memory.
std::optional<uint32_t> read_watch(const GuestMemory& memory, const WatchSpot& spot);

struct WatchEntry {
  // As written.
  std::string text;
  std::optional<uint32_t> last;
};

// The entries of a ZUK_WATCH text, one per comma-separated piece.
std::vector<WatchEntry> watch_entries(std::string_view text);

// Reads every entry and gives the "watch f..." lines of those that have no
// last value or changed, remembering what they show.
std::vector<std::string> watch_lines(const GuestMemory& memory, uint64_t frame, std::vector<WatchEntry>& entries);

}  // namespace zuk::run
