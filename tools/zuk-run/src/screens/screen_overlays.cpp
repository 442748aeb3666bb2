/*
 * Answers frame presentation's questions about the game screens from the tracked state, or from a
 * fake when a test has set one. Each question looks for the fake first and reads no tracked state
 * while one is in place. The outline helper at the end stands apart from this and draws straight
 * to GL.
 */
#include "screens/screen_overlays.h"

#include <algorithm>
#include <atomic>

#include "screens/action_hooks.h"
#include "screens/screen_requests.h"

namespace zuk::run {

namespace {

// Only the pointer is kept, so the fake must outlive its time in place. The release store pairs
// with the acquire load: a reader that sees the pointer also sees what was written to the fake
// before it was set.
std::atomic<const ScreenOverlayFake*> overlay_fake{nullptr};

const ScreenOverlayFake* fake() { return overlay_fake.load(std::memory_order_acquire); }

// The seen stamp while the screen is open; 0 once it closed.
FrameStamp open_stamp(const ScreenPresence& presence) {
  return presence.open.load(std::memory_order_relaxed) ? presence.seen.load(std::memory_order_relaxed) : 0;
}

}  // namespace

void set_screen_overlay_fake(const ScreenOverlayFake* value) { overlay_fake.store(value, std::memory_order_release); }

const ScreenOverlayFake* screen_overlay_fake() { return fake(); }

// A closed screen gives 0 at once instead of counting as up until its last stamp runs out. A
// screen last seen in frame 41 gives 42 while it is open.
ScreenStamps screen_stamps(const RuntimeState&) {
  if (const ScreenOverlayFake* f = fake()) return f->stamps;
  const NativeScreens& native = native_screens();
  ScreenStamps stamps;
  stamps.take = open_stamp(native.take);
  stamps.dead = open_stamp(native.dead);
  stamps.results = open_stamp(native.results);
  stamps.shop = open_stamp(native.merchant);
  stamps.keypad = open_stamp(native.keypad);
  stamps.memo = open_stamp(native.memo);
  stamps.chapter_end = open_stamp(native.chapter_end);
  stamps.message = open_stamp(native.message);
  return stamps;
}

uint32_t take_screen_object() {
  if (const ScreenOverlayFake* f = fake()) return f->take_object;
  return native_screens().take_object.load(std::memory_order_relaxed);
}

uint32_t take_screen_selection() {
  if (const ScreenOverlayFake* f = fake()) return f->take_selection;
  return native_screens().take_selection.load(std::memory_order_relaxed);
}

uint32_t phone_object() {
  if (const ScreenOverlayFake* f = fake()) return f->phone_object;
  return kept_r0();
}

std::array<uint64_t, 2> round_button_stamps() {
  const ScreenOverlayFake* f = fake();
  return f ? f->round_button_stamps : corner_button_seen();
}

std::vector<OverlayCmd> draw_qte_prompt(RuntimeState& state, uint64_t frame, uint8_t glyph_style) {
  const ScreenOverlayFake* f = fake();
  return f ? f->qte : qte_prompt_items(state, frame, glyph_style != 0);
}

// With y = 20, h = 50 and a thickness of 2, the top bar covers 20 to 22, the bottom bar 68 to 70
// and the side bars 22 to 68.
void draw_gl_rect(const GlEntryPoints& gl, const SelectionRect& rect, Rgba colour, float thickness) {
  float x = rect.x, y = rect.y, w = rect.w, h = rect.h, t = thickness;
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.glColor4f(colour.r, colour.g, colour.b, colour.a);
  gl.glBegin(GL_QUADS);
  overlay_quad(gl, x, y, x + w, y + t);
  overlay_quad(gl, x, y + h - t, x + w, y + h);
  // The side bars stop short of the top and bottom bars, so a translucent
  // frame is not blended twice at its corners.
  overlay_quad(gl, x, y + t, x + t, y + h - t);
  overlay_quad(gl, x + w - t, y + t, x + w, y + h - t);
  gl.glEnd();
  // Blending ends up off whatever it was before, and the blend function and colour stay as set
  // here.
  gl.glDisable(GL_BLEND);
}

}  // namespace zuk::run
