// The interface-sound queue, played at the game's per-frame function
// through a host function standing in for the game's sound routine.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio.h"
#include "audio/sound.h"
#include "input/input.h"
#include "runtime_fixture.h"
#include "screens/screen_addresses.h"

namespace zuk::run {
namespace {

constexpr uint32_t SOUND_OBJECT = 0x5A5A0;

// The argument registers as the routine received them; the defaulted comparison lets whole call
// lists be checked at once, order included.
struct PlayCall {
  uint32_t object = 0;
  uint32_t hash = 0;
  uint32_t r2 = 0;
  uint32_t r3 = 0;
  bool operator==(const PlayCall&) const = default;
};

// A state whose sound object is `object`, an empty queue, and the sound
// routine recording its calls and leaving its registers changed.
struct UiSoundFixture {
  std::unique_ptr<RuntimeState> owned = fresh_test_state();
  // Bound to the object owned above, so owned has to stay declared first.
  RuntimeState& state = *owned;
  HostGameCode code;
  std::vector<PlayCall> calls;
  // Names queued from inside the routine, one per call.
  std::vector<std::string> queue_from_routine;
  // Log lines from earlier tests stay in the log, so this fixture's own lines are known only by
  // their position after this one.
  size_t log_start = input_log_lines().size();

  explicit UiSoundFixture(uint32_t object) {
    (void)take_queued_ui_sounds();
    state.core.memory.write_u32(SOUND_OBJECT_POINTER, object);
    code.add(PLAY_SOUND_FUNCTION, [this](Cpu& cpu) {
      calls.push_back({cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3]});
      // The current call is already in calls, so call n queues entry n - 1. With {"ui_dud"}, call
      // 1 queues it and call 2 finds size 2 > 1 and queues nothing.
      if (calls.size() <= queue_from_routine.size()) queue_ui_sound(queue_from_routine[calls.size() - 1]);
      // These are the registers an ARM callee may change freely. Filling them with junk makes any
      // register the player fails to put back show up in the caller's record.
      for (uint32_t r : {0u, 1u, 2u, 3u, 12u, 14u}) cpu.r[r] = 0xDEAD0000 + r;
    });
  }
  ~UiSoundFixture() { state.core.memory.write_u32(SOUND_OBJECT_POINTER, 0); }

  void frame(Cpu& cpu) { play_queued_ui_sounds(state, cpu, FRAME_FUNCTION); }

  std::vector<std::string> new_log_lines() const {
    const auto lines = input_log_lines();
    // The min keeps the start within the list even if the log has become shorter than it was at
    // construction.
    return {lines.begin() + std::ptrdiff_t(std::min(log_start, lines.size())), lines.end()};
  }
};

// The expected call: object in r0, name hash in r1, and zeros in r2 and r3.
PlayCall play(std::string_view name) { return {SOUND_OBJECT, ui_sound_hash(name), 0, 0}; }

TEST(UiSoundHash, LowerCasedDjb2OfTheName) {
  struct Case {
    const char* name;
    uint32_t hash;
  };
  // "UI_Back" and "ui_back" share one hash because case is folded first, and an empty name leaves
  // the starting value 5381.
  const Case cases[] = {
      {"ui_select", 0xba7aeb02}, {"ui_back", 0x2df98a73}, {"ui_highlight", 0x17817eba},
      {"ui_dud", 0x206c741f},    {"UI_Back", 0x2df98a73}, {"", 5381},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ui_sound_hash(c.name), c.hash);
  }
}

TEST(UiSounds, EachFramePlaysTheWaitingNamesOnceInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> queued;
    std::vector<std::string> played;
  };
  // The limit of four counts distinct names. In the third case six are queued, but two are repeats
  // of ui_dud, so ui_back and ui_highlight still fit; counting repeats would have lost both.
  const Case cases[] = {
      {"a repeat plays once", {"ui_back", "ui_back"}, {"ui_back"}},
      {"of five the first four", {"ui_select", "ui_back", "ui_highlight", "ui_dud", "ui_extra"},
       {"ui_select", "ui_back", "ui_highlight", "ui_dud"}},
      {"a repeat leaves room", {"ui_dud", "ui_dud", "ui_select", "ui_dud", "ui_back", "ui_highlight"},
       {"ui_dud", "ui_select", "ui_back", "ui_highlight"}},
      {"nothing queued", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiSoundFixture fixture(SOUND_OBJECT);
    for (const std::string& name : c.queued) queue_ui_sound(name);
    // The registers start nonzero, so the zeros expected in r2 and r3 can't be the caller's
    // leftovers.
    Cpu cpu = running_cpu({1, 2, 3, 4});
    fixture.frame(cpu);
    std::vector<PlayCall> expected;
    std::vector<std::string> lines;
    for (const std::string& name : c.played) {
      expected.push_back(play(name));
      lines.push_back("sound " + name);
    }
    EXPECT_EQ(fixture.calls, expected);
    EXPECT_EQ(fixture.new_log_lines(), lines);
    // Played names are gone.
    fixture.frame(cpu);
    EXPECT_EQ(fixture.calls.size(), expected.size());
  }
}

