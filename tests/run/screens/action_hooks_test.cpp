#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/game.h"
#include "core/game_callbacks.h"
#include "screen_harness.h"
#include "screens/action_hooks.h"
#include "screens/screen_addresses.h"
#include "screens/screen_overlays.h"

namespace zuk::run {
namespace {

using test::ScreenHarness;
using test::StandInAnswer;
using test::logged_input_lines;

// Hand-laid game objects.
constexpr uint32_t WORLD = 0x310000;
constexpr uint32_t PLAYER = 0x311000;
constexpr uint32_t FACING = 0x312000;
constexpr uint32_t TAKE_TARGET = 0x313000;
constexpr uint32_t TAKE_RECORD = 0x313100;
constexpr uint32_t OTHER_TARGET = 0x314000;
constexpr uint32_t OFFSET_VECTOR = 0x315000;
constexpr uint32_t RESULT_WORD = 0x315100;
constexpr uint32_t MANAGER = 0x316000;
constexpr uint32_t QTE_RECORD = 0x316200;
constexpr uint32_t LIST_OWNER = 0x316400;
constexpr uint32_t OTHER_OWNER = 0x316500;
// The scan test writes elements up to index 1000, which is byte 4000; the next object starts
// 0x3000 bytes further on, so the list does not run into it.
constexpr uint32_t QTE_LIST = 0x317000;
constexpr uint32_t QTE_OBJECT = 0x31A000;
constexpr uint32_t SAVE = 0x31B000;
constexpr uint32_t SAVE_LIST_A = 0x31C000;
constexpr uint32_t SAVE_LIST_B = 0x31D000;
constexpr uint32_t QTE_TARGET = 0x31E000;
constexpr uint32_t RELOAD_CHECKS = 0x31E100;

// The range that is wiped between worlds, end exclusive. An object laid outside it would keep what
// an earlier case wrote.
constexpr uint32_t FIXTURE_START = 0x310000;
constexpr uint32_t FIXTURE_END = 0x31F000;

void clear_fixture_memory(const GuestMemory& memory) {
  for (uint32_t a = FIXTURE_START; a < FIXTURE_END; a += 4) memory.write_u32(a, 0);
  // The fixed pointers are cleared too, so that code under test finds no world, manager or save
  // until a test lays one.
  for (uint32_t pointer : {PLAYER_POINTER, QTE_MANAGER_POINTER, SAVE_OBJECT_POINTER, QTE_INPUT_TARGET_POINTER,
                           RELOAD_CHECK_POINTER}) {
    memory.write_u32(pointer, 0);
  }
}

// Requests, ticks and the QTE cache live for the whole process and would carry over from one case
// to the next.
void reset_action_state() {
  test::clear_action_requests();
  action_ticks().action_tick = 0;
  action_ticks().last_other_target_tick = 0;
  {
    QteCache& cache = qte_cache();
    std::lock_guard guard(cache.lock);
    // Owner 0 makes the next manager count as a new one. The tests reuse the same owner address,
    // so without this an answer cached by an earlier test would be given again.
    cache.owner = 0;
    cache.answer = false;
  }
}

// A world with its player, and stand-ins for every game function the hooks
// call, answering as each field says.
class ActionWorld {
 public:
  ActionWorld() {
    // Has to come first: it zeroes the very pointers and objects that the lines below lay.
    clear_fixture_memory(memory());
    reset_action_state();
    harness.lay_fixed_pointer(PLAYER_POINTER, WORLD);
    // The hooks reach the player in two steps, from the fixed pointer to the world and from there
    // to the player, so a test can take away either one.
    memory().write_u32(WORLD + PLAYER_OBJECT_OFFSET, PLAYER);
    memory().write_u32(PLAYER + 0x48, FACING);
    harness.lay_fixed_pointer(RELOAD_CHECK_POINTER, RELOAD_CHECKS);
    memory().write_u32(PLAYER + 0x294, 0x77);
    // A take target, and a target for another action.
    memory().write_u32(TAKE_TARGET, 0x12AD38);
    // What makes a take target is the record at +0x18 with the take action's hash at +0x30.
    // OTHER_TARGET has the same first word but no such record.
    memory().write_u32(TAKE_TARGET + 0x18, TAKE_RECORD);
    memory().write_u32(TAKE_RECORD + 0x30, TAKE_ACTION_HASH);
    memory().write_u32(OTHER_TARGET, 0x12AD38);
    for (uint32_t address : {QUICK_MOVE_FUNCTION, RELOAD_FUNCTION, QTE_INPUT_FUNCTION}) harness.stand_in(address);
    harness.stand_in(PLAYER_MAY_ACT_FUNCTION, [this] { return StandInAnswer{may_act, gate_stops}; });
    harness.stand_in(RELOAD_CHECK_FUNCTION, [this] { return StandInAnswer{first_check, false}; });
    harness.stand_in(RELOAD_SECOND_CHECK_FUNCTION, [this] { return StandInAnswer{second_check, false}; });
    harness.stand_in(
        INTERACT_FUNCTION,
        [this] {
          // Noted during the call because the hook puts the player's own target back afterwards,
          // when the word no longer shows what the game saw.
          target_during_interact = memory().read_u32(PLAYER + 0x1EC);
          return interact_answer;
        },
        8);
  }

