// The named offsets of the Objective-C records against what clang 14 made of
// the synthetic game's delegate class (tests/fixtures/game/main.m): each field is
// read through its name and checked against the link map and the source.

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixture_images.h"
#include "ipa.h"
#include "macho.h"
#include "objc_abi.h"
#include "platform/files.h"
#include "support/fixture_link.h"

namespace zuk {
namespace {

using namespace objc_abi;

class GameClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto image = load_image(fixtures::GAME_IPA, std::nullopt);
    ASSERT_TRUE(image) << image.error().message;
    image_ = std::move(*image);
    auto text = platform::read_whole_file(fixtures::GAME_MAP);
    ASSERT_TRUE(text) << fixtures::GAME_MAP;
    auto map = test::parse_link_map(std::string(text->begin(), text->end()));
    ASSERT_TRUE(map) << map.error().message;
    map_ = std::move(*map);
  }

  uint32_t word(uint32_t address) const {
    auto value = image_try_read_u32(image_, address);
    EXPECT_TRUE(value) << fmt::format("no word at {:#x}", address);
    return value.value_or(0);
  }

  std::string text_at(uint32_t address) const {
    auto text = image_read_cstring(image_, address);
    EXPECT_TRUE(text) << fmt::format("no text at {:#x}", address);
    return text.value_or("");
  }

  uint32_t symbol(const std::string& name) const {
    const test::MapSymbol* found = map_.find_symbol(name);
    EXPECT_NE(found, nullptr) << name;
    return found ? found->addr : 0;
  }

  // The first byte of a section of the link map.
  uint32_t section_start(const char* segname, const char* sectname) const {
    const test::MapSection* found = map_.find_section(segname, sectname);
    EXPECT_NE(found, nullptr) << sectname;
    return found ? found->addr : 0;
  }

  MachoImage image_;
  test::LinkMap map_;
};

TEST_F(GameClassTest, ClassListLeadsToTheClassAndItsMetaclass) {
  const ImageSection* list = image_find_section(image_, "__DATA", "__objc_classlist");
  ASSERT_NE(list, nullptr);
  // main.m's class first, then uikit_launch.m's two.
  ASSERT_EQ(list->size, 12u);
  const uint32_t cls = word(list->addr);
  EXPECT_EQ(cls, symbol("_OBJC_CLASS_$_GameDelegate"));
  const uint32_t meta = word(cls + CLASS_ISA);
  EXPECT_EQ(meta, symbol("_OBJC_METACLASS_$_GameDelegate"));
  // The metaclass and then the class open __objc_data; uikit_launch.m's
  // records follow.
  EXPECT_EQ(meta + CLASS_SIZE, cls);
  EXPECT_EQ(meta, section_start("__DATA", "__objc_data"));
  EXPECT_EQ(word(cls + CLASS_VTABLE), 0u);
  EXPECT_EQ(word(meta + CLASS_VTABLE), 0u);

  // What lies in the system libraries is bound at load time, slot by slot.
  const struct {
    uint32_t slot;
    const char* bound;
  } binds[] = {
      {cls + CLASS_SUPERCLASS, "_OBJC_CLASS_$_UIResponder"},
      {cls + CLASS_CACHE, "__objc_empty_cache"},
      {meta + CLASS_ISA, "_OBJC_METACLASS_$_NSObject"},
      {meta + CLASS_SUPERCLASS, "_OBJC_METACLASS_$_UIResponder"},
      {meta + CLASS_CACHE, "__objc_empty_cache"},
  };
  for (const auto& bind : binds) {
    SCOPED_TRACE(bind.bound);
    auto found = image_.bound_names.find(bind.slot);
    ASSERT_NE(found, image_.bound_names.end()) << fmt::format("{:#x}", bind.slot);
    EXPECT_EQ(found->second, bind.bound);
  }
}

