// +[NSDate ...] and -[NSDate ...]: dates from the host's own clock. The
// guest wall clock and its ZUK_EPOCH play no part.

#include <chrono>

#include "core/runtime_state.h"
#include "objc/host_call.h"
#include "uikit/uikit_methods.h"
#include "uikit/uikit_objects.h"

namespace zuk::run {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, both UTC.
constexpr double REFERENCE_DATE_SINCE_1970 = 978307200.0;

// Seconds since the reference date; a clock before 1970 reads as 1970.
double now() {
  const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
  const double seconds = std::chrono::duration<double>(since_1970).count();
  return seconds < 0 ? -REFERENCE_DATE_SINCE_1970 : seconds - REFERENCE_DATE_SINCE_1970;
}

// 0.0 for an object that is no date.
double date_value(const RuntimeState& state, uint32_t object) {
  const HostDate* date = state.objc.host_objects.find_as<HostDate>(object);
  return date ? date->seconds : 0.0;
}

uint32_t date(RuntimeState& state, Cpu&, const HostCall&) {
  return new_collection_object(state, "NSDate", HostDate{now()});
}

uint32_t now_since_reference_date(RuntimeState&, Cpu& cpu, const HostCall&) { return answer_double(cpu, now()); }

uint32_t since_reference_date(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return answer_double(cpu, date_value(state, call.receiver));
}

uint32_t since_1970(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return answer_double(cpu, date_value(state, call.receiver) + REFERENCE_DATE_SINCE_1970);
}

uint32_t since_now(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return answer_double(cpu, date_value(state, call.receiver) - now());
}

uint32_t since_date(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return answer_double(cpu, date_value(state, call.receiver) - date_value(state, call_argument(cpu, call, 0)));
}

constexpr InlineMethodRow NS_DATE_METHODS[] = {
    {"NSDate", CLASS_SIDE, "date", date},
    {"NSDate", CLASS_SIDE, "timeIntervalSinceReferenceDate", now_since_reference_date},
    {"NSDate", INSTANCE_SIDE, "timeIntervalSinceReferenceDate", since_reference_date},
    {"NSDate", INSTANCE_SIDE, "timeIntervalSince1970", since_1970},
    {"NSDate", INSTANCE_SIDE, "timeIntervalSinceNow", since_now},
    {"NSDate", INSTANCE_SIDE, "timeIntervalSinceDate:", since_date},
};

}  // namespace

std::span<const InlineMethodRow> ns_date_methods() { return NS_DATE_METHODS; }

}  // namespace zuk::run
