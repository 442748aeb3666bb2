// The registry's two lookups, the rows of the classes that need no file of
// their own, and the rows of the GL context and the touch objects, whose
// methods live with those.

#include "uikit/uikit_methods.h"

#include <algorithm>
#include <bit>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "common/fatal.h"
#include "core/runtime_state.h"
#include "objc/host_call.h"
#include "objc/host_methods.h"
#include "objc/objc.h"
#include "objc/objc_send.h"
#include "objc/objc_text.h"
#include "uikit/eagl_context.h"
#include "uikit/touch_objects.h"
#include "uikit/frame_step.h"
#include "uikit/uikit_objects.h"

namespace zuk::run {

namespace {

// Rows answered once lookup has compared the lengths and the side: an
// index sorted on them, built once, so a question allocates nothing and
// compares bytes only with rows of its own lengths.
class MethodIndex {
 public:
  // Copies the rows of all groups into one list and sorts it by the lengths and the side first,
  // then by the names. The names in the order put two rows for the same method next to each other,
  // so comparing neighbours is enough to find every duplicate, even one from different groups. A
  // duplicate is fatal, because a lookup could only ever reach one of the two.
  MethodIndex(std::initializer_list<std::span<const InlineMethodRow>> groups) {
    for (auto group : groups) rows_.insert(rows_.end(), group.begin(), group.end());
    std::sort(rows_.begin(), rows_.end(), [](const InlineMethodRow& a, const InlineMethodRow& b) {
      return std::tuple(key(a), a.class_name, a.selector) < std::tuple(key(b), b.class_name, b.selector);
    });
    for (size_t i = 1; i < rows_.size(); ++i) {
      const InlineMethodRow& a = rows_[i - 1];
      const InlineMethodRow& b = rows_[i];
      if (a.class_side == b.class_side && a.class_name == b.class_name && a.selector == b.selector) {
        fatal(fmt::format("UIKit registry: two rows for {}[{} {}]", a.class_side ? '+' : '-', a.class_name,
                          a.selector));
      }
    }
  }

  // Null when no row matches. The binary search may look at the key alone, because the key is the
  // leading part of the sort order, so rows with equal keys form one run. For -[UIView layer] the
  // key is {6, false, 5}; -[UIView frame] has the same one, so the loop compares the names until
  // it meets the right row or the run ends.
  HostMethod find(std::string_view class_name, bool class_side, std::string_view selector) const {
    const Key wanted{class_name.size(), class_side, selector.size()};
    auto row = std::lower_bound(rows_.begin(), rows_.end(), wanted,
                                [](const InlineMethodRow& r, const Key& k) { return key(r) < k; });
    for (; row != rows_.end() && key(*row) == wanted; ++row) {
      if (row->class_name == class_name && row->selector == selector) return row->method;
    }
    return nullptr;
  }

 private:
  using Key = std::tuple<size_t, bool, size_t>;
  // The constructor's sort and the search both go by this key. Its parts have to stay in the order
  // in which `find` builds `wanted`, or the binary search would miss rows.
  static Key key(const InlineMethodRow& row) { return {row.class_name.size(), row.class_side, row.selector.size()}; }

