// -[UIApplication ...], -[UIDevice ...] and -[UIScreen ...]: the phone the
// game believes it runs on. The shared application and its delegate are
// answered before the registry is asked (objc/ui_application.cpp).

#include <string>

#include "core/runtime_state.h"
#include "core/settings.h"
#include "objc/host_methods.h"
#include "objc/objc.h"
#include "uikit/ui_view.h"
#include "uikit/uikit_methods.h"
#include "uikit/uikit_objects.h"

namespace zuk::run {

namespace {

// Portrait game points, the same space touches are delivered in, whatever the window's size or
// rotation.
constexpr GuestRect SCREEN_BOUNDS{0, 0, 320, 480};
constexpr size_t UNIQUE_IDENTIFIER_LENGTH = 40;

uint32_t key_window(RuntimeState& state, Cpu&, const HostCall&) { return state.uikit.key_window; }

// A new array on each call. Before a key window exists it is empty rather than holding nil.
uint32_t windows(RuntimeState& state, Cpu&, const HostCall&) {
  const uint32_t window = state.uikit.key_window;
  return new_array_object(state, window ? std::vector<uint32_t>{window} : std::vector<uint32_t>{});
}

// Serves the status bar and the device alike. The two enumerations name the landscapes the other
// way round, but the values agree: 3 is landscape right for the interface and landscape left for
// the device.
uint32_t orientation(RuntimeState& state, Cpu&, const HostCall&) { return interface_orientation(state); }

uint32_t iphone_text(RuntimeState& state, Cpu&, const HostCall&) { return new_string_object(state, "iPhone"); }

uint32_t system_name(RuntimeState& state, Cpu&, const HostCall&) { return new_string_object(state, "iPhone OS"); }

uint32_t system_version(RuntimeState& state, Cpu&, const HostCall&) { return new_string_object(state, "4.2.1"); }

uint32_t unique_identifier(RuntimeState& state, Cpu&, const HostCall&) {
  return new_string_object(state, std::string(UNIQUE_IDENTIFIER_LENGTH, '0'));
}

// Also answers applicationFrame, so the status bar takes no room from the game.
uint32_t screen_bounds(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return answer_rect(state, cpu, call, SCREEN_BOUNDS);
}

// Setters and notification switches are accepted without effect. The nil answer to
// applicationState reads as 0, which is UIApplicationStateActive.
constexpr InlineMethodRow UI_APPLICATION_METHODS[] = {
    {"UIApplication", INSTANCE_SIDE, "windows", windows},
    {"UIApplication", INSTANCE_SIDE, "keyWindow", key_window},
    {"UIApplication", INSTANCE_SIDE, "statusBarOrientation", orientation},
    {"UIApplication", INSTANCE_SIDE, "applicationState", host_method_nil},
    {"UIApplication", INSTANCE_SIDE, "setStatusBarHidden:", host_method_nil},
    {"UIApplication", INSTANCE_SIDE, "setStatusBarHidden:animated:", host_method_nil},
    {"UIApplication", INSTANCE_SIDE, "setStatusBarHidden:withAnimation:", host_method_nil},
    {"UIApplication", INSTANCE_SIDE, "setStatusBarOrientation:", host_method_nil},
    {"UIApplication", INSTANCE_SIDE, "setStatusBarOrientation:animated:", host_method_nil},
    {"UIApplication", INSTANCE_SIDE, "setIdleTimerDisabled:", host_method_nil},
    {"UIApplication", INSTANCE_SIDE, "setApplicationIconBadgeNumber:", host_method_nil},
    {"UIApplication", INSTANCE_SIDE, "beginIgnoringInteractionEvents", host_method_nil},
    {"UIApplication", INSTANCE_SIDE, "endIgnoringInteractionEvents", host_method_nil},
    {"UIDevice", INSTANCE_SIDE, "name", iphone_text},
    {"UIDevice", INSTANCE_SIDE, "model", iphone_text},
    {"UIDevice", INSTANCE_SIDE, "localizedModel", iphone_text},
    {"UIDevice", INSTANCE_SIDE, "systemName", system_name},
    {"UIDevice", INSTANCE_SIDE, "systemVersion", system_version},
    {"UIDevice", INSTANCE_SIDE, "uniqueIdentifier", unique_identifier},
    {"UIDevice", INSTANCE_SIDE, "orientation", orientation},
    {"UIDevice", INSTANCE_SIDE, "beginGeneratingDeviceOrientationNotifications", host_method_nil},
    {"UIDevice", INSTANCE_SIDE, "endGeneratingDeviceOrientationNotifications", host_method_nil},
    {"UIScreen", INSTANCE_SIDE, "bounds", screen_bounds},
    {"UIScreen", INSTANCE_SIDE, "applicationFrame", screen_bounds},
    {"UIScreen", INSTANCE_SIDE, "scale", host_method_one_float},
};

}  // namespace

// The span views a constant table that lives as long as the program, so callers may keep it.
std::span<const InlineMethodRow> ui_application_host_methods() { return UI_APPLICATION_METHODS; }

// The numbers are UIKit's UIInterfaceOrientation values, in which landscape right is 3 and
// landscape left 4. Names must match exactly, case included.
uint32_t orientation_number(std::string_view text) {
  if (text == "UIInterfaceOrientationPortrait") return 1;
  if (text == "UIInterfaceOrientationPortraitUpsideDown") return 2;
  if (text == "UIInterfaceOrientationLandscapeLeft") return 4;
  // Landscape right, and also the answer for an empty or unknown name, so the game always gets a
  // valid orientation.
  return 3;
}

// Looks the setting up on every call and keeps no copy of the result.
uint32_t interface_orientation(const RuntimeState& state) {
  return orientation_number(interface_orientation_setting(state.objc.bundle_archive));
}

}  // namespace zuk::run
