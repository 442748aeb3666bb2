/*
 * Carries a test's touch through the real delivery code and records what the game would receive.
 * The constructor binds four method addresses to recording functions, builds and loads the view
 * class, and only then makes the window. A test adds views and calls touch, which injects the
 * change; the messages list then grows in delivery order, while slots and log lines are read from
 * the shared state.
 */
#pragma once

// Touches delivered to game views made by hand: a key window over the
// whole screen, a game view class whose four touch methods are host
// functions that note each message, and a clock the test moves.

#include <string>
#include <vector>

#include "uikit/touch.h"
#include "uikit_fixture.h"

namespace zuk::run {

// One call as the method saw it: the receiver from r0 and the two arguments from r2 and r3. The
// selector is the name bound to the address that ran, not the value in r1.
struct TouchMessage {
  std::string selector;
  uint32_t view = 0;
  uint32_t touches = 0;
  uint32_t event = 0;
};

struct TouchFixture : UikitFixture {
  // The addresses are odd because on ARM a set lowest bit marks Thumb code.
  static constexpr uint32_t BEGAN_IMP = 0x7601;
  static constexpr uint32_t MOVED_IMP = 0x7611;
  static constexpr uint32_t CANCELLED_IMP = 0x7621;
  static constexpr uint32_t ENDED_IMP = 0x7631;

  double now = 10.0;
  std::vector<TouchMessage> messages;
  uint32_t game_view_class = 0;
  uint32_t window = 0;

  TouchFixture() {
    state.uikit.clock.now = [this] { return now; };
    const std::pair<const char*, uint32_t> methods[] = {{"touchesBegan:withEvent:", BEGAN_IMP},
                                                        {"touchesMoved:withEvent:", MOVED_IMP},
                                                        {"touchesCancelled:withEvent:", CANCELLED_IMP},
                                                        {"touchesEnded:withEvent:", ENDED_IMP}};
    std::vector<std::pair<std::string, uint32_t>> list;
    for (const auto& [name, imp] : methods) {
      list.emplace_back(name, imp);
      // The name is copied into the function, which outlives the constructor's local table.
      code.add(imp, [this, name = std::string(name)](Cpu& c) {
        messages.push_back({name, c.r[0], c.r[2], c.r[3]});
        // Game code that leaves registers changed.
        c.r[0] = c.r[1] = c.r[2] = c.r[3] = c.r[12] = c.r[14] = 0xDEAD;
      });
    }
    game_view_class = build.game_class("GameView", class_for_name(state, "UIView"), build.method_list(list));
    build.load({game_view_class});
    window = view(0, 0, 320, 480, class_for_name(state, "UIWindow"));
    call(window, "makeKeyAndVisible");
  }

  uint32_t game_view(float x, float y, float width, float height) {
    return view(x, y, width, height, game_view_class);
  }

  void add(uint32_t parent, uint32_t child) { call(parent, "addSubview:", {child}); }

  void touch(TouchPhase phase, float x, float y, uint64_t finger = 0) {
    inject_touch(state, cpu, finger, phase, x, y);
  }

  // Throws if no slots exist yet, so a test that may have delivered nothing checks for that first.
  const TouchSlot& slot(size_t finger) const { return state.uikit.touch_slots.at(finger); }

  // An address that is no host array also gives an empty list.
  std::vector<uint32_t> members(uint32_t set) const {
    const HostArray* array = state.objc.host_objects.find_as<HostArray>(set);
    return array ? array->objects : std::vector<uint32_t>{};
  }

  std::vector<std::string> selectors() const {
    std::vector<std::string> names;
    for (const TouchMessage& m : messages) names.push_back(m.selector);
    return names;
  }
};

}  // namespace zuk::run
