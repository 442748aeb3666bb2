// +[NSTimeZone ...]: every time zone is the phone's UTC zone, one object
// without contents.

#include "core/runtime_state.h"
#include "objc/foundation.h"
#include "uikit/uikit_objects.h"

namespace zuk::run {

namespace {

// The name of timeZoneWithName: is not looked at.
uint32_t the_time_zone(RuntimeState& state, Cpu&, const HostCall&) { return singleton_object(state, "NSTimeZone"); }

constexpr InlineMethodRow NS_TIME_ZONE_METHODS[] = {
    {"NSTimeZone", CLASS_SIDE, "localTimeZone", the_time_zone},
    {"NSTimeZone", CLASS_SIDE, "systemTimeZone", the_time_zone},
    {"NSTimeZone", CLASS_SIDE, "defaultTimeZone", the_time_zone},
    {"NSTimeZone", CLASS_SIDE, "timeZoneWithName:", the_time_zone},
};

}  // namespace

std::span<const InlineMethodRow> ns_time_zone_methods() { return NS_TIME_ZONE_METHODS; }

}  // namespace zuk::run
