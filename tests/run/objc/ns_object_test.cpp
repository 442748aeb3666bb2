// The root methods of NSObject, NSAutoreleasePool and UIApplication, and the
// text of string objects.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "objc/ns_object.h"
#include "objc/objc.h"
#include "objc/objc_send.h"
#include "objc/objc_text.h"
#include "objc_fixture.h"
#include "runtime_fixture.h"
#include "system/os_heap.h"

namespace zuk::run {
namespace {

// Follows the retain count of a game object whose class has its own dealloc, and of a host string
// that has none.
TEST(NsObject, RetainAndReleaseCountAndDeallocReachesAGameObjectOnce) {
  ObjcFixture f;
  int deallocs = 0;
  // Binds a host function to a guest address; the method list below names that address as dealloc,
  // so each call of the method is counted.
  f.code.add(0x7601, [&](Cpu&) { ++deallocs; });
  const uint32_t cls = f.build.game_class("Counted", class_for_name(f.state, "NSObject"),
                                          f.build.method_list({{"dealloc", 0x7601}}));
  f.build.load({cls});
  const uint32_t object = f.send(cls, "alloc");
  const uint32_t string = new_string_object(f.state, "text");

  // deallocs is the running total after the step, not the number of calls the step itself makes.
  struct Step {
    const char* selector;
    uint32_t receiver;
    uint32_t result;
    int deallocs;
  };
  // alloc starts the count at 1, retain makes it 2, and the second release ends the object and
  // runs dealloc. After that retainCount still answers 1, and one more release must not run
  // dealloc again. Releasing the string twice leaves the total at 1.
  const Step steps[] = {
      {"retainCount", object, 1, 0}, {"retain", object, object, 0}, {"retainCount", object, 2, 0},
      {"release", object, 0, 0},     {"retainCount", object, 1, 0}, {"release", object, 0, 1},
      {"retainCount", object, 1, 1}, {"release", object, 0, 1},     {"release", string, 0, 1},
      {"release", string, 0, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.selector);
    EXPECT_EQ(f.send(s.receiver, s.selector), s.result);
    EXPECT_EQ(deallocs, s.deallocs);
  }
  // Only the game object is recorded as deallocated; the string is not, although it was released
  // twice.
  EXPECT_EQ(f.state.objc.deallocated, std::unordered_set<uint32_t>{object});
}

TEST(NsObject, ClassQueriesAllocationAndIdentity) {
  ObjcFixture f;
  const GuestMemory& memory = f.state.core.memory;
  const uint32_t root = class_for_name(f.state, "NSObject");
  const uint32_t array_class = class_for_name(f.state, "NSArray");
  const uint32_t mutable_class = class_for_name(f.state, "NSMutableArray");
  // The zeros give a class without methods and with instance size 0, the smallest case alloc has
  // to handle.
  const uint32_t empty = f.build.game_class("Empty", root, 0, 0, 0);
  f.build.load({empty});
  const uint32_t list = f.send(mutable_class, "new");
  const uint32_t tiny = f.send(empty, "alloc");
  const uint32_t respond = register_selector(f.state, "respondsToSelector:");

  struct Case {
    const char* name;
    uint32_t receiver;
    const char* selector;
    uint32_t argument;
    uint32_t result;
  };
  // The argument is 0 for methods that take none. An object's hash is its own address, and a class
  // asked for its class answers itself. isKindOfClass: accepts superclasses, while
  // isMemberOfClass: wants the exact class.
  const Case cases[] = {
      {"isKindOfClass: of the superclass", list, "isKindOfClass:", array_class, 1},
      {"isMemberOfClass: of the superclass", list, "isMemberOfClass:", array_class, 0},
      {"isMemberOfClass: of its class", list, "isMemberOfClass:", mutable_class, 1},
      {"isKindOfClass: nil", list, "isKindOfClass:", 0, 0},
      {"isSubclassOfClass:", mutable_class, "isSubclassOfClass:", root, 1},
      {"isSubclassOfClass: downwards", array_class, "isSubclassOfClass:", mutable_class, 0},
      {"superclass of NSObject", root, "superclass", 0, 0},
      {"superclass", mutable_class, "superclass", 0, array_class},
      {"class of an instance", list, "class", 0, mutable_class},
      {"class of a class", mutable_class, "class", 0, mutable_class},
      {"isEqual: itself", list, "isEqual:", list, 1},
      {"isEqual: another", list, "isEqual:", tiny, 0},
      {"hash", list, "hash", 0, list},
      {"respondsToSelector: a host method", list, "respondsToSelector:", respond, 1},
      {"respondsToSelector: nothing", list, "respondsToSelector:", register_selector(f.state, "fly"), 0},
      {"instancesRespondToSelector:", empty, "instancesRespondToSelector:", respond, 1},
      {"sharedApplication before UIApplicationMain", class_for_name(f.state, "UIApplication"), "sharedApplication",
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.send(c.receiver, c.selector, {c.argument}), c.result);
  }
  // An object's first word is its isa, which new must have set to the class that received the
  // message.
  EXPECT_EQ(memory.read_u32(list), mutable_class);
  // Instance size 0 gives a 4-byte object holding only its isa.
  EXPECT_EQ(live_block_header(f.state, tiny)->requested, 4u);
  EXPECT_EQ(memory.read_u32(tiny), empty);
  // Several rows expect 0, which an unhandled selector might give too. The empty list shows that
  // the answers came from methods that were found.
  EXPECT_TRUE(f.state.objc.missing_methods.empty());
}

TEST(NsObject, TheApplicationsDelegateAndThePoolsMethods) {
  ObjcFixture f;
  const uint32_t app_class = class_for_name(f.state, "UIApplication");
  const uint32_t app = f.send(app_class, "alloc");
  EXPECT_EQ(f.send(app, "init"), app);
  // 0x1234 is not an object. The delegate is kept as a plain word and handed back unchanged.
  EXPECT_EQ(f.send(app, "setDelegate:", {0x1234}), 0u);
  EXPECT_EQ(f.send(app, "delegate"), 0x1234u);
  const uint32_t pool = f.send(f.send(class_for_name(f.state, "NSAutoreleasePool"), "alloc"), "init");
  EXPECT_EQ(f.send(pool, "drain"), 0u);
  // Here the message goes to the class itself, not to a pool instance, and must be handled there
  // as well.
  EXPECT_EQ(f.send(class_for_name(f.state, "NSAutoreleasePool"), "addObject:", {pool}), 0u);
  const uint32_t color = f.send(class_for_name(f.state, "UIColor"), "alloc");
  // initWithCoder: returns its receiver; 0x99 stands in for a coder and points to no real object.
  EXPECT_EQ(f.send(color, "initWithCoder:", {0x99}), color);
  EXPECT_TRUE(f.state.objc.missing_methods.empty());
}

TEST(NsObject, PerformSelectorLeavesTheCallersRegistersAsTheyWere) {
  ObjcFixture f;
  std::array<uint32_t, 3> seen{};
  // Plays a game method that notes the registers it was given and then overwrites r1 to r3, r12
  // and r14. Any of these that performSelector: failed to restore would show up as 0xDEAD.
  f.code.add(0x7701, [&](Cpu& cpu) {
    seen = {cpu.r[0], cpu.r[1], cpu.r[2]};
    cpu.r[0] = 0x77;
    cpu.r[1] = cpu.r[2] = cpu.r[3] = cpu.r[12] = cpu.r[14] = 0xDEAD;
  });
  const uint32_t cls = f.build.game_class("Target", class_for_name(f.state, "NSObject"),
                                          f.build.method_list({{"hit:", 0x7701}}));
  f.build.load({cls});
  const uint32_t object = f.build.object(cls);
  // The game may pass its own copy of the name; it is interned first.
  const uint32_t raw_name = f.build.text("hit:");

  // r3 is the value the caller passes as the object; r2_seen is what the target must find in r2,
  // with 0 meaning the raw name pointer.
  struct Case {
    const char* selector;
    uint32_t r3;
    uint32_t result;
    uint32_t r2_seen;
  };
  // The first two forms pass on the target's result, 0x77. The main-thread form answers 0,
  // although the target runs during the call and receives its object.
  const Case cases[] = {
      {"performSelector:", 0x33, 0x77, 0},
      {"performSelector:withObject:", 0x55, 0x77, 0x55},
      {"performSelectorOnMainThread:withObject:waitUntilDone:", 0x56, 0, 0x56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    // Registers are filled by hand instead of through f.send, so that each one has a known value
    // to compare afterwards: r2 is the selector to perform and r3 the object for it.
    f.cpu = running_cpu({object, register_selector(f.state, c.selector), raw_name, c.r3});
    f.cpu.r[12] = 0x1212;
    f.cpu.r[14] = 0x4444;
    objc_send(f.state, f.cpu, SendKind::Plain);
    EXPECT_EQ(f.cpu.r[0], c.result);
    EXPECT_EQ((std::array<uint32_t, 5>{f.cpu.r[1], f.cpu.r[2], f.cpu.r[3], f.cpu.r[12], f.cpu.r[14]}),
              (std::array<uint32_t, 5>{register_selector(f.state, c.selector), raw_name, c.r3, 0x1212, 0x4444}));
    EXPECT_EQ(seen[0], object);
    // The target must get the registered selector and not the address of the game's own copy of
    // the name.
    EXPECT_EQ(seen[1], register_selector(f.state, "hit:"));
    // Without an object r2 keeps its value.
    EXPECT_EQ(seen[2], c.r2_seen == 0 ? raw_name : c.r2_seen);
  }
}

TEST(ObjcText, StringObjectsAndDescriptions) {
  ObjcFixture f;
  const GuestMemory& memory = f.state.core.memory;
  const uint32_t constant_class = bind_constant_string_class(f.state);
  // Constant strings made by hand: an unpaired surrogate, bytes, and
  // characters past the end of guest memory.
  auto constant = [&](uint32_t flags, std::vector<uint16_t> units, uint32_t length) {
    // The two extra bytes keep the allocation from being empty when there are no units.
    const uint32_t data = f.build.alloc(2 * uint32_t(units.size()) + 2);
    for (size_t i = 0; i < units.size(); ++i) memory.write_u16(data + 2 * uint32_t(i), units[i]);
    // The layout is four words: class, flags, address of the characters, and length.
    const uint32_t object = f.build.alloc(16);
    f.build.write(object, constant_class);
    f.build.write(object + 4, flags);
    f.build.write(object + 8, data);
    f.build.write(object + 12, length);
    return object;
  };
  const uint32_t view = f.build.alloc(16);
  f.build.write(view, class_for_name(f.state, "UIView"));
  // Made as an empty UTF-16 string, then redirected: 9 units are 18 bytes, and 0xFFFFFFF0 + 18
  // passes 2^32. A bounds check in 32 bits would wrap round to 2.
  const uint32_t past_end = constant(0x7D0, {}, 0);
  f.build.write(past_end + 8, 0xFFFFFFF0);
  f.build.write(past_end + 12, 9);
  // A host object of another kind is no string.
  const uint32_t number = f.build.alloc(16);
  f.build.write(number, class_for_name(f.state, "NSNumber"));
  f.state.objc.host_objects.insert(number, HostNumber{1});

  struct Case {
    const char* name;
    uint32_t object;
    std::optional<std::string> text;
    std::string description;
  };
  // Flags 0x7D0 mean 16-bit units and 0x7C8 bytes, and the length counts whichever is used. 0x6948
  // is stored low byte first as 48 69, so length 2 reads "Hi". A lone surrogate becomes U+FFFD, EF
  // BF BD in UTF-8. Objects that are no strings give no text, and their description is the class
  // name and address.
  const Case cases[] = {
      {"0", 0, std::nullopt, "(null)"},
      {"UTF-16", constant(0x7D0, {0x48, 0x69}, 2), "Hi", "Hi"},
      {"an unpaired surrogate", constant(0x7D0, {0x48, 0xD800, 0x69}, 3), "H\xEF\xBF\xBDi", "H\xEF\xBF\xBDi"},
      {"bytes", constant(0x7C8, {0x6948}, 2), "Hi", "Hi"},
      {"characters past the end of memory", past_end, std::nullopt, fmt::format("<__NSCFConstantString: {:#x}>", past_end)},
      {"a host string", new_string_object(f.state, "made"), "made", "made"},
      {"a number", number, std::nullopt, fmt::format("<NSNumber: {:#x}>", number)},
      {"a view", view, std::nullopt, fmt::format("<UIView: {:#x}>", view)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(string_of_object(f.state, c.object), c.text);
    EXPECT_EQ(object_description(f.state, c.object), c.description);
  }
  // At guest 0x10, as %@ shows it.
  const uint32_t saved = memory.read_u32(0x10);
  memory.write_u32(0x10, class_for_name(f.state, "UIView"));
  EXPECT_EQ(object_description(f.state, 0x10), "<UIView: 0x10>");
  // Puts the original word back, so that the rest of the test runs on unchanged memory.
  memory.write_u32(0x10, saved);
  // description makes a string holding it.
  const uint32_t described = f.send(view, "description");
  EXPECT_EQ(string_of_object(f.state, described), fmt::format("<UIView: {:#x}>", view));
}

}  // namespace
}  // namespace zuk::run
