#pragma once

// Audio: the AudioQueue and AudioUnit families, the pump that mixes every
// source into the one output device, and the exit report.
//
// Everything runs on the game thread. Guest calls made here (render and
// output callbacks, delegate messages) may call back into these families:
// no reference into the queue or player lists is kept across one, and each
// leaves r0-r3, r12, lr and sp as it found them. A stop the guest records
// stays in the record; later guest calls of the same pump are skipped.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "audio/audio_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;
struct GuestMemory;
class OsFunctionTable;

// The part of a fresh runtime state; `muted` from --mute. The output goes
// to the SDL device, opened once the game window exists.
AudioOutputState new_audio_state(bool muted);

// The AudioQueue family: the 18 AudioQueue names; each answers 0 in r0.
bool handle_audio_queue_call(RuntimeState& state, Cpu& cpu, std::string_view name);
const OsFunctionTable& audio_queue_functions();

// Appends the "audio: queue" line when the buffer's loudness changes the
// queue's; only under ZUK_AUDIOLOG.
void log_audio_queue_buffer(RuntimeState& state, uint32_t queue, uint32_t buffer);

// Removes every occurrence of the buffer, keeping the others' order.
void remove_queued_buffer(AudioQueueRecord& record, uint32_t buffer);

// The AudioSession, AudioComponent and AudioUnit family: the 14 names.
bool handle_audio_unit_call(RuntimeState& state, Cpu& cpu, std::string_view name);
const OsFunctionTable& audio_unit_functions();

// A full 40-byte stream description of the format at the address.
void write_stream_format(const GuestMemory& memory, uint32_t address, const Format& format);

// "Format { rate: 44100.0, format_id: 1819304813, ... }".
std::string format_debug_text(const Format& format);

// Keeps the output device fed; the run loop calls it once per pass with
// its current record.
void pump_audio(RuntimeState& state, Cpu& cpu);

// At the game's per-frame function, plays the queued interface sounds
// through the game's own sound routine (audio/sound.h), r0-r3, r12 and lr
// kept; each played name gets an input-log line.
void play_queued_ui_sounds(RuntimeState& state, Cpu& cpu, uint32_t address);

// The addresses play_queued_ui_sounds acts at.
std::span<const uint32_t> ui_sound_hook_addresses();

// The audio lines of the exit report: the notes, then the output's frames
// and peak.
void print_audio_report(const RuntimeState& state);

}  // namespace zuk::run
