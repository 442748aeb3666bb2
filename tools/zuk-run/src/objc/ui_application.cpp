// UIApplication's shared application and its delegate, answered before the
// UIKit registry is asked, and UIApplicationMain, where the game hands over
// to the system for good.

#include <fmt/format.h>

#include "core/cpu.h"
#include "core/runtime_state.h"
#include "objc/host_call.h"
#include "objc/inline_methods.h"
#include "objc/nib.h"
#include "objc/objc.h"
#include "objc/objc_impl.h"
#include "objc/objc_send.h"
#include "objc/objc_text.h"
#include "objc/plist.h"
#include "system/fs.h"
#include "uikit/run_loop.h"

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

// The interface file Info.plist names as the main one; nothing when the
// file, its entry or its text is missing. A file that is no list is passed
// over quietly; one nested deeper than we read is logged, as the refusal is
// ours.
std::optional<std::string> main_nib_name(RuntimeState& state) {
  auto bytes = read_bundle_file(state.objc.bundle_archive, "Info.plist");
  if (!bytes) return std::nullopt;
  auto info = parse_plist(*bytes);
  if (!info) {
    if (info.error().message == plist_too_deep_text()) append_objc_log(state, "Info.plist: " + info.error().message);
    return std::nullopt;
  }
  const PlistValue* entry = info->find("NSMainNibFile");
  const std::string* name = entry ? entry->text() : nullptr;
  if (!name) return std::nullopt;
  return *name;
}

bool stopped(const Cpu& cpu) { return cpu.stop_kind != STOP_NONE; }

// The delegate comes from the named class, else from the main interface
// file's outlets. The principal class (r2) is never used: the application
// is always a UIApplication. Returns when the run loop ends.
void ui_application_main(RuntimeState& state, Cpu& cpu) {
  ObjcState& objc = state.objc;
  const std::optional<std::string> delegate_name = string_of_object(state, cpu.r[3]);
  const uint32_t application_class = class_for_name(state, "UIApplication");
  objc.application = send_message(state, cpu, send_message(state, cpu, application_class, "alloc"), "init");
  if (!delegate_name) {
    if (auto nib = main_nib_name(state)) {
      if (Status loaded = decode_nib(state, cpu, *nib, objc.application); !loaded) {
        append_objc_log(state, "main nib: " + loaded.error().message);
      }
    }
  } else {
    const uint32_t delegate_class = class_named(state, *delegate_name);
    objc.app_delegate = send_message(state, cpu, send_message(state, cpu, delegate_class, "alloc"), "init");
  }
  if (!stopped(cpu)) {
    const uint32_t delegate = objc.app_delegate;
    const uint32_t delegate_isa = delegate == 0 ? 0 : state.core.memory.read_u32(delegate);
    const std::string class_name = class_name_of(state, delegate_isa);
    append_objc_log(state, fmt::format("UIApplicationMain: delegate {}", class_name));
    if (delegate_isa != 0) {
      for (std::string_view launch : {"application:didFinishLaunchingWithOptions:", "applicationDidFinishLaunching:"}) {
        if (lookup_method(state, delegate_isa, register_selector(state, launch)).kind == MethodLookup::Kind::None) continue;
        append_objc_log(state, fmt::format("sending -[{} {}]", class_name, launch));
        send_message(state, cpu, delegate, launch, {objc.application, 0});
        break;
      }
    }
    if (!stopped(cpu)) {
      append_objc_log(state, "finished launching; running the run loop");
      run_main_loop(state, cpu);
    }
  }
  cpu.r[0] = 0;
}

constexpr OsFunctionRow UI_APPLICATION_FUNCTIONS[] = {
    {"UIApplicationMain", ui_application_main},
};

}  // namespace

std::span<const InlineMethodRow> ui_application_methods() { return UI_APPLICATION_METHODS; }

std::span<const OsFunctionRow> ui_application_functions() { return UI_APPLICATION_FUNCTIONS; }

}  // namespace zuk::run
