/*
 * Answers the guest's audio session, component and output unit calls by name through one function
 * table. Handlers read their arguments from r0 to r3 and then the stack, and leave the result in
 * r0, where 0 means success. There is a single fixed component and a single fixed instance, and
 * the handlers don't look at which instance they are given, so all settings live in the shared
 * audio state. Nothing is rendered here: the calls only record formats, the render callback and
 * whether the unit runs.
 */
#include <algorithm>

#include <fmt/format.h>

#include "audio/audio.h"
#include "audio/audio_impl.h"
#include "common/text.h"
#include "core/os_function_table.h"
#include "core/runtime_state.h"
#include "objc/host_call.h"

namespace zuk::run {

namespace {

constexpr uint32_t COMPONENT_HANDLE = 0xA0D10000;
constexpr uint32_t INSTANCE_HANDLE = 0xA0D10001;
constexpr uint32_t SCOPE_INPUT = 1;
constexpr uint32_t SCOPE_OUTPUT = 2;
constexpr uint32_t PROPERTY_STREAM_FORMAT = 8;
constexpr uint32_t PROPERTY_RENDER_CALLBACK = 23;
constexpr uint32_t SESSION_OUTPUT_VOLUME = 0x63686F75;
constexpr uint32_t SESSION_SAMPLE_RATE = 0x63687372;
constexpr uint32_t SESSION_ZEROED_MAX = 16;
constexpr double HARDWARE_RATE = 44100.0;

const GuestMemory& memory_of(const RuntimeState& state) { return state.core.memory; }

void serve_nothing(RuntimeState&, Cpu& cpu) { cpu.r[0] = 0; }

void serve_session_get_property(RuntimeState& state, Cpu& cpu) {
  const GuestMemory& memory = memory_of(state);
  const uint32_t property = cpu.r[0];
  // Without a size pointer the value is taken to be one 4-byte word.
  const uint32_t size = cpu.r[1] != 0 ? memory.read_u32(cpu.r[1]) : 4;
  const uint32_t data = cpu.r[2];
  if (property == SESSION_OUTPUT_VOLUME) {
    memory.write_f32(data, 1.0f);
  } else if (property == SESSION_SAMPLE_RATE && size > 7) {
    // The rate is a double, so it is written only when the guest has room for all 8 bytes; with a
    // size of 4 the request falls to the zero fill below.
    memory.write_f64(data, HARDWARE_RATE);
  } else {
    // The cap bounds the fill whatever size the guest names: 4 clears 4 bytes, 100 clears only the
    // first 16.
    for (uint32_t i = 0; i < std::min(size, SESSION_ZEROED_MAX); ++i) memory.write_u8(data + i, 0);
  }
  cpu.r[0] = 0;
}

void serve_component_find_next(RuntimeState&, Cpu& cpu) { cpu.r[0] = COMPONENT_HANDLE; }

void serve_instance_new(RuntimeState& state, Cpu& cpu) {
  memory_of(state).write_u32(cpu.r[1], INSTANCE_HANDLE);
  cpu.r[0] = 0;
}

// Reads the guest's 40-byte stream description. The words at 16 and 20, bytes per packet and
// frames per packet, are skipped because write_stream_format derives them again for uncompressed
// sound.
Format read_format(const GuestMemory& memory, uint32_t address) {
  return Format{
      .rate = memory.read_f64(address),
      .format_id = memory.read_u32(address + 8),
      .flags = memory.read_u32(address + 12),
      .bytes_per_frame = memory.read_u32(address + 24),
      .channels = memory.read_u32(address + 28),
      .bits = memory.read_u32(address + 32),
  };
}

// A scope that has had no format set, and any scope other than input or output, gets the default
// format. The reference points into the audio state, so a later set call can change what it shows.
const Format& format_of_scope(const AudioOutputState& audio, uint32_t scope) {
  if (scope == SCOPE_INPUT && audio.input_format) return *audio.input_format;
  if (scope == SCOPE_OUTPUT && audio.output_format) return *audio.output_format;
  return audio.default_format;
}

void serve_unit_set_property(RuntimeState& state, Cpu& cpu) {
  const GuestMemory& memory = memory_of(state);
  AudioOutputState& audio = state.audio;
  const uint32_t property = cpu.r[1];
  const uint32_t scope = cpu.r[2];
  const uint32_t bus = cpu.r[3];
  // The first four arguments are in registers; this is the fifth, counted from 0, and comes from
  // the stack.
  const uint32_t data = argument_slot(cpu, 4);
  if (property == PROPERTY_STREAM_FORMAT) {
    const Format format = read_format(memory, data);
    audio.audio_notes.push_back(fmt::format("AudioUnit format (scope {}, bus {}): {}", scope, bus,
                                            format_debug_text(format)));
    if (scope == SCOPE_INPUT) {
      audio.input_format = format;
    } else if (scope == SCOPE_OUTPUT) {
      audio.output_format = format;
    } else {
      // Any other scope, such as 0, replaces the default, which then also answers for input and
      // output until they have formats of their own.
      audio.default_format = format;
    }
  } else if (property == PROPERTY_RENDER_CALLBACK) {
    // The property's value is two words: the guest function's address, then the reference it wants
    // passed back.
    audio.render_callback = memory.read_u32(data);
    audio.render_ref_con = memory.read_u32(data + 4);
    audio.audio_notes.push_back(fmt::format("AudioUnit render callback {:#x}", audio.render_callback));
  }
  cpu.r[0] = 0;
}

void serve_unit_get_property(RuntimeState& state, Cpu& cpu) {
  const uint32_t data = argument_slot(cpu, 4);
  if (cpu.r[1] == PROPERTY_STREAM_FORMAT && data != 0) {
    write_stream_format(memory_of(state), data, format_of_scope(state.audio, cpu.r[2]));
  }
  cpu.r[0] = 0;
}

void serve_unit_start(RuntimeState& state, Cpu& cpu) {
  state.audio.unit_running = true;
  cpu.r[0] = 0;
}

void serve_unit_stop(RuntimeState& state, Cpu& cpu) {
  // Only the flag changes; formats and callback stay, so a later start needs no new setup.
  state.audio.unit_running = false;
  cpu.r[0] = 0;
}

constexpr OsFunctionRow AUDIO_UNIT_FUNCTIONS[] = {
    {"AudioSessionInitialize", serve_nothing},
    {"AudioSessionSetActive", serve_nothing},
    {"AudioSessionAddPropertyListener", serve_nothing},
    {"AudioSessionSetProperty", serve_nothing},
    {"AudioSessionGetProperty", serve_session_get_property},
    {"AudioComponentFindNext", serve_component_find_next},
    {"AudioComponentInstanceNew", serve_instance_new},
    {"AudioComponentInstanceDispose", serve_nothing},
    {"AudioUnitInitialize", serve_nothing},
    {"AudioUnitUninitialize", serve_nothing},
    {"AudioUnitSetProperty", serve_unit_set_property},
    {"AudioUnitGetProperty", serve_unit_get_property},
    {"AudioOutputUnitStart", serve_unit_start},
    {"AudioOutputUnitStop", serve_unit_stop},
};

}  // namespace

std::string format_debug_text(const Format& format) {
  return fmt::format("Format {{ rate: {}, format_id: {}, flags: {}, bytes_per_frame: {}, channels: {}, bits: {} }}",
                     float_debug(format.rate), format.format_id, format.flags, format.bytes_per_frame,
                     format.channels, format.bits);
}

// The inverse of read_format. One packet is one frame, so bytes per packet equals bytes per frame:
// the default format gives 4, 1, 4, 2, 16 and 0 in the words from offset 16 on. The last word is
// reserved and written as 0.
void write_stream_format(const GuestMemory& memory, uint32_t address, const Format& format) {
  memory.write_f64(address, format.rate);
  memory.write_u32(address + 8, format.format_id);
  memory.write_u32(address + 12, format.flags);
  memory.write_u32(address + 16, format.bytes_per_frame);
  memory.write_u32(address + 20, 1);
  memory.write_u32(address + 24, format.bytes_per_frame);
  memory.write_u32(address + 28, format.channels);
  memory.write_u32(address + 32, format.bits);
  memory.write_u32(address + 36, 0);
}

const OsFunctionTable& audio_unit_functions() {
  // Built on the first call and shared by all later ones.
  static const OsFunctionTable table({AUDIO_UNIT_FUNCTIONS});
  return table;
}

bool handle_audio_unit_call(RuntimeState& state, Cpu& cpu, std::string_view name) {
  return audio_unit_functions().serve(state, cpu, name);
}

}  // namespace zuk::run
