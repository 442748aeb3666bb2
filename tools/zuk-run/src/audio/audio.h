#pragma once

// Audio output: what the rest of the runtime asks of it so far.

#include <cstdint>
#include <span>
#include <string_view>

#include "audio/audio_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;
class OsFunctionTable;

// The part of a fresh runtime state; `muted` from --mute.
AudioState new_audio_state(bool muted);

// The AudioQueue family.
// TODO: serves no name until AudioQueue playback exists.
bool handle_audio_queue_call(RuntimeState& state, Cpu& cpu, std::string_view name);
const OsFunctionTable& audio_queue_functions();

// The AudioSession, AudioComponent and AudioUnit family.
// TODO: serves no name until AudioUnit playback exists.
bool handle_audio_unit_call(RuntimeState& state, Cpu& cpu, std::string_view name);
const OsFunctionTable& audio_unit_functions();

// Keeps the audio device fed; the run loop calls it once per pass.
// TODO: feeds nothing until audio output exists.
inline void pump_audio(RuntimeState&, Cpu&) {}

// At the game's per-frame function, plays the queued interface sounds
// through the game's own sound routine (audio/sound.h), r0-r3, r12 and lr
// kept; each played name gets an input-log line.
void play_queued_ui_sounds(RuntimeState& state, Cpu& cpu, uint32_t address);

// The addresses play_queued_ui_sounds acts at.
std::span<const uint32_t> ui_sound_hook_addresses();

// The audio lines of the exit report: the decoder's and the queues' notes,
// then the output's frames and peak.
void print_audio_report(const RuntimeState& state);

}  // namespace zuk::run
