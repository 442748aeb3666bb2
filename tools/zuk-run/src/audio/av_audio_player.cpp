// -[AVAudioPlayer ...]: each player's whole sound is decoded at
// initialisation into its record in the audio state, which the pump mixes
// while it plays. A player without a record answers 0 to everything. The
// initialisers never write their error out-parameters.

#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "audio/sound.h"
#include "core/cpu.h"
#include "core/runtime_state.h"
#include "objc/foundation.h"
#include "objc/host_call.h"
#include "objc/host_methods.h"
#include "objc/objc_text.h"
#include "system/fs.h"

namespace zuk::run {

namespace {

constexpr std::string_view FILE_URL_PREFIX = "file://";

// Finds the record by the receiver's guest address. The pointer is into the players vector, which
// decoding and dealloc change, so it is good only until one of those runs.
AudioPlayerRecord* record_of(RuntimeState& state, const HostCall& call) {
  for (AudioPlayerRecord& record : state.audio.players) {
    if (record.player == call.receiver) return &record;
  }
  return nullptr;
}

// Takes the argument's 64 bits as they stand and reads them as a double, without numeric
// conversion.
double double_argument(const Cpu& cpu, const HostCall& call) {
  return std::bit_cast<double>(call_argument_u64(cpu, call, 0));
}

uint32_t answer_double(Cpu& cpu, double value) { return answer_u64(cpu, std::bit_cast<uint64_t>(value)); }

uint32_t play(RuntimeState& state, Cpu&, const HostCall& call) {
  AudioPlayerRecord* record = record_of(state, call);
  if (!record) return 0;
  // The position isn't touched, so a paused player goes on where it was; rewinding takes
  // setCurrentTime:.
  record->playing = true;
  return 1;
}

// Also stop: both keep the position.
uint32_t pause(RuntimeState& state, Cpu&, const HostCall& call) {
  if (AudioPlayerRecord* record = record_of(state, call)) record->playing = false;
  return 0;
}

uint32_t is_playing(RuntimeState& state, Cpu&, const HostCall& call) {
  const AudioPlayerRecord* record = record_of(state, call);
  return record && record->playing ? 1 : 0;
}

uint32_t volume(RuntimeState& state, Cpu&, const HostCall& call) {
  const AudioPlayerRecord* record = record_of(state, call);
  // The float goes back as raw bits in the integer result, so a volume of 1.0 answers 0x3F800000.
  return record ? std::bit_cast<uint32_t>(record->volume) : 0;
}

// Unclamped: the mixer clamps.
uint32_t set_volume(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  if (AudioPlayerRecord* record = record_of(state, call)) {
    record->volume = std::bit_cast<float>(call_argument(cpu, call, 0));
  }
  return 0;
}

uint32_t number_of_loops(RuntimeState& state, Cpu&, const HostCall& call) {
  const AudioPlayerRecord* record = record_of(state, call);
  return record ? uint32_t(record->loops) : 0;
}

uint32_t set_number_of_loops(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  // Kept signed so that the guest's 0xFFFFFFFF becomes -1, which repeats forever.
  if (AudioPlayerRecord* record = record_of(state, call)) record->loops = int32_t(call_argument(cpu, call, 0));
  return 0;
}

uint32_t delegate(RuntimeState& state, Cpu&, const HostCall& call) {
  const AudioPlayerRecord* record = record_of(state, call);
  return record ? record->delegate : 0;
}

uint32_t set_delegate(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  if (AudioPlayerRecord* record = record_of(state, call)) record->delegate = call_argument(cpu, call, 0);
  return 0;
}

// duration and currentTime, told apart by the selector's name.
uint32_t time_value(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const AudioPlayerRecord* record = record_of(state, call);
  if (!record) return answer_double(cpu, 0.0);
  if (call_selector_name(state, call) == "duration") {
    // The sample count covers all channels, so the channel count is divided out: 88200 samples in
    // 2 channels at 44100 Hz last 1 second.
    return answer_double(cpu, sound_seconds(record->samples.size(), record->channels, record->rate));
  }
  // The position counts frames, so channels play no part here: 22050 at 44100 Hz is 0.5 seconds. A
  // rate of 0 answers 0 rather than dividing by it.
  return answer_double(cpu, record->rate == 0 ? 0.0 : record->position / double(record->rate));
}

uint32_t set_current_time(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  AudioPlayerRecord* record = record_of(state, call);
  if (!record) return 0;
  const double t = double_argument(cpu, call);
  // Written so that NaN, like every time not after the start, rewinds.
  record->position = t > 0 ? std::floor(double(record->rate) * t) : 0.0;
  return 0;
}

uint32_t dealloc(RuntimeState& state, Cpu&, const HostCall& call) {
  // Drops the decoded samples along with the record. It has to happen here because records are
  // found by address: a new object at the same address would otherwise answer with the old sound.
  remove_player_record(state.audio.players, call.receiver);
  return 0;
}

uint32_t init_with_data(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const uint32_t object = call_argument(cpu, call, 0);
  const auto bytes = data_bytes_of_object(state, object);
  // An object without readable bytes still goes through decode_sound, as an empty input. That
  // always fails there, which adds a note naming the object and answers 0, so the guest sees a
  // failed initialiser.
  if (!bytes) return decode_sound(state, call.receiver, {}, fmt::format("object {:#010x} (no readable data)", object));
  // Answers the receiver itself once its record is stored, or 0 if the bytes don't decode. Either
  // way decode_sound leaves a note.
  return decode_sound(state, call.receiver, *bytes, fmt::format("data object {:#010x}", object));
}

uint32_t init_with_contents_of_url(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  std::string path = argument_text(state, cpu, call, 0);
  if (path.starts_with(FILE_URL_PREFIX)) path.erase(0, FILE_URL_PREFIX.size());
  const auto bytes = read_guest_file(state.system.fs, path);
  // A file that can't be read answers 0 before any decoding, so this case adds no note.
  if (!bytes) return 0;
  return decode_sound(state, call.receiver, *bytes, path);
}

// Selectors with the same effect share a handler, as pause and stop do. prepareToPlay can simply
// answer yes, because the initialisers have already decoded the whole sound.
constexpr InlineMethodRow AV_AUDIO_PLAYER_METHODS[] = {
    {"AVAudioPlayer", INSTANCE_SIDE, "play", play},
    {"AVAudioPlayer", INSTANCE_SIDE, "pause", pause},
    {"AVAudioPlayer", INSTANCE_SIDE, "stop", pause},
    {"AVAudioPlayer", INSTANCE_SIDE, "isPlaying", is_playing},
    {"AVAudioPlayer", INSTANCE_SIDE, "volume", volume},
    {"AVAudioPlayer", INSTANCE_SIDE, "setVolume:", set_volume},
    {"AVAudioPlayer", INSTANCE_SIDE, "numberOfLoops", number_of_loops},
    {"AVAudioPlayer", INSTANCE_SIDE, "setNumberOfLoops:", set_number_of_loops},
    {"AVAudioPlayer", INSTANCE_SIDE, "delegate", delegate},
    {"AVAudioPlayer", INSTANCE_SIDE, "setDelegate:", set_delegate},
    {"AVAudioPlayer", INSTANCE_SIDE, "duration", time_value},
    {"AVAudioPlayer", INSTANCE_SIDE, "currentTime", time_value},
    {"AVAudioPlayer", INSTANCE_SIDE, "setCurrentTime:", set_current_time},
    {"AVAudioPlayer", INSTANCE_SIDE, "prepareToPlay", host_method_yes},
    {"AVAudioPlayer", INSTANCE_SIDE, "dealloc", dealloc},
    {"AVAudioPlayer", INSTANCE_SIDE, "initWithData:error:", init_with_data},
    {"AVAudioPlayer", INSTANCE_SIDE, "initWithContentsOfURL:error:", init_with_contents_of_url},
};

}  // namespace

std::span<const InlineMethodRow> av_audio_player_methods() { return AV_AUDIO_PLAYER_METHODS; }

// Tries this table first and passes whatever it doesn't hold on to the touch methods, so the
// lookups form a chain and a row here wins over a later one for the same method.
HostMethod lookup_audio_player_method(std::string_view class_name, bool class_side, std::string_view selector) {
  if (HostMethod method = find_row_method(av_audio_player_methods(), class_name, class_side, selector)) return method;
  return lookup_touch_method(class_name, class_side, selector);
}

}  // namespace zuk::run
