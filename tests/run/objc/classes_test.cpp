// Host classes in the runtime area, the area's end, and host objects.

#include <string>

#include <gtest/gtest.h>

#include "objc/objc.h"
#include "runtime_fixture.h"
#include "system/os_heap.h"

namespace zuk::run {
namespace {

// Asking for the leaf class builds its superclasses first, so the rows below stand in creation
// order. Each member of the chain takes a class, a metaclass, their two ro records and the name,
// one after another from 0xD0000000 up.
TEST(ObjcClasses, TheFirstClassMakesItsWholeChainFromNSObjectUpAtAscendingAddresses) {
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  EXPECT_EQ(class_for_name(*state, "UIButton"), 0xD0000238u);

  struct Row {
    const char* name;
    uint32_t cls, meta, cls_ro, meta_ro, name_at;
  };
  // Sizes are rounded up to 8 bytes: a class of five words (20 bytes) takes 0x18, an ro record of
  // ten words 0x28, a name its length with the NUL, rounded. NSObject's 9 bytes at 0x80 take 16,
  // so UIResponder starts at 0x90; UIView's 7 bytes at 0x1A0 take 8, so UIControl starts at 0x1A8.
  const Row rows[] = {
      {"NSObject", 0xD0000000, 0xD0000018, 0xD0000030, 0xD0000058, 0xD0000080},
      {"UIResponder", 0xD0000090, 0xD00000A8, 0xD00000C0, 0xD00000E8, 0xD0000110},
      {"UIView", 0xD0000120, 0xD0000138, 0xD0000150, 0xD0000178, 0xD00001A0},
      {"UIControl", 0xD00001A8, 0xD00001C0, 0xD00001D8, 0xD0000200, 0xD0000228},
      {"UIButton", 0xD0000238, 0xD0000250, 0xD0000268, 0xD0000290, 0xD00002B8},
  };
  const uint32_t root_meta = rows[0].meta;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const bool root = i == 0;
    // Class: isa, superclass, cache, vtable, data.
    EXPECT_EQ(memory.read_u32(row.cls), row.meta);
    EXPECT_EQ(memory.read_u32(row.cls + 4), root ? 0 : rows[i - 1].cls);
    EXPECT_EQ(memory.read_u32(row.cls + 8), 0u);
    EXPECT_EQ(memory.read_u32(row.cls + 12), 0u);
    EXPECT_EQ(memory.read_u32(row.cls + 16), row.cls_ro);
    // Metaclass: the root metaclass as isa, the superclass's metaclass (the
    // root class for the root) as superclass.
    EXPECT_EQ(memory.read_u32(row.meta), root_meta);
    // The root metaclass inherits from the root class, so a class message that no metaclass
    // answers can still end at NSObject's instance methods.
    EXPECT_EQ(memory.read_u32(row.meta + 4), root ? rows[0].cls : rows[i - 1].meta);
    EXPECT_EQ(memory.read_u32(row.meta + 16), row.meta_ro);
    // The two ro records: flags, instanceStart, instanceSize, name.
    const uint32_t cls_ro[] = {0, 4, 16, 0, row.name_at, 0, 0, 0, 0, 0};
    // The instances of a metaclass are class records, hence 20, the five words checked above.
    // Ordinary instances get 16 bytes, and their own fields start at 4, behind the isa.
    const uint32_t meta_ro[] = {1, 20, 20, 0, row.name_at, 0, 0, 0, 0, 0};
    for (uint32_t w = 0; w < 10; ++w) {
      EXPECT_EQ(memory.read_u32(row.cls_ro + 4 * w), cls_ro[w]) << "class ro word " << w;
      EXPECT_EQ(memory.read_u32(row.meta_ro + 4 * w), meta_ro[w]) << "metaclass ro word " << w;
    }
    EXPECT_EQ(memory.cstring(row.name_at, 64), row.name);
    EXPECT_EQ(state->objc.host_classes.at(row.cls), std::pair(std::string(row.name), false));
    EXPECT_EQ(state->objc.host_classes.at(row.meta), std::pair(std::string(row.name), true));
  }
  // Five names, each entered once for the class and once for the metaclass.
  EXPECT_EQ(state->objc.host_classes.size(), 10u);

