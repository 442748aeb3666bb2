#include "screen_harness.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include <fmt/format.h>

#include "audio/sound.h"
#include "common/text.h"
#include "core/game_callbacks.h"
#include "core/record_reset.h"
#include "gfx/gfx.h"
#include "gfx/gfx_state.h"
#include "gfx/systext.h"
#include "input/input.h"
#include "recording_gl.h"
#include "screens/action_hooks.h"
#include "screens/list_menus.h"
#include "screens/screen_overlays.h"
#include "screens/screen_records.h"
#include "screens/screen_requests.h"
#include "screens/shop.h"
#include "textures/textures_hooks.h"

namespace zuk::run::test {

namespace {

std::optional<std::string> no_font(bool) { return std::nullopt; }

// The one window of the program, made without SDL; never freed, as the
// runtime's own window is not.
GfxWindow& harness_window() {
  static GfxWindow* window = new GfxWindow();
  return *window;
}

// Clears the record directly, so no hook runs and no closing line is logged. The zero stamps also
// remove the trace of an earlier closing.
void close(ScreenPresence& presence) {
  presence.open.store(false);
  presence.seen.store(0);
  presence.closed_at.store(0);
}

// The GL entries below are plain function pointers made from lambdas without captures, so they can
// only reach a log at namespace scope.
void note(std::string line) { gl_calls.push_back(std::move(line)); }

// Every test of the program starts from clean records, whatever ran before
// it in the same process and in whatever order: gtest tells the listener
// before it makes the test's fixture.
class CleanRecordsEachTest final : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { reset_screen_test_records(); }
};

// Registers the listener during static initialisation, before main runs the tests, so no test
// program has to do it itself. gtest takes ownership of the appended listener.
const bool clean_records_listened = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new CleanRecordsEachTest);
  return true;
}();

}  // namespace

void reset_screen_test_records() {
  reset_screen_records_for_tests();
  reset_input_records_for_tests();
  reset_gfx_records_for_tests();
  frame_entry_r0.store(0);
  current_action_id.store(0);
  current_action_aux.store(0);
  current_action_flag.store(0);
  for (std::atomic<uint32_t>& id : known_texture_ids) id.store(0);
  (void)take_queued_ui_sounds();
  // Resets the contents of the one window. Its size and rotation are set again by the next
  // ScreenHarness.
  rebuild_record(harness_window());
  gl_calls.clear();
}

const GlEntryPoints& recording_gl_table() {
  // The table is built on the first call only, and the reference stays valid for the whole run.
  // Later calls just empty the log, so a caller should fetch the table before the drawing it wants
  // to check.
  static Gles1OnGl2 record = [] {
    Gles1OnGl2 made = recording_record();
    GlEntryPoints& gl = made.gl;
    gl.glEnable = [](GLenum cap) { note(fmt::format("glEnable({:#x})", cap)); };
    gl.glDisable = [](GLenum cap) { note(fmt::format("glDisable({:#x})", cap)); };
    gl.glBlendFunc = [](GLenum s, GLenum d) { note(fmt::format("glBlendFunc({:#x}, {:#x})", s, d)); };
    gl.glBegin = [](GLenum mode) { note(fmt::format("glBegin({:#x})", mode)); };
    gl.glEnd = [] { note("glEnd()"); };
    gl.glColor4f = [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
      note(fmt::format("glColor4f({}, {}, {}, {})", float_display(r), float_display(g), float_display(b),
                       float_display(a)));
    };
    // Rounded to thousandths of a unit, past the clip-space round trip.
    gl.glVertex2f = [](GLfloat x, GLfloat y) {
      auto screen = [](float v) { return float_display(std::round(v * 1000) / 1000); };
      // Turns clip space back into the 480 by 320 screen with y pointing down: (-1, 1) becomes
      // vertex(0, 0) and (0, 0) becomes vertex(240, 160).
      note(fmt::format("vertex({}, {})", screen((x + 1) / 2 * 480), screen((1 - y) / 2 * 320)));
    };
    return made;
  }();
  gl_calls.clear();
  return record.gl;
}

ScreenHarness::ScreenHarness() : state_(&clean_test_state()) {
  // text_width measures with the bitmap font, the same on every machine.
  set_font_lookup(&no_font);
  GfxWindow& window = harness_window();
  window.size_without_sdl = {960, 640};
  window.rotation_degrees = 90;
  state_->gfx.window.store(&window);
  state_->system.threads.clock.now = [this] { return now_; };
  // The sink writes into this harness, so the destructor has to remove it before touches_ goes
  // away.
  state_->uikit.touch_sink = [this](uint64_t finger, TouchPhase phase, float x, float y) {
    touches_.push_back({finger, phase, x, y});
  };
}

ScreenHarness::~ScreenHarness() {
  state_->uikit.touch_sink = nullptr;
  state_->gfx.window.store(nullptr);
}

void ScreenHarness::set_frame(uint64_t frame) { harness_window().frames_presented.store(frame); }

uint64_t ScreenHarness::frame() const { return harness_window().frames_presented.load(); }

void ScreenHarness::stand_in(uint32_t address, StandInAnswer answer, size_t stack_words) {
  stand_in(address, std::function<StandInAnswer()>([answer] { return answer; }), stack_words);
}

