#pragma once

// A fixture object compiled by clang, linked as the game, copied into guest
// memory and its imports bound, as start-up does before registering the
// game's classes.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/game_images.h"
#include "core/game_imports.h"
#include "core/runtime_state.h"
#include "fixture_images.h"
#include "macho.h"
#include "platform/files.h"
#include "support/fixture_link.h"

namespace zuk::run {

struct LinkedObjc {
  test::LinkMap map;
  MachoImage image;
};

// OBJECT_DIR/`object`, whose function `entry` the link starts from, over
// the libraries that resolve its imports.
inline LinkedObjc link_objc_fixture(RuntimeState& state, const std::string& object, const std::string& entry,
                                    std::vector<test::LinkLibrary> libraries) {
  test::LinkOptions options;
  auto bytes = platform::read_whole_file(std::filesystem::path(fixtures::OBJECT_DIR) / object);
  EXPECT_TRUE(bytes) << object;
  options.objects.push_back({object, bytes ? *bytes : std::vector<uint8_t>{}});
  options.libraries = std::move(libraries);
  options.entry = entry;
  auto linked = test::link_image(options);
  EXPECT_TRUE(linked) << (linked ? "" : linked.error().message);
  if (!linked) return {};
  auto image = parse_macho_slice(linked->image, 1);
  EXPECT_TRUE(image) << (image ? "" : image.error().message);
  if (!image) return {};
  EXPECT_TRUE(copy_image(*image, state.core.memory));
  const MachoImage* images[] = {&*image};
  bind_image_imports(images, state);
  return {linked->map, std::move(*image)};
}

// The symbol's address, the Thumb bit set for Thumb code; 0 when the map
// has none.
inline uint32_t linked_symbol(const test::LinkMap& map, std::string_view name) {
  const test::MapSymbol* found = map.find_symbol(name);
  EXPECT_NE(found, nullptr) << name;
  return found ? (found->addr | (found->thumb ? 1 : 0)) : 0;
}

}  // namespace zuk::run
