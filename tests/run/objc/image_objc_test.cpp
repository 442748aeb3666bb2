// The game's classes, methods, categories and selector references as clang
// compiles them and as hand-made records, and the text of constant strings.

#include <gtest/gtest.h>

#include "linked_objc.h"
#include "objc/objc.h"
#include "objc/objc_send.h"
#include "objc/objc_text.h"
#include "objc_fixture.h"
#include "runtime_fixture.h"

namespace zuk::run {
namespace {

// objc/classes.m (Thumb, -O2).
LinkedObjc link_classes(RuntimeState& state) {
  // Each library is listed with the symbols it offers for the object's undefined references;
  // libSystem offers none.
  return link_objc_fixture(
      state, "objc_classes.o", "_classes_send",
      {{"/usr/lib/libSystem.B.dylib", {}},
       {"/usr/lib/libobjc.A.dylib",
        {"__objc_empty_cache", "_objc_msgSend", "_objc_msgSendSuper2", "_OBJC_CLASS_$_NSObject",
         "_OBJC_METACLASS_$_NSObject"}},
       {"/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation", {"___CFConstantStringClassReference"}}});
}

// Looks at the methods registered on this very class, without its superclasses, and gives 0 when
// there is none. A selector that was never registered makes at() throw, which fails the test.
uint32_t game_method(const RuntimeState& state, uint32_t cls, std::string_view selector) {
  auto methods = state.objc.game_methods.find(cls);
  if (methods == state.objc.game_methods.end()) return 0;
  auto imp = methods->second.find(state.objc.selectors.at(std::string(selector)));
  return imp == methods->second.end() ? 0 : imp->second;
}

TEST(ObjcImage, ClangsClassesCategoriesAndSelectorReferencesAreRegistered) {
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  // Linking puts the image into guest memory but does not register its classes yet, which leaves
  // room to make a host selector before the load.
  LinkedObjc linked = link_classes(*state);
  // A host selector made before the image wins over the image's string.
  const uint32_t host_init = register_selector(*state, "init");
  load_image_objc(*state, linked.image);

  const test::MapSection* selrefs = linked.map.find_section("__DATA", "__objc_selrefs");
  ASSERT_NE(selrefs, nullptr);
  std::map<std::string, uint32_t> references;
  for (uint32_t slot = selrefs->addr; slot < selrefs->addr + selrefs->size; slot += 4) {
    // After the load a slot holds the one registered address for its text, so the game can compare
    // selectors by address.
    const uint32_t selector = memory.read_u32(slot);
    references[memory.cstring(selector, 64)] = selector;
    EXPECT_EQ(state->objc.selectors.at(memory.cstring(selector, 64)), selector);
  }
  EXPECT_EQ(references.at("init"), host_init);
  // The image's own strings became the other selectors.
  const test::MapSection* names = linked.map.find_section("__TEXT", "__objc_methname");
  ASSERT_NE(names, nullptr);
  // The address has to lie inside the section, from its start up to but not including its end: the
  // string was taken over in place, not copied to the runtime area.
  EXPECT_GE(references.at("value"), names->addr);
  EXPECT_LT(references.at("value"), names->addr + names->size);

  const uint32_t base = state->objc.classes_by_name.at("Base");
  const uint32_t derived = state->objc.classes_by_name.at("Derived");
  EXPECT_EQ(state->objc.game_class_count, 2u);
  // NSObject got a category from the image but is not counted among the game's classes.
  EXPECT_EQ(state->objc.game_classes, (std::unordered_set<uint32_t>{base, derived}));
  // The superclass word of the game's class leads to the same NSObject that the host hands out by
  // name.
  EXPECT_EQ(memory.read_u32(base + 4), class_for_name(*state, "NSObject"));

  const uint32_t host_root = class_for_name(*state, "NSObject");
  struct Case {
    const char* name;
    uint32_t cls;
    const char* selector;
    uint32_t imp;
  };
  // Class methods are filed under the metaclass, which is why the row for limit reads the isa of
  // base. The hash row shows that a category may add to a class the game did not define.
  const Case cases[] = {
      {"an instance method, Thumb bit kept", base, "value", linked_symbol(linked.map, "-[Base value]")},
      {"the subclass's own", derived, "value", linked_symbol(linked.map, "-[Derived value]")},
      {"a category's new method", base, "extra", linked_symbol(linked.map, "-[Base(Extra) extra]")},
      {"a category replacing a class method", memory.read_u32(base), "limit", linked_symbol(linked.map, "+[Base(Extra) limit]")},
      {"a category on the host's root class", host_root, "hash", linked_symbol(linked.map, "-[NSObject(Extra) hash]")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(game_method(*state, c.cls, c.selector), c.imp);
    // Bit 0 of a code address selects Thumb state on a branch. Dropping it would have the code run
    // as ARM instructions.
    EXPECT_EQ(c.imp & 1, 1u);
  }
  // The category wins over the host's own hash, also for a subclass.
  const MethodLookup hash = lookup_method(*state, derived, state->objc.selectors.at("hash"));
  EXPECT_EQ(hash.kind, MethodLookup::Kind::Game);
  EXPECT_EQ(hash.imp, linked_symbol(linked.map, "-[NSObject(Extra) hash]"));
}

TEST(ObjcImage, ClangsConstantStringsReadInBothEncodings) {
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  LinkedObjc linked = link_classes(*state);
  struct Case {
    const char* symbol;
    uint32_t flags;
    const char* text;
  };
  const Case cases[] = {
      {"_kAsciiText", 0x7C8, "Hi there"},
      {"_kWideText", 0x7D0, "H\xC3\xA9 \xE2\x9C\x93"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    // The symbol names a pointer variable, so its word is read first to reach the string object.
    const uint32_t string = memory.read_u32(linked_symbol(linked.map, c.symbol));
    // This test does not call load_image_objc, so the isa has to be right once the image is
    // linked.
    EXPECT_EQ(memory.read_u32(string), state->objc.constant_string_class);
    EXPECT_EQ(memory.read_u32(string + 4), c.flags);
    // The answer is UTF-8 in both cases. The wide text has 4 characters and comes back as 7 bytes:
    // 1, 2, 1 and 3.
    EXPECT_EQ(string_of_object(*state, string), c.text);
    EXPECT_EQ(object_description(*state, string), c.text);
  }
}

TEST(ObjcImage, HandMadeRecordsThatClangNeverEmits) {
  constexpr uint32_t IMP = 0x7001;
  struct Case {
    const char* name;
    uint32_t entry_size_word;
    uint32_t count;
    size_t registered;
  };
  // An entry is three words, 12 bytes, and the two low bits of the size word do not count: 15 is
  // read as 12. A size of 16 just spaces the entries wider, while one below 12 makes the whole
  // list be ignored.
  const Case cases[] = {
      {"flag bits in the entry size", 12 | 3, 2, 2},
      {"a larger entry size", 16, 2, 2},
      {"count 0", 12, 0, 0},
      {"entry size 0 would repeat one entry", 0, 2, 0},
      {"entry size 8 overlaps", 8, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = fresh_test_state();
    GuestClassBuilder build(*state);
    const uint32_t list = build.method_list({{"one", IMP}, {"two", IMP + 4}}, c.entry_size_word);
    // The second word of a list is its count. Overwriting it leaves the two entries in place, so
    // with count 0 it is the count that keeps them out.
    build.write(list + 4, c.count);
    const uint32_t cls = build.game_class("Made", 0, list);
    build.load({cls});
    auto methods = state->objc.game_methods.find(cls);
    // A class without an entry in the map and one with an empty entry both count as no methods.
    EXPECT_EQ(methods == state->objc.game_methods.end() ? 0 : methods->second.size(), c.registered);
  }

  // A list whose count runs past the top of guest memory ends there.
  {
    auto state = fresh_test_state();
    GuestClassBuilder build(*state);
    const uint32_t name = build.text("edge");
    // From here 32 bytes remain: 8 for the size and count words and 24 for entries, far less than
    // the 1000 claimed.
    const uint32_t list = 0xFFFFFFE0;
    build.write(list, 12);
    build.write(list + 4, 1000);
    // The step from 0xFFFFFFF4 wraps to 0, and the comparison with list then ends the loop. The
    // entries share one name and so one selector, which is why a single method is expected below.
    for (uint32_t entry = list + 8; entry + 12 <= 0xFFFFFFFF && entry >= list; entry += 12) build.write(entry, name);
    add_game_methods(*state, 0x1234, list);
    EXPECT_EQ(state->objc.game_methods.at(0x1234).size(), 1u);
  }

  // An empty class slot counts but names no class; a category on a class
  // that was not linked is skipped.
  {
    auto state = fresh_test_state();
    GuestClassBuilder build(*state);
    const uint32_t cls = build.game_class("Kept", 0);
    build.load({0, cls}, {build.category(0, build.method_list({{"lost", IMP}}))});
    // Two slots give a count of 2 although one class is known, so the count is not the size of the
    // set.
    EXPECT_EQ(state->objc.game_class_count, 2u);
    EXPECT_EQ(state->objc.game_classes, std::unordered_set<uint32_t>{cls});
    EXPECT_EQ(state->objc.classes_by_name.count("nil"), 0u);
    // The methods of the skipped category are dropped, not filed under class address 0.
    EXPECT_TRUE(state->objc.game_methods.empty());
  }
}

}  // namespace
}  // namespace zuk::run
