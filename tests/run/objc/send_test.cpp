// Message sending through the game-code seam, host functions standing in for
// the game's IMPs, and the report.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "objc/objc.h"
#include "objc/objc_send.h"
#include "objc_fixture.h"
#include "runtime_fixture.h"

namespace zuk::run {
namespace {

// Raised by a host function inside +initialize, so that the stop seen after the send can be
// recognised as that one.
constexpr uint32_t STOP_HALT = 9;

TEST(ObjcSend, PlainStretAndSuperSendsReachTheRightMethod) {
  ObjcFixture f;
  std::vector<std::string> ran;
  // Makes a host function that notes its name and answers with result. It keeps a reference to
  // ran, so ran has to outlive the sends.
  auto method = [&](const char* name, uint32_t result) {
    return [&ran, name, result](Cpu& cpu) {
      ran.push_back(name);
      cpu.r[0] = result;
    };
  };
  f.code.add(0x7001, method("A who", 0xA));
  f.code.add(0x7011, method("B who", 0xB));
  f.code.add(0x7021, method("C who", 0xC));
  f.code.add(0x7031, method("C point", 0x55));
  const uint32_t a = f.build.game_class("A", class_for_name(f.state, "NSObject"), f.build.method_list({{"who", 0x7001}}));
  const uint32_t b = f.build.game_class("B", a, f.build.method_list({{"who", 0x7011}}));
  const uint32_t c = f.build.game_class("C", b, f.build.method_list({{"who", 0x7021}, {"point", 0x7031}}));
  // D has no methods of its own, so a send to its instance has to climb to C, whose "who" hides
  // those of B and A.
  const uint32_t d = f.build.game_class("D", c);
  f.build.load({a, b, c, d});
  const uint32_t object = f.build.object(d);
  const uint32_t structure = f.build.alloc(8);
  // A marker in the result structure. A stret send to nil must leave the structure alone, which
  // the last check of this test reads back.
  f.build.write(structure, 0x5EEDu);
  const uint32_t super_record = f.build.alloc(8);
  // The super record holds the receiver, then the class whose superclass is searched first. With C
  // in the second word the search starts at B, although the receiver is an instance of D.
  f.build.write(super_record, object);
  f.build.write(super_record + 4, c);

  struct Case {
    const char* name;
    SendKind kind;
    std::array<uint32_t, 3> r0_r2;
    std::vector<std::string> ran;
    uint32_t r0, r1;
  };
  const uint32_t who = f.selector("who");
  const uint32_t point = f.selector("point");
  // A stret send carries the structure's address in r0 and moves receiver and selector to r1 and
  // r2. That is why r1 is expected to hold the object there and the selector in the plain sends.
  const Case cases[] = {
      {"inherited from C", SendKind::Plain, {object, who, 7}, {"C who"}, 0xC, who},
      {"nil answers 0 in r0 and r1", SendKind::Plain, {0, who, 7}, {}, 0, 0},
      {"stret to nil writes nothing", SendKind::Stret, {structure, 0, point}, {}, structure, 0},
      {"stret reaches the method", SendKind::Stret, {structure, object, point}, {"C point"}, 0x55, object},
      {"super from C starts at B", SendKind::Super, {super_record, who, 7}, {"B who"}, 0xB, who},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ran.clear();
    // A new Cpu for each case keeps a result or stop of one case from passing as that of the next.
    f.cpu = running_cpu({c.r0_r2[0], c.r0_r2[1], c.r0_r2[2], 0});
    objc_send(f.state, f.cpu, c.kind);
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(f.cpu.r[0], c.r0);
    EXPECT_EQ(f.cpu.r[1], c.r1);
    EXPECT_EQ(f.cpu.stop_kind, STOP_NONE);
  }
  // A message to nil is an answer and not a miss, so neither nil case files a record.
  EXPECT_EQ(f.state.objc.missing_methods.size(), 0u);
  EXPECT_EQ(f.state.core.memory.read_u32(structure), 0x5EEDu);
}

TEST(ObjcSend, InitializeRunsOnceSuperclassesFirstAndAgainForASubclassWithoutItsOwn) {
  ObjcFixture f;
  std::vector<std::pair<std::string, uint32_t>> ran;
  // Each host function notes r0, the receiver, which tells for which class an inherited
  // +initialize was run.
  f.code.add(0x7101, [&](Cpu& cpu) { ran.emplace_back("Base +initialize", cpu.r[0]); });
  f.code.add(0x7111, [&](Cpu& cpu) { ran.emplace_back("Leaf +initialize", cpu.r[0]); });
  f.code.add(0x7121, [&](Cpu& cpu) { ran.emplace_back("-touch", cpu.r[0]); });
  const uint32_t root = class_for_name(f.state, "NSObject");
  const uint32_t base = f.build.game_class("Base", root, 0, f.build.method_list({{"initialize", 0x7101}}));
  const uint32_t middle = f.build.game_class("Middle", base, f.build.method_list({{"touch", 0x7121}}));
  const uint32_t leaf = f.build.game_class("Leaf", middle, 0, f.build.method_list({{"initialize", 0x7111}}));
  f.build.load({base, middle, leaf});

  const uint32_t object = f.build.object(leaf);
  f.msg_send(object, "touch");
  f.msg_send(object, "touch");
  f.msg_send(leaf, "class");
  // The first send to a Leaf works down from the top: Base runs its own method, Middle has none
  // and runs Base's again with itself as receiver, then Leaf runs its own. The second touch and
  // the class message add no further +initialize.
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"Base +initialize", base}, {"Base +initialize", middle}, {"Leaf +initialize", leaf},
      {"-touch", object},         {"-touch", object},
  };
  EXPECT_EQ(ran, expected);
  EXPECT_EQ(f.cpu.r[0], leaf);
  // The caller's registers are as they were around each +initialize.
  EXPECT_EQ(f.cpu.r[12], 0x10Cu);
  EXPECT_EQ(f.cpu.r[14], CALLER_LR);
  EXPECT_TRUE(f.state.objc.initialized.contains(root));
}

