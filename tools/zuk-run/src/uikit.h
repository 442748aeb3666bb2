#pragma once

// UIKit, the run loop and touches: the part of the runtime state they own.

#include <string>
#include <vector>

#include "touch.h"

namespace zuk::run {

struct UikitState {
  std::vector<ScriptedTouch> scripted_touches;
  // Notable events for the exit report, in the order they happened.
  std::vector<std::string> interface_log;
  // The lines written for delivered touches.
  std::vector<std::string> touch_lines;
};

}  // namespace zuk::run
