/*
 * Draws the buttons, hints and selection of the current screen controls, and holds the fade
 * helpers that other overlays share. Each frame round_buttons_overlay either draws the buttons at
 * full opacity or matches them against remembered entries that fade in and out separately. Fades
 * advance by elapsed time, not by frame count, and their state changes under the lock of the fade
 * record.
 */
#include "screens/round.h"

#include <algorithm>

#include "gfx/systext.h"
#include "screens/controls.h"

namespace zuk::run {

namespace {

constexpr float ICON_HALF = 22.65f;
constexpr float ICON_SIZE = 45.3f;
constexpr Rgba PANEL{0.03f, 0.07f, 0.07f, 0.5f};
constexpr Rgba RULE{0.7f, 0.94f, 0.93f, 1};
constexpr Rgba LABEL{0.93f, 0.95f, 0.94f, 1};
// Where the hint row stands beside the buttons.
constexpr float HINT_ROW_X = 2.0f;
constexpr float HINT_ROW_BOTTOM = 222.0f;

void append(std::vector<OverlayCmd>& list, std::vector<OverlayCmd> more) {
  list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

GlyphSpec face_button(std::string_view letter) { return {GlyphSpec::Kind::FaceButton, std::string(letter), {}}; }

// Codes 1 to 4 have badges of their own; any other code, 0 included, gets the "Esc" or "B" badge.
std::vector<OverlayCmd> round_button_badge(uint8_t code, float x, float y, bool glyphs, bool enter_label) {
  switch (code) {
    case 1: return key_badge_items(glyphs, enter_label ? "Enter" : "E", face_button("A"), x, y, 16);
    case 2: {
      bool switch_pad = glyph_family() == ControllerFamily::Switch;
      return key_badge_items(glyphs, "Backspace", face_button(switch_pad ? "Y" : "X"), x, y, glyphs ? 16 : 14);
    }
    // The arrows show as a D-pad with or without glyphs.
    case 3: return key_badge_items(true, "", {GlyphSpec::Kind::DPad, "l", {}}, x, y, 16);
    case 4: return key_badge_items(true, "", {GlyphSpec::Kind::DPad, "r", {}}, x, y, 16);
    default: return key_badge_items(glyphs, "Esc", face_button("B"), x, y, 16);
  }
}

bool among(const std::vector<RoundButton>& buttons, const RoundButton& button) {
  return std::find(buttons.begin(), buttons.end(), button) != buttons.end();
}

// A panel highlight frames only the badge and label area, inset 3.4 units on each side: a 42-unit
// panel gives a width of 35.2. Otherwise the rectangle spans icon and panel, from y - 22.65 to the
// panel's bottom at y + 66, and is never narrower than the icon.
SelectionRect focus_rect(const RoundButton& button) {
  if (button.panel_highlight) {
    return {1, button.x - button.panel_width / 2 + 3.4f, button.y + 29.4f, button.panel_width - 6.8f, 33.2f};
  }
  float s = std::max(button.panel_width, ICON_SIZE);
  return {1, button.x - s / 2, button.y - ICON_HALF, s, 88.65f};
}

}  // namespace

// Returns the share of a full fade that has passed since the last call. A previous time of 0 marks
// the first call and gives no step; a clock running backwards gives 0, and a long pause is cut to
// LONGEST_FADE_STEP so a fade can't jump. It takes no lock, so the caller must hold the one that
// guards previous_time.
float fade_step(double& previous_time, double now) {
  double dt = previous_time == 0 ? 0.0 : std::clamp(now - previous_time, 0.0, LONGEST_FADE_STEP);
  previous_time = now;
  return float(dt) / FADE_SECONDS;
}

float step_overlay_fade(OverlayFade& fade, double now, bool shows) {
  std::lock_guard guard(fade.lock);
  float step = fade_step(fade.previous_time, now);
  fade.opacity = std::clamp(shows ? fade.opacity + step : fade.opacity - step, 0.0f, 1.0f);
  return fade.opacity;
}

RoundButtonFade& round_button_fade() {
  static RoundButtonFade* fade = new RoundButtonFade;
  return *fade;
}

// Everything hangs off the icon's centre: the panel covers y + 26 to y + 66, with the rule as its
// last unit, and the label is centred by its measured width.
void draw_round_button(const RoundButton& button, std::vector<OverlayCmd>& list, bool glyphs, bool enter_label) {
  const float x = button.x, y = button.y, half = button.panel_width / 2;
  list.push_back(IconSprite{x - ICON_HALF, y - ICON_HALF, ICON_SIZE, ICON_SIZE, button.icon_column * 64,
                            button.icon_row * 64, 64, 64, {button.colour.r, button.colour.g, button.colour.b, 1}});
  list.push_back(FilledBox{x - half, y + 26, button.panel_width, 40, PANEL});
  list.push_back(FilledBox{x - half, y + 65, button.panel_width, 1, RULE});
  append(list, round_button_badge(button.code, x, y + 39, glyphs, enter_label));
  list.push_back(GdiText{button.text_size, x - text_width(button.label, button.text_size) / 2, y + 54, LABEL,
                         button.label});
}

ScreenOverlay round_buttons_overlay(RoundButtonFade& fade, const std::optional<ScreenControls>& controls, double now,
                                    bool glyphs) {
  ScreenOverlay out;
  std::lock_guard guard(fade.lock);
  // Taken on both paths, so time spent in the unfaded one does not count as a large step later.
  float step = fade_step(fade.previous_time, now);
  if (controls && !controls->fade) {
    // Dropping the entries means buttons shown without a fade also vanish without one, and a later
    // fading set starts from zero.
    fade.entries.clear();
    for (const RoundButton& button : controls->buttons) draw_round_button(button, out.cmds, glyphs, controls->enter_label);
  } else {
    // Without controls nothing is current and every button fades out. A
    // button whose label or place changed is a new one.
    const std::vector<RoundButton> none;
    const std::vector<RoundButton>& current = controls ? controls->buttons : none;
    for (const RoundButton& button : current) {
      if (std::none_of(fade.entries.begin(), fade.entries.end(),
                       [&button](const FadingButton& entry) { return entry.button == button; })) {
        // A new entry starts at 0 and gets its first step in the loop below, within the same call.
        fade.entries.push_back({button, 0});
      }
    }
    for (FadingButton& entry : fade.entries) {
      entry.opacity = among(current, entry.button) ? std::min(entry.opacity + step, 1.0f) : entry.opacity - step;
    }
    // Runs after the step, because a fading-out opacity can fall below 0 and must not reach the
    // drawing loop. Current buttons stay even at 0, as on a first call whose step is 0.
    std::erase_if(fade.entries,
                  [&current](const FadingButton& entry) { return entry.opacity <= 0 && !among(current, entry.button); });
    for (const FadingButton& entry : fade.entries) {
      std::vector<OverlayCmd> commands;
      draw_round_button(entry.button, commands, glyphs, false);
      extend_faded_overlay_cmds(out.cmds, commands, entry.opacity);
    }
  }
  // Buttons that are fading out carry no hints and no selection.
  if (!controls) return out;

  append(out.cmds, prompt_row_items(glyphs, controls->hints, HINT_ROW_X, HINT_ROW_BOTTOM));
  uint32_t focus = round_button_focus().load(std::memory_order_relaxed);
  // Focus holds the button's code plus one, which leaves 0 for no focus: focus 3 selects the
  // button with code 2. A focused button wins over the cursor rectangle, which is used only when
  // no button matches.
  auto focused = std::find_if(controls->buttons.begin(), controls->buttons.end(),
                              [focus](const RoundButton& button) { return uint32_t(button.code) + 1 == focus; });
  if (focused != controls->buttons.end()) {
    out.selection = focus_rect(*focused);
  } else if (controls->cursor) {
    const ScreenRect& cursor = *controls->cursor;
    out.selection = {1, cursor.x, cursor.y, cursor.w, cursor.h};
  }
  return out;
}

ScreenOverlay draw_round_buttons(RuntimeState& state, double t, uint64_t frame, uint8_t glyph_style) {
  if (const ScreenOverlayFake* fake = screen_overlay_fake()) return fake->round;
  return round_buttons_overlay(round_button_fade(), current_screen_controls(state, frame), t, glyph_style != 0);
}

// Three adjoining rings, each starting at the radius and alpha where the last one ended, so the
// glow rises from 0 to 0.95, eases to 0.55 and fades to 0 without a seam.
void push_glow_rings(std::vector<OverlayCmd>& list, float x, Rgb colour) {
  auto with = [colour](float alpha) { return Rgba{colour.r, colour.g, colour.b, alpha}; };
  list.push_back(GradientRing{17.4592f, 21.9648f, x, 258, with(0), with(0.95f)});
  list.push_back(GradientRing{21.9648f, 24.2176f, x, 258, with(0.95f), with(0.55f)});
  list.push_back(GradientRing{24.2176f, 28.16f, x, 258, with(0.55f), with(0)});
}

std::vector<OverlayCmd> fade_overlay_cmds(const std::vector<OverlayCmd>& commands, float opacity) {
  std::vector<OverlayCmd> out;
  extend_faded_overlay_cmds(out, commands, opacity);
  return out;
}

// For the outgoing half of a cross-fade: an opacity of 0.25 draws these commands at 0.75.
std::vector<OverlayCmd> fade_overlay_cmds_inverse(const std::vector<OverlayCmd>& commands, float opacity) {
  return fade_overlay_cmds(commands, 1 - opacity);
}

// Appends faded copies and leaves the source untouched, so one command list can be drawn again at
// another opacity.
void extend_faded_overlay_cmds(std::vector<OverlayCmd>& destination, const std::vector<OverlayCmd>& source,
                               float opacity) {
  destination.reserve(destination.size() + source.size());
  for (const OverlayCmd& cmd : source) destination.push_back(overlay_cmd_with_alpha(cmd, opacity));
}

// Removes entries that have faded out, except the one with the given key, which may be at 0
// because it is about to fade in. NO_FADE_KEY protects none.
void prune_faded_entries(std::vector<PromptFade>& entries, uint8_t key) {
  std::erase_if(entries, [key](const PromptFade& entry) {
    return entry.opacity <= 0 && (key == NO_FADE_KEY || entry.key != key);
  });
}

}  // namespace zuk::run
