// -[AVAudioPlayer ...] sent as the game sends it, over sounds the build
// encodes, from data objects and from a fixture bundle's files.

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audio/sound.h"
#include "foundation_fixture.h"
#include "objc/foundation.h"
#include "objc/host_methods.h"
#include "test_sounds.h"

namespace zuk::run {
namespace {

// Doubles travel as two 32-bit words, the low one first, both as arguments and in r0 and r1. For
// 5.0, which is 0x4014000000000000, the low word is 0 and the high word 0x40140000.
uint32_t low_word(double value) { return uint32_t(std::bit_cast<uint64_t>(value)); }
uint32_t high_word(double value) { return uint32_t(std::bit_cast<uint64_t>(value) >> 32); }

// What a test can see of a player's record.
struct RecordView {
  bool exists = false;
  double position = 0;
  float volume = 0;
  int32_t loops = 0;
  uint32_t delegate = 0;
  bool playing = false;
  bool operator==(const RecordView&) const = default;
};

// Lets a failed comparison print the fields by name instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const RecordView& v) {
  if (!v.exists) return out << "{no record}";
  return out << "{position " << v.position << ", volume " << v.volume << ", loops " << v.loops << ", delegate "
             << v.delegate << ", playing " << v.playing << "}";
}

struct PlayerFixture : FoundationFixture {
  uint32_t player_class = cls("AVAudioPlayer");

  // Only alloc, so the object exists but has no record yet; a successful initialisation adds one.
  uint32_t new_player() { return send(player_class, "alloc"); }

  uint32_t data(const std::vector<uint8_t>& bytes) { return new_data_object(state, "NSData", bytes); }

  // Passes null for the error address and returns what the init method answers: the player itself,
  // or 0 when decoding fails.
  uint32_t init_with_file(uint32_t player, const std::string& sound) {
    return send(player, "initWithData:error:", {data(test_sound(sound)), 0});
  }

  // Counts instead of stopping at the first match, so that a second record left behind for the
  // same player is noticed.
  size_t records_of(uint32_t player) const {
    size_t count = 0;
    for (const AudioPlayerRecord& record : state.audio.players) count += record.player == player ? 1 : 0;
    return count;
  }

  // Points into the list itself. Look it up again after any send that may add or remove a record.
  const AudioPlayerRecord* record(uint32_t player) const {
    for (const AudioPlayerRecord& record : state.audio.players) {
      if (record.player == player) return &record;
    }
    return nullptr;
  }

  RecordView view(uint32_t player) const {
    const AudioPlayerRecord* r = record(player);
    if (!r) return {};
    return {true, r->position, r->volume, r->loops, r->delegate, r->playing};
  }