TEST(UiSounds, OnlyTheFrameFunctionTakesTheNames) {
  UiSoundFixture fixture(SOUND_OBJECT);
  queue_ui_sound("ui_select");
  Cpu cpu = running_cpu({0, 0, 0, 0});
  // None of these addresses may play or discard the name: the frame call below still has to find
  // it waiting.
  for (uint32_t address : {0u, QTE_FUNCTION, PLAY_SOUND_FUNCTION}) play_queued_ui_sounds(fixture.state, cpu, address);
  EXPECT_TRUE(fixture.calls.empty());
  fixture.frame(cpu);
  EXPECT_EQ(fixture.calls, std::vector<PlayCall>{play("ui_select")});
}

TEST(UiSounds, WithoutASoundObjectTheNamesVanishUnplayed) {
  UiSoundFixture fixture(0);
  queue_ui_sound("ui_back");
  queue_ui_sound("ui_dud");
  Cpu cpu = running_cpu({0, 0, 0, 0});
  fixture.frame(cpu);
  EXPECT_TRUE(fixture.calls.empty());
  EXPECT_TRUE(fixture.new_log_lines().empty());
  // Dropped, not kept for a frame with a sound object.
  fixture.state.core.memory.write_u32(SOUND_OBJECT_POINTER, SOUND_OBJECT);
  fixture.frame(cpu);
  EXPECT_TRUE(fixture.calls.empty());
}

TEST(UiSounds, TheCallerKeepsItsRegisters) {
  UiSoundFixture fixture(SOUND_OBJECT);
  queue_ui_sound("ui_select");
  queue_ui_sound("ui_back");
  Cpu cpu = running_cpu({0x11, 0x22, 0x33, 0x44});
  cpu.r[12] = 0x1212;
  const Cpu before = cpu;
  fixture.frame(cpu);
  ASSERT_EQ(fixture.calls.size(), 2u);
  // Two calls have overwritten the scratch registers by now, and all sixteen must match, the stack
  // pointer and program counter among them.
  for (uint32_t r = 0; r < 16; ++r) EXPECT_EQ(cpu.r[r], before.r[r]) << "r" << r;
}

TEST(UiSounds, AStopInTheGamesRoutineEndsTheFramesSounds) {
  UiSoundFixture fixture(SOUND_OBJECT);
  // Takes the place of the fixture's routine at the same address. It lowers sp and stops, like a
  // routine halted before its return, so sp is right afterwards only if the player restores it
  // itself.
  fixture.code.add(PLAY_SOUND_FUNCTION, [&](Cpu& cpu) {
    fixture.calls.push_back({cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3]});
    cpu.r[13] -= 64;
    cpu.stop_kind = STOP_UNTRANSLATED;
  });
  queue_ui_sound("ui_select");
  queue_ui_sound("ui_back");
  Cpu cpu = running_cpu({0, 0, 0, 0});
  const uint32_t sp = cpu.r[13];
  fixture.frame(cpu);
  EXPECT_EQ(fixture.calls, std::vector<PlayCall>{play("ui_select")});
  EXPECT_EQ(fixture.new_log_lines(), std::vector<std::string>{"sound ui_select"});
  EXPECT_EQ(cpu.r[13], sp);
}

TEST(UiSounds, ANameQueuedByTheGameWhilePlayingWaitsForTheNextFrame) {
  UiSoundFixture fixture(SOUND_OBJECT);
  fixture.queue_from_routine = {"ui_dud"};
  queue_ui_sound("ui_select");
  Cpu cpu = running_cpu({0, 0, 0, 0});
  // The routine queues ui_dud during this frame, and it must not join the names already being
  // played.
  fixture.frame(cpu);
  EXPECT_EQ(fixture.calls, std::vector<PlayCall>{play("ui_select")});
  fixture.frame(cpu);
  EXPECT_EQ(fixture.calls, (std::vector<PlayCall>{play("ui_select"), play("ui_dud")}));
  EXPECT_EQ(fixture.new_log_lines(), (std::vector<std::string>{"sound ui_select", "sound ui_dud"}));
}

}  // namespace
}  // namespace zuk::run
