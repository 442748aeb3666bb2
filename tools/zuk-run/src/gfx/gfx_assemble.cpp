/*
 * Turns one frame's game state into an ordered list of overlay commands and one highlight
 * rectangle. assemble_overlays derives a screen code from frame stamps and uses it to decide which
 * of the input side's items still fit. The fading take rows, the radio badges and the other
 * screens' producers then append their commands, and the input items follow last. The fades and
 * the take buttons drawn last persist between frames in process-wide records, each with its own
 * mutex. Panel, badge and highlight share the same width functions, so a change to a button's
 * layout has to keep them in step.
 */
#include "gfx/gfx_assemble.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "core/record_reset.h"
#include "core/runtime_state.h"
#include "core/settings.h"
#include "gfx/gfx.h"
#include "gfx/gfx_overlay.h"
#include "gfx/gl_calls.h"
#include "gfx/systext.h"
#include "gfx/window.h"
#include "screens/controls.h"
#include "screens/prompt_badges.h"
#include "screens/screen_addresses.h"
#include "screens/screen_overlays.h"
#include "system/threads.h"

namespace zuk::run {

namespace {

constexpr float FADE_SECONDS = 0.2f;
constexpr double LONGEST_STEP = 0.1;
// Lies outside the row keys 0 to 2, so while no take screen is up it matches no fade entry and all
// of them count down.
constexpr uint8_t NO_KEY = 0xFF;
constexpr uint8_t SWITCH_FAMILY = 2;

constexpr Rgba PANEL{0.03f, 0.07f, 0.07f, 0.5f};
constexpr Rgba RULE{0.7f, 0.94f, 0.93f, 1};
constexpr Rgba LABEL{0.93f, 0.95f, 0.94f, 1};

struct PromptFades {
  std::mutex lock;
  std::vector<PromptFade> entries;
  // The runtime clock at the previous assembly; none before the first.
  std::optional<double> last_prompt_time;
};

// Allocated once and not deleted, so no static destructor destroys the mutex at exit while
// something could still use it.
PromptFades& prompt_fades() {
  static PromptFades* fades = new PromptFades;
  return *fades;
}

struct DrawnTakeButtons {
  std::mutex lock;
  std::vector<TakeButtonPlace> buttons;
};

DrawnTakeButtons& drawn_take_buttons() {
  static DrawnTakeButtons* drawn = new DrawnTakeButtons;
  return *drawn;
}

}  // namespace

void reset_gfx_records_for_tests() {
  rebuild_record(prompt_fades());
  rebuild_record(drawn_take_buttons());
  rebuild_record(pending_gl_error);
  rebuild_record(last_color_pointer);
  gl_call_hooks = default_gl_call_hooks();
  text_scale = 0;
  steam_trackpad_controller.store(0);
  reset_font_records_for_tests();
}

// The family matters for kind 1 alone, where family 2 shows Y and the others X. Any kind above 2
// gets the Leave look.
PromptButtonLook take_button_look(uint8_t kind, uint8_t family) {
  switch (kind) {
    case 0: return {"A", "OK", "E", 6, 1, true};
    case 1: return {family == SWITCH_FAMILY ? "Y" : "X", "Use", "R", 0, 0, false};
    case 2: return {"A", "Take", "E", 6, 1, true};
    default: return {"B", "Leave", "Esc", 7, 2, false};
  }
}

// The centres are 104 apart and symmetric about x = 240: 188 and 292 for two buttons, 136, 240 and
// 344 for three.
std::vector<TakeButtonPlace> take_row(uint8_t key) {
  switch (key) {
    case 0: return {{2, 188}, {3, 292}};
    case 1: return {{2, 136}, {1, 240}, {3, 344}};
    default: return {{0, 240}};
  }
}

namespace {

// col and row count 64-unit cells of the icon sheet. panel_x is the left edge of a 42-wide panel
// centred on cx: 2 + 21 = 23 and 436 + 21 = 457.
struct RoundBadge {
  const char* label;
  const char* key;
  const char* glyph;
  float col, row;
  float cx, cy;
  float panel_x;
};

constexpr RoundBadge ROUND_BADGES[2] = {{"Skip", "Esc", "B", 6, 0, 23, 250, 2},
                                        {"Next", "E", "A", 4, 3, 457, 250, 436}};

// A stamp of 0 means the screen has not run. A stamp of 100 counts as up through frame 109, which
// bridges short gaps. The sum is used because a stamp can lie ahead of the frame, where an
// unsigned difference would wrap.
bool up(FrameStamp stamp, uint64_t frame) { return stamp != 0 && frame < stamp + 10; }

void append(std::vector<OverlayCmd>& list, std::vector<OverlayCmd> more) {
  list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The buttons' glyph texts are face button letters.
GlyphSpec face_button(std::string_view letter) { return {GlyphSpec::Kind::FaceButton, std::string(letter), {}}; }

// A controller glyph is 20 wide; a key's text sets its box.
float badge_width(const PromptButtonLook& look, uint8_t glyph_style) {
  if (glyph_style != 0) return 20;
  // Counts code points, not bytes, so a single non-ASCII character also gets the larger size.
  // Longer names such as "Esc" are set smaller.
  float key_size = utf8_code_points(look.key).size() == 1 ? 15.0f : 13.75f;
  return std::max(text_width(look.key, key_size) + 7.5f, 20.0f);
}

}  // namespace

float prompt_button_width(const PromptButtonLook& look, uint8_t glyph_style) {
  // From left to right: margin 8, label, gap 6, badge, margin 8. A label 40 wide with a badge of
  // 20 gives 82.
  return text_width(look.label, 16) + 8 + 6 + badge_width(look, glyph_style) + 8;
}

void push_prompt_button(const PromptButtonLook& look, std::vector<OverlayCmd>& list, float cx, uint8_t glyph_style) {
  float width = prompt_button_width(look, glyph_style);
  float badge = badge_width(look, glyph_style);
  // With cx 240 and width 82 the panel starts at 199, the label runs from 207 to 247 and a badge
  // of 20 from 253 to 273, centred on 263. The badge position below is measured from the right
  // edge, so it must use the same margin as prompt_button_width.
  float x0 = cx - width / 2;
  list.push_back(FilledBox{x0, 284, width, 24, PANEL});
  list.push_back(FilledBox{x0, 307, width, 1, RULE});
  if (look.glow) push_glow_rings(list, cx, {0.3608f, 0.4235f, 0.9255f});
  list.push_back(Disc{18.92f, cx, 258, {0.03f, 0.07f, 0.07f, 0.35f}});
  list.push_back(IconSprite{cx - 22, 236, 44, 44, look.icon_col * 64, look.icon_row * 64, 64, 64,
                            {0.93f, 0.95f, 0.94f, 0.86f}});
  list.push_back(GdiText{16, x0 + 8, 296, LABEL, look.label});
  append(list, key_badge_items(glyph_style != 0, look.key, face_button(look.glyph), x0 + width - 8 - badge / 2, 296,
                               20));
}

std::vector<TakeButtonPlace> take_buttons_drawn_last() {
  DrawnTakeButtons& drawn = drawn_take_buttons();
  std::lock_guard guard(drawn.lock);
  // The copy is made while the lock is held, so the caller's list does not change under it.
  return drawn.buttons;
}

AssembledOverlays assemble_overlays(RuntimeState& state, const InputOverlayFrame& input, uint64_t frame) {
  AssembledOverlays out;
  const GuestMemory& memory = state.core.memory;

  // Which screen is up.
  ScreenStamps stamps = screen_stamps(state);
  bool take = up(stamps.take, frame), dead = up(stamps.dead, frame), results = up(stamps.results, frame);
  bool menu_screen = shop_screen_seen(frame).up || up(stamps.keypad, frame) || up(stamps.memo, frame) ||
                     up(stamps.chapter_end, frame) || up(stamps.message, frame);
  FrameStamp hud = watched_function_stamp(ACTION_SCREEN_FUNCTION);
  // Stricter than up(): a stamp of 101 holds at frame 100 and no longer at 101, so the HUD code
  // does not linger after the HUD stops running.
  bool hud_now = frame < hud;
  if (menu_screen || take || dead || results) {
    // Several screens can be up at once because stamps linger, so the order decides: take, dead,
    // results, then other menus. Radio and HUD count when none of these is up, and otherwise the
    // code stays 255.
    out.screen_code = take ? 1 : dead ? 2 : results ? 3 : 4;
  } else if (radio_screen_active(frame)) {
    out.screen_code = 5;
  } else if (hud_now) {
    out.screen_code = 0;
  }

  // The input side's items: all of them while they were built for this
  // screen, else only the screen-independent ones.
  std::vector<OverlayCmd> input_items;
  // With code 255 there is no screen to contradict the items, so they are accepted. On a mismatch
  // the selection and pointer_shown keep their defaults as well.
  bool codes_match = out.screen_code == 255 || out.screen_code == input.overlay_screen;
  if (!codes_match) {
    // The index is limited to the list's size, so an end beyond it leaves an empty list instead of
    // an invalid iterator.
    size_t from = size_t(std::min<uint64_t>(input.screen_items_end, input.overlay_cmds.size()));
    input_items.assign(input.overlay_cmds.begin() + std::ptrdiff_t(from), input.overlay_cmds.end());
  } else {
    input_items = input.overlay_cmds;
    out.selection = menu_selection_rect(frame, input.selection_default);
    out.pointer_shown = input.pointer_shown;
    bool menu_over_hud = !hud_now && any_screen_up(frame);
    auto [hidden_first, hidden_end] = input.hidden_range;
    // This happens with code 255, since code 0 requires hud_now. The HUD's items are dropped and
    // the screen-independent ones after them stay.
    if (menu_over_hud && input.overlay_screen == 0) {
      size_t end = size_t(std::min<uint64_t>(input.screen_items_end, input_items.size()));
      input_items.erase(input_items.begin(), input_items.begin() + std::ptrdiff_t(end));
    } else if (hidden_end <= input_items.size() && hidden_first < hidden_end) {
      uint32_t phone = phone_object();
      // A stamp of 0 means never ran, not "ran within the last frames".
      auto ran_within = [frame](FrameStamp stamp, uint64_t frames) { return stamp != 0 && frame < stamp + frames; };
      FrameStamp list_open = watched_function_stamp(WATCHED_A974C);
      // The phone object is tested first so that the guest read at +0xA4 is not made from address
      // 0. The HUD must also have run within the last 5 frames.
      bool phone_busy = phone != 0 && ran_within(hud, 5) &&
                        (frame < watched_function_stamp(WATCHED_A9728) ||
                         (ran_within(list_open, 3) && memory.read_u8(phone + 0xA4) != 0));
      if (menu_over_hud || phone_busy) {
        input_items.erase(input_items.begin() + std::ptrdiff_t(hidden_first),
                          input_items.begin() + std::ptrdiff_t(hidden_end));
      }
    }
  }

  // The take screen's offer decides its row.
  uint8_t key = NO_KEY;
  if (take) {
    uint32_t object = take_screen_object();
    // The byte at +0xC4 takes precedence: when it is set the row is a lone OK, whatever +0xDC
    // holds.
    key = memory.read_u8(object + 0xC4) != 0 ? 2 : memory.read_u32(object + 0xDC) == 1 ? 1 : 0;
  }

  std::vector<OverlayCmd> producers;
  std::optional<SelectionRect> take_highlight;
  uint8_t family = uint8_t(glyph_family());
  {
    PromptFades& fades = prompt_fades();
    // Held to the end of this block, where the drawn buttons' lock is taken inside it. Code that
    // needs both must take them in this order, or the two could deadlock.
    std::lock_guard guard(fades.lock);
    double t = thread_clock_now(state);
    // A pause between presentations advances a fade by half at most.
    double dt = fades.last_prompt_time ? std::clamp(t - *fades.last_prompt_time, 0.0, LONGEST_STEP) : 0.0;
    float step = float(dt) / FADE_SECONDS;
    fades.last_prompt_time = t;
    // A new row enters at opacity 0 and gets its first step in the loop below. A row that returns
    // while fading out keeps its entry and climbs from its current opacity, so no key appears
    // twice.
    if (key != NO_KEY &&
        std::none_of(fades.entries.begin(), fades.entries.end(), [key](const PromptFade& e) { return e.key == key; })) {
      fades.entries.push_back({key, 0});
    }
    for (PromptFade& entry : fades.entries) {
      entry.opacity = entry.key == key ? std::min(entry.opacity + step, 1.0f) : entry.opacity - step;
    }
    prune_faded_entries(fades.entries, key);

    // Rows on their way out are drawn too, so a change of row shows as a crossfade.
    for (const PromptFade& entry : fades.entries) {
      std::vector<OverlayCmd> row;
      for (const TakeButtonPlace& button : take_row(entry.key)) {
        push_prompt_button(take_button_look(button.kind, family), row, button.cx, input.glyph_style);
      }
      extend_faded_overlay_cmds(producers, row, entry.opacity);
    }

    std::vector<TakeButtonPlace> current;
    if (key != NO_KEY) current = take_row(key);
    uint32_t selected = take_screen_selection();
    for (const TakeButtonPlace& button : current) {
      // The selection counts from 1, so 0 matches no button and 3 means kind 2, Take.
      if (uint32_t(button.kind) + 1 != selected) continue;
      // The highlight is at least as wide as the 44-wide icon. Its 72 rows from 236 reach 308, the
      // bottom edge of the panel.
      float width = std::max(prompt_button_width(take_button_look(button.kind, family), input.glyph_style), 44.0f);
      take_highlight = SelectionRect{1, button.cx - width / 2, 236, width, 72};
    }
    DrawnTakeButtons& drawn = drawn_take_buttons();
    std::lock_guard drawn_guard(drawn.lock);
    // Stored on each assembly, even when empty, so a closed take screen leaves no buttons behind.
    // Rows that are fading out are not included.
    drawn.buttons = std::move(current);
  }

  if (out.screen_code == 5) {
    std::array<uint64_t, 2> shown = round_button_stamps();
    for (size_t i = 0; i < 2; ++i) {
      // The stamp must be exactly one past this frame, so a badge disappears as soon as its button
      // stops being stamped.
      if (shown[i] != frame + 1) continue;
      const RoundBadge& badge = ROUND_BADGES[i];
      producers.push_back(IconSprite{badge.cx - 22.65f, 227.35f, 45.3f, 45.3f, badge.col * 64, badge.row * 64, 64, 64,
                                     {0.878f, 0.969f, 0.976f, 1}});
      producers.push_back(FilledBox{badge.panel_x, 276, 42, 40, PANEL});
      producers.push_back(FilledBox{badge.panel_x, 315, 42, 1, RULE});
      append(producers,
             key_badge_items(input.glyph_style != 0, badge.key, face_button(badge.glyph), badge.cx, 289, 16));
      producers.push_back(GdiText{16, badge.cx - text_width(badge.label, 16) / 2, 304, LABEL, badge.label});
    }
  }

  ScreenOverlay dead_overlay = draw_dead_overlay(thread_clock_now(state), frame, input.glyph_style);
  append(producers, std::move(dead_overlay.cmds));
  ScreenOverlay results_overlay = draw_results_overlay(thread_clock_now(state), frame, input.glyph_style);
  append(producers, std::move(results_overlay.cmds));
  // These screens replace the input side's highlight. The selected take button comes first, then
  // the dead screen's rectangle if it has a kind, then the results screen's. A mismatch clears it,
  // because the input was built for another screen.
  if (take || dead || results) {
    if (!codes_match) {
      out.selection = SelectionRect{};
    } else if (take_highlight) {
      out.selection = *take_highlight;
    } else if (dead_overlay.selection.kind != 0) {
      out.selection = dead_overlay.selection;
    } else {
      out.selection = results_overlay.selection;
    }
  }
  ScreenOverlay round = draw_round_buttons(state, thread_clock_now(state), frame, input.glyph_style);
  append(producers, std::move(round.cmds));
  // Later assignments win: a menu screen's round buttons override the choice above, and
  // phone_selection_rect then receives the current rectangle and has the last word, except on a
  // mismatch.
  if (menu_screen) out.selection = round.selection;
  if (codes_match) out.selection = phone_selection_rect(state, frame, out.selection);
  append(producers, push_screen_prompts(state, frame, input.glyph_style));
  append(producers, draw_qte_prompt(state, frame, input.glyph_style));

  // The input side's items go on top.
  append(producers, std::move(input_items));
  out.cmds = std::move(producers);
  return out;
}

}  // namespace zuk::run
