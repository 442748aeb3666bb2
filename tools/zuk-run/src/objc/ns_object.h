#pragma once

// The root behaviour every object inherits from NSObject: allocation and
// reference counting. Memory of guest objects is never given back; dealloc
// reaches a game object once, when its count drops to zero.

#include <cstdint>
#include <optional>

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// A zero-filled instance of the class (4 bytes when its instance size is
// below 5), its first word the class.
uint32_t allocate_instance(RuntimeState& state, uint32_t cls);

// Sends the selector (interned by name, so a raw guest string works too)
// with the object in r2 when given, and gives r0; the caller's registers
// stay as they were.
uint32_t send_and_restore(RuntimeState& state, Cpu& cpu, uint32_t receiver, uint32_t selector,
                          std::optional<uint32_t> object = std::nullopt);

// Drops one retain; at the last, a game object is sent dealloc once.
void release_object(RuntimeState& state, Cpu& cpu, uint32_t receiver);

}  // namespace zuk::run
