#pragma once

// Views, windows and layers: the records behind the game's views, shared by
// the controllers, the GL context and touch delivery.

#include <cstdint>

#include "objc/objc_state.h"
#include "uikit/uikit_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// Makes the view's records: a layer of the class its class's layerClass
// answers (CALayer for nil), and a record with the frame, no subviews and no
// superview, replacing an earlier one of the view.
void register_view(RuntimeState& state, Cpu& cpu, uint32_t view, GuestRect frame);

// Moves `child` to the front of `parent`'s subviews, out of its old
// superview's list. Nothing for a nil child or while no view is registered.
void attach_subview(RuntimeState& state, uint32_t parent, uint32_t child);

// A rectangle result, written at the structure address of a
// structure-returning send. A plain send has no such address: its r0 is
// the receiver, which is left alone.
uint32_t answer_rect(RuntimeState& state, Cpu& cpu, const HostCall& call, GuestRect rect);

// A point result {x, y}, written as answer_rect writes.
uint32_t answer_point(RuntimeState& state, Cpu& cpu, const HostCall& call, float x, float y);

}  // namespace zuk::run
