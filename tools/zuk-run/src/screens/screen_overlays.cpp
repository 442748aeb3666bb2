#include "screens/screen_overlays.h"

#include <algorithm>
#include <atomic>

namespace zuk::run {

namespace {

std::atomic<const ScreenOverlayFake*> overlay_fake{nullptr};

const ScreenOverlayFake* fake() { return overlay_fake.load(std::memory_order_acquire); }

// The seen stamp while the screen is open; 0 once it closed.
FrameStamp open_stamp(const ScreenPresence& presence) {
  return presence.open.load(std::memory_order_relaxed) ? presence.seen.load(std::memory_order_relaxed) : 0;
}

}  // namespace

void set_screen_overlay_fake(const ScreenOverlayFake* value) { overlay_fake.store(value, std::memory_order_release); }

const ScreenOverlayFake* screen_overlay_fake() { return fake(); }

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

ShopSeen shop_screen_seen(uint64_t frame) {
  if (const ScreenOverlayFake* f = fake()) return f->shop;
  const NativeScreens& native = native_screens();
  return {presence_up(native.merchant, frame), native.merchant_page.load(std::memory_order_relaxed)};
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
  return f ? f->round_button_stamps : std::array<uint64_t, 2>{0, 0};
}

// TODO: gives the highlight back unchanged until the list menus keep their
// selection.
SelectionRect menu_selection_rect(uint64_t, SelectionRect given) {
  const ScreenOverlayFake* f = fake();
  return f && f->menu_rect ? *f->menu_rect : given;
}

ScreenOverlay draw_dead_overlay(double, uint64_t, uint8_t) {
  const ScreenOverlayFake* f = fake();
  return f ? f->dead : ScreenOverlay{};
}

ScreenOverlay draw_results_overlay(double, uint64_t, uint8_t) {
  const ScreenOverlayFake* f = fake();
  return f ? f->results : ScreenOverlay{};
}

ScreenOverlay draw_round_buttons(RuntimeState&, double, uint64_t, uint8_t) {
  const ScreenOverlayFake* f = fake();
  return f ? f->round : ScreenOverlay{};
}

std::vector<OverlayCmd> draw_qte_prompt(RuntimeState&, uint64_t, uint8_t) {
  const ScreenOverlayFake* f = fake();
  return f ? f->qte : std::vector<OverlayCmd>{};
}

// TODO: no badge until the key badges exist.
std::vector<OverlayCmd> key_badge_items(uint8_t, std::string_view, std::string_view, float, float, float) {
  return {};
}

// TODO: no rings until the glow rings exist.
void push_glow_rings(std::vector<OverlayCmd>&, float, Rgb) {}

void extend_faded_overlay_cmds(std::vector<OverlayCmd>& destination, const std::vector<OverlayCmd>& source,
                               float opacity) {
  destination.reserve(destination.size() + source.size());
  for (const OverlayCmd& cmd : source) destination.push_back(overlay_cmd_with_alpha(cmd, opacity));
}

void prune_faded_entries(std::vector<PromptFade>& entries, uint8_t key) {
  std::erase_if(entries, [key](const PromptFade& entry) { return entry.opacity <= 0 && entry.key != key; });
}

void draw_gl_rect(const GlEntryPoints& gl, const SelectionRect& rect, Rgba colour, float thickness) {
  float x = rect.x, y = rect.y, w = rect.w, h = rect.h, t = thickness;
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.glColor4f(colour.r, colour.g, colour.b, colour.a);
  gl.glBegin(GL_QUADS);
  overlay_quad(gl, x, y, x + w, y + t);
  overlay_quad(gl, x, y + h - t, x + w, y + h);
  overlay_quad(gl, x, y, x + t, y + h);
  overlay_quad(gl, x + w - t, y, x + w, y + h);
  gl.glEnd();
  gl.glDisable(GL_BLEND);
}

}  // namespace zuk::run
