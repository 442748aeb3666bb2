#pragma once

// Quick-time events and the two-choice keys of the dead and results
// screens. The screen input machine calls these while their screen is up.
//
// Contract: game thread, inside the InputState lock. The QTE answer goes to
// the game through ActionRequests.qte_direction, which qte_hook takes inside
// the game's QTE step.

#include <cstdint>
#include <string_view>

#include "input/input_state.h"
#include "input/screen_input_frame.h"
#include "screens/screen_tracking.h"

namespace zuk::run {

struct RuntimeState;

// The dead screen's buttons; the results screen's second button is
// "Scores" in the same place.
enum class DeadChoice : uint8_t { Retry = 0, Quit = 1 };
inline constexpr uint8_t NO_SCREEN_CHOICE = 2;

// The take screen's buttons as the game numbers them.
enum class TakeChoice : uint8_t { Ok = 0, Use = 1, Take = 2, Leave = 3 };

std::string_view dead_choice_name(DeadChoice choice);
std::string_view take_choice_name(TakeChoice choice);

// One frame of a QTE on the story screen: answers the game's wanted
// direction from the direction keys, the D-pad or a flick of the left
// stick, once per QTE record. The press latches move on every call, even
// when nothing can be sent.
ScreenInputFrame handle_qte_input(RuntimeState& runtime, InputState& state, uint64_t frame,
                                  const ScreenLayout* layout, bool recently_up);

// 0 retry, 1 quit (or scores), 2 no choice this frame; both latches move
// on every call, and a pending right click is used up.
uint8_t handle_dead_input(InputState& state);

// Re-arms the choice for a newly opened dead or results screen: whatever
// is held must be released before it counts.
void reset_screen_choice(InputState& state);

}  // namespace zuk::run
