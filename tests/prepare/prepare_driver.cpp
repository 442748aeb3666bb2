// zuk-prepare as the tests start it: the expected game fingerprint comes from
// ZUK_TEST_FINGERPRINT (hex) so that a test archive can pass the game check.
#include <cstdlib>
#include <string>
#include <vector>

#include "main_setup.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const char* fingerprint = std::getenv("ZUK_TEST_FINGERPRINT");
  return zuk::setup_entry(args, fingerprint ? std::strtoull(fingerprint, nullptr, 16) : 0);
}
