// zuk-fixture-ipa OUT NAME EXECUTABLE: packs a linked game executable into a
// game archive at Payload/NAME.app/NAME.

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "support/ipa_builder.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fmt::print(stderr, "usage: zuk-fixture-ipa OUT NAME EXECUTABLE\n");
    return 2;
  }
  std::string name = argv[2];
  auto executable = zuk::platform::read_whole_file(argv[3]);
  if (!executable) {
    fmt::print(stderr, "zuk-fixture-ipa: {}: {}\n", argv[3], executable.error().message);
    return 1;
  }
  auto entries = zuk::test::ipa_entries(name + ".app", name, std::move(*executable));
  std::vector<uint8_t> zip = zuk::test::build_zip(entries);
  if (zip.empty()) {
    fmt::print(stderr, "zuk-fixture-ipa: the archive could not be made\n");
    return 1;
  }
  if (auto status = zuk::platform::write_whole_file(argv[1], zip); !status) {
    fmt::print(stderr, "zuk-fixture-ipa: {}: {}\n", argv[1], status.error().message);
    return 1;
  }
  return 0;
}