TEST(ObjcSend, AStopInsideInitializeEndsTheSend) {
  ObjcFixture f;
  bool touched = false;
  // The stop is set in the middle of a send that still has its real method ahead. The send has to
  // look at stop_kind after +initialize returns, or touch would run in a stopped guest.
  f.code.add(0x7201, [](Cpu& cpu) { cpu.stop_kind = STOP_HALT; });
  f.code.add(0x7211, [&](Cpu&) { touched = true; });
  const uint32_t cls = f.build.game_class("Stops", 0, f.build.method_list({{"touch", 0x7211}}),
                                          f.build.method_list({{"initialize", 0x7201}}));
  f.build.load({cls});
  f.msg_send(f.build.object(cls), "touch", 3);
  EXPECT_EQ(f.cpu.stop_kind, STOP_HALT);
  EXPECT_FALSE(touched);
  // An interrupted send is not filed as a method that was not found.
  EXPECT_TRUE(f.state.objc.missing_methods.empty());
}

TEST(ObjcSend, AMissIsFiledUnderTheFirstHostClassAndAnsweredByTheInitFallback) {
  ObjcFixture f;
  const uint32_t view = f.build.game_class("GameView", class_for_name(f.state, "UIView"));
  // Loose has no superclass, so its chain holds no host class and its misses are filed under its
  // own name.
  const uint32_t loose = f.build.game_class("Loose", 0);
  f.build.load({view, loose});
  const uint32_t object = f.build.object(view);
  const uint32_t loose_object = f.build.object(loose);
  const uint32_t no_class = f.build.object(0);

  struct Case {
    const char* name;
    uint32_t receiver;
    const char* selector;
    uint32_t r0;
  };
  // The fallback goes by the first four letters: "init" and "initWithThing:" give the receiver
  // back, while "inix" and "ini" answer 0. r1 is 0 after each miss, whichever way r0 was answered.
  const Case cases[] = {
      {"an instance", object, "frobnicate", 0},
      {"the same again", object, "frobnicate", 0},
      {"the class side", view, "frobnicate", 0},
      {"init... keeps the receiver", object, "initWithThing:", object},
      {"init itself, without a host root", loose_object, "init", loose_object},
      {"inix is no init", loose_object, "inix", 0},
      {"ini is too short", loose_object, "ini", 0},
      {"an object without a class", no_class, "poke", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The return address carries the row's index, so first_lr in a record names the send that
    // filed it.
    f.cpu.r[14] = 0x4000 + uint32_t(&c - cases);
    f.msg_send(c.receiver, c.selector, 7);
    EXPECT_EQ(f.cpu.r[0], c.r0);
    EXPECT_EQ(f.cpu.r[1], 0u);
  }
  struct Record {
    const char* key;
    const char* receiver;
    uint64_t sends;
    uint32_t order, first_lr;
  };
  // GameView's misses are filed under UIView, the first host class above it, with instance and
  // class side apart. The repeated frobnicate raises sends to 2 but keeps order 0 and 0x4000.
  // Eight sends give eight records: the repeat adds none, and Loose's first send files a missing
  // +initialize before its -init, both with 0x4004.
  const Record records[] = {
      {"-[UIView frobnicate]", "GameView", 2, 0, 0x4000},
      {"+[UIView frobnicate]", "GameView", 1, 1, 0x4002},
      {"-[UIView initWithThing:]", "GameView", 1, 2, 0x4003},
      // A root of the game's own has no +initialize to find.
      {"+[Loose initialize]", "Loose", 1, 3, 0x4004},
      {"-[Loose init]", "Loose", 1, 4, 0x4004},
      {"-[Loose inix]", "Loose", 1, 5, 0x4005},
      {"-[Loose ini]", "Loose", 1, 6, 0x4006},
      {"-[nil poke]", "nil", 1, 7, 0x4007},
  };
  EXPECT_EQ(f.state.objc.missing_methods.size(), std::size(records));
  for (const Record& r : records) {
    SCOPED_TRACE(r.key);
    auto found = f.state.objc.missing_methods.find(r.key);
    ASSERT_NE(found, f.state.objc.missing_methods.end());
    EXPECT_EQ(found->second.receiver, r.receiver);
    EXPECT_EQ(found->second.sends, r.sends);
    EXPECT_EQ(found->second.order, r.order);
    EXPECT_EQ(found->second.first_lr, r.first_lr);
  }
}

TEST(ObjcSend, ACyclicOrTooDeepChainEndsTheLookupAsNone) {
  ObjcFixture f;
  const uint32_t root = class_for_name(f.state, "NSObject");
  // The metaclasses still reach NSObject's class side.
  const uint32_t a = f.build.game_class("CycleA", root);
  const uint32_t b = f.build.game_class("CycleB", a);
  // The second word of a class is its superclass. Pointing CycleA at CycleB closes a loop of two,
  // which a walk without a limit would never leave.
  f.build.write(a + 4, b);
  // 70 levels: the method at the root lies past the 64 the walk looks at.
  uint32_t deep = f.build.game_class("Deep0", 0, f.build.method_list({{"far", 0x7301}}));
  const uint32_t deep_root = deep;
  // 69 classes are stacked on Deep0, so the method is 69 steps above the last one, while a lookup
  // that starts at Deep0 finds it at once.
  for (int i = 1; i < 70; ++i) deep = f.build.game_class("Deep", deep);
  f.build.load({a, b, deep_root});
  f.msg_send(f.build.object(a), "anything");
  EXPECT_EQ(f.cpu.r[0], 0u);
  // The class message is found through the metaclasses, but the walk over superclasses goes round
  // between CycleA and CycleB without meeting NSObject, so the answer is 0. CycleB does meet
  // CycleA on its first step and gets 1.
  f.msg_send(a, "isSubclassOfClass:", root);
  EXPECT_EQ(f.cpu.r[0], 0u);
  f.msg_send(b, "isSubclassOfClass:", a);
  EXPECT_EQ(f.cpu.r[0], 1u);
  EXPECT_EQ(lookup_method(f.state, deep, f.selector("far")).kind, MethodLookup::Kind::None);
  EXPECT_EQ(lookup_method(f.state, deep_root, f.selector("far")).kind, MethodLookup::Kind::Game);
}

TEST(ObjcSend, SendMessageRestoresTheCallersRegistersAndTakesTwoArgumentsAtMost) {
  ObjcFixture f;
  std::array<uint32_t, 4> seen{};
  f.code.add(0x7401, [&](Cpu& cpu) {
    seen = {cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3]};
    cpu.r[0] = 0x77;
    // Spoils the registers that a called function may change, so that the comparison below can
    // hold only if send_message puts them back itself.
    cpu.r[2] = cpu.r[3] = cpu.r[12] = cpu.r[14] = 0xDEAD;
  });
  const uint32_t cls = f.build.game_class("Pair", 0, f.build.method_list({{"take:and:", 0x7401}}));
  f.build.load({cls});
  const uint32_t object = f.build.object(cls);
  f.cpu = running_cpu({1, 2, 3, 4});
  // The method's r0 comes back as the return value, while the guest's own r0 is again the 1 it
  // held before.
  EXPECT_EQ(send_message(f.state, f.cpu, object, "take:and:", {5, 6}), 0x77u);
  EXPECT_EQ(seen, (std::array<uint32_t, 4>{object, f.selector("take:and:"), 5, 6}));
  EXPECT_EQ((std::array<uint32_t, 6>{f.cpu.r[0], f.cpu.r[1], f.cpu.r[2], f.cpu.r[3], f.cpu.r[12], f.cpu.r[14]}),
            (std::array<uint32_t, 6>{1, 2, 3, 4, 0x10C, CALLER_LR}));
  // A third argument ends the whole process with code 1, so the send has to run in a child
  // process.
  EXPECT_EXIT(send_message(f.state, f.cpu, object, "take:and:", {5, 6, 7}), testing::ExitedWithCode(1),
              "^send: too many arguments\n$");
}

