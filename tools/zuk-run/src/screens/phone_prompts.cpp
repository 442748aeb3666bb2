// The hints of the phone's map and note pages.

#include <fmt/format.h>

#include "core/runtime_state.h"
#include "gfx/systext.h"
#include "screens/phone.h"
#include "screens/prompt_badges.h"
#include "screens/screen_overlays.h"

namespace zuk::run {

namespace {

// A page's hints last for the frame it was stamped in and the one after: stamped at 100, they show
// in 100 and 101 and are gone in 102.
constexpr uint64_t PROMPT_FRAMES = 2;
constexpr Rgba COUNTER_COLOUR{0.47f, 0.74f, 0.74f, 1};

struct NoteHint {
  std::string_view label;
  ScreenRect panel;
  std::string_view arms;
};

void floor_panels(std::vector<OverlayCmd>& list, const MapFloors& floors, bool glyphs) {
  // The sum is widened to 64 bits so that the greatest floor value cannot wrap to 0 and pass for a
  // floor below the top. With 3 floors, floor 0 gets "up", floor 1 both panels and floor 2 "down".
  if (uint64_t(floors.floor) + 1 < floors.count) floor_panel_items(list, glyphs, 110, 6, FloorKeys{"+", "RT"}, "up");
  if (floors.floor != 0 && floors.count >= 2) floor_panel_items(list, glyphs, 214, 4, FloorKeys{"-", "LT"}, "down");
}

void note_hint(std::vector<OverlayCmd>& list, const NoteHint& hint, bool glyphs) {
  hint_panel_items(list, hint.panel);
  const float x = hint.panel.x + hint.panel.w / 2;
  const GlyphSpec arrows{glyphs ? GlyphSpec::Kind::DPad : GlyphSpec::Kind::ArrowKeys, std::string(hint.arms), {}};
  keyboard_glyph_items(list, arrows, x, hint.panel.y + 13);
  centred_label_items(list, hint.label, x, hint.panel.y + 28);
}

// Without a pages object both numbers are 0 and nothing is added. Page 0 of 3 gives "Next" and the
// counter "1 / 3".
void note_hints(std::vector<OverlayCmd>& list, const NotePages& pages, bool glyphs) {
  if (pages.current != 0) note_hint(list, {"Previous", {1.1f, 49, 44, 40}, "l"}, glyphs);
  if (pages.current + 1 < pages.total) note_hint(list, {"Next", {434.9f, 49, 44, 40}, "r"}, glyphs);
  if (pages.total > 1) {
    std::string counter = fmt::format("{} / {}", pages.current + 1, pages.total);
    // Taking off the text's width keeps the counter's right end at 422, however many digits it
    // has.
    const float left = 422 - text_width(counter, 16);
    list.push_back(GdiText{16, left, 259, COUNTER_COLOUR, std::move(counter)});
  }
}

}  // namespace

std::vector<OverlayCmd> push_screen_prompts(RuntimeState& state, uint64_t frame, uint8_t glyph_style) {
  if (const ScreenOverlayFake* f = screen_overlay_fake()) return f->prompts;
  std::vector<OverlayCmd> list;
  const PhonePage* latest = latest_phone_page(frame, PROMPT_FRAMES);
  if (!latest) return list;
  const bool glyphs = glyph_style != 0;
  const uint32_t page = latest->page.load();
  const GuestMemory& memory = state.core.memory;
  // latest points into the phone_pages() table itself, so comparing addresses tells which row it
  // is.
  if (latest == &phone_pages()[size_t(PhonePageRow::Map)]) floor_panels(list, map_floors(memory, page), glyphs);
  if (latest == &phone_pages()[size_t(PhonePageRow::Note)]) note_hints(list, note_pages(memory, page), glyphs);
  return list;
}

}  // namespace zuk::run
