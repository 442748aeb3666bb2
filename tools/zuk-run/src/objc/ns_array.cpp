// -[NSArray ...] and +[NSArray array]: the everyday array operations. The
// mutating rows live at the NSArray level, so every array accepts them.

#include "core/runtime_state.h"
#include "objc/host_call.h"
#include "objc/inline_methods.h"
#include "objc/ns_object.h"
#include "objc/objc.h"

namespace zuk::run {

namespace {

// Null when the object has no HostArray; the methods below then answer 0 or do nothing.
HostArray* host_array(RuntimeState& state, uint32_t object) {
  return state.objc.host_objects.find_as<HostArray>(object);
}

// Mutable whichever class received it.
uint32_t empty_array(RuntimeState& state, Cpu&, const HostCall&) {
  const uint32_t array = allocate_instance(state, class_for_name(state, "NSMutableArray"));
  state.objc.host_objects.insert(array, HostArray{});
  return array;
}

uint32_t count(RuntimeState& state, Cpu&, const HostCall& call) {
  const HostArray* array = host_array(state, call.receiver);
  return array ? uint32_t(array->objects.size()) : 0;
}

// The index is unsigned, so a guest's -1 arrives as 4294967295 and fails the bounds test. An index
// past the end answers nil and raises no exception.
uint32_t object_at_index(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const HostArray* array = host_array(state, call.receiver);
  const uint32_t index = call_argument(cpu, call, 0);
  return array && index < array->objects.size() ? array->objects[index] : 0;
}

// The argument is stored as it came, so a nil takes up a slot as 0 and raises the count.
uint32_t add_object(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  if (HostArray* array = host_array(state, call.receiver)) array->objects.push_back(call_argument(cpu, call, 0));
  return 0;
}

// Clears the vector in place; the object keeps its HostArray and can be filled again.
uint32_t remove_all_objects(RuntimeState& state, Cpu&, const HostCall& call) {
  if (HostArray* array = host_array(state, call.receiver)) array->objects.clear();
  return 0;
}

constexpr InlineMethodRow NS_ARRAY_METHODS[] = {
    {"NSArray", CLASS_SIDE, "array", empty_array},
    {"NSMutableArray", CLASS_SIDE, "array", empty_array},
    {"NSArray", INSTANCE_SIDE, "count", count},
    {"NSArray", INSTANCE_SIDE, "objectAtIndex:", object_at_index},
    {"NSArray", INSTANCE_SIDE, "addObject:", add_object},
    {"NSArray", INSTANCE_SIDE, "removeAllObjects", remove_all_objects},
};

}  // namespace

// The span points at a constexpr table with static storage, so it stays valid for the whole run.
std::span<const InlineMethodRow> ns_array_methods() { return NS_ARRAY_METHODS; }

}  // namespace zuk::run
