// Writes the fuzzers' seed inputs, made by the test image builder, into
// <out>/<fuzzer name>/.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/macho_fixture.h"
#include "nib_fixtures.h"
#include "platform/files.h"
#include "run_input_seeds.h"
#include "support/image_fixtures.h"
#include "support/nib_writer.h"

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
  const auto library = build_image(library_blueprint());
  seeds.emplace_back("library", library);
  seeds.emplace_back("library_linked_high", build_image(library_blueprint(0x900000)));
  ImageBlueprint armv6 = library_blueprint();
  armv6.cpusubtype = 6;
  FatBlueprint fat;
  fat.slices = {FatSlice{.bytes = build_image(armv6), .cpusubtype = 6}, FatSlice{.bytes = library}};
  seeds.emplace_back("library_fat", build_fat(fat));
  ImageBlueprint opcodes = library_blueprint();
  opcodes.dyld_info->rebase.bytes = {0x11, 0x21, 0x00, 0x51, 0x63, 0x03, 0x72, 0x04, 0x45,
                                     0x82, 0x02, 0x08, 0x30, 0x10, 0x22, 0x00, 0x51, 0x00};
  seeds.emplace_back("library_opcodes", build_image(opcodes));
  return seeds;
}

// Interface files: the main window in both containers, a NIBArchive with
// every value type and multi-byte varints, and a small XML keyed archive.
std::vector<std::pair<std::string, std::vector<uint8_t>>> nib_seeds() {
  using namespace zuk::run;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
  seeds.emplace_back("archive_main_window", zuk::test::write_nib_archive(zuk::test::main_window_objects()).bytes);
  const std::vector<NibObject> values = {
      {"NSObject",
       {{"i8", int8_t(-1)},
        {"i16", int16_t(300)},
        {"i32", int32_t(70000)},
        {"i64", int64_t(-5000000000)},
        {"yes", NibBool{true}},
        {"no", NibBool{false}},
        {"f", 1.5f},
        {"d", 2.5},
        {std::string(130, 'k'), NibData{std::vector<uint8_t>(200, 7)}},
        {"nil", NibNil{}},
        {"UINibEncoderEmptyKey", NibObjectRef{1}}}},
      {"NSArray", {{"UINibEncoderEmptyKey", NibObjectRef{0}}}},
  };
  seeds.emplace_back("archive_values", zuk::test::write_nib_archive(values, {.fallback_classes = {1, 0}}).bytes);
  auto keyed = zuk::platform::read_whole_file(zuk::fixtures::NIB_KEYED_MAIN_WINDOW);
  if (!keyed) {
    std::fprintf(stderr, "make_fuzz_seeds: %s: %s\n", zuk::fixtures::NIB_KEYED_MAIN_WINDOW, keyed.error().message.c_str());
    std::exit(1);
  }
  seeds.emplace_back("keyed_main_window", std::move(*keyed));
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
      "<key>$top</key><dict><key>UINibObjectsKey</key><dict><key>CF$UID</key><integer>2</integer></dict></dict>"
      "<key>$objects</key><array><string>$null</string><string>{{1, 2}, {3, 4}}</string>"
      "<dict><key>NS.objects</key><array><dict><key>CF$UID</key><integer>1</integer></dict></array>"
      "<key>$class</key><dict><key>CF$UID</key><integer>3</integer></dict></dict>"
      "<dict><key>$classname</key><string>NSArray</string></dict></array></dict></plist>";
  seeds.emplace_back("keyed_xml", std::vector<uint8_t>(xml.begin(), xml.end()));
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
  std::filesystem::create_directories(out / "fuzz_parse_nib", ec);
  for (const auto& [name, bytes] : nib_seeds()) {
    if (!write(out / "fuzz_parse_nib" / name, bytes)) {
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
  std::string seeds_error;
  const auto run_input = zuk::fuzz::run_input_seeds(seeds_error);
  if (!seeds_error.empty()) {
    std::fprintf(stderr, "make_fuzz_seeds: %s\n", seeds_error.c_str());
    return 1;
  }
  for (const auto& set : run_input) {
    std::filesystem::create_directories(out / set.fuzzer, ec);
    for (const auto& [name, bytes] : set.seeds) {
      if (!write(out / set.fuzzer / name, bytes)) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", name.c_str());
        return 1;
      }
    }
  }
  return 0;
}
