#pragma once

// The harness of the screen tests. These tests prove our side against our
// reading of the game, not the game itself: game objects are laid at the
// game's own addresses by hand, and host functions stand in for the game's
// functions at its addresses.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "gles/gles.h"
#include "core/runtime_state.h"
#include "input_log_lines.h"
#include "runtime_fixture.h"
#include "screens/screen_tracking.h"

namespace zuk::run::test {

// The game's fixed objects: the word at each address points at the object.
inline constexpr uint32_t WORLD_POINTER = 0x238D20;
inline constexpr uint32_t SAVE_POINTER = 0x238D18;
inline constexpr uint32_t LOG_OWNER_POINTER = 0x238CF4;
inline constexpr uint32_t QTE_MANAGER_POINTER = 0x238D48;

// A screen object asks its state from the method at table + 24.
inline constexpr uint32_t STATE_METHOD_OFFSET = 24;

// One call a stand-in function received.
struct GuestCallRecord {
  uint32_t address = 0;
  std::array<uint32_t, 4> r{};
  uint32_t sp = 0;
  // The words at sp upwards, as many as the function was told to keep.
  std::vector<uint32_t> stack;
};

// What a stand-in function does: the answer it leaves in r0 and whether it
// stops the guest (as a failed guest call would).
struct StandInAnswer {
  uint32_t r0 = 0;
  bool stop = false;
};

// One finger change the input side delivered, in game points (320 x 480
// portrait). The harness's window is 960 x 640 and turned by 90 degrees as
// the game's is, so the logical-screen point (x, y) arrives as
// (320 - y, x).
struct RecordedTouch {
  uint64_t finger = 0;
  TouchPhase phase = TouchPhase::Began;
  float x = 0;
  float y = 0;
};

class ScreenHarness {
 public:
  ScreenHarness();
  ~ScreenHarness();
  ScreenHarness(const ScreenHarness&) = delete;
  ScreenHarness& operator=(const ScreenHarness&) = delete;

  // The published state, which on_trap and the hooks see.
  RuntimeState& state() { return *state_; }
  const GuestMemory& memory() const { return test_guest_memory(); }

  // The frame the window reports as presented.
  void set_frame(uint64_t frame);
  uint64_t frame() const;
  // Seconds since the runtime started, as the runtime's clock reads them.
  void set_now(double seconds) { now_ = seconds; }

  // A stand-in function at a game address; it records each call with
  // `stack_words` words of its stack and gives the answer.
  void stand_in(uint32_t address, StandInAnswer answer = {}, size_t stack_words = 0);
  // A stand-in whose answers come from `next`, one call at a time.
  void stand_in(uint32_t address, std::function<StandInAnswer()> next, size_t stack_words = 0);
  // A screen's state method that answers the given states in turn and then
  // keeps answering the last one: 1 opens, 3 up, 2 closes.
  void state_method(uint32_t address, std::vector<uint32_t> states);
  const std::vector<GuestCallRecord>& calls() const { return calls_; }
  std::vector<uint32_t> called_addresses() const;

  // Lays a game object at `object` whose first word points at a method
  // table of `methods` (index i at table + 4 i) placed at `table`.
  void lay_screen_object(uint32_t object, uint32_t table, const std::vector<uint32_t>& methods);
  // Points a fixed game pointer at an object.
  void lay_fixed_pointer(uint32_t pointer, uint32_t object);

  // A record in the middle of guest code with marked registers.
  Cpu cpu(std::array<uint32_t, 4> args = {}) const { return running_cpu(args); }

  // A stand-in that works on the record as game code does (results written
  // through r0, sp moved, a stop); recorded like the others.
  void stand_in_code(uint32_t address, std::function<void(Cpu&)> body, size_t stack_words = 0);
  // Every finger change that reached the game since the harness was made,
  // through inject_touch, touch_at_screen_point or touch_from_mouse; the
  // game's views see none of them.
  const std::vector<RecordedTouch>& touches() const { return touches_; }

 private:
  RuntimeState* state_;
  HostGameCode code_;
  std::vector<GuestCallRecord> calls_;
  std::vector<RecordedTouch> touches_;
  double now_ = 0;
};

// The recording GL table: the calls of the layer's recording record and the
// immediate-mode calls of overlay drawing append a line each to
// `gl_calls` (recording_gl.h); a vertex is noted on the 480 x 320 screen.
// Making it clears the lines.
const GlEntryPoints& recording_gl_table();

// The process-wide records of the screens, input and graphics parts, the
// offered action, the known textures, the harness's window and the
// recorded GL lines as at start-up. Every test starts from them: the program calls this before
// each test's fixture is made.
void reset_screen_test_records();

// Puts every native screen back to closed and never seen.
void close_native_screens();

// Closes every list menu and puts the list menus' cells back to none.
void close_list_menus();

// What a native screen test starts from: no fake, every native screen
// closed, no queued requests or sounds, the words of [start, end) zeroed.
void reset_native_screen_test(uint32_t start, uint32_t end);

// The lines the input log kept after the first `from`.
std::vector<std::string> input_log_since(size_t from);

// Registers r0-r3, r12, sp and lr of a record, to compare before and after.
std::array<uint32_t, 7> kept_registers(const Cpu& cpu);

// Every gameplay request, the take-target memory and the offered action
// back to none.
void clear_action_requests();

}  // namespace zuk::run::test