TEST_F(GameClassTest, ClassDataOfClassAndMetaclass) {
  const uint32_t cls = symbol("_OBJC_CLASS_$_GameDelegate");
  // main.m declares `int ticks`, `id timer` and `id _window` after
  // NSObject's isa.
  const uint32_t ticks_at = word(symbol("_OBJC_IVAR_$_GameDelegate.ticks"));
  const uint32_t window_at = word(symbol("_OBJC_IVAR_$_GameDelegate._window"));
  const struct {
    const char* name;
    uint32_t record;
    const char* ro;
    bool meta;
    uint32_t instance_start;
    uint32_t instance_size;
    uint32_t methods;
    uint32_t ivars;
    // What follows the record in __objc_const.
    uint32_t ro_end;
  } cases[] = {
      {"class", cls, "__OBJC_CLASS_RO_$_GameDelegate", false, ticks_at, window_at + 4,
       symbol("__OBJC_$_INSTANCE_METHODS_GameDelegate"), symbol("__OBJC_$_INSTANCE_VARIABLES_GameDelegate"),
       symbol("__OBJC_$_CLASS_METHODS_GameView")},
      // A metaclass's instances are classes.
      {"metaclass", word(cls + CLASS_ISA), "__OBJC_METACLASS_RO_$_GameDelegate", true, CLASS_SIZE, CLASS_SIZE, 0, 0,
       symbol("__OBJC_$_INSTANCE_METHODS_GameDelegate")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t ro = word(c.record + CLASS_DATA) & ~CLASS_DATA_FLAG_BITS;
    EXPECT_EQ(ro, symbol(c.ro));
    EXPECT_EQ(ro + CLASS_RO_SIZE, c.ro_end);
    // Bit 0 of the flags marks a metaclass.
    EXPECT_EQ(word(ro + CLASS_RO_FLAGS) & 1, c.meta ? 1u : 0u);
    EXPECT_EQ(word(ro + CLASS_RO_INSTANCE_START), c.instance_start);
    EXPECT_EQ(word(ro + CLASS_RO_INSTANCE_SIZE), c.instance_size);
    EXPECT_EQ(text_at(word(ro + CLASS_RO_NAME)), "GameDelegate");
    EXPECT_EQ(word(ro + CLASS_RO_BASE_METHODS), c.methods);
    EXPECT_EQ(word(ro + CLASS_RO_IVARS), c.ivars);
    // Without protocols, properties or garbage collection these stay empty.
    EXPECT_EQ(word(ro + CLASS_RO_IVAR_LAYOUT), 0u);
    EXPECT_EQ(word(ro + CLASS_RO_BASE_PROTOCOLS), 0u);
    EXPECT_EQ(word(ro + CLASS_RO_WEAK_IVAR_LAYOUT), 0u);
    EXPECT_EQ(word(ro + CLASS_RO_BASE_PROPERTIES), 0u);
  }
}

TEST_F(GameClassTest, MethodListEntriesNameSelectorTypesAndImplementation) {
  const uint32_t cls = symbol("_OBJC_CLASS_$_GameDelegate");
  const uint32_t ro = word(cls + CLASS_DATA) & ~CLASS_DATA_FLAG_BITS;
  const uint32_t list = word(ro + CLASS_RO_BASE_METHODS);
  ASSERT_EQ(list, symbol("__OBJC_$_INSTANCE_METHODS_GameDelegate"));
  EXPECT_EQ(word(list + METHOD_LIST_ENTRY_SIZE) & ~METHOD_LIST_FLAG_BITS, METHOD_SIZE);
  const uint32_t count = word(list + METHOD_LIST_COUNT);
  // The instance variables follow the last entry.
  EXPECT_EQ(list + METHOD_LIST_HEADER_SIZE + count * METHOD_SIZE,
            symbol("__OBJC_$_INSTANCE_VARIABLES_GameDelegate"));

  // In source order, with their type encodings: both return nothing.
  const std::vector<std::pair<std::string, std::string>> methods = {
      {"applicationDidFinishLaunching:", "v12@0:4@8"},
      {"onTick", "v8@0:4"},
  };
  ASSERT_EQ(count, methods.size());
  for (uint32_t i = 0; i < count; ++i) {
    const auto& [selector, types] = methods[i];
    SCOPED_TRACE(selector);
    const uint32_t entry = list + METHOD_LIST_HEADER_SIZE + i * METHOD_SIZE;
    EXPECT_EQ(text_at(word(entry + METHOD_NAME)), selector);
    EXPECT_EQ(text_at(word(entry + METHOD_TYPES)), types);
    const test::MapSymbol* method = map_.find_symbol("-[GameDelegate " + selector + "]");
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(word(entry + METHOD_IMP), method->addr | (method->thumb ? 1u : 0u));
  }
}

}  // namespace
}  // namespace zuk