void ScreenHarness::stand_in(uint32_t address, std::function<StandInAnswer()> next, size_t stack_words) {
  stand_in_code(
      address,
      [address, next = std::move(next)](Cpu& cpu) {
        // The answer is fetched anew for each call. r0 is written even when the call stops, so a
        // test can show that the caller ignores an answer that came with a stop.
        StandInAnswer answer = next();
        cpu.r[0] = answer.r0;
        if (answer.stop) {
          cpu.stop_kind = STOP_UNTRANSLATED;
          cpu.stop_address = address;
        }
      },
      stack_words);
}

void ScreenHarness::state_method(uint32_t address, std::vector<uint32_t> states) {
  // The queue is shared because std::function may be copied, and all copies have to advance the
  // same sequence. The last state is never removed: {1, 3} answers 1, 3, 3 and so on, and an empty
  // list answers 0.
  auto queue = std::make_shared<std::deque<uint32_t>>(states.begin(), states.end());
  stand_in(address, std::function<StandInAnswer()>([queue] {
             StandInAnswer answer{queue->empty() ? 0 : queue->front(), false};
             if (queue->size() > 1) queue->pop_front();
             return answer;
           }));
}

std::vector<uint32_t> ScreenHarness::called_addresses() const {
  std::vector<uint32_t> addresses;
  for (const GuestCallRecord& call : calls_) addresses.push_back(call.address);
  return addresses;
}

void ScreenHarness::lay_screen_object(uint32_t object, uint32_t table, const std::vector<uint32_t>& methods) {
  // The object's first word points at the table, whose entries are four bytes apart: method 6 is
  // read from table + 24.
  memory().write_u32(object, table);
  for (size_t i = 0; i < methods.size(); ++i) memory().write_u32(table + uint32_t(4 * i), methods[i]);
}

void ScreenHarness::lay_fixed_pointer(uint32_t pointer, uint32_t object) { memory().write_u32(pointer, object); }

void ScreenHarness::stand_in_code(uint32_t address, std::function<void(Cpu&)> body, size_t stack_words) {
  code_.add(address, [this, address, body = std::move(body), stack_words](Cpu& cpu) {
    // The registers are recorded before the body runs, since the body overwrites r0 with its
    // answer. Stack words are read upwards from r13: with two words and r13 at 0x1000, from 0x1000
    // and 0x1004.
    GuestCallRecord record{address, {cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3]}, cpu.r[13], {}};
    for (size_t i = 0; i < stack_words; ++i) record.stack.push_back(memory().read_u32(cpu.r[13] + uint32_t(4 * i)));
    calls_.push_back(std::move(record));
    body(cpu);
  });
}

void close_native_screens() {
  NativeScreens& native = native_screens();
  // A presence record added to NativeScreens has to be added here too, or its open flag will
  // survive into later tests. Fades and focus are left alone.
  for (ScreenPresence* presence : {&native.merchant, &native.keypad, &native.memo, &native.chapter_end,
                                   &native.message, &native.take, &native.dead, &native.results}) {
    close(*presence);
  }
  native.merchant_page.store(0);
  native.case_full_stamp.store(0);
  native.last_offer_state.store(0);
  native.take_object.store(0);
  native.take_selection.store(0);
  // The shop state is replaced as a whole under its lock, so another holder of the lock sees it
  // either old or empty.
  std::lock_guard guard(shop_lock());
  shop_state() = ShopState{};
}

void reset_native_screen_test(uint32_t start, uint32_t end) {
  set_screen_overlay_fake(nullptr);
  close_native_screens();
  // Clears whole words from start up to, but not including, end. With a length that is not a
  // multiple of four, the last write passes end: 0x100 to 0x10A also clears 0x10A and 0x10B.
  for (uint32_t a = start; a < end; a += 4) test_guest_memory().write_u32(a, 0);
  (void)take_screen_taps(0);
  (void)take_queued_ui_sounds();
}

void close_list_menus() {
  for (MenuScreen& menu : menu_screens()) {
    menu.open.store(false);
    menu.stamp.store(0);
  }
  MenuCells& cells = menu_cells();
  cells.menu_scroll_offset.store(0);
  cells.menu_scroll_pending.store(false);
  cells.open_list_menu.store(0);
  cells.menu_tap_item.store(0);
  cells.menu_tap_menu.store(0);
  cells.stage_row_to_restore.store(0);
  cells.menu_highlight_menu.store(0);
  cells.menu_highlight_item.store(0);
}

std::vector<std::string> input_log_since(size_t from) {
  std::vector<std::string> lines = input_log_lines();
  // A start past the end gives an empty list instead of an invalid range. Five lines read from 3
  // give the last two.
  return {lines.begin() + std::ptrdiff_t(std::min(from, lines.size())), lines.end()};
}

std::array<uint32_t, 7> kept_registers(const Cpu& cpu) {
  // Under the ARM calling convention a called function may change r0 to r3, r12 and r14, so these
  // are the registers a guest call made inside a trap could spoil. r13 is added to catch an
  // unbalanced stack.
  return {cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3], cpu.r[12], cpu.r[13], cpu.r[14]};
}

void clear_action_requests() {
  ActionRequests& r = action_requests();
  r.qte_direction = 0;
  r.quick_turn_request = false;
  r.quick_step_request = 0;
  r.interact_request = false;
  r.reload_request = false;
  r.knife_held = false;
  r.interact_done = false;
  {
    TakeTargetMemory& kept = take_target_memory();
    // Target and time are cleared together under the lock, so a reader that takes it cannot see
    // one without the other. The block releases the lock before the action fields are written.
    std::lock_guard guard(kept.lock);
    kept.target = 0;
    kept.seen_at = 0;
  }
  current_action_id = 0;
  current_action_aux = 0;
  current_action_flag = 0;
}

}  // namespace zuk::run::test
