/*
 * Answers guest messages to touches, events, sets and enumerators from state.uikit and the host
 * arrays. A UITouch object holds no data here: its address is looked up among the finger slots
 * that inject_touch fills, so the answers show the finger's latest state, not the state at the
 * time of an earlier delivery. Collection methods work on the HostArray kept for the receiver and
 * treat an object without one as empty. The return value is the method's result, except for
 * points, which also use r1 or guest memory.
 */
#include "uikit/touch_objects.h"

#include <algorithm>
#include <bit>

#include "core/cpu.h"
#include "core/runtime_state.h"
#include "objc/host_call.h"
#include "objc/objc.h"
#include "uikit/touch.h"
#include "uikit/uikit_methods.h"
#include "uikit/uikit_objects.h"

namespace zuk::run {

namespace {

// The fast-enumeration state record, 32 bytes: state, items pointer,
// mutations pointer, five extra words.
constexpr uint32_t ENUMERATION_STATE = 0;
// Holds the guest address of the batch's first object pointer.
constexpr uint32_t ENUMERATION_ITEMS = 4;
// Holds an address, not a count; a for-in loop reads the word there and compares its value between
// items.
constexpr uint32_t ENUMERATION_MUTATIONS = 8;
// The first extra word, which never changes: nothing mutates a set while
// the game walks it.
constexpr uint32_t ENUMERATION_EXTRA = 12;

// The first finger slot holding the touch.
const TouchSlot* slot_of(const RuntimeState& state, uint32_t touch) {
  // A finger not used yet has touch 0, so nil would otherwise match its slot.
  if (touch == 0) return nullptr;
  const auto& slots = state.uikit.touch_slots;
  auto found = std::find_if(slots.begin(), slots.end(), [touch](const TouchSlot& s) { return s.touch == touch; });
  return found == slots.end() ? nullptr : &*found;
}

// Shared by the current and the previous location. Slots hold window-wide game points, so the
// view's absolute origin is taken off: a touch at (100, 200) in a view at (10, 20) answers (90,
// 180).
uint32_t answer_location(RuntimeState& state, Cpu& cpu, const HostCall& call, bool previous) {
  TouchPoint point;
  if (const TouchSlot* slot = slot_of(state, call.receiver)) {
    point = previous ? TouchPoint{slot->previous_x, slot->previous_y} : TouchPoint{slot->x, slot->y};
  }
  const uint32_t view = call_argument(cpu, call, 0);
  if (view != 0 && view != state.uikit.key_window) {
    const TouchPoint origin = absolute_origin(state, view);
    point.x -= origin.x;
    point.y -= origin.y;
  }
  // Floats travel in integer registers here, so the bit pattern is passed on, not a converted
  // number.
  const uint32_t x = std::bit_cast<uint32_t>(point.x);
  const uint32_t y = std::bit_cast<uint32_t>(point.y);
  // objc_msgSend_stret: the point goes to the structure address in r0.
  if (call.first_register == 3) {
    state.core.memory.write_u32(cpu.r[0], x);
    state.core.memory.write_u32(cpu.r[0] + 4, y);
    return 0;
  }
  // Only y is written directly; x goes back as the return value.
  cpu.r[1] = y;
  return x;
}

}  // namespace

// A copy, so callers can create new host objects or change the original without disturbing the
// list they hold.
std::vector<uint32_t> collection_members(const RuntimeState& state, uint32_t object) {
  const HostArray* members = state.objc.host_objects.find_as<HostArray>(object);
  return members ? members->objects : std::vector<uint32_t>{};
}

// The view picked at the began; it stays in the slot after the finger is up, until the next began
// replaces it.
uint32_t touch_view(RuntimeState& state, Cpu&, const HostCall& call) {
  const TouchSlot* slot = slot_of(state, call.receiver);
  return slot ? slot->view : 0;
}

uint32_t touch_phase(RuntimeState& state, Cpu&, const HostCall& call) {
  const TouchSlot* slot = slot_of(state, call.receiver);
  return slot ? uint32_t(slot->phase) : 0;
}

uint32_t touch_window(RuntimeState& state, Cpu&, const HostCall&) { return state.uikit.key_window; }

uint32_t touch_tap_count(RuntimeState& state, Cpu&, const HostCall& call) {
  const TouchSlot* slot = slot_of(state, call.receiver);
  return slot ? slot->tap_count : 0;
}

// The time of this finger's last accepted change, while event_timestamp gives that of the last
// change of any finger.
uint32_t touch_timestamp(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const TouchSlot* slot = slot_of(state, call.receiver);
  return answer_double(cpu, slot ? slot->time : 0.0);
}

uint32_t touch_location_in_view(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return answer_location(state, cpu, call, false);
}

uint32_t touch_previous_location_in_view(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return answer_location(state, cpu, call, true);
}

uint32_t event_timestamp(RuntimeState& state, Cpu& cpu, const HostCall&) {
  return answer_double(cpu, state.uikit.last_touch_time);
}

uint32_t event_all_touches(RuntimeState& state, Cpu&, const HostCall&) { return state.uikit.all_touches; }

uint32_t set_count(RuntimeState& state, Cpu&, const HostCall& call) {
  const HostArray* members = state.objc.host_objects.find_as<HostArray>(call.receiver);
  return members ? uint32_t(members->objects.size()) : 0;
}

// The first in stored order; for the set of all touches that is the lowest finger number.
uint32_t set_any_object(RuntimeState& state, Cpu&, const HostCall& call) {
  const HostArray* members = state.objc.host_objects.find_as<HostArray>(call.receiver);
  return members && !members->objects.empty() ? members->objects.front() : 0;
}

uint32_t set_all_objects(RuntimeState& state, Cpu&, const HostCall& call) {
  return new_array_object(state, collection_members(state, call.receiver));
}

uint32_t set_member(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const uint32_t object = call_argument(cpu, call, 0);
  const std::vector<uint32_t> members = collection_members(state, call.receiver);
  if (std::find(members.begin(), members.end(), object) == members.end()) return 0;
  // Returning a nil member itself would read as not found.
  return object == 0 ? 1 : object;
}

// next_object removes what it gives, so the enumerator needs its own list to leave the receiver
// whole.
uint32_t collection_object_enumerator(RuntimeState& state, Cpu&, const HostCall& call) {
  return new_collection_object(state, "NSEnumerator", HostArray{collection_members(state, call.receiver)});
}

uint32_t enumerator_next_object(RuntimeState& state, Cpu&, const HostCall& call) {
  HostArray* members = state.objc.host_objects.find_as<HostArray>(call.receiver);
  if (!members || members->objects.empty()) return 0;
  const uint32_t first = members->objects.front();
  members->objects.erase(members->objects.begin());
  return first;
}

// The state word counts the members already given and must be 0 on the first call. With 20 members
// and room for 16, the calls answer 16, 4 and 0.
uint32_t enumerate_touch_set(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const uint32_t record = call_argument(cpu, call, 0);
  const uint32_t buffer = call_argument(cpu, call, 1);
  const uint32_t capacity = call_argument(cpu, call, 2);
  const std::vector<uint32_t> members = collection_members(state, call.receiver);
  const GuestMemory& memory = state.core.memory;
  const uint32_t given = memory.read_u32(record + ENUMERATION_STATE);
  // Also ends an empty set at once, before anything is written to the record.
  if (given >= members.size()) return 0;
  const uint32_t batch = std::min(uint32_t(members.size()) - given, capacity);
  for (uint32_t k = 0; k < batch; ++k) memory.write_u32(buffer + 4 * k, members[given + k]);
  memory.write_u32(record + ENUMERATION_STATE, given + batch);
  memory.write_u32(record + ENUMERATION_ITEMS, buffer);
  // Points into the record itself, so the guest has a readable address whose value stays the same
  // through the loop.
  memory.write_u32(record + ENUMERATION_MUTATIONS, record + ENUMERATION_EXTRA);
  return batch;
}

}  // namespace zuk::run
