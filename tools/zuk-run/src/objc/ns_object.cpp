// -[NSObject ...] and +[NSObject ...]: allocation, identity, class queries,
// reference counting and performSelector:.

#include "objc/ns_object.h"

#include "core/runtime_state.h"
#include "objc/host_call.h"
#include "objc/host_methods.h"
#include "objc/inline_methods.h"
#include "objc/objc.h"
#include "objc/objc_impl.h"
#include "objc/objc_send.h"
#include "objc/objc_text.h"
#include "system/os_heap.h"

namespace zuk::run {

namespace {

// Implements the root object's messages on guest memory and the shared ObjcState. An object's
// first word is its class: allocate_instance writes it and the class queries read it. Retains are
// counted in a side table keyed by address, and release_object lowers that count until it sends
// dealloc. Where a message must be sent on, it goes through send_message, so the usual method
// lookup decides who answers.
const GuestMemory& memory_of(const RuntimeState& state) { return state.core.memory; }

// The receiver is the class itself, so a subclass that inherits this method is allocated with its
// own size. The zone of allocWithZone: is not looked at.
uint32_t alloc(RuntimeState& state, Cpu&, const HostCall& call) { return allocate_instance(state, call.receiver); }

uint32_t new_object(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  // Gives what init answers and not the allocated address, since an init may return another object
  // or nil.
  return send_message(state, cpu, allocate_instance(state, call.receiver), "init");
}

uint32_t superclass(RuntimeState& state, Cpu&, const HostCall& call) {
  return superclass_of(memory_of(state), call.receiver);
}

uint32_t is_subclass_of_class(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return class_chain_holds(memory_of(state), call.receiver, call_argument(cpu, call, 0));
}

uint32_t instances_respond_to_selector(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  // The receiver is already the class to search, whereas responds_to_selector must first read it
  // from the object.
  return lookup_method(state, call.receiver, call_argument(cpu, call, 0)).kind != MethodLookup::Kind::None;
}

uint32_t object_class(RuntimeState& state, Cpu&, const HostCall& call) {
  return memory_of(state).read_u32(call.receiver);
}

uint32_t retain(RuntimeState& state, Cpu&, const HostCall& call) {
  // A missing entry starts at 0, so the first retain stores 1. The table holds only retains beyond
  // the reference an object is born with.
  ++state.objc.retain_counts[call.receiver];
  return call.receiver;
}

uint32_t release(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  release_object(state, cpu, call.receiver);
  return 0;
}

uint32_t retain_count(RuntimeState& state, Cpu&, const HostCall& call) {
  const auto& counts = state.objc.retain_counts;
  auto found = counts.find(call.receiver);
  // Adds the reference from creation: an object retained twice has 2 stored and answers 3. Using
  // find keeps a mere question from adding an entry.
  return 1 + (found == counts.end() ? 0 : found->second);
}

// Equality is identity here. The table lets hash answer the receiver's address, which fits this; a
// change to one needs a change to the other.
uint32_t is_equal(RuntimeState&, Cpu& cpu, const HostCall& call) { return call_argument(cpu, call, 0) == call.receiver; }

uint32_t description(RuntimeState& state, Cpu&, const HostCall& call) {
  return new_string_object(state, object_description(state, call.receiver));
}

uint32_t is_kind_of_class(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  // The chain starts at the object's class, not at the object, hence the extra read of its first
  // word.
  return class_chain_holds(memory_of(state), memory_of(state).read_u32(call.receiver), call_argument(cpu, call, 0));
}

uint32_t is_member_of_class(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  // Compares the exact class, so an instance of a subclass answers 0.
  return call_argument(cpu, call, 0) == memory_of(state).read_u32(call.receiver);
}

uint32_t responds_to_selector(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const uint32_t isa = memory_of(state).read_u32(call.receiver);
  return lookup_method(state, isa, call_argument(cpu, call, 0)).kind != MethodLookup::Kind::None;
}

uint32_t perform_selector(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return send_and_restore(state, cpu, call.receiver, call_argument(cpu, call, 0));
}

uint32_t perform_selector_with_object(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  // The object is passed on even when it is nil: an optional holding 0 still counts as given, and
  // the method receives a 0 argument.
  return send_and_restore(state, cpu, call.receiver, call_argument(cpu, call, 0), call_argument(cpu, call, 1));
}

// Performed at once and to its end, whatever the wait flag says.
uint32_t perform_selector_on_main_thread(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  // The result is dropped, as the method returns nothing in Foundation.
  perform_selector_with_object(state, cpu, call);
  return 0;
}

constexpr InlineMethodRow NS_OBJECT_METHODS[] = {
    {"NSObject", CLASS_SIDE, "alloc", alloc},
    {"NSObject", CLASS_SIDE, "allocWithZone:", alloc},
    {"NSObject", CLASS_SIDE, "new", new_object},
    {"NSObject", CLASS_SIDE, "class", host_method_self},
    {"NSObject", CLASS_SIDE, "superclass", superclass},
    {"NSObject", CLASS_SIDE, "load", host_method_nil},
    {"NSObject", CLASS_SIDE, "initialize", host_method_nil},
    {"NSObject", CLASS_SIDE, "isSubclassOfClass:", is_subclass_of_class},
    {"NSObject", CLASS_SIDE, "instancesRespondToSelector:", instances_respond_to_selector},
    {"NSObject", INSTANCE_SIDE, "init", host_method_self},
    {"NSObject", INSTANCE_SIDE, "self", host_method_self},
    {"NSObject", INSTANCE_SIDE, "copy", host_method_self},
    {"NSObject", INSTANCE_SIDE, "hash", host_method_self},
    {"NSObject", INSTANCE_SIDE, "autorelease", host_method_self},
    {"NSObject", INSTANCE_SIDE, "zone", host_method_nil},
    {"NSObject", INSTANCE_SIDE, "dealloc", host_method_nil},
    {"NSObject", INSTANCE_SIDE, "conformsToProtocol:", host_method_nil},
    {"NSObject", INSTANCE_SIDE, "class", object_class},
    {"NSObject", INSTANCE_SIDE, "retain", retain},
    {"NSObject", INSTANCE_SIDE, "release", release},
    {"NSObject", INSTANCE_SIDE, "retainCount", retain_count},
    {"NSObject", INSTANCE_SIDE, "isEqual:", is_equal},
    {"NSObject", INSTANCE_SIDE, "description", description},
    {"NSObject", INSTANCE_SIDE, "isKindOfClass:", is_kind_of_class},
    {"NSObject", INSTANCE_SIDE, "isMemberOfClass:", is_member_of_class},
    {"NSObject", INSTANCE_SIDE, "respondsToSelector:", responds_to_selector},
    {"NSObject", INSTANCE_SIDE, "performSelector:", perform_selector},
    {"NSObject", INSTANCE_SIDE, "performSelector:withObject:", perform_selector_with_object},
    {"NSObject", INSTANCE_SIDE, "performSelectorOnMainThread:withObject:waitUntilDone:",
     perform_selector_on_main_thread},
};

}  // namespace

std::span<const InlineMethodRow> ns_object_methods() { return NS_OBJECT_METHODS; }

uint32_t allocate_instance(RuntimeState& state, uint32_t cls) {
  // The size comes from the read-only part of the class record, so the class must be laid out in
  // guest memory before its first instance is made.
  uint32_t size = memory_of(state).read_u32(class_ro(memory_of(state), cls) + objc_abi::CLASS_RO_INSTANCE_SIZE);
  // Keeps room for the class word written below, even for a class that states size 0. Size 8 stays
  // 8.
  if (size < 5) size = 4;
  // Nothing here clears the block, so the zero fill that the header promises rests on
  // guest_malloc.
  const uint32_t object = guest_malloc(state, size);
  memory_of(state).write_u32(object, cls);
  return object;
}

uint32_t send_and_restore(RuntimeState& state, Cpu& cpu, uint32_t receiver, uint32_t selector,
                          std::optional<uint32_t> object) {
  // Going through the name makes two addresses with the same text reach the same method.
  const std::string name = selector_name(state, selector);
  if (object) return send_message(state, cpu, receiver, name, {*object});
  return send_message(state, cpu, receiver, name);
}

void release_object(RuntimeState& state, Cpu& cpu, uint32_t receiver) {
  ObjcState& objc = state.objc;
  // With one retain stored, the first release lowers it to 0 and returns; the next finds 0 and
  // goes on to dealloc.
  if (auto found = objc.retain_counts.find(receiver); found != objc.retain_counts.end() && found->second > 0) {
    --found->second;
    return;
  }
  // Host objects are never sent dealloc, and no object twice.
  const uint32_t isa = memory_of(state).read_u32(receiver);
  // The class is tested first, so host objects never enter the set. The insert fails for an
  // address already in it, and it happens before the send, so a release from inside dealloc cannot
  // start a second one. As guest objects' memory is not given back, an old entry never blocks a
  // new object.
  if (!objc.game_classes.contains(isa) || !objc.deallocated.insert(receiver).second) return;
  send_message(state, cpu, receiver, "dealloc");
}

}  // namespace zuk::run
