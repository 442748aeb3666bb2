// Feeds arbitrary --tap= and --hold= arguments, separated by NUL, to the
// touch script reader. What it gives must be a queue sorted by frame of
// changes to finger 0 (taps: a began, then an ended) and finger 1 (holds:
// a began, moves, an ended), each finger's began matched by an ended.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "nul_separated.h"
#include "uikit/touch.h"

namespace {

[[noreturn]] void stop(const char* what) {
  std::fprintf(stderr, "fuzz_touch_script: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zuk::run::TouchPhase;
  const std::vector<std::string> args = zuk::fuzz::nul_separated(data, size);
  const auto touches = zuk::run::parse_touch_script(args);
  int64_t open[2] = {0, 0};
  for (size_t i = 0; i < touches.size(); ++i) {
    const auto& touch = touches[i];
    if (i > 0 && touch.frame < touches[i - 1].frame) stop("changes out of frame order");
    if (touch.finger > 1) stop("a finger other than 0 and 1");
    if (touch.phase == TouchPhase::Began) {
      ++open[touch.finger];
    } else if (touch.phase == TouchPhase::Ended) {
      --open[touch.finger];
    } else if (touch.phase != TouchPhase::Moved || touch.finger != 1) {
      stop("a phase the script does not make");
    }
  }
  if (open[0] != 0 || open[1] != 0) stop("a began without its ended");
  return 0;
}
