// Feeds arbitrary command lines to zuk-run's option reader, as start-up
// reads them: the input is the arguments after the program path, separated
// by NUL. The --key= scripts fill the scripted-input queue, whose first
// frames are then taken as a window's events and the rest dropped, so each
// input starts from an empty queue; the --tap= and --hold= scripts must
// give a queue sorted by frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/options.h"
#include "input/scripted_input.h"
#include "nul_separated.h"
#include "uikit/touch.h"

namespace {

constexpr uint64_t FIRST_FRAMES = 1000;

[[noreturn]] void stop(const char* what) {
  std::fprintf(stderr, "fuzz_run_options: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Scripts that do not read say why on standard output.
  if (!std::freopen("/dev/null", "w", stdout)) stop("cannot silence standard output");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"zuk-run"};
  for (std::string& arg : zuk::fuzz::nul_separated(data, size)) args.push_back(std::move(arg));
  auto options = zuk::run::read_options(std::move(args), false);
  if (options) {
    const auto& touches = options->touches;
    for (size_t i = 1; i < touches.size(); ++i) {
      if (touches[i].frame < touches[i - 1].frame) stop("scripted touches out of frame order");
    }
  }
  // The events of the first frames become a window's events; the rest of
  // a queue of long motions is only dropped, which keeps each input quick.
  (void)zuk::run::take_due_scripted_events(FIRST_FRAMES, zuk::run::letterbox_of(960, 640));
  zuk::run::parse_key_options({});
  return 0;
}
