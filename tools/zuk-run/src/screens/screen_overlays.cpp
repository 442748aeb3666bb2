#include "screens/screen_overlays.h"

#include <algorithm>
#include <atomic>

namespace zuk::run {

namespace {

std::atomic<const ScreenOverlayFake*> overlay_fake{nullptr};

const ScreenOverlayFake* fake() { return overlay_fake.load(std::memory_order_acquire); }

}  // namespace

void set_screen_overlay_fake(const ScreenOverlayFake* value) { overlay_fake.store(value, std::memory_order_release); }

ScreenStamps screen_stamps(const RuntimeState&) {
  const ScreenOverlayFake* f = fake();
  return f ? f->stamps : ScreenStamps{};
}

ShopSeen shop_screen_seen(uint64_t) {
  const ScreenOverlayFake* f = fake();
  return f ? f->shop : ShopSeen{};
}

bool radio_screen_active(uint64_t) {
  const ScreenOverlayFake* f = fake();
  return f && f->radio_active;
}

bool any_screen_up(uint64_t) {
  const ScreenOverlayFake* f = fake();
  return f && f->any_screen_up;
}

uint32_t take_screen_object() {
  const ScreenOverlayFake* f = fake();
  return f ? f->take_object : 0;
}

uint32_t take_screen_selection() {
  const ScreenOverlayFake* f = fake();
  return f ? f->take_selection : 0;
}

uint32_t phone_object() {
  const ScreenOverlayFake* f = fake();
  return f ? f->phone_object : 0;
}

std::array<uint64_t, 2> round_button_stamps() {
  const ScreenOverlayFake* f = fake();
  return f ? f->round_button_stamps : std::array<uint64_t, 2>{0, 0};
}

uint8_t detected_controller_family() {
  const ScreenOverlayFake* f = fake();
  return f ? f->detected_family : 0;
}

SelectionRect menu_selection_rect(uint64_t, SelectionRect given) {
  const ScreenOverlayFake* f = fake();
  return f && f->menu_rect ? *f->menu_rect : given;
}

SelectionRect phone_selection_rect(const RuntimeState&, uint64_t, SelectionRect current) {
  const ScreenOverlayFake* f = fake();
  return f && f->phone_rect ? *f->phone_rect : current;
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

std::vector<OverlayCmd> push_screen_prompts(RuntimeState&, uint64_t, uint8_t) {
  const ScreenOverlayFake* f = fake();
  return f ? f->prompts : std::vector<OverlayCmd>{};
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
