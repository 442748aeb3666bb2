#pragma once

// Timers: the record behind each guest NSTimer and its making. The run loop
// fires the records.

#include <cstdint>

#include "objc/objc_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// +[NSTimer scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:]
// and +[NSTimer timerWithTimeInterval:...]: a new timer object and its
// record, on the run loop when the call's own selector begins with
// "scheduled". Only the low byte of repeats counts.
uint32_t schedule_timer(RuntimeState& state, Cpu& cpu, const HostCall& call);

}  // namespace zuk::run
