// The Objective-C family beside message sending: NSLog, property access,
// structure copies, synchronisation and NSClassFromString. The atomic flags
// are ignored, as all guest code runs on one host thread.

#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "core/cpu.h"
#include "core/os_function_table.h"
#include "core/runtime_state.h"
#include "objc/objc.h"
#include "objc/objc_impl.h"
#include "objc/objc_send.h"
#include "objc/objc_text.h"
#include "system/os.h"

namespace zuk::run {

namespace {

constexpr uint32_t SET_PROPERTY_COPY_BYTE = 4;

void ns_log(RuntimeState& state, Cpu& cpu) {
  const std::string format = string_of_object(state, cpu.r[0]).value_or("");
  fmt::print("NSLog: {}\n", format_with_objects(state, cpu, format, 1));
  std::fflush(stdout);
}

void objc_get_property(RuntimeState& state, Cpu& cpu) { cpu.r[0] = state.core.memory.read_u32(cpu.r[0] + cpu.r[2]); }

// Neither retains nor releases; r0 stays as it was.
void objc_set_property(RuntimeState& state, Cpu& cpu) {
  const GuestMemory& memory = state.core.memory;
  const uint32_t object = cpu.r[0];
  const uint32_t offset = cpu.r[2];
  uint32_t value = cpu.r[3];
  if (value != 0 && memory.read_u8(cpu.r[13] + SET_PROPERTY_COPY_BYTE) != 0) {
    value = send_message(state, cpu, value, "copy");
  }
  memory.write_u32(object + offset, value);
}

void objc_copy_struct(RuntimeState& state, Cpu& cpu) {
  const uint32_t destination = cpu.r[0];
  const uint32_t source = cpu.r[1];
  const uint32_t size = cpu.r[2];
  if (!guest_range_fits(cpu, "objc_copyStruct", destination, size) ||
      !guest_range_fits(cpu, "objc_copyStruct", source, size)) {
    return;
  }
  const GuestMemory& memory = state.core.memory;
  if (size != 0) std::memmove(memory.host(destination), memory.host(source), size);
}

void objc_sync(RuntimeState&, Cpu& cpu) { cpu.r[0] = 0; }

void objc_enumeration_mutation(RuntimeState& state, Cpu& cpu) {
  append_objc_log(state, fmt::format("objc_enumerationMutation on {:#x} (collection changed while enumerating)",
                                     cpu.r[0]));
}

// Only a class that exists or a host class is made; any other name gives
// nil.
void ns_class_from_string(RuntimeState& state, Cpu& cpu) {
  const std::string name = string_of_object(state, cpu.r[0]).value_or("");
  const auto& classes = state.objc.classes_by_name;
  if (auto found = classes.find(name); found != classes.end()) {
    cpu.r[0] = found->second;
  } else if (superclass_of_host_class(name)) {
    cpu.r[0] = class_for_name(state, name);
  } else {
    cpu.r[0] = 0;
  }
}

constexpr OsFunctionRow RUNTIME_FUNCTIONS[] = {
    {"NSLog", ns_log},
    {"objc_getProperty", objc_get_property},
    {"objc_setProperty", objc_set_property},
    {"objc_copyStruct", objc_copy_struct},
    {"objc_sync_enter", objc_sync},
    {"objc_sync_exit", objc_sync},
    {"objc_enumerationMutation", objc_enumeration_mutation},
    {"NSClassFromString", ns_class_from_string},
};

}  // namespace

std::span<const OsFunctionRow> objc_runtime_functions() { return RUNTIME_FUNCTIONS; }

}  // namespace zuk::run