  // Asking again, or through class_named, makes nothing.
  const uint32_t top = state->objc.area_top;
  EXPECT_EQ(class_for_name(*state, "UIView"), rows[2].cls);
  EXPECT_EQ(class_named(*state, "UIControl"), rows[3].cls);
  EXPECT_EQ(state->objc.area_top, top);
  // A name outside the table is an NSObject subclass.
  const uint32_t other = class_for_name(*state, "ZKThing");
  // NSObject exists by now, so nothing is allocated ahead of the new class record and it lands
  // exactly on the old top.
  EXPECT_EQ(other, top);
  EXPECT_EQ(memory.read_u32(other + 4), rows[0].cls);
}

// The area has to end below 0xE0000000. From 0xDFFFFFF0, 8 bytes plus 7 reach 0xDFFFFFFF and pass;
// 9 plus 7 reach 0xE0000000 and are refused, although 9 rounded up to 16 would just fill the
// space.
TEST(ObjcClasses, TheAreaRefusesAnAllocationThatWouldReachTheOsDataCountingItsRounding) {
  struct Case {
    const char* name;
    std::string selector;
  };
  // 16 bytes left: a name with its NUL plus 7 must stay below 0xE0000000.
  const Case fits[] = {{"8 bytes with the NUL", std::string(7, 'a')}, {"1 byte", ""}};
  for (const Case& c : fits) {
    SCOPED_TRACE(c.name);
    auto state = fresh_test_state();
    state->objc.area_top = 0xDFFFFFF0;
    EXPECT_EQ(register_selector(*state, c.selector), 0xDFFFFFF0u);
    EXPECT_EQ(state->objc.area_top, 0xDFFFFFF8u);
  }
  const Case full[] = {{"9 bytes with the NUL", std::string(8, 'a')}, {"a class record", ""}};
  for (const Case& c : full) {
    SCOPED_TRACE(c.name);
    // A full area ends the process, so the allocation runs in the child process of a death test,
    // which builds its own state.
    EXPECT_EXIT(
        {
          auto state = fresh_test_state();
          state->objc.area_top = 0xDFFFFFF0;
          if (c.selector.empty()) {
            // The 20 bytes of the class record alone exceed the 16 left.
            class_for_name(*state, "NSObject");
          } else {
            register_selector(*state, c.selector);
          }
        },
        testing::ExitedWithCode(1), "^ObjC runtime area full\n$");
  }
}

TEST(ObjcHostObjects, StringAndArrayObjectsAreZeroedInstancesHoldingTheirValue) {
  auto state = fresh_test_state();
  const GuestMemory& memory = state->core.memory;
  // Left by earlier users of the heap's memory.
  const uint32_t used = guest_malloc(*state, 16);
  // Dirties a word behind the isa in a block as large as a string object. If the heap hands that
  // block out again uncleared, the check of words 1 to 3 below sees it.
  memory.write_u32(used + 4, 0xFFFFFFFF);
  guest_heap_free(*state, used);

  const uint32_t string = new_string_object(*state, "caf\xC3\xA9");
  EXPECT_EQ(memory.read_u32(string), class_for_name(*state, "NSString"));
  EXPECT_EQ(live_block_header(*state, string)->requested, 16u);
  for (uint32_t w = 1; w < 4; ++w) EXPECT_EQ(memory.read_u32(string + 4 * w), 0u) << "word " << w;
  // The text is kept in a host table under the object's guest address; the guest block holds
  // nothing but the isa and zeros.
  const HostValue* value = state->objc.host_objects.find(string);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::get<HostString>(*value).text, "caf\xC3\xA9");

  // No object stands at 0x10: elements are kept as the plain words given.
  const uint32_t array = new_array_object(*state, {string, 0x10});
  EXPECT_EQ(memory.read_u32(array), class_for_name(*state, "NSArray"));
  EXPECT_EQ(std::get<HostArray>(*state->objc.host_objects.find(array)).objects, (std::vector<uint32_t>{string, 0x10}));

  // Inserting for an address replaces what it held, whatever the kind.
  state->objc.host_objects.insert(string, HostNumber{2.5});
  EXPECT_EQ(std::get<HostNumber>(*state->objc.host_objects.find(string)).value, 2.5);
  // Being an element of the array gave 0x10 no value of its own.
  EXPECT_EQ(state->objc.host_objects.find(0x10), nullptr);
}

}  // namespace
}  // namespace zuk::run
