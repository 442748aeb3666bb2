#pragma once

// The UIKit host-class registry: which host method answers which message
// to a UIKit object or to one of the Foundation values UIKit keeps. Each
// host class's rows live in the file of its name; lookup_uikit_method and
// lookup_touch_method (declared in objc/host_methods.h) answer from them.

#include <cstdint>
#include <span>
#include <string_view>

#include "objc/inline_methods.h"
#include "objc/objc_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

std::span<const InlineMethodRow> ui_view_methods();
std::span<const InlineMethodRow> ca_layer_methods();
std::span<const InlineMethodRow> ui_application_host_methods();
std::span<const InlineMethodRow> ui_view_controller_methods();
std::span<const InlineMethodRow> ui_alert_view_methods();
std::span<const InlineMethodRow> ui_image_methods();
std::span<const InlineMethodRow> ns_notification_center_methods();
std::span<const InlineMethodRow> ns_timer_methods();
std::span<const InlineMethodRow> ns_date_methods();
std::span<const InlineMethodRow> ns_number_methods();
std::span<const InlineMethodRow> ns_dictionary_methods();

// A double result: the low word answered for r0, the high word written to
// r1.
uint32_t answer_double(Cpu& cpu, double value);

// A BOOL argument: only its low byte counts.
uint8_t flag_argument(const Cpu& cpu, const HostCall& call, uint32_t k);

// The record a table keeps for the object; null when it keeps none.
template <typename Table>
auto* record_of(Table& table, uint32_t object) {
  auto found = table.find(object);
  return found == table.end() ? nullptr : &found->second;
}

// The number of a UIInterfaceOrientation text: portrait 1, upside down 2,
// landscape left 4, anything else (and no text) 3.
uint32_t orientation_number(std::string_view text);

// The number of the game's Info.plist orientation, read once.
uint32_t interface_orientation(const RuntimeState& state);

// What NSNumber's integer readers make of a value: truncated toward zero to
// 64 bits, the nearest end past the range, 0 for NaN.
int64_t number_integer(double value);

// The dictionary key test: the same object, or two objects with the same
// text. An object without a text equals only itself.
bool strings_equal(const RuntimeState& state, uint32_t a, uint32_t b);

}  // namespace zuk::run
