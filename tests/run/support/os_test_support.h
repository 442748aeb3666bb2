#pragma once

// Runtime states for tests of the C-library family: one guest memory per
// test program, a fresh state over it for every test, and running records.

#include <array>
#include <memory>
#include <string_view>

#include <gtest/gtest.h>

#include "core/game.h"
#include "run_fixture.h"

namespace zuk::run {

inline const GuestMemory& test_guest_memory() {
  static const GuestMemory memory = [] {
    auto reserved = reserve_guest_memory();
    if (!reserved) std::abort();
    return *reserved;
  }();
  return memory;
}

// An empty heap and a fresh OsState; guest memory keeps what earlier tests
// left in it.
inline std::unique_ptr<RuntimeState> fresh_test_state() {
  auto state = std::make_unique<RuntimeState>();
  state->core.memory = test_guest_memory();
  state->system.os = new_os_state();
  return state;
}

inline constexpr uint32_t TEST_LR = 0x0000ABC0;

// A record in the middle of guest code: the arguments in r0-r3, the other
// registers marked so that changes show.
inline Cpu running_cpu(std::array<uint32_t, 4> args) {
  Cpu cpu = fresh_cpu(test_guest_memory(), 0x9000, args);
  for (uint32_t i = 4; i < 13; ++i) cpu.r[i] = 0x100 + i;
  cpu.r[14] = TEST_LR;
  return cpu;
}

// Binds the library of guest comparators once per test program.
inline void bind_libc_library() {
  static const bool bound = [] {
    auto library = bind_game_library(test::test_library("libc_library"));
    if (!library) return false;
    publish_game_library(std::move(*library));
    return true;
  }();
  ASSERT_TRUE(bound);
}

// Serves the name, which the family must know.
inline void serve(RuntimeState& state, Cpu& cpu, std::string_view name) {
  ASSERT_TRUE(handle_os_call(state, cpu, name)) << name;
}

}  // namespace zuk::run
