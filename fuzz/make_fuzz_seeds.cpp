// Writes the fuzzers' seed inputs, made by the test image builder, into
// <out>/<fuzzer name>/.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "image/macho_fixture.h"
#include "support/image_fixtures.h"

namespace {

bool write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> slice_seeds() {
  using namespace zuk::test;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
  ExecutableFixture f = make_executable_fixture();
  seeds.emplace_back("executable", build(f));
  ExecutableFixture no_bind = f;
  no_bind.blueprint.dyld_info.reset();
  no_bind.blueprint.dysymtab->external_relocations = {{f.addr_of("__DATA", "__data"), relocation_info(6, false, 2, true, 0)}};
  seeds.emplace_back("relocations", build(no_bind));
  ExecutableFixture dylib = f;
  dylib.blueprint.filetype = MH_DYLIB;
  dylib.blueprint.segments.erase(dylib.blueprint.segments.begin());
  dylib.blueprint.entry_point.reset();
  dylib.blueprint.id_dylib = Dylib{.name = "/usr/lib/libfixture.dylib"};
  seeds.emplace_back("dylib", build(dylib));
  return seeds;
}

// Libraries for the loader: thin, fat with the armv7 slice second, linked
// away from 0, and with each rebase opcode form in its stream.
std::vector<std::pair<std::string, std::vector<uint8_t>>> library_seeds() {
  using namespace zuk::test;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
  const auto library = build_image(library_spec());
  seeds.emplace_back("library", library);
  seeds.emplace_back("library_linked_high", build_image(library_spec(0x900000)));
  ImageSpec armv6 = library_spec();
  armv6.cpusubtype = 6;
  FatSpec fat;
  fat.slices = {FatSlice{.bytes = build_image(armv6), .cpusubtype = 6}, FatSlice{.bytes = library}};
  seeds.emplace_back("library_fat", build_fat(fat));
  ImageSpec opcodes = library_spec();
  opcodes.dyld_info->rebase.bytes = {0x11, 0x21, 0x00, 0x51, 0x63, 0x03, 0x72, 0x04, 0x45,
                                     0x82, 0x02, 0x08, 0x30, 0x10, 0x22, 0x00, 0x51, 0x00};
  seeds.emplace_back("library_opcodes", build_image(opcodes));
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_fuzz_seeds <out_dir>\n", stderr);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out / "fuzz_parse_macho", ec);
  for (const auto& [name, bytes] : slice_seeds()) {
    if (!write(out / "fuzz_parse_macho" / name, bytes)) {
      std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", name.c_str());
      return 1;
    }
  }
  std::filesystem::create_directories(out / "fuzz_load_library", ec);
  for (const auto& [name, bytes] : library_seeds()) {
    if (!write(out / "fuzz_load_library" / name, bytes)) {
      std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}
