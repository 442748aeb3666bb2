#pragma once

// The sounds the test build encodes (tests/run/audio/CMakeLists.txt).

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"

namespace zuk::run {

// The file's bytes; a failure of the test and none when it is missing.
inline std::vector<uint8_t> test_sound(const std::string& name) {
  auto bytes = platform::read_whole_file(std::string(ZUK_TEST_SOUND_DIR) + "/" + name);
  if (!bytes) {
    ADD_FAILURE() << name << ": " << bytes.error().message;
    return {};
  }
  return *bytes;
}

}  // namespace zuk::run
