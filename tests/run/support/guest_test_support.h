#pragma once

// The hand-made library bound once per test program and a published state
// over one guest memory, which the callbacks reach.

#include <gtest/gtest.h>

#include "core/game.h"
#include "objc/objc.h"
#include "run_fixture.h"

namespace zuk::run {

// The state the callbacks see; tables are cleared by each test that needs
// them empty.
inline RuntimeState& published_test_state() {
  static RuntimeState* state = [] {
    auto library = bind_game_library(test::test_library("hand_library"));
    if (!library) std::abort();
    publish_game_library(std::move(*library));
    auto memory = reserve_guest_memory();
    if (!memory) std::abort();
    auto owned = std::make_unique<RuntimeState>();
    owned->core.memory = *memory;
    owned->system.os = new_os_state();
    RuntimeState* raw = owned.get();
    publish_runtime_state(std::move(owned));
    return raw;
  }();
  return *state;
}

// Empties the tables that binding fills and the call records.
inline RuntimeState& clean_test_state() {
  RuntimeState& state = published_test_state();
  CoreState& core = state.core;
  core.os_function_names.clear();
  core.os_function_index.clear();
  core.os_data_names.clear();
  core.os_data_index.clear();
  core.stub_redirects.clear();
  core.support_redirects.clear();
  core.os_calls.clear();
  core.untranslated_calls.clear();
  core.strict = false;
  state.objc = new_objc_state();
  return state;
}

inline constexpr uint32_t CALLER_LR = 0x4321;

// A record in the middle of guest code.
inline Cpu running_record(const RuntimeState& state, std::array<uint32_t, 4> args) {
  Cpu cpu = fresh_cpu(state.core.memory, 0x9000, args);
  for (uint32_t i = 4; i < 13; ++i) cpu.r[i] = 0x100 + i;
  cpu.r[14] = CALLER_LR;
  return cpu;
}

}  // namespace zuk::run
