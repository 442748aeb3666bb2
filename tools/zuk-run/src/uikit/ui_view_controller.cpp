// -[UIViewController ...] and the movie players: controllers' views made on
// demand, and movies skipped rather than played.

#include <algorithm>

#include "core/runtime_state.h"
#include "objc/host_call.h"
#include "objc/host_methods.h"
#include "objc/nib.h"
#include "objc/ns_object.h"
#include "objc/objc.h"
#include "objc/objc_send.h"
#include "uikit/ui_view.h"
#include "uikit/uikit_methods.h"

namespace zuk::run {

namespace {

constexpr GuestRect PLAIN_VIEW_FRAME{0, 0, 320, 480};

// An empty result means that nothing has been recorded for the controller. That differs from a
// recorded 0, which setView: with nil leaves behind and which still counts as an entry.
std::optional<uint32_t> recorded_view(const RuntimeState& state, uint32_t controller) {
  if (const uint32_t* view = record_of(state.uikit.controller_views, controller)) return *view;
  return std::nullopt;
}

// A game loadView normally sets the view; a controller left without one
// gets a plain screen-sized view.
uint32_t controller_view(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  if (auto view = recorded_view(state, call.receiver)) return *view;
  // The game's loadView is expected to call setView:, which fills controller_views; that is why
  // the table is asked again afterwards and the message's result is ignored.
  send_message(state, cpu, call.receiver, "loadView");
  if (!recorded_view(state, call.receiver)) {
    const uint32_t view = allocate_instance(state, class_for_name(state, "UIView"));
    register_view(state, cpu, view, PLAIN_VIEW_FRAME);
    // Recorded before viewDidLoad is sent, since a game's viewDidLoad commonly asks for the view:
    // without the entry that request would start loading again from inside this one.
    state.uikit.controller_views[call.receiver] = view;
  }
  send_message(state, cpu, call.receiver, "viewDidLoad");
  // Looked up once more, because viewDidLoad may have set another view.
  return recorded_view(state, call.receiver).value_or(0);
}

// Replaces an earlier view without touching the view tree: neither the old nor the new view
// changes its superview here.
uint32_t set_view(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  state.uikit.controller_views[call.receiver] = call_argument(cpu, call, 0);
  return 0;
}

uint32_t is_view_loaded(RuntimeState& state, Cpu&, const HostCall& call) {
  return state.uikit.controller_views.contains(call.receiver) ? 1 : 0;
}

// Takes the view from the controller's own object in the nib, under the key UIView. Without a nib,
// without a reference under that key, or when making the object gives 0, nothing is recorded and
// controller_view makes the view on the first request.
uint32_t controller_init_with_coder(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  if (!state.objc.nib) return call.receiver;
  const auto value = nib_value_for_key(state, state.objc.nib->current_object, "UIView");
  const auto* ref = value ? std::get_if<NibObjectRef>(&*value) : nullptr;
  if (!ref) return call.receiver;
  if (const uint32_t view = instantiate_nib(state, cpu, ref->index)) state.uikit.controller_views[call.receiver] = view;
  return call.receiver;
}

// The orientation belongs to the runtime as a whole, so every controller gives the same answer.
uint32_t controller_orientation(RuntimeState& state, Cpu&, const HostCall&) { return interface_orientation(state); }

// Notes the player as skipped, and only once: a movie that is both presented and told to play has
// a single entry.
void skip(RuntimeState& state, uint32_t player) {
  auto& skipped = state.uikit.skipped_movies;
  if (std::find(skipped.begin(), skipped.end(), player) == skipped.end()) skipped.push_back(player);
}

// The argument is the movie's view controller, while the skipped list holds players, so it is
// first mapped to the player made for it. An object that is not a known movie controller is
// ignored.
uint32_t present_movie_controller(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  if (const uint32_t* player = record_of(state.uikit.movie_controllers, call_argument(cpu, call, 0))) {
    skip(state, *player);
  }
  return 0;
}

uint32_t skip_movie(RuntimeState& state, Cpu&, const HostCall& call) {
  skip(state, call.receiver);
  return 0;
}

// The URL is not looked at: no movie is ever played.
uint32_t movie_controller_init_with_content_url(RuntimeState& state, Cpu&, const HostCall& call) {
  // The player is made together with its controller, so moviePlayer answers the same object each
  // time and presenting the controller skips that very player.
  state.uikit.movie_controllers[call.receiver] =
      allocate_instance(state, class_for_name(state, "MPMoviePlayerController"));
  return call.receiver;
}

// Nil for a controller that did not go through initWithContentURL:.
uint32_t movie_player(RuntimeState& state, Cpu&, const HostCall& call) {
  const uint32_t* player = record_of(state.uikit.movie_controllers, call.receiver);
  return player ? *player : 0;
}

// The init rows record nothing, as a missing entry in controller_views already means that no view
// is loaded. The loadView row sets no view either, so a controller class without its own loadView
// ends up with the plain one.
constexpr InlineMethodRow UI_VIEW_CONTROLLER_METHODS[] = {
    {"UIViewController", INSTANCE_SIDE, "init", host_method_self},
    {"UIViewController", INSTANCE_SIDE, "initWithNibName:bundle:", host_method_self},
    {"UIViewController", INSTANCE_SIDE, "view", controller_view},
    {"UIViewController", INSTANCE_SIDE, "setView:", set_view},
    {"UIViewController", INSTANCE_SIDE, "isViewLoaded", is_view_loaded},
    {"UIViewController", INSTANCE_SIDE, "initWithCoder:", controller_init_with_coder},
    {"UIViewController", INSTANCE_SIDE, "interfaceOrientation", controller_orientation},
    {"UIViewController", INSTANCE_SIDE, "presentMoviePlayerViewControllerAnimated:", present_movie_controller},
    {"UIViewController", INSTANCE_SIDE, "loadView", host_method_nil},
    {"UIViewController", INSTANCE_SIDE, "viewDidLoad", host_method_nil},
    {"UIViewController", INSTANCE_SIDE, "viewWillAppear:", host_method_nil},
    {"UIViewController", INSTANCE_SIDE, "viewDidAppear:", host_method_nil},
    {"UIViewController", INSTANCE_SIDE, "dismissMoviePlayerViewControllerAnimated", host_method_nil},
    {"MPMoviePlayerController", INSTANCE_SIDE, "play", skip_movie},
    {"MPMoviePlayerController", INSTANCE_SIDE, "initWithContentURL:", host_method_self},
    {"MPMoviePlayerController", INSTANCE_SIDE, "duration", host_method_nil},
    {"MPMoviePlayerController", INSTANCE_SIDE, "currentPlaybackTime", host_method_nil},
    {"MPMoviePlayerController", INSTANCE_SIDE, "loadState", host_method_nil},
    {"MPMoviePlayerController", INSTANCE_SIDE, "playbackState", host_method_nil},
    {"MPMoviePlayerViewController", INSTANCE_SIDE, "initWithContentURL:", movie_controller_init_with_content_url},
    {"MPMoviePlayerViewController", INSTANCE_SIDE, "moviePlayer", movie_player},
};

}  // namespace

std::span<const InlineMethodRow> ui_view_controller_methods() { return UI_VIEW_CONTROLLER_METHODS; }

}  // namespace zuk::run
