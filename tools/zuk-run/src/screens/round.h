#pragma once

// Round buttons with key badges over the native screens, their fades, the
// glow behind a prompt badge, and the fade helpers the overlay builders
// share.
//
// Contract: game thread. The round buttons' fade state has its own lock;
// the fade helpers touch only the lists they are given and take no lock,
// so prune_faded_entries may run under a caller's lock (presentation's
// prompt fades).

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "gfx/gfx_overlay.h"
#include "screens/screen_overlays.h"
#include "screens/screen_requests.h"

namespace zuk::run {

// Fades run 0.2 s, by the time since the previous draw, at most 0.1 s a
// step.
inline constexpr float FADE_SECONDS = 0.2f;
inline constexpr double LONGEST_FADE_STEP = 0.1;

// The opacity change of this draw: 0 at the first (previous time 0), else
// the clamped time since the previous draw over the fade's length. Stores
// now as the previous time.
float fade_step(double& previous_time, double now);

// The fade of an overlay shown as a whole.
struct OverlayFade {
  std::mutex lock;
  float opacity = 0;
  // 0 before the first draw.
  double previous_time = 0;
};

// Moves the opacity towards 1 while the overlay shows, towards 0 otherwise,
// under the fade's lock; gives the new opacity.
float step_overlay_fade(OverlayFade& fade, double now, bool shows);

// A button that is shown or still fading out.
struct FadingButton {
  RoundButton button;
  float opacity = 0;
};

struct RoundButtonFade {
  std::mutex lock;
  std::vector<FadingButton> entries;
  // 0 before the first draw.
  double previous_time = 0;
};

RoundButtonFade& round_button_fade();

// Appends the commands of one round button: icon, label panel, key badge
// and label.
void draw_round_button(const RoundButton& button, std::vector<OverlayCmd>& list, bool glyphs, bool enter_label);

// The round buttons, hint row and highlight of a frame with these controls
// (none: no native screen up), fading with `fade`.
ScreenOverlay round_buttons_overlay(RoundButtonFade& fade, const std::optional<ScreenControls>& controls, double now,
                                    bool glyphs);

// Copies faded to the opacity, or to 1 - opacity for a cross-fade's
// outgoing partner. extend_faded_overlay_cmds, push_glow_rings and
// prune_faded_entries are declared with presentation's questions.
std::vector<OverlayCmd> fade_overlay_cmds(const std::vector<OverlayCmd>& commands, float opacity);
std::vector<OverlayCmd> fade_overlay_cmds_inverse(const std::vector<OverlayCmd>& commands, float opacity);

// The key of prune_faded_entries that keeps only the entries still visible.
inline constexpr uint8_t NO_FADE_KEY = 255;

}  // namespace zuk::run
