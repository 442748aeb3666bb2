// The Objective-C family beside message sending: NSLog, property access,
// structure copies, synchronisation and NSClassFromString.

#include <string>

#include <gtest/gtest.h>

#include "objc/objc.h"
#include "objc/objc_impl.h"
#include "objc/objc_text.h"
#include "objc_fixture.h"
#include "runtime_fixture.h"

namespace zuk::run {
namespace {

// r13 for the calls made here. objc_setProperty takes two arguments beyond r0 to r3, and the
// property test writes those at STACK and STACK + 4, so call() has to point r13 at this address.
constexpr uint32_t STACK = 0x28000000;
constexpr uint32_t BLOCK = 0x28100000;

struct FunctionFixture : ObjcFixture {
  // Fills r0 to r3 and resets r13 before each call, because a handler may have left its answer in
  // them. The ASSERT leaves only this helper when the name is not handled; the calling test goes
  // on and checks stale registers.
  void call(std::string_view name, std::array<uint32_t, 4> args) {
    for (size_t i = 0; i < 4; ++i) cpu.r[i] = args[i];
    cpu.r[13] = STACK;
    ASSERT_TRUE(handle_objc_call(state, cpu, name)) << name;
  }

  std::string logged(std::string_view name, std::array<uint32_t, 4> args) {
    testing::internal::CaptureStdout();
    call(name, args);
    return testing::internal::GetCapturedStdout();
  }
};

TEST(ObjcFunctions, NslogFormatsItsValuesFromR1) {
  FunctionFixture f;
  const uint32_t format = new_string_object(f.state, "%d %@");
  const uint32_t x = new_string_object(f.state, "x");
  // The format is in r0 and its values follow from r1: %d takes the 7 in r1 and %@ takes the
  // string object in r2. r3 has no specifier and is not printed.
  EXPECT_EQ(f.logged("NSLog", {format, 7, x, 0}), "NSLog: 7 x\n");
  EXPECT_EQ(f.cpu.r[0], format);
  // A format that is no string prints nothing after the prefix.
  const uint32_t view = f.send(class_for_name(f.state, "UIView"), "alloc");
  EXPECT_EQ(f.logged("NSLog", {view, 7, x, 0}), "NSLog: \n");
  EXPECT_EQ(f.logged("NSLog", {0, 7, x, 0}), "NSLog: \n");
}

TEST(ObjcFunctions, NsClassFromStringMakesOnlyHostClasses) {
  FunctionFixture f;
  const uint32_t game = f.build.game_class("GameThing", class_for_name(f.state, "NSObject"));
  f.build.load({game});
  // Host classes are made on first use. Without this check the later finds could be satisfied by a
  // UIView that the fixture had already made, rather than by the lookup of UIImageView.
  ASSERT_FALSE(f.state.objc.classes_by_name.contains("UIView"));
  f.call("NSClassFromString", {new_string_object(f.state, "UIImageView"), 0, 0, 0});
  const uint32_t image_view = f.cpu.r[0];
  ASSERT_NE(image_view, 0u);
  EXPECT_EQ(f.state.objc.classes_by_name.at("UIImageView"), image_view);
  // Making a class also makes the chain above it: UIImageView's superclass word in guest memory
  // has to be the same address that the name table holds for UIView, and UIResponder appears as
  // well.
  EXPECT_EQ(superclass_of(f.state.core.memory, image_view), f.state.objc.classes_by_name.at("UIView"));
  EXPECT_TRUE(f.state.objc.classes_by_name.contains("UIResponder"));

  f.call("NSClassFromString", {new_string_object(f.state, "GameThing"), 0, 0, 0});
  EXPECT_EQ(f.cpu.r[0], game);
  // Unknown, empty and nil names answer 0. The count is compared after the loop because a failed
  // lookup must not leave an entry behind in classes_by_name.
  const size_t classes = f.state.objc.classes_by_name.size();
  for (uint32_t name : {new_string_object(f.state, "NoSuchClass"), new_string_object(f.state, ""), 0u}) {
    f.call("NSClassFromString", {name, 0, 0, 0});
    EXPECT_EQ(f.cpu.r[0], 0u);
  }
  EXPECT_EQ(f.state.objc.classes_by_name.size(), classes);
}

TEST(ObjcFunctions, PropertiesReadAndStoreTheWordAtTheOffset) {
  FunctionFixture f;
  const GuestMemory& memory = f.state.core.memory;
  int copies = 0;
  const uint32_t duplicate = BLOCK + 0x80;
  // Stands in for the class's copy method. It counts its runs and answers with a different
  // address, so a stored word tells whether the original or the copy was kept.
  f.code.add(0x7701, [&](Cpu& cpu) {
    ++copies;
    cpu.r[0] = duplicate;
  });
  const uint32_t cls = f.build.game_class("Copied", class_for_name(f.state, "NSObject"),
                                          f.build.method_list({{"copy", 0x7701}}));
  f.build.load({cls});
  const uint32_t value = f.build.object(cls);
  const uint32_t object = BLOCK;
  memory.write_u32(object + 8, 0x1234);
  // No class word is laid at BLOCK, so the getter can go only by address and offset: BLOCK + 8
  // holds 0x1234.
  f.call("objc_getProperty", {object, 0, 8, 1});
  EXPECT_EQ(f.cpu.r[0], 0x1234u);

  struct Row {
    const char* name;
    uint32_t value;
    uint8_t copy;
    uint32_t stored;
    int copies;
  };
  // The rows share one counter, so copies is a running total: 0 after the plain store, 1 after the
  // copied one, and still 1 after nil, which is stored without sending copy.
  const Row rows[] = {
      {"plain", value, 0, value, 0},
      {"copied", value, 1, duplicate, 1},
      {"nil with the copy byte", 0, 1, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The fifth and sixth arguments: the atomic flag as a word at r13 and the copy flag as a byte
    // at r13 + 4.
    memory.write_u32(STACK, 1);
    memory.write_u8(STACK + 4, row.copy);
    f.call("objc_setProperty", {object, 0, 8, row.value});
    EXPECT_EQ(memory.read_u32(object + 8), row.stored);
    EXPECT_EQ(copies, row.copies);
    EXPECT_EQ(f.cpu.r[0], object);
    EXPECT_EQ(f.cpu.r[3], row.value);
  }
}

TEST(ObjcFunctions, CopyStructMovesOverlappingRangesAndStopsPastTheEnd) {
  FunctionFixture f;
  const GuestMemory& memory = f.state.core.memory;
  const auto fill = [&] {
    for (uint32_t i = 0; i < 16; ++i) memory.write_u8(BLOCK + i, uint8_t('a' + i));
  };
  const auto block = [&] {
    std::string text;
    for (uint32_t i = 0; i < 16; ++i) text += char(memory.read_u8(BLOCK + i));
    return text;
  };
  fill();
  // A plain forward byte copy would read bytes it had already overwritten and repeat "ab". The
  // right result keeps "ab", then places the old "abcdefgh" at 2 to 9, then "klmnop".
  f.call("objc_copyStruct", {BLOCK + 2, BLOCK, 8, 1});
  EXPECT_EQ(block(), "ababcdefghklmnop");
  fill();
  f.call("objc_copyStruct", {BLOCK, BLOCK + 2, 8, 1});
  EXPECT_EQ(block(), "cdefghijijklmnop");

  // 0xFFFFFFFC plus 8 runs four bytes past the 32-bit end, once as destination and once as source.
  // The unchanged block shows that both ranges are checked before a byte moves.
  for (auto [destination, source] : {std::pair{0xFFFFFFFCu, BLOCK}, std::pair{BLOCK, 0xFFFFFFFCu}}) {
    fill();
    // The stop from the round before stays in the Cpu, and would make the stop check pass without
    // a new stop.
    f.cpu.stop_kind = STOP_NONE;
    testing::internal::CaptureStderr();
    f.call("objc_copyStruct", {destination, source, 8, 1});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "objc_copyStruct: 8 bytes at 0xfffffffc pass the end of guest memory; the guest stops\n");
    EXPECT_EQ(f.cpu.stop_kind, STOP_BAD_GUEST_RANGE);
    EXPECT_EQ(block(), "abcdefghijklmnop");
  }
  f.cpu.stop_kind = STOP_NONE;
  // 0xFFFFFFF8 plus 8 ends exactly at the limit, which is allowed; the eighth letter, 'h', lands
  // on the last guest byte.
  f.call("objc_copyStruct", {0xFFFFFFF8, BLOCK, 8, 1});
  EXPECT_EQ(f.cpu.stop_kind, STOP_NONE);
  EXPECT_EQ(memory.read_u8(0xFFFFFFFF), 'h');
}

TEST(ObjcFunctions, SynchronisationAndTheEnumerationMutationLine) {
  FunctionFixture f;
  f.call("objc_sync_enter", {BLOCK, 5, 5, 5});
  EXPECT_EQ(f.cpu.r[0], 0u);
  f.call("objc_sync_exit", {BLOCK, 5, 5, 5});
  EXPECT_EQ(f.cpu.r[0], 0u);
  f.call("objc_enumerationMutation", {0xABC0, 0, 0, 0});
  EXPECT_EQ(f.state.objc.log_lines.back(),
            "objc_enumerationMutation on 0xabc0 (collection changed while enumerating)");
  EXPECT_EQ(f.cpu.r[0], 0xABC0u);
  // Called directly because call() asserts that the name was handled, and here the answer has to
  // be false.
  Cpu cpu = f.cpu;
  EXPECT_FALSE(handle_objc_call(f.state, cpu, "UIApplicationMainX"));
}

}  // namespace
}  // namespace zuk::run
