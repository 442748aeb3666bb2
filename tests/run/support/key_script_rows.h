#pragma once

// The --key= scripts of the scripted-input tests: the scripts that queue
// events, with the events each gives, the scripts refused with their
// message, and a command line of options to skip. The fuzzers' seeds are
// written from them too.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "input/scripted_input.h"

namespace zuk::test {

// Events as "f<frame> <kind> <fields>" lines, read into a list that holds
// `queued_before` events already.
struct KeyScriptRow {
  const char* name;
  uint64_t from;
  uint64_t to;
  std::string_view script;
  std::vector<std::string> events;
  uint64_t queued_before = 0;
};

inline std::vector<KeyScriptRow> key_script_rows() {
  constexpr uint64_t TOP = UINT64_MAX;
  return {
      {"a key spans at least one frame", 10, 10, "Return", {"f10 key 40 1", "f11 key 40 0"}},
      {"a key up at TO", 3, 9, "Space", {"f3 key 44 1", "f9 key 44 0"}},
      {"SDL's own key names", 0, 2, "Left Shift", {"f0 key 225 1", "f2 key 225 0"}},
      {"focus lost, then gained", 5, 9, "Unfocus", {"f5 focus 0", "f9 focus 1"}},
      {"a right click holds two frames", 5, 100, "MouseRightClick", {"f5 right 1", "f7 right 0"}},
      {"the right button held", 5, 9, "MouseRight", {"f5 right 1", "f9 right 0"}},
      {"hover", 3, 4, "Hover:240,160", {"f3 hover 240 160"}},
      {"a click holds three frames", 100, 100, "Click:240,160", {"f100 left 0 240 160", "f103 left 3 240 160"}},
      {"a longer click", 0, 10, "Click:1.5,-2e1", {"f0 left 0 1.5 -20", "f10 left 3 1.5 -20"}},
      {"wheel steps", 1, 2, "Wheel:-3", {"f1 wheel -3"}},
      {"wheel with a plus", 1, 2, "Wheel:+2", {"f1 wheel 2"}},
      {"a short drag moves once", 0, 2, "Drag:1,2,3", {"f0 left 0 1 2", "f1 left 1 1 3", "f2 left 3 1 3"}},
      {"drag pieces that do not read are skipped", 0, 2, "Drag:1,x,2,,nan,3",
       {"f0 left 0 1 2", "f1 left 1 1 3", "f2 left 3 1 3"}},
      {"drag with two numbers", 0, 20, "Drag:100,50", {}},
      {"drag with four numbers", 0, 20, "Drag:1,2,3,4", {}},
      {"mouse motion in a one-frame span", 10, 10, "MouseMove:3,0", {"f10 motion 3 0"}},
      {"mouse motion every frame", 4, 7, "MouseMove:-1,2.5", {"f4 motion -1 2.5", "f5 motion -1 2.5", "f6 motion -1 2.5"}},
      {"trackpad motion every frame", 0, 2, "Swipe:0.1,0", {"f0 swipe 0.1 0", "f1 swipe 0.1 0"}},
      {"a controller button", 0, 5, "Pad:a", {"f0 button 0 1", "f5 button 0 0"}},
      {"the last button", 0, 5, "Pad:touchpad", {"f0 button 20 1", "f5 button 20 0"}},
      {"an axis past -1", 0, 1, "Axis:leftx=-2", {"f0 axis 0 -32767", "f1 axis 0 0"}},
      {"half an axis truncates", 0, 1, "Axis:leftx=0.5", {"f0 axis 0 16383", "f1 axis 0 0"}},
      {"an axis without a value is full", 0, 1, "Axis:lefttrigger", {"f0 axis 4 32767", "f1 axis 4 0"}},
      {"a NaN axis value is centred", 0, 1, "Axis:righty=nan", {"f0 axis 3 0", "f1 axis 3 0"}},
      {"an infinite axis value is full", 0, 1, "Axis:rightx=-inf", {"f0 axis 2 -32767", "f1 axis 2 0"}},
      // Far-off frames stay at the last one rather than wrap round to 0.
      {"a key at the last frame", TOP, 0, "Return", {fmt::format("f{} key 40 1", TOP), fmt::format("f{} key 40 0", TOP)}},
      {"a click near the last frame", TOP - 1, 0, "Click:1,2",
       {fmt::format("f{} left 0 1 2", TOP - 1), fmt::format("f{} left 3 1 2", TOP)}},
      {"a right click near the last frame", TOP - 1, 0, "MouseRightClick",
       {fmt::format("f{} right 1", TOP - 1), fmt::format("f{} right 0", TOP)}},
      {"a mouse move that fills the queue", 0, 2, "MouseMove:1,1", {"f0 motion 1 1", "f1 motion 1 1"},
       run::MOST_SCRIPTED_EVENTS - 2},
  };
}

// Read from frame 0 to `to` into a list that holds `queued_before` events
// already; each queues nothing and prints `printed`.
struct RefusedKeyScriptRow {
  const char* name;
  uint64_t to;
  std::string_view script;
  std::string printed;
  uint64_t queued_before = 0;
};

inline std::vector<RefusedKeyScriptRow> refused_key_script_rows() {
  return {
      {"a point of three numbers", 1, "Hover:1,2,3", "--key: bad point 1,2,3\n"},
      {"a point without a comma", 1, "Click:5", "--key: bad point 5\n"},
      {"a point that does not read", 1, "Click:a,1", "--key: bad point a,1\n"},
      {"a mouse move without a comma", 1, "MouseMove:3", "--key: bad mouse move 3\n"},
      {"a trackpad move that does not read", 1, "Swipe:a,b", "--key: bad trackpad move a,b\n"},
      {"a mouse move of NaN", 1, "MouseMove:nan,0", "--key: bad mouse move nan,0\n"},
      {"an infinite swipe", 1, "Swipe:1,-inf", "--key: bad trackpad move 1,-inf\n"},
      {"an infinite point", 1, "Click:inf,1", "--key: bad point inf,1\n"},
      {"an unknown button", 1, "Pad:nothing", "--key: unknown controller button nothing\n"},
      {"an unknown axis", 1, "Axis:bogus=1", "--key: bad axis bogus=1\n"},
      {"an axis value that does not read", 1, "Axis:leftx=x", "--key: bad axis leftx=x\n"},
      {"an unknown key", 1, "NoSuchKey", "--key: unknown key name NoSuchKey\n"},
      {"a wheel whose number does not read", 2, "Wheel:x", "--key: unknown key name Wheel:x\n"},
      {"a wheel past i32", 2, "Wheel:2147483648", "--key: unknown key name Wheel:2147483648\n"},
      // The first colon must be the sixth character.
      {"a longer word before the point", 1, "Hovers:1,2", "--key: unknown key name Hovers:1,2\n"},
      {"words are case-sensitive", 1, "unfocus", "--key: unknown key name unfocus\n"},
      {"a key name cut by a NUL", 1, std::string_view("Return\0x", 8), std::string("--key: unknown key name Return\0x\n", 33)},
      {"a button name cut by a NUL", 1, std::string_view("Pad:a\0x", 7),
       std::string("--key: unknown controller button a\0x\n", 37)},
      // One event per frame: a span past a million frames is refused.
      {"a long mouse move", 1'000'001, "MouseMove:1,1", "--key: span too long 1,1\n"},
      {"a long swipe", 2'000'000, "Swipe:1,1", "--key: span too long 1,1\n"},
      {"a long drag", 1'000'001, "Drag:1,2,3", "--key: span too long 1,2,3\n"},
      // However many scripts came before, the queue holds a bounded number.
      {"a mouse move past the queue's room", 3, "MouseMove:1,1", "--key: queue full 1,1\n",
       run::MOST_SCRIPTED_EVENTS - 2},
      {"a drag past the queue's room", 20, "Drag:1,2,3", "--key: queue full 1,2,3\n", run::MOST_SCRIPTED_EVENTS - 17},
      {"a key in a full queue", 1, "Return", "--key: queue full Return\n", run::MOST_SCRIPTED_EVENTS - 1},
  };
}

// A command line whose --key= options mostly have frames that do not read,
// or no script, and are skipped silently: only 10-10:Return and +3-+7:A
// queue keys, and Wheel:1:2 is an unknown key name.
inline std::vector<std::string> key_options_with_malformed_ones() {
  return {"--key=10-10:Return", "--key=5:Return", "--key=5-x:Return", "--key=-5:Return",
          "--key=1--2:A", "--key=+-1:A", "--key=18446744073709551616-1:A", "--key=1-2",
          "--key=-:A", "--Key=1-2:A", "--key 1-2:A", "plain", "--key=+3-+7:A", "--key=2-3:Wheel:1:2"};
}

}  // namespace zuk::test
