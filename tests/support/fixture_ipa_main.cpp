// zuk-fixture-ipa OUT NAME EXECUTABLE [RESOURCE...]: packs a linked game
// executable into a game archive at Payload/NAME.app/NAME, and each resource
// file beside it under its own file name; a resource named Info.plist takes
// the place of the empty one.

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "support/ipa_builder.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    fmt::print(stderr, "usage: zuk-fixture-ipa OUT NAME EXECUTABLE [RESOURCE...]\n");
    return 2;
  }
  std::string name = argv[2];
  auto executable = zuk::platform::read_whole_file(argv[3]);
  if (!executable) {
    fmt::print(stderr, "zuk-fixture-ipa: {}: {}\n", argv[3], executable.error().message);
    return 1;
  }
  auto entries = zuk::test::ipa_entries(name + ".app", name, std::move(*executable));
  for (int i = 4; i < argc; ++i) {
    auto resource = zuk::platform::read_whole_file(argv[i]);
    if (!resource) {
      fmt::print(stderr, "zuk-fixture-ipa: {}: {}\n", argv[i], resource.error().message);
      return 1;
    }
    const std::string file_name = std::filesystem::path(argv[i]).filename().string();
    const std::string entry_name = fmt::format("Payload/{}.app/{}", name, file_name);
    auto same = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.name == entry_name; });
    if (same != entries.end()) {
      same->data = std::move(*resource);
    } else {
      entries.push_back(zuk::test::archive_file(entry_name, std::move(*resource)));
    }
  }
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