  const std::vector<std::string>& notes() const { return state.audio.audio_notes; }
};

// The record every row starts from: 5 s of 44100 Hz stereo, part played.
const RecordView START{true, 4410, 0.5f, 3, 0x1234, true};

TEST(AvAudioPlayer, SelectorsWithAndWithoutARecord) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* selector;
    std::vector<uint32_t> args;
    // r0 and r1 with the record, then without one.
    uint32_t r0;
    // Left empty where the answer is a single word; r1 is then not checked.
    std::optional<uint32_t> r1;
    uint32_t r0_without;
    std::optional<uint32_t> r1_without;
    RecordView after;
  };
  // The starting record with one change, so that each row states just the field its selector may
  // touch and the comparison proves that the others stayed.
  auto with = [](auto change) {
    RecordView v = START;
    change(v);
    return v;
  };
  // Times are turned into whole frames: 1.5 s x 44100 is 66150, while 1e-6 s comes to 0.0441 and
  // becomes 0. Negative times and NaN go to 0 too. Volume is not clamped, and 0xFFFFFFFF loops is
  // read as -1.
  const Case cases[] = {
      {"play", {}, 1, {}, 0, {}, START},
      {"pause", {}, 0, {}, 0, {}, with([](RecordView& v) { v.playing = false; })},
      {"stop", {}, 0, {}, 0, {}, with([](RecordView& v) { v.playing = false; })},
      {"isPlaying", {}, 1, {}, 0, {}, START},
      {"volume", {}, std::bit_cast<uint32_t>(0.5f), {}, 0, {}, START},
      {"setVolume:", {std::bit_cast<uint32_t>(2.5f)}, 0, {}, 0, {}, with([](RecordView& v) { v.volume = 2.5f; })},
      {"numberOfLoops", {}, 3, {}, 0, {}, START},
      {"setNumberOfLoops:", {0xFFFFFFFF}, 0, {}, 0, {}, with([](RecordView& v) { v.loops = -1; })},
      {"delegate", {}, 0x1234, {}, 0, {}, START},
      {"setDelegate:", {0x5678}, 0, {}, 0, {}, with([](RecordView& v) { v.delegate = 0x5678; })},
      {"duration", {}, low_word(5.0), high_word(5.0), 0, 0, START},
      {"currentTime", {}, low_word(0.1), high_word(0.1), 0, 0, START},
      {"setCurrentTime:", {low_word(1.5), high_word(1.5)}, 0, {}, 0, {},
       with([](RecordView& v) { v.position = 66150; })},
      {"setCurrentTime:", {low_word(1e-6), high_word(1e-6)}, 0, {}, 0, {},
       with([](RecordView& v) { v.position = 0; })},
      {"setCurrentTime:", {low_word(-1.0), high_word(-1.0)}, 0, {}, 0, {},
       with([](RecordView& v) { v.position = 0; })},
      {"setCurrentTime:", {low_word(nan), high_word(nan)}, 0, {}, 0, {},
       with([](RecordView& v) { v.position = 0; })},
      {"prepareToPlay", {}, 1, {}, 1, {}, START},
      {"dealloc", {}, 0, {}, 0, {}, RecordView{}},
  };
  // Shared by all rows, so the records of earlier rows are still there, and each row works on a
  // new player among them.
  PlayerFixture f;
  const std::vector<uint8_t> sound = test_sound("stereo_44100.mp3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    const uint32_t player = f.new_player();
    ASSERT_EQ(f.send(player, "initWithData:error:", {f.data(sound), 0}), player);
    // Writes the starting values straight into the record. The reference is used only before the
    // send below, since dealloc removes the record.
    AudioPlayerRecord& record = *const_cast<AudioPlayerRecord*>(f.record(player));
    record.position = START.position;
    record.volume = START.volume;
    record.loops = START.loops;
    record.delegate = START.delegate;
    record.playing = START.playing;
    EXPECT_EQ(f.send(player, c.selector, c.args), c.r0);
    // Must be read right after the send, before another one changes r1. For the duration of 5 s,
    // r0 is 0 with or without a record, and only r1 tells the two apart.
    if (c.r1) {
      EXPECT_EQ(f.cpu.r[1], *c.r1);
    }
    EXPECT_EQ(f.view(player), c.after);

    // The same selector on a player that was allocated but never initialised. Setters must not
    // create a record for it, and dealloc must not take away another player's, which is why the
    // number of records is compared as well.
    const uint32_t bare = f.new_player();
    const size_t records = f.state.audio.players.size();
    EXPECT_EQ(f.send(bare, c.selector, c.args), c.r0_without);
    if (c.r1_without) {
      EXPECT_EQ(f.cpu.r[1], *c.r1_without);
    }
    EXPECT_EQ(f.view(bare), RecordView{});
    EXPECT_EQ(f.state.audio.players.size(), records);
  }
}

TEST(AvAudioPlayer, DurationOfAMonoSound) {
  PlayerFixture f;
  const uint32_t player = f.new_player();
  ASSERT_EQ(f.init_with_file(player, "mono_22050.mp3"), player);
  const uint64_t low = f.send(player, "duration");
  // The low word is widened to 64 bits first, so that the high word from r1 can be shifted above
  // it and the two joined into one double.
  const double seconds = std::bit_cast<double>(low | uint64_t(f.cpu.r[1]) << 32);
  EXPECT_NEAR(seconds, 2.0, 0.05);
}

