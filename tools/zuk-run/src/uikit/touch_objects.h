#pragma once

// What the game asks of a touch message's arguments: its UITouch objects
// answer from their finger slots, the UIEvent from the last delivery, and
// sets, arrays and enumerators from their members. Rows of
// lookup_touch_method.

#include <cstdint>
#include <vector>

#include "objc/objc_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// A copy of the object's members when its contents are an array; none
// otherwise.
std::vector<uint32_t> collection_members(const RuntimeState& state, uint32_t object);

// -[UITouch ...]; a touch without a slot answers 0, nil, 0.0 or (0, 0).
uint32_t touch_view(RuntimeState& state, Cpu& cpu, const HostCall& call);
uint32_t touch_phase(RuntimeState& state, Cpu& cpu, const HostCall& call);
uint32_t touch_window(RuntimeState& state, Cpu& cpu, const HostCall& call);
uint32_t touch_tap_count(RuntimeState& state, Cpu& cpu, const HostCall& call);
uint32_t touch_timestamp(RuntimeState& state, Cpu& cpu, const HostCall& call);
// The point relative to the argument view (unchanged for nil and the key
// window): through the structure address of a structure-returning send,
// else x in r0 and y in r1.
uint32_t touch_location_in_view(RuntimeState& state, Cpu& cpu, const HostCall& call);
uint32_t touch_previous_location_in_view(RuntimeState& state, Cpu& cpu, const HostCall& call);

// -[UIEvent ...]: the last delivery's time and set of touches.
uint32_t event_timestamp(RuntimeState& state, Cpu& cpu, const HostCall& call);
uint32_t event_all_touches(RuntimeState& state, Cpu& cpu, const HostCall& call);

// -[NSSet ...].
uint32_t set_count(RuntimeState& state, Cpu& cpu, const HostCall& call);
uint32_t set_any_object(RuntimeState& state, Cpu& cpu, const HostCall& call);
uint32_t set_all_objects(RuntimeState& state, Cpu& cpu, const HostCall& call);
// The argument when it is a member (1 for a nil member), else 0.
uint32_t set_member(RuntimeState& state, Cpu& cpu, const HostCall& call);

// A new NSEnumerator over a copy of the receiver's members.
uint32_t collection_object_enumerator(RuntimeState& state, Cpu& cpu, const HostCall& call);
// Takes the enumerator's first remaining member; 0 once none is left.
uint32_t enumerator_next_object(RuntimeState& state, Cpu& cpu, const HostCall& call);

// countByEnumeratingWithState:objects:count: over the receiver's members:
// the next batch into the buffer and the 32-byte state record, the batch's
// size answered, 0 once every member was given.
uint32_t enumerate_touch_set(RuntimeState& state, Cpu& cpu, const HostCall& call);

}  // namespace zuk::run