TEST(ObjcSend, ThroughTheLibraryAGameImpNeedsTheBoundLibrary) {
  // In this style the child starts the test program anew instead of continuing a fork, which
  // matters once the process has other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Uses a bare state instead of ObjcFixture, so no host function stands in at 0x7501 and the send
  // has to go to the game library, which is not bound here.
  EXPECT_EXIT(
      {
        auto state = fresh_test_state();
        GuestClassBuilder build(*state);
        const uint32_t cls = build.game_class("Unbound", 0, build.method_list({{"run", 0x7501}}));
        build.load({cls});
        Cpu cpu = running_cpu({build.object(cls), register_selector(*state, "run"), 0, 0});
        objc_send(*state, cpu, SendKind::Plain);
      },
      testing::ExitedWithCode(1), "^game code not loaded\n$");
}

TEST(ObjcReport, ListsTheClassCountsTheLogAndTheMissesInFirstUseOrder) {
  ObjcFixture f;
  const uint32_t cls = f.build.game_class("Widget", class_for_name(f.state, "UIButton"));
  // The zero slot holds no class but is part of the loaded list, and the report counts it: hence 2
  // game classes. The 5 Apple classes are UIButton and the chain above it: UIControl, UIView,
  // UIResponder and NSObject.
  f.build.load({cls, 0});
  const uint32_t object = f.build.object(cls);
  append_objc_log(f.state, "UIApplicationMain: delegate nil");
  append_objc_log(f.state, "finished launching; running the run loop");
  f.cpu.r[14] = 0x2A3C;
  f.msg_send(object, "spin");
  // The second spin is sent with this address too, yet the report has to go on naming 0x2a3c for
  // it, the address of the first one, with a count of 2.
  f.cpu.r[14] = 0x2B00;
  f.msg_send(cls, "make");
  f.msg_send(object, "spin");
  testing::internal::CaptureStdout();
  report_missing_methods(f.state);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n"
            "Objective-C: 2 game classes, 5 Apple classes made natively\n"
            "  UIApplicationMain: delegate nil\n"
            "  finished launching; running the run loop\n"
            "Methods with no native version yet: 2 (first-use order):\n"
            "    0        2 calls  first from 0x2a3c  -[UIButton spin]  (receiver Widget)\n"
            "    1        1 calls  first from 0x2b00  +[UIButton make]  (receiver Widget)\n");
}

}  // namespace
}  // namespace zuk::run