TEST(AvAudioPlayer, PauseAndStopKeepThePlace) {
  for (const char* halt : {"pause", "stop"}) {
    SCOPED_TRACE(halt);
    PlayerFixture f;
    const uint32_t player = f.new_player();
    ASSERT_EQ(f.init_with_file(player, "stereo_44100.mp3"), player);
    // A place in the middle, so that going back to the start would be seen.
    f.send(player, "setCurrentTime:", {low_word(1.5), high_word(1.5)});
    EXPECT_EQ(f.send(player, "play"), 1u);
    f.send(player, halt);
    EXPECT_EQ(f.send(player, "isPlaying"), 0u);
    EXPECT_EQ(f.send(player, "play"), 1u);
    // Stop is no rewind here: like pause, it only clears playing, and the second play goes on from
    // frame 66150. No audio is pumped in between, so nothing else could have moved the position.
    EXPECT_EQ(f.view(player).position, 66150);
    EXPECT_TRUE(f.view(player).playing);
  }
}

TEST(AvAudioPlayer, InitialisationDecodesIntoAFreshRecord) {
  PlayerFixture f;
  const uint32_t player = f.new_player();
  // Initialised first, so its record is at the front of the list; the check on front() further
  // down relies on this.
  const uint32_t other = f.new_player();
  ASSERT_EQ(f.init_with_file(other, "mono_22050.mp3"), other);
  ASSERT_EQ(f.init_with_file(player, "stereo_44100.mp3"), player);
  // What an initialisation leaves behind: position 0, full volume, no loops, no delegate and not
  // playing.
  EXPECT_EQ(f.view(player), (RecordView{true, 0, 1.0f, 0, 0, false}));
  EXPECT_EQ(f.record(player)->rate, 44100u);
  EXPECT_EQ(f.record(player)->channels, 2u);
  EXPECT_EQ(f.notes().back(), "AVAudioPlayer: 44100 Hz, 2 ch, 5.0 s");

  // A second initialisation replaces the first: one record, the new sound,
  // not playing; the other player's record stays where it was.
  f.send(player, "play");
  // Playing and a loop count of 2 must both be gone after the second initialisation, which shows
  // that the record is replaced and not merely given a new sound.
  f.send(player, "setNumberOfLoops:", {2});
  ASSERT_EQ(f.init_with_file(player, "mono_22050.mp3"), player);
  EXPECT_EQ(f.records_of(player), 1u);
  EXPECT_EQ(f.view(player), (RecordView{true, 0, 1.0f, 0, 0, false}));
  EXPECT_EQ(f.record(player)->rate, 22050u);
  EXPECT_EQ(f.state.audio.players.front().player, other);

  // A failed one keeps the record it had.
  EXPECT_EQ(f.init_with_file(player, "tone.wav"), 0u);
  EXPECT_EQ(f.records_of(player), 1u);
  // The rate tells the sounds apart: 22050 means the mono sound is still in place after the failed
  // attempt.
  EXPECT_EQ(f.record(player)->rate, 22050u);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  // The rest of the note contains the data object's address.
  EXPECT_EQ(f.notes().back().rfind("AVAudioPlayer: can't decode (probe: ", 0), 0u) << f.notes().back();
}

