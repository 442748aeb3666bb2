// -[UIRuntimeOutletConnection initWithCoder:]: an outlet of an interface
// file, kept for the wiring that follows the making of the file's objects.

#include "core/runtime_state.h"
#include "objc/host_call.h"
#include "objc/inline_methods.h"
#include "objc/nib.h"
#include "objc/objc_text.h"

namespace zuk::run {

namespace {

// The guest object the current object's `key` refers to; 0 for anything
// but a reference.
uint32_t referenced_object(RuntimeState& state, Cpu& cpu, std::string_view key) {
  if (!state.objc.nib) return 0;
  const auto value = nib_value_for_key(state, state.objc.nib->current_object, key);
  const auto* ref = value ? std::get_if<NibObjectRef>(&*value) : nullptr;
  return ref ? instantiate_nib(state, cpu, ref->index) : 0;
}

uint32_t init_with_coder(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const uint32_t source = referenced_object(state, cpu, "UISource");
  const uint32_t destination = referenced_object(state, cpu, "UIDestination");
  const uint32_t label = referenced_object(state, cpu, "UILabel");
  state.objc.host_objects.insert(
      call.receiver, HostOutletConnection{string_of_object(state, label).value_or(""), source, destination});
  return call.receiver;
}

constexpr InlineMethodRow UI_RUNTIME_OUTLET_CONNECTION_METHODS[] = {
    {"UIRuntimeOutletConnection", INSTANCE_SIDE, "initWithCoder:", init_with_coder},
};

}  // namespace

std::span<const InlineMethodRow> ui_runtime_outlet_connection_methods() { return UI_RUNTIME_OUTLET_CONNECTION_METHODS; }

}  // namespace zuk::run
