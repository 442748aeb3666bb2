#pragma once

// Windows for the window tests: the test program runs as a hidden run (so
// nothing goes full screen unless asked and the mouse stays put) with the
// game-controller subsystem open, on a 1920x1080 virtual X screen.

#include <gtest/gtest.h>

#include "core/options.h"
#include "gfx/gfx.h"
#include "runtime_fixture.h"

namespace zuk::run::test {

// Publishes the hidden run's settings before any test opens a window.
class HiddenRunEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    OptionSettings settings;
    settings.hidden = true;
    publish_option_settings(settings);
  }
};

// A clean state whose window open_window made; closed again after the test,
// so that the next test can open its own.
class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    state_ = &clean_test_state();
    testing::internal::CaptureStdout();
    auto opened = open_window(0);
    open_lines_ = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(opened) << opened.error().message;
    store_window(*state_, std::move(*opened));
  }
  void TearDown() override { close_window(*state_); }

  RuntimeState& state() { return *state_; }
  GfxWindow& window() { return *window_of(*state_); }
  // What open_window printed.
  const std::string& open_lines() const { return open_lines_; }

 private:
  RuntimeState* state_ = nullptr;
  std::string open_lines_;
};

}  // namespace zuk::run::test