TEST(AvAudioPlayer, InitWithDataOfAnythingButDataFailsAtTheProbe) {
  struct Case {
    const char* name;
    // A function and not a value, because the object has to be made in the guest memory of the
    // fixture its row runs on.
    uint32_t (*argument)(PlayerFixture& f);
    // The note, with the argument's address.
    const char* note;
  };
  const Case cases[] = {
      {"nil", [](PlayerFixture&) { return 0u; },
       "AVAudioPlayer: can't decode (probe: object {:#010x} (no readable data) is empty)"},
      {"a string", [](PlayerFixture& f) { return f.str("not data"); },
       "AVAudioPlayer: can't decode (probe: object {:#010x} (no readable data) is empty)"},
      {"empty data", [](PlayerFixture& f) { return f.data({}); },
       "AVAudioPlayer: can't decode (probe: data object {:#010x} is empty)"},
      {"data of a wav file", [](PlayerFixture& f) { return f.data(test_sound("tone.wav")); },
       "AVAudioPlayer: can't decode (probe: data object {:#010x} is not an MP3 file (no MP3 audio frame at its "
       "start))"},
      {"data past the end of guest memory",
       [](PlayerFixture& f) {
         // A real data object whose host record is then replaced by a range that leaves the 32-bit
         // address space: 0xFFFFFF00 + 0x1000 is 0x100000F00. It must be reported as having no
         // readable data instead of being read.
         const uint32_t object = f.data({1, 2, 3});
         f.state.objc.host_objects.insert(object, HostData{0xFFFFFF00, 0x1000});
         return object;
       },
       "AVAudioPlayer: can't decode (probe: object {:#010x} (no readable data) is empty)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row, so that the list of notes holds exactly the one this row causes.
    PlayerFixture f;
    const uint32_t player = f.new_player();
    // The error out-parameter is never written.
    const uint32_t error_out = guest_malloc(f.state, 4);
    // A recognisable value, so that even a write of 0 would be noticed.
    f.state.core.memory.write_u32(error_out, 0xE4404);
    const uint32_t argument = c.argument(f);
    EXPECT_EQ(f.send(player, "initWithData:error:", {argument, error_out}), 0u);
    EXPECT_EQ(f.state.core.memory.read_u32(error_out), 0xE4404u);
    EXPECT_EQ(f.records_of(player), 0u);
    // The pattern is chosen at run time, hence fmt::runtime. The address is padded to ten
    // characters, so nil appears as 0x00000000.
    EXPECT_EQ(f.notes(), std::vector<std::string>{fmt::format(fmt::runtime(c.note), argument)});
  }
}

TEST(AvAudioPlayer, InitWithContentsOfUrlReadsTheFileThePathNames) {
  struct Case {
    const char* name;
    std::string url;
    bool decodes;
    // An unreadable file is no decoding failure: no note.
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"file URL of a bundle path", "file://" + BUNDLE + "/tone.mp3", true, {"AVAudioPlayer: 22050 Hz, 1 ch, 2.0 s"}},
      {"plain bundle path", BUNDLE + "/tone.mp3", true, {"AVAudioPlayer: 22050 Hz, 1 ch, 2.0 s"}},
      {"file URL of a missing file", "file://" + BUNDLE + "/missing.mp3", false, {}},
      {"the prefix only once", "file://file://" + BUNDLE + "/tone.mp3", false, {}},
      {"empty", "", false, {}},
      {"an empty file", "file://" + BUNDLE + "/empty.mp3", false,
       {"AVAudioPlayer: can't decode (probe: " + BUNDLE + "/empty.mp3 is empty)"}},
      {"a wav file", BUNDLE + "/tone.wav", false,
       {"AVAudioPlayer: can't decode (probe: " + BUNDLE +
        "/tone.wav is not an MP3 file (no MP3 audio frame at its start))"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerFixture f;
    // Every row gets the same three files: a decodable sound, one of zero length and one of
    // another format.
    f.open_game("av_player_url",
                {app_file("tone.mp3", test_sound("mono_22050.mp3")), app_file("empty.mp3", {}),
                 app_file("tone.wav", test_sound("tone.wav"))},
                BundleForm::Archive);
    const uint32_t player = f.new_player();
    const uint32_t error_out = guest_malloc(f.state, 4);
    const uint32_t answer = f.send(player, "initWithContentsOfURL:error:", {f.str(c.url), error_out});
    EXPECT_EQ(f.state.core.memory.read_u32(error_out), 0u);
    EXPECT_EQ(answer, c.decodes ? player : 0u);
    // The whole list is compared, so a row that expects no notes also fails if an unreadable file
    // is noted.
    EXPECT_EQ(f.notes(), c.notes);
    EXPECT_EQ(f.records_of(player), c.decodes ? 1u : 0u);
  }
}

TEST(AvAudioPlayer, OnlyTheInstanceSideOfTheClassItselfIsServed) {
  // The second argument picks the class side when true. The class name must match exactly, and a
  // selector the player doesn't serve gives null.
  EXPECT_NE(lookup_audio_player_method("AVAudioPlayer", false, "play"), nullptr);
  EXPECT_EQ(lookup_audio_player_method("AVAudioPlayer", true, "play"), nullptr);
  EXPECT_EQ(lookup_audio_player_method("AVAudioPlayerX", false, "play"), nullptr);
  EXPECT_EQ(lookup_audio_player_method("AVAudioPlayer", false, "count"), nullptr);
  // Everything else goes on to the touch link unchanged.
  EXPECT_EQ(lookup_audio_player_method("NSSet", false, "count"), lookup_touch_method("NSSet", false, "count"));
  // Without this check, the comparison above would also pass if both lookups returned null.
  EXPECT_NE(lookup_audio_player_method("NSSet", false, "count"), nullptr);
}

}  // namespace
}  // namespace zuk::run
