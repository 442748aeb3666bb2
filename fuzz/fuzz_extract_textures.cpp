// Feeds arbitrary bytes to the texture extraction as a set archive and as
// the archive of single textures, through the bundle cache the extraction
// reads. The images go to a folder that cannot be made, so each write fails
// as the extraction allows, and the lines it prints go nowhere.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "system/system_state.h"
#include "textures/mcts.h"
#include "textures/textures.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)std::freopen("/dev/null", "w", stdout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zuk::run::FsState fs;
  auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
  fs.bundle_cache.emplace(std::string(zuk::run::MCTS_ARCHIVES[0]), bytes);
  fs.bundle_cache.emplace(std::string(zuk::run::TEX_ARCHIVE), bytes);
  (void)zuk::run::extract_textures(fs, "/dev/null/textures");
  return 0;
}
