#pragma once

// Runtime states for in-process tests: one guest memory per test program,
// states made by new_runtime_state as start-up makes them, the program's
// test library bound once, and records in the middle of guest code.

#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/game.h"
#include "core/game_callbacks.h"
#include "core/game_calls.h"
#include "core/game_dispatch.h"
#include "core/game_images.h"
#include "core/game_imports.h"
#include "core/game_run.h"
#include "core/guest_memory.h"
#include "core/options.h"
#include "core/os_function_table.h"
#include "core/runtime_state.h"
#include "core/settings.h"
#include "run_fixture.h"
#include "system/fs.h"
#include "system/os.h"

namespace zuk::run {

inline const GuestMemory& test_guest_memory() {
  static const GuestMemory memory = [] {
    auto reserved = reserve_guest_memory();
    if (!reserved) std::abort();
    return *reserved;
  }();
  return memory;
}

// Every part as start-up makes it, without options; guest memory keeps what
// earlier tests left in it.
inline std::unique_ptr<RuntimeState> fresh_test_state() {
  return new_runtime_state(test_guest_memory(), RunOptions{});
}

// Binds the program's test library (ZUK_TEST_GAME_LIBRARY) once.
inline void bind_test_library() {
  static const bool bound = [] {
    auto library = bind_game_library(zuk::test::test_library(ZUK_TEST_GAME_LIBRARY));
    if (!library) return false;
    publish_game_library(std::move(*library));
    return true;
  }();
  if (!bound) std::abort();
}

// A fresh state published for the callbacks, over the program's test
// library. Each call publishes a new one; the old ones stay alive, as
// published states do, and listed, so no leak check counts them.
inline RuntimeState& clean_test_state() {
  // Never destroyed, so the list is still there when the leak check runs.
  static auto* published = new std::vector<RuntimeState*>();
  bind_test_library();
  std::unique_ptr<RuntimeState> state = fresh_test_state();
  published->push_back(state.get());
  publish_runtime_state(std::move(state));
  return *published->back();
}

inline constexpr uint32_t CALLER_LR = 0x0000ABC0;

// A record in the middle of guest code: the arguments in r0-r3, the other
// registers marked so that changes show.
inline Cpu running_cpu(std::array<uint32_t, 4> args) {
  Cpu cpu = fresh_cpu(test_guest_memory(), 0x9000, args);
  for (uint32_t i = 4; i < 13; ++i) cpu.r[i] = 0x100 + i;
  cpu.r[14] = CALLER_LR;
  return cpu;
}

// Host functions standing in for game code at guest addresses, installed as
// the game code while the object lives; any other address stops as
// untranslated code there.
class HostGameCode final : public GameCode {
 public:
  using Function = std::function<void(Cpu& cpu)>;

  HostGameCode() { install_game_code(this); }
  ~HostGameCode() override { install_game_code(nullptr); }
  HostGameCode(const HostGameCode&) = delete;
  HostGameCode& operator=(const HostGameCode&) = delete;

  void add(uint32_t address, Function function) { functions_[address] = std::move(function); }

  bool has_code(uint32_t address) const override { return functions_.contains(address); }

  void run(Cpu& cpu, uint32_t address) const override {
    auto found = functions_.find(address);
    if (found == functions_.end()) {
      cpu.stop_kind = STOP_UNTRANSLATED;
      cpu.stop_address = address;
      return;
    }
    found->second(cpu);
  }

 private:
  std::map<uint32_t, Function> functions_;
};

// Settings published for one test; on both ends nothing is published, so
// what an earlier test published never shows and this one's never stays.
class ScopedOptionSettings {
 public:
  explicit ScopedOptionSettings(const OptionSettings& settings) {
    reset_option_settings_for_tests();
    reset_settings_for_tests();
    publish_option_settings(settings);
  }
  ~ScopedOptionSettings() {
    reset_option_settings_for_tests();
    reset_settings_for_tests();
  }
  ScopedOptionSettings(const ScopedOptionSettings&) = delete;
  ScopedOptionSettings& operator=(const ScopedOptionSettings&) = delete;
};

// An environment setting set (or, with nothing, unset) for one test and
// read afresh, whatever read it before; afterwards the variable is as it
// was and read again.
class ScopedSettingVariable {
 public:
  ScopedSettingVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedSettingVariable() { set(old_); }
  ScopedSettingVariable(const ScopedSettingVariable&) = delete;
  ScopedSettingVariable& operator=(const ScopedSettingVariable&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
    reset_settings_for_tests();
  }

  const char* name_;
  std::optional<std::string> old_;
};

// Serves the name, which the general C-library family must know.
inline void serve(RuntimeState& state, Cpu& cpu, std::string_view name) {
  ASSERT_TRUE(handle_os_call(state, cpu, name)) << name;
}

}  // namespace zuk::run
