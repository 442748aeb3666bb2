// UIApplication's shared application and its delegate, answered before the
// UIKit registry is asked.

#include "core/runtime_state.h"
#include "objc/host_call.h"
#include "objc/inline_methods.h"

namespace zuk::run {

namespace {

uint32_t shared_application(RuntimeState& state, Cpu&, const HostCall&) { return state.objc.application; }

uint32_t delegate(RuntimeState& state, Cpu&, const HostCall&) { return state.objc.app_delegate; }

uint32_t set_delegate(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  state.objc.app_delegate = call_argument(cpu, call, 0);
  return 0;
}

constexpr InlineMethodRow UI_APPLICATION_METHODS[] = {
    {"UIApplication", true, "sharedApplication", shared_application},
    {"UIApplication", false, "delegate", delegate},
    {"UIApplication", false, "setDelegate:", set_delegate},
};

}  // namespace

std::span<const InlineMethodRow> ui_application_methods() { return UI_APPLICATION_METHODS; }

}  // namespace zuk::run
