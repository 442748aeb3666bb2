#pragma once

// Reading class records in guest memory, for the runtime's own files.

#include <cstdint>
#include <span>
#include <string>

#include "core/os_function_table.h"
#include "core/runtime_state.h"
#include "objc_abi.h"

namespace zuk::run {

// Classes may nest no deeper than this; a longer or cyclic chain ends the
// walk.
inline constexpr uint32_t MAX_CLASS_LEVELS = 64;

// n bytes of the runtime area, 8-byte aligned; stops the program with
// "ObjC runtime area full" when they don't fit below the OS data.
uint32_t area_alloc(ObjcState& objc, uint32_t size);

inline uint32_t class_ro(const GuestMemory& memory, uint32_t cls) {
  return memory.read_u32(cls + objc_abi::CLASS_DATA) & ~objc_abi::CLASS_DATA_FLAG_BITS;
}

inline uint32_t superclass_of(const GuestMemory& memory, uint32_t cls) {
  return memory.read_u32(cls + objc_abi::CLASS_SUPERCLASS);
}

// Bit 0 of the ro flags; false for 0.
inline bool is_metaclass(const GuestMemory& memory, uint32_t cls) {
  return cls != 0 && (memory.read_u32(class_ro(memory, cls) + objc_abi::CLASS_RO_FLAGS) & 1) != 0;
}

// The name in the class's ro; "nil" for 0.
std::string class_name_of(const RuntimeState& state, uint32_t cls);

// The name of the object's class; "nil" for no object or no isa.
std::string class_name_of_object(const RuntimeState& state, uint32_t object);

// The registered name of the selector, else the guest string at it.
std::string selector_name(const RuntimeState& state, uint32_t selector);

// The family's rows beside message sending: NSLog, properties, structure
// copies, synchronisation and NSClassFromString.
std::span<const OsFunctionRow> objc_runtime_functions();

// UIApplicationMain.
std::span<const OsFunctionRow> ui_application_functions();

// Whether `target` is `cls` or on its superclass chain (64 levels at most).
bool class_chain_holds(const GuestMemory& memory, uint32_t cls, uint32_t target);

}  // namespace zuk::run
