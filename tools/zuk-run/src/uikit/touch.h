#pragma once

// Touch delivery to the game's views: what start-up needs of it so far.

#include <string>
#include <vector>

#include "uikit/uikit_state.h"

namespace zuk::run {

// Every --tap= and --hold= argument as timed finger changes, sorted by frame.
// TODO: gives no touches until touch delivery exists to play them.
inline std::vector<ScriptedTouch> parse_touch_script(const std::vector<std::string>& args) {
  (void)args;
  return {};
}

}  // namespace zuk::run
