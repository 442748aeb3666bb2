#pragma once

// Shared inside the audio folder.

#include <cstdint>
#include <span>

#include "audio/audio_state.h"
#include "core/cpu.h"

namespace zuk::run {

struct GuestMemory;

// The first live queue with the id; null when there is none. Never kept
// across a guest call: the call may add queues and move the list.
AudioQueueRecord* find_queue(AudioOutputState& audio, uint32_t id);

// Runs the guest function with up to four arguments on the record, giving
// back r0-r3, r12, lr and sp: a guest that stops midway may leave its stack
// lowered.
void call_guest_keeping_sp(Cpu& cpu, uint32_t address, std::span<const uint32_t> args);

inline bool stopped(const Cpu& cpu) { return cpu.stop_kind != STOP_NONE; }

}  // namespace zuk::run
