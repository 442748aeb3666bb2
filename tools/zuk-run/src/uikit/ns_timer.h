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
// A timer with no positive interval (a negative one, or NaN) is due at
// once; one of +infinity never fires.
uint32_t schedule_timer(RuntimeState& state, Cpu& cpu, const HostCall& call);

// The seconds a repeating timer moves on by per fire: its interval, but at
// least 0.001 s, for NaN too, so that no timer fires in every pass.
double timer_step(double interval);

}  // namespace zuk::run