  // Not changed once the constructor is done, which keeps the sort order that `find` relies on.
  std::vector<InlineMethodRow> rows_;
};

// The class's one shared object, whichever class-side selector asked.
uint32_t shared_notification_center(RuntimeState& state, Cpu&, const HostCall&) {
  return singleton_object(state, "NSNotificationCenter");
}
uint32_t shared_run_loop(RuntimeState& state, Cpu&, const HostCall&) { return singleton_object(state, "NSRunLoop"); }
uint32_t shared_file_manager(RuntimeState& state, Cpu&, const HostCall&) {
  return singleton_object(state, "NSFileManager");
}
uint32_t shared_color(RuntimeState& state, Cpu&, const HostCall&) { return singleton_object(state, "UIColor"); }
uint32_t shared_device(RuntimeState& state, Cpu&, const HostCall&) { return singleton_object(state, "UIDevice"); }
uint32_t shared_screen(RuntimeState& state, Cpu&, const HostCall&) { return singleton_object(state, "UIScreen"); }
uint32_t shared_accelerometer(RuntimeState& state, Cpu&, const HostCall&) {
  return singleton_object(state, "UIAccelerometer");
}

// What register_view gets back when it asks a view class that does not override layerClass.
uint32_t layer_class(RuntimeState& state, Cpu&, const HostCall&) { return class_for_name(state, "CALayer"); }

// A URL is a plain string to the game.
uint32_t url_as_string(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  // An object that has no text gives an empty string object here, not nil.
  return new_string_object(state, string_of_object(state, call_argument(cpu, call, 0)).value_or(""));
}

// The side is part of the match: layerClass is sent to the class and setDelegate: to the shared
// object, so a row on the wrong side would not be found.
constexpr InlineMethodRow SHARED_OBJECT_METHODS[] = {
    {"NSObject", INSTANCE_SIDE, "performSelector:withObject:afterDelay:", host_method_nil},
    {"NSURL", CLASS_SIDE, "URLWithString:", url_as_string},
    {"NSURL", CLASS_SIDE, "fileURLWithPath:", url_as_string},
    {"NSNotificationCenter", CLASS_SIDE, "defaultCenter", shared_notification_center},
    {"NSRunLoop", CLASS_SIDE, "mainRunLoop", shared_run_loop},
    {"NSRunLoop", CLASS_SIDE, "currentRunLoop", shared_run_loop},
    {"NSFileManager", CLASS_SIDE, "defaultManager", shared_file_manager},
    // Colours carry no values: every colour is the one object.
    {"UIColor", CLASS_SIDE, "colorWithRed:green:blue:alpha:", shared_color},
    {"UIColor", CLASS_SIDE, "colorWithWhite:alpha:", shared_color},
    {"UIColor", CLASS_SIDE, "blackColor", shared_color},
    {"UIColor", CLASS_SIDE, "clearColor", shared_color},
    {"UIColor", CLASS_SIDE, "whiteColor", shared_color},
    {"UIDevice", CLASS_SIDE, "currentDevice", shared_device},
    {"UIScreen", CLASS_SIDE, "mainScreen", shared_screen},
    {"UIAccelerometer", CLASS_SIDE, "sharedAccelerometer", shared_accelerometer},
    // No accelerometer data is ever delivered.
    {"UIAccelerometer", INSTANCE_SIDE, "setDelegate:", host_method_nil},
    {"UIAccelerometer", INSTANCE_SIDE, "setUpdateInterval:", host_method_nil},
    {"UIView", CLASS_SIDE, "layerClass", layer_class},
};

// The API is the first argument of both init selectors, so one function can serve the two.
constexpr InlineMethodRow EAGL_CONTEXT_METHODS[] = {
    {"EAGLContext", CLASS_SIDE, "currentContext", current_context},
    {"EAGLContext", CLASS_SIDE, "setCurrentContext:", set_current_context},
    // The share group is not looked at.
    {"EAGLContext", INSTANCE_SIDE, "initWithAPI:", create_gl_window},
    {"EAGLContext", INSTANCE_SIDE, "initWithAPI:sharegroup:", create_gl_window},
    {"EAGLContext", INSTANCE_SIDE, "renderbufferStorage:fromDrawable:", renderbuffer_storage},
    // Always OpenGL ES 1.
    {"EAGLContext", INSTANCE_SIDE, "API", host_method_yes},
    {"EAGLContext", INSTANCE_SIDE, "presentRenderbuffer:", present_renderbuffer},
};

// The touch objects' rows; touch_objects.cpp answers them.
constexpr InlineMethodRow TOUCH_METHODS[] = {
    {"UITouch", INSTANCE_SIDE, "view", touch_view},
    {"UITouch", INSTANCE_SIDE, "phase", touch_phase},
    {"UITouch", INSTANCE_SIDE, "window", touch_window},
    {"UITouch", INSTANCE_SIDE, "tapCount", touch_tap_count},
    {"UITouch", INSTANCE_SIDE, "timestamp", touch_timestamp},
    {"UITouch", INSTANCE_SIDE, "locationInView:", touch_location_in_view},
    {"UITouch", INSTANCE_SIDE, "previousLocationInView:", touch_previous_location_in_view},
    // 0 is the touch event type.
    {"UIEvent", INSTANCE_SIDE, "type", host_method_nil},
    {"UIEvent", INSTANCE_SIDE, "timestamp", event_timestamp},
    // The argument is not looked at.
    {"UIEvent", INSTANCE_SIDE, "allTouches", event_all_touches},
    {"UIEvent", INSTANCE_SIDE, "touchesForView:", event_all_touches},
    {"UIEvent", INSTANCE_SIDE, "touchesForWindow:", event_all_touches},
    {"NSSet", INSTANCE_SIDE, "count", set_count},
    {"NSSet", INSTANCE_SIDE, "member:", set_member},
    {"NSSet", INSTANCE_SIDE, "containsObject:", set_member},
    {"NSSet", INSTANCE_SIDE, "anyObject", set_any_object},
    {"NSSet", INSTANCE_SIDE, "allObjects", set_all_objects},
    {"NSSet", INSTANCE_SIDE, "objectEnumerator", collection_object_enumerator},
    {"NSSet", INSTANCE_SIDE, "countByEnumeratingWithState:objects:count:", enumerate_touch_set},
    {"NSArray", INSTANCE_SIDE, "objectEnumerator", collection_object_enumerator},
    {"NSArray", INSTANCE_SIDE, "countByEnumeratingWithState:objects:count:", enumerate_touch_set},
    {"NSEnumerator", INSTANCE_SIDE, "nextObject", enumerator_next_object},
    {"NSEnumerator", INSTANCE_SIDE, "countByEnumeratingWithState:objects:count:", enumerate_touch_set},
};

// Built on the first question and kept from then on; C++ makes sure that only one thread builds a
// local static. A new table of UIKit methods has to be listed here to be found. The check for
// duplicates covers all the tables listed, but not TOUCH_METHODS, which has an index of its own.
const MethodIndex& uikit_index() {
  static const MethodIndex index{SHARED_OBJECT_METHODS,
                                 EAGL_CONTEXT_METHODS,
                                 ui_view_methods(),
                                 ca_layer_methods(),
                                 ui_application_host_methods(),
                                 ui_view_controller_methods(),
                                 ui_alert_view_methods(),
                                 ui_image_methods(),
                                 ns_notification_center_methods(),
                                 ns_timer_methods(),
                                 ns_date_methods(),
                                 ns_number_methods(),
                                 ns_dictionary_methods()};
  return index;
}

}  // namespace

// A double result travels in two registers: the high word is put in r1 here, and the low word is
// returned, for the host method to pass on as its own result in r0. For 1.0, whose bits are
// 0x3FF0000000000000, r1 becomes 0x3FF00000 and the result is 0.
uint32_t answer_double(Cpu& cpu, double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  cpu.r[1] = uint32_t(bits >> 32);
  return uint32_t(bits);
}

// An Objective-C BOOL is one byte here, so only the low eight bits of the word count and the rest
// may be anything. The answer is brought to 0 or 1: 0x100 gives 0, and 2 gives 1.
uint8_t flag_argument(const Cpu& cpu, const HostCall& call, uint32_t k) {
  return (call_argument(cpu, call, k) & 0xFF) != 0 ? 1 : 0;
}

// The UIKit rows come first, so they win over a Foundation method with the same class, side and
// selector. The Foundation lookup is asked only when they have no match, and its answer is passed
// on as it is.
HostMethod lookup_uikit_method(std::string_view class_name, bool class_side, std::string_view selector) {
  if (HostMethod method = uikit_index().find(class_name, class_side, selector)) return method;
  return lookup_foundation_method(class_name, class_side, selector);
}

// A separate question from lookup_uikit_method, which does not look at these rows. Every row in
// TOUCH_METHODS is on the instance side, so a class-side question is answered with null without a
// search.
HostMethod lookup_touch_method(std::string_view class_name, bool class_side, std::string_view selector) {
  static const MethodIndex index{TOUCH_METHODS};
  if (class_side) return nullptr;
  return index.find(class_name, false, selector);
}

}  // namespace zuk::run