  const GuestMemory& memory() const { return harness.memory(); }
  // Sets the two state bytes that gate the requests. As the cases show, a quick turn needs turn
  // without step, a quick step needs step, and a reload goes ahead with either of them.
  void player_bytes(uint8_t turn, uint8_t step) {
    memory().write_u8(PLAYER + 0x114, turn);
    memory().write_u8(PLAYER + 0x124, step);
  }

  ScreenHarness harness;
  uint32_t may_act = 1;
  // The second value of the gate's answer: the guest stops inside the call instead of returning
  // normally.
  bool gate_stops = false;
  uint32_t first_check = 1;
  uint32_t second_check = 1;
  StandInAnswer interact_answer{1, false};
  uint32_t target_during_interact = 0;
};

// One frame: lay prepares memory and requests, calls lists the game functions expected in order,
// and lines the expected input log.
struct FrameRequestCase {
  std::string name;
  std::function<void(ActionWorld&)> lay;
  std::vector<uint32_t> calls;
  std::vector<std::string> lines;
};

TEST(ActionHooksOurReading, FrameRequestsTakenOnce) {
  const std::vector<FrameRequestCase> cases = {
      {"quick turn",
       [](ActionWorld& w) {
         w.player_bytes(1, 0);
         action_requests().quick_turn_request = true;
       },
       {PLAYER_MAY_ACT_FUNCTION, QUICK_MOVE_FUNCTION},
       {"quick turn"}},
      {"quick turn while stepping",
       [](ActionWorld& w) {
         // The same request as before, but with the step byte set. It is turned down before the
         // gate is asked, so there is no call at all.
         w.player_bytes(1, 1);
         action_requests().quick_turn_request = true;
       },
       {},
       {}},
      {"quick step 12 without the step state",
       [](ActionWorld& w) {
         w.player_bytes(1, 0);
         action_requests().quick_step_request = 12;
       },
       {},
       {}},
      {"quick step 12",
       [](ActionWorld& w) {
         w.player_bytes(0, 1);
         action_requests().quick_step_request = 12;
       },
       {PLAYER_MAY_ACT_FUNCTION, QUICK_MOVE_FUNCTION},
       {"quick step 12"}},
      {"quick step outside 11..14",
       [](ActionWorld& w) {
         w.player_bytes(0, 1);
         // Accepted numbers run from 11 to 14. 15 is one past the end and is dropped without a
         // call.
         action_requests().quick_step_request = 15;
       },
       {},
       {}},
      {"the gate refuses",
       [](ActionWorld& w) {
         w.player_bytes(1, 0);
         w.may_act = 0;
         action_requests().quick_turn_request = true;
       },
       {PLAYER_MAY_ACT_FUNCTION},
       {}},
      {"a stop in the gate ends the frame",
       [](ActionWorld& w) {
         w.player_bytes(1, 0);
         w.gate_stops = true;
         action_requests().quick_turn_request = true;
         // Asked for as well, to show that nothing further is called after a stop in the gate. The
         // request still has to be cleared, as the loop below checks for each case.
         action_requests().reload_request = true;
       },
       {PLAYER_MAY_ACT_FUNCTION},
       {}},
      {"reload",
       [](ActionWorld& w) {
         w.player_bytes(1, 0);
         action_requests().reload_request = true;
       },
       {PLAYER_MAY_ACT_FUNCTION, RELOAD_CHECK_FUNCTION, RELOAD_SECOND_CHECK_FUNCTION, RELOAD_FUNCTION},
       {"reload"}},
      {"reload with a failing first check still reloads, silently",
       [](ActionWorld& w) {
         w.player_bytes(0, 1);
         // With the first check at 0 the second is not asked and no line is logged, but the reload
         // function is still called.
         w.first_check = 0;
         action_requests().reload_request = true;
       },
       {PLAYER_MAY_ACT_FUNCTION, RELOAD_CHECK_FUNCTION, RELOAD_FUNCTION},
       {}},
      {"reload with neither state byte",
       [](ActionWorld& w) {
         w.player_bytes(0, 0);
         action_requests().reload_request = true;
       },
       {},
       {}},
      {"the queued slash after the knife draw",
       [](ActionWorld& w) {
         action_requests().knife_held = true;
         // With the knife held, a set byte here is put back to 0 by the hook itself, without a
         // call into the game.
         w.memory().write_u8(PLAYER + 0x2ED, 1);
       },
       {},
       {"knife: the slash after the draw dropped"}},
      {"no player: taken and dropped",
       [](ActionWorld& w) {
         w.memory().write_u32(WORLD + PLAYER_OBJECT_OFFSET, 0);
         // The bytes in PLAYER's memory would allow the turn, so only the missing pointer can be
         // the reason that nothing is called.
         w.player_bytes(1, 0);
         action_requests().quick_turn_request = true;
         action_requests().reload_request = true;
       },
       {},
       {}},
      {"no world: cleared",
       [](ActionWorld& w) {
         // Here the world itself is gone, one step earlier than in the case above. The requests
         // must still be taken, or they would fire much later, once a world exists.
         w.harness.lay_fixed_pointer(PLAYER_POINTER, 0);
         action_requests().quick_step_request = 11;
         action_requests().reload_request = true;
       },
       {},
       {}},
  };
  for (const FrameRequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    ActionWorld world;
    c.lay(world);
    Cpu cpu = world.harness.cpu();
    // Taken before the hook runs, because the hook makes its game calls on this same Cpu and the
    // interrupted game code needs its registers back.
    const auto before = test::kept_registers(cpu);
    const std::vector<std::string> lines =
        logged_input_lines([&] { actions_hook(world.harness.state(), cpu, FRAME_FUNCTION); });
    EXPECT_EQ(world.harness.called_addresses(), c.calls);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(test::kept_registers(cpu), before);
    // Holds for every case: only the knife case sets the byte, and the hook clears it there.
    EXPECT_EQ(world.memory().read_u8(PLAYER + 0x2ED), 0);
    // Every request was taken: a second frame does nothing.
    const size_t calls = world.harness.calls().size();
    EXPECT_TRUE(logged_input_lines([&] { actions_hook(world.harness.state(), cpu, FRAME_FUNCTION); }).empty());
    EXPECT_EQ(world.harness.calls().size(), calls);
    EXPECT_EQ(action_requests().quick_turn_request.load(), false);
    EXPECT_EQ(action_requests().quick_step_request.load(), 0u);
    EXPECT_EQ(action_requests().reload_request.load(), false);
  }
}

TEST(ActionHooksOurReading, QuickMoveArguments) {
  ActionWorld world;
  world.player_bytes(0, 1);
  action_requests().quick_step_request = 14;
  Cpu cpu = world.harness.cpu();
  actions_hook(world.harness.state(), cpu, FRAME_FUNCTION);
  ASSERT_EQ(world.harness.calls().size(), 2u);
  // The gate is asked about the player, but the quick move gets 0 in r0 and the requested number
  // unchanged in r1.
  EXPECT_EQ(world.harness.calls()[0].r[0], PLAYER);
  EXPECT_EQ(world.harness.calls()[1].r[0], 0u);
  EXPECT_EQ(world.harness.calls()[1].r[1], 14u);
}

// The interact call's record and what the hook puts back afterwards.
TEST(ActionHooksOurReading, InteractWithTheShownIcon) {
  ActionWorld world;
  world.memory().write_u8(PLAYER + 0x1E8, 1);
  world.memory().write_u32(PLAYER + 0x1EC, TAKE_TARGET);
  // The action id and flag are globals that describe the icon on screen. Together with the target
  // word in the player they let request_interact accept the request.
  current_action_id = TAKE_ACTION_HASH;
  current_action_flag = 1;
  world.harness.set_now(3.0);
  EXPECT_TRUE(request_interact(world.harness.state()));
  Cpu cpu = world.harness.cpu();
  const auto before = test::kept_registers(cpu);
  const std::vector<std::string> lines =
      logged_input_lines([&] { actions_hook(world.harness.state(), cpu, FRAME_FUNCTION); });
  EXPECT_EQ(lines, std::vector<std::string>{"interact done"});
  ASSERT_EQ(world.harness.called_addresses(), (std::vector<uint32_t>{PLAYER_MAY_ACT_FUNCTION, INTERACT_FUNCTION}));
  const test::GuestCallRecord& call = world.harness.calls()[1];
  EXPECT_EQ(call.r[0], PLAYER);
  // The call's record lies in the 32 bytes just below the caller's stack: eight words, with 0x8000
  // in the second and the others 0. r1 and the stack pointer both hold its address, and the stack
  // pointer has to be back in place afterwards.
  EXPECT_EQ(call.r[1], before[5] - 32);
  EXPECT_EQ(call.sp, before[5] - 32);
  EXPECT_EQ(call.stack, (std::vector<uint32_t>{0, 0x8000, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(test::kept_registers(cpu), before);
  EXPECT_TRUE(action_requests().interact_done.load());
  EXPECT_FALSE(action_requests().interact_request.load());
  std::lock_guard guard(take_target_memory().lock);
  // A finished interact leaves no remembered target, so one icon cannot be used a second time from
  // memory.
  EXPECT_EQ(take_target_memory().target, 0u);
}

// asked_at is the clock in seconds when the player presses, and queued tells whether
// request_interact takes the request at that moment.
struct RememberedCase {
  std::string name;
  double asked_at;
  bool queued;
  StandInAnswer answer;
  std::vector<uint32_t> calls;
  std::vector<std::string> lines;
};

// The icon went away at 1.0 s with a take target; the player now faces
// another target.
TEST(ActionHooksOurReading, InteractWithARememberedTarget) {
  // The icon is last seen at 1.0 s. A press 0.2 s later still counts, one 0.25 s later does not. A
  // stop inside the game's interact logs neither done nor refused.
  const std::vector<RememberedCase> cases = {
      {"0.2 s later", 1.2, true, {1, false}, {PLAYER_MAY_ACT_FUNCTION, INTERACT_FUNCTION}, {"interact done"}},
      {"refused", 1.2, true, {0, false}, {PLAYER_MAY_ACT_FUNCTION, INTERACT_FUNCTION}, {"interact refused"}},
      {"a stop in the game's interact", 1.2, true, {1, true}, {PLAYER_MAY_ACT_FUNCTION, INTERACT_FUNCTION}, {}},
      {"0.25 s later", 1.25, false, {1, false}, {}, {}},
  };
  for (const RememberedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ActionWorld world;
    world.interact_answer = c.answer;
    world.memory().write_u8(PLAYER + 0x1E8, 1);
    world.memory().write_u32(PLAYER + 0x1EC, TAKE_TARGET);
    current_action_id = TAKE_ACTION_HASH;
    current_action_flag = 1;
    world.harness.set_now(1.0);
    Cpu cpu = world.harness.cpu();
    // This frame, with the icon still shown, is where the hook remembers the target; no request is
    // pending, so it calls nothing.
    actions_hook(world.harness.state(), cpu, FRAME_FUNCTION);
    ASSERT_TRUE(world.harness.calls().empty());
    current_action_id = 0;
    current_action_flag = 0;
    // The player now faces something else, so only the remembered target can lead the interact to
    // TAKE_TARGET.
    world.memory().write_u32(PLAYER + 0x1EC, OTHER_TARGET);
    world.harness.set_now(c.asked_at);
    EXPECT_EQ(request_interact(world.harness.state()), c.queued);
    // A request that came anyway is dropped by the hook.
    action_requests().interact_request = true;
    const auto before = test::kept_registers(cpu);
    const std::vector<std::string> lines =
        logged_input_lines([&] { actions_hook(world.harness.state(), cpu, FRAME_FUNCTION); });
    EXPECT_EQ(world.harness.called_addresses(), c.calls);
    EXPECT_EQ(lines, c.lines);
    if (!c.calls.empty()) {
      EXPECT_EQ(world.target_during_interact, TAKE_TARGET);
    }
    // The remembered target stands in the player's word only for the length of the call.
    // Afterwards the current one has to be back, also after a refusal or a stop.
    EXPECT_EQ(world.memory().read_u32(PLAYER + 0x1EC), OTHER_TARGET);
    EXPECT_EQ(test::kept_registers(cpu), before);
    EXPECT_FALSE(action_requests().interact_request.load());
  }
}

TEST(ActionHooksOurReading, TakeOffsetAlongTheFacing) {
  struct Case {
    std::string name;
    std::function<void(ActionWorld&, Cpu&)> before;
    uint32_t candidate;
    uint32_t actor;
    std::pair<int32_t, int32_t> expected;
  };
  // An expected {100, 100} means that the vector was left as laid. {-4096, 0} is the full-length
  // facing vector for the quarter turn of 1024 set below.
  const std::vector<Case> cases = {
      {"a take target near the player", nullptr, TAKE_TARGET, PLAYER, {-4096, 0}},
      {"another actor", nullptr, TAKE_TARGET, WORLD, {100, 100}},
      {"not a take target", nullptr, OTHER_TARGET, PLAYER, {100, 100}},
      {"right after another candidate was offered",
       [](ActionWorld& w, Cpu& cpu) {
         cpu.r[0] = OTHER_TARGET;
         cpu.r[1] = RESULT_WORD;
         actions_hook(w.harness.state(), cpu, TARGET_CANDIDATE_FUNCTION);
       },
       TAKE_TARGET, PLAYER, {100, 100}},
      {"a take target candidate leaves the tick alone",
       [](ActionWorld& w, Cpu& cpu) {
         cpu.r[0] = TAKE_TARGET;
         cpu.r[1] = RESULT_WORD;
         actions_hook(w.harness.state(), cpu, TARGET_CANDIDATE_FUNCTION);
       },
       TAKE_TARGET, PLAYER, {-4096, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionWorld world;
    world.memory().write_u32(FACING + 0x14, 1024);
    Cpu cpu = world.harness.cpu();
    // Three frames since the start; the other-target tick is 0.
    for (int i = 0; i < 3; ++i) actions_hook(world.harness.state(), cpu, FRAME_FUNCTION);
    // By now the action tick is 3. Offering OTHER_TARGET here moves the other-target tick up to
    // the present, which blocks the offset; offering TAKE_TARGET leaves it at 0, three frames
    // back, and the offset is applied.
    if (c.before) c.before(world, cpu);
    // The vector's x is at +0 and its z at +8. A value of 100 on both is well inside the distance
    // of 450 within which the offset is replaced.
    world.memory().write_u32(OFFSET_VECTOR, 100);
    world.memory().write_u32(OFFSET_VECTOR + 8, 100);
    cpu.r[0] = c.candidate;
    cpu.r[1] = c.actor;
    cpu.r[2] = OFFSET_VECTOR;
    actions_hook(world.harness.state(), cpu, TAKE_OFFSET_FUNCTION);
    EXPECT_EQ(int32_t(world.memory().read_u32(OFFSET_VECTOR)), c.expected.first);
    EXPECT_EQ(int32_t(world.memory().read_u32(OFFSET_VECTOR + 8)), c.expected.second);
  }
}

TEST(ActionHooksOurReading, FaceTakeOffset) {
  struct Case {
    std::string name;
    int32_t x, z, angle;
    std::optional<std::pair<int32_t, int32_t>> expected;
  };
  // A full turn is 4096 units and the result is (-sin, cos) times 4096: at 512, an eighth, both
  // parts are 2896. The offset has to be nearer than 450: 318 on both axes gives 202248 against
  // 202500 and passes, while 450 on one axis is out. Two INT32_MIN squared add up to 2^63, one
  // more than int64_t holds, so that row tries the distance sum at its worst.
  const std::vector<Case> cases = {
      {"facing 0", 0, 0, 0, std::pair{0, 4096}},
      {"a quarter turn", 10, -10, 1024, std::pair{-4096, 0}},
      {"half a turn", 0, 0, 2048, std::pair{0, -4096}},
      {"an eighth", 0, 0, 512, std::pair{-2896, 2896}},
      {"just inside", 449, 0, 0, std::pair{0, 4096}},
      {"on the edge", 450, 0, 0, std::nullopt},
      {"diagonal inside", 318, -318, 0, std::pair{0, 4096}},
      {"far, saturated coordinates", INT32_MIN, INT32_MIN, 0, std::nullopt},
      {"far on one axis", 0, INT32_MAX, 0, std::nullopt},
      {"a whole number of turns", 0, 0, 4096 * 3, std::pair{0, 4096}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(face_take_offset(c.x, c.z, c.angle), c.expected);
  }
  // Angles far outside a turn still give a vector no longer than 4096.
  for (int32_t angle : {INT32_MIN, INT32_MAX, -1}) {
    SCOPED_TRACE(angle);
    const auto offset = face_take_offset(0, 0, angle);
    ASSERT_TRUE(offset.has_value());
    EXPECT_LE(std::abs(offset->first), 4096);
    EXPECT_LE(std::abs(offset->second), 4096);
  }
}

// The chain runs the hook at the game's per-frame function.
TEST(ActionHooksOurReading, ThroughTheHookChain) {
  ActionWorld world;
  world.player_bytes(1, 0);
  action_requests().quick_turn_request = true;
  Cpu cpu = world.harness.cpu();
  // Goes in through the trap entry with only the Cpu and the address. A tick of exactly 1 shows
  // that the chain ran the actions hook once.
  on_trap(&cpu, FRAME_FUNCTION);
  EXPECT_EQ(world.harness.called_addresses(), (std::vector<uint32_t>{PLAYER_MAY_ACT_FUNCTION, QUICK_MOVE_FUNCTION}));
  EXPECT_EQ(action_ticks().action_tick.load(), 1u);
}

// ---- Quick-time events ----

void lay_qte_manager(const GuestMemory& memory, uint32_t owner, uint32_t count) {
  // Lays the path the scan follows: manager, owner at +0x24, then the list's address and count at
  // +0x14 and +0x18 of the owner. The word at +0x74 has to be set or no event counts as up. The
  // list is left as it is, so a test adds QTE_OBJECT itself.
  memory.write_u32(QTE_MANAGER_POINTER, MANAGER);
  memory.write_u32(MANAGER + 0x24, owner);
  memory.write_u32(MANAGER + 0x74, 1);
  memory.write_u32(owner + 0x14, QTE_LIST);
  memory.write_u32(owner + 0x18, count);
  memory.write_u32(QTE_OBJECT, 0x1217A8);
}

TEST(QteHooksOurReading, QteIsUpScanAndCache) {
  ActionWorld world;
  const GuestMemory& memory = world.memory();
  RuntimeState& state = world.harness.state();
  // No manager pointer is laid yet, which counts as no event.
  EXPECT_FALSE(qte_is_up(state));
  // The 1000th element is scanned; the 1001st is not.
  lay_qte_manager(memory, LIST_OWNER, 1001);
  // Index 1000 is the 1001st element. The count of 1001 covers it, but the scan ends after 1000.
  memory.write_u32(QTE_LIST + 4 * 1000, QTE_OBJECT);
  EXPECT_FALSE(qte_is_up(state));
  memory.write_u32(QTE_LIST + 4 * 999, QTE_OBJECT);
  // The owner did not change: the first answer stays.
  EXPECT_FALSE(qte_is_up(state));
  // A change of owner is what makes the list be read again. The new owner points at the same list,
  // so the object at index 999 is now found.
  memory.write_u32(MANAGER + 0x24, OTHER_OWNER);
  memory.write_u32(OTHER_OWNER + 0x14, QTE_LIST);
  memory.write_u32(OTHER_OWNER + 0x18, 1001);
  EXPECT_TRUE(qte_is_up(state));
  // The object is gone from the list, but the owner is the same, so the cached true stays. Both
  // answers are kept in this way, not only the false one.
  memory.write_u32(QTE_LIST + 4 * 999, 0);
  EXPECT_TRUE(qte_is_up(state));
  // Not running: no QTE, whatever the cache says.
  memory.write_u32(MANAGER + 0x74, 0);
  EXPECT_FALSE(qte_is_up(state));
}

// queued is the direction the player asked for and wanted the one the game's record holds; blocked
// is the manager byte that keeps a direction from being sent.
struct QteHookCase {
  std::string name;
  uint32_t queued;
  uint32_t wanted;
  uint8_t blocked;
  bool called;
  std::vector<std::string> lines;
};

TEST(QteHooksOurReading, QteHookSendsTheDirection) {
  const std::vector<QteHookCase> cases = {
      {"wanted direction", 6, 6, 0, true, {"qte: sent 6, wanted 0"}},
      {"another direction", 7, 5, 0, true, {"qte: sent 7, wanted 5"}},
      {"wanted outside 5..8", 6, 9, 0, false, {}},
      {"blocked", 6, 6, 1, false, {}},
      {"nothing queued", 0, 6, 0, false, {}},
  };
  for (const QteHookCase& c : cases) {
    SCOPED_TRACE(c.name);
    ActionWorld world;
    const GuestMemory& memory = world.memory();
    lay_qte_manager(memory, LIST_OWNER, 0);
    memory.write_u32(MANAGER + 0x60, QTE_RECORD);
    memory.write_u32(QTE_RECORD + 0x10, c.wanted);
    memory.write_u8(MANAGER + 0x78, c.blocked);
    world.harness.lay_fixed_pointer(QTE_INPUT_TARGET_POINTER, QTE_TARGET);
    // The game takes a wanted direction that was pressed.
    world.harness.stand_in(QTE_INPUT_FUNCTION, [&memory, c] {
      if (c.queued == c.wanted) memory.write_u32(MANAGER + 0x60, 0);
      return StandInAnswer{};
    });
    action_requests().qte_direction = c.queued;
    Cpu cpu = world.harness.cpu();
    const auto before = test::kept_registers(cpu);
    const std::vector<std::string> lines = logged_input_lines([&] {
      // Both traps are run one after the other on the same Cpu, and at most one call may come out
      // of the pair.
      qte_hook(world.harness.state(), cpu, FRAME_FUNCTION);
      qte_hook(world.harness.state(), cpu, QTE_FUNCTION);
    });
    EXPECT_EQ(lines, c.lines);
    // The direction is used up even when it was not sent; a blocked press must not go out later.
    EXPECT_EQ(action_requests().qte_direction.load(), 0u);
    EXPECT_EQ(test::kept_registers(cpu), before);
    if (c.called) {
      ASSERT_EQ(world.harness.calls().size(), 1u);
      EXPECT_EQ(world.harness.calls()[0].r[0], QTE_TARGET);
      EXPECT_EQ(world.harness.calls()[0].r[1], c.queued);
    } else {
      EXPECT_TRUE(world.harness.calls().empty());
    }
  }
}

// The prompt shows the direction read at the previous presentation frame.
TEST(QteHooksOurReading, PromptOneFrameLate) {
  ActionWorld world;
  // The prompt is not drawn over the dead screen, and that screen's state is global, so it has to
  // start closed.
  test::close_native_screens();
  const GuestMemory& memory = world.memory();
  RuntimeState& state = world.harness.state();
  lay_qte_manager(memory, LIST_OWNER, 0);
  memory.write_u32(MANAGER + 0x60, QTE_RECORD);
  memory.write_u32(QTE_RECORD + 0x10, 0);
  // Reads a direction of 0 at frame 10. Frame 11 then draws that 0, which is nothing, while it
  // reads 7, and frame 12 is the first to show the 7.
  draw_qte_prompt(state, 10, 0);
  memory.write_u32(QTE_RECORD + 0x10, 7);
  EXPECT_TRUE(draw_qte_prompt(state, 11, 0).empty());
  const std::vector<OverlayCmd> shown = draw_qte_prompt(state, 12, 0);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0], OverlayCmd(FilledBox{59, 141, 38, 38, {0.03f, 0.07f, 0.07f, 0.6f}}));
  // The bottom edge of the first box: 141 + 38 - 1 = 178, one unit high and just as wide.
  EXPECT_EQ(shown[1], OverlayCmd(FilledBox{59, 178, 38, 1, {0.7f, 0.94f, 0.93f, 1.0f}}));
  memory.write_u32(QTE_RECORD + 0x10, 0);
  // The record is already 0, but this frame still draws the 7 read before; the prompt goes away
  // one frame later.
  EXPECT_FALSE(draw_qte_prompt(state, 13, 1).empty());
  EXPECT_TRUE(draw_qte_prompt(state, 14, 1).empty());
  // Not over the dead screen.
  memory.write_u32(QTE_RECORD + 0x10, 5);
  draw_qte_prompt(state, 15, 0);
  native_screens().dead.open = true;
  // seen is the frame at which the dead screen was last drawn; it has to match the frame passed
  // below for the screen to count as showing.
  native_screens().dead.seen = 16;
  EXPECT_TRUE(draw_qte_prompt(state, 16, 0).empty());
  test::close_native_screens();
  // The direction outlived the frame hidden by the dead screen, so the prompt is back at once
  // instead of a frame late.
  EXPECT_FALSE(draw_qte_prompt(state, 17, 0).empty());
  memory.write_u32(QTE_MANAGER_POINTER, 0);
  draw_qte_prompt(state, 18, 0);
}

// ---- Menu-row flags ----

TEST(MenuRowFlagsOurReading, FromTheSave) {
  struct Case {
    std::string name;
    std::function<void(const GuestMemory&)> lay;
    uint8_t expected;
  };
  // Gives a function that lays a save with the two counts. The list memory stays zero, so a count
  // alone puts no entry in use; a case has to set an entry's first byte.
  auto with_lists = [](uint32_t count_a, uint32_t count_b) {
    return [count_a, count_b](const GuestMemory& m) {
      m.write_u32(SAVE_OBJECT_POINTER, SAVE);
      m.write_u32(SAVE + 0x18, SAVE_LIST_A);
      m.write_u32(SAVE + 0x1C, count_a);
      m.write_u32(SAVE + 0x08, SAVE_LIST_B);
      m.write_u32(SAVE + 0x0C, count_b);
    };
  };
  const std::vector<Case> cases = {
      {"no save object", [](const GuestMemory&) {}, 0x00},
      {"no entry in use", with_lists(3, 3), 0x80},
      {"list A's second entry, with the continue byte",
       [&](const GuestMemory& m) {
         with_lists(3, 0)(m);
         // Entries are 148 bytes long, so this is the first byte of the second one, and the scan
         // has to go past an unused first entry to find it.
         m.write_u8(SAVE_LIST_A + 148, 1);
         m.write_u8(SAVE + 0x33D, 1);
       },
       0x83},
      {"list B only, with the continue byte",
       [&](const GuestMemory& m) {
         with_lists(0, 2)(m);
         // The same setup as the case above but in list B, and the result lacks bit 0: that flag
         // comes from list A alone.
         m.write_u8(SAVE_LIST_B + 148, 1);
         m.write_u8(SAVE + 0x33D, 1);
       },
       0x82},
      {"a list of 256 counts as empty",
       [&](const GuestMemory& m) {
         // The first entry is in use, so only the count of 256 can be the reason that the result
         // is the same as for empty lists.
         with_lists(256, 0)(m);
         m.write_u8(SAVE_LIST_A, 1);
       },
       0x80},
      {"mercenary and high scores",
       [&](const GuestMemory& m) {
         with_lists(0, 0)(m);
         m.write_u8(SAVE + 0x319, 1);
         m.write_u32(SAVE + 0x30C, 5);
       },
       0x8C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionWorld world;
    c.lay(world.memory());
    // Leftover bits that the read has to replace completely; with no save object the result is 0
    // and not the old value.
    menu_row_flags = 0x55;
    read_player_flags(world.harness.state());
    EXPECT_EQ(menu_row_flags.load(), c.expected);
  }
  // 0x80 marks flags that were read from a save. Without it a row counts as available; with it the
  // row's own bit decides: 0x82 has bit 1 set and bit 0 clear. ALWAYS_AVAILABLE passes whatever
  // the bits are.
  EXPECT_TRUE(menu_row_available(0x00, 1));
  EXPECT_FALSE(menu_row_available(0x80, 1));
  EXPECT_TRUE(menu_row_available(0x80, ALWAYS_AVAILABLE));
  EXPECT_TRUE(menu_row_available(0x82, 1));
  EXPECT_FALSE(menu_row_available(0x82, 0));
}

}  // namespace
}  // namespace zuk::run
