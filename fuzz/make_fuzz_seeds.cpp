// Writes the fuzzers' seed inputs, made by the test tooling, into
// <out>/<fuzzer name>/.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gles/pvrtc.h"
#include "image/macho_fixture.h"
#include "nib_fixtures.h"
#include "platform/files.h"
#include "png_oracle.h"
#include "run/objc/deep_lists.h"
#include "run_input_seeds.h"
#include "support/image_fixtures.h"
#include "support/nib_writer.h"
#include "support/texture_archive_builder.h"
#include "test_images.h"
#include "textures/textures_png.h"

namespace {

// Builds starting inputs in memory as pairs of a seed name and its bytes, then writes each pair to
// a file of that name in the folder of the fuzzer it is meant for. The builder functions get their
// material from the test helpers and from folders the test build fills, and know nothing of the
// output folder; main pairs them with fuzzers and runs them one after another. The first failure
// ends the run with a message and a non-zero status, and files written before it stay. A second
// run replaces files of the same name and leaves others alone.
bool write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed whether or not the write was complete, so fclose stands before ok. A
  // failing fclose counts too, since buffered bytes may reach the disk only then. Empty input
  // gives an empty file and true.
  return std::fclose(f) == 0 && ok;
}

// Both variants start from their own copy of the one fixture, so a change for one seed does not
// show up in another.
std::vector<std::pair<std::string, std::vector<uint8_t>>> slice_seeds() {
  using namespace zuk::test;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
  ExecutableFixture f = make_executable_fixture();
  seeds.emplace_back("executable", build(f));
  ExecutableFixture no_bind = f;
  no_bind.blueprint.dyld_info.reset();
  // With the dyld info gone, the image carries this external relocation instead: symbol index 6 at
  // the start of __data. The length field 2 is a power of two, so it covers 4 bytes.
  no_bind.blueprint.dysymtab->external_relocations = {{f.addr_of("__DATA", "__data"), relocation_info(6, false, 2, true, 0)}};
  seeds.emplace_back("relocations", build(no_bind));
  ExecutableFixture dylib = f;
  // Copied from f and not from no_bind, so this one keeps its dyld info. The fields change
  // together because a dylib has no entry point of its own and names itself through an id command.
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
  // Kept in a variable because the same bytes serve twice, as the thin seed and as the second
  // slice of the fat one.
  const auto library = build_image(library_blueprint());
  seeds.emplace_back("library", library);
  seeds.emplace_back("library_linked_high", build_image(library_blueprint(0x900000)));
  // Subtype 6 is armv6. With this slice first, a reader has to go by the subtype and not by
  // position to reach the armv7 library.
  ImageBlueprint armv6 = library_blueprint();
  armv6.cpusubtype = 6;
  FatBlueprint fat;
  fat.slices = {FatSlice{.bytes = build_image(armv6), .cpusubtype = 6}, FatSlice{.bytes = library}};
  seeds.emplace_back("library_fat", build_fat(fat));
  ImageBlueprint opcodes = library_blueprint();
  // Only the rebase stream is swapped; the rest of the dyld info stays as the blueprint made it.
  // The blueprint must have dyld info, as it is dereferenced here.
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
  // Each integer is too big for the next smaller type: 300 for 8 bits, 70000 for 16, -5000000000
  // for 32. The key of 130 characters and the data of 200 bytes are longer than 127, the most that
  // one 7-bit varint group can hold. The two objects refer to each other, 0 to 1 and 1 to 0, so a
  // reader that follows references meets a cycle.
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
  // References are indices into $objects, written in XML as CF$UID dictionaries. $top names object
  // 2, whose $class is object 3 (NSArray) and whose single member is object 1, the rectangle
  // string; object 0 is the $null placeholder. Adding or moving an object means renumbering these.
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

using Seeds = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// Every file of a folder the test build fills; the run stops when it can't.
void add_folder(Seeds& seeds, const std::string& folder, std::string_view suffix) {
  auto names = zuk::platform::list_folder(folder);
  if (!names) {
    std::fprintf(stderr, "make_fuzz_seeds: %s: %s\n", folder.c_str(), names.error().message.c_str());
    std::exit(1);
  }
  for (const std::string& name : *names) {
    // Other files in the folder are passed over without a message, and a folder with no match adds
    // no seeds and is no error.
    if (!name.ends_with(suffix)) continue;
    auto bytes = zuk::platform::read_whole_file(folder + "/" + name);
    if (!bytes) {
      std::fprintf(stderr, "make_fuzz_seeds: %s/%s: %s\n", folder.c_str(), name.c_str(), bytes.error().message.c_str());
      std::exit(1);
    }
    seeds.emplace_back(name, std::move(*bytes));
  }
}

// Replacement images: our writer's file, and libpng's with each row filter
// in RGBA and RGB, interlaced, and with a palette (the last two refused).
Seeds png_seeds() {
  constexpr uint32_t width = 12, height = 10;
  const std::vector<uint8_t> rgba = zuk::test::icon_image(width, height);
  std::vector<uint8_t> rgb;
  // Drops every fourth byte, the alpha: 12 x 10 pixels go from 480 bytes to 360. The index
  // arithmetic needs a length that is a multiple of 4.
  for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  Seeds seeds;
  seeds.emplace_back("ours_rgba", zuk::run::encode_png(width, height, rgba));
  struct Form {
    std::string name;
    // A reference, so the forms share the pixel vectors above and must not outlive them.
    const std::vector<uint8_t>& rows;
    int colour, interlace, filters;
  };
  // One byte per pixel at bit depth 8, hence 120 entries, all of palette index 7.
  const std::vector<uint8_t> indices(width * height, 7);
  const Form forms[] = {
      {"none_rgba", rgba, PNG_COLOR_TYPE_RGBA, 0, PNG_FILTER_NONE},
      {"sub_rgba", rgba, PNG_COLOR_TYPE_RGBA, 0, PNG_FILTER_SUB},
      {"up_rgba", rgba, PNG_COLOR_TYPE_RGBA, 0, PNG_FILTER_UP},
      {"average_rgba", rgba, PNG_COLOR_TYPE_RGBA, 0, PNG_FILTER_AVG},
      {"paeth_rgba", rgba, PNG_COLOR_TYPE_RGBA, 0, PNG_FILTER_PAETH},
      {"all_rgb", rgb, PNG_COLOR_TYPE_RGB, 0, PNG_ALL_FILTERS},
      {"paeth_rgb", rgb, PNG_COLOR_TYPE_RGB, 0, PNG_FILTER_PAETH},
      {"interlaced_rgba", rgba, PNG_COLOR_TYPE_RGBA, 1, PNG_FILTER_NONE},
      {"palette", indices, PNG_COLOR_TYPE_PALETTE, 0, PNG_FILTER_NONE},
  };
  for (const Form& form : forms) {
    char error[256] = "";
    uint8_t* file = nullptr;
    size_t size = 0;
    if (!oracle_write_png(form.rows.data(), width, height, 8, form.colour, form.interlace, form.filters, &file, &size,
                          error, sizeof error)) {
      std::fprintf(stderr, "make_fuzz_seeds: libpng: %s\n", error);
      std::exit(1);
    }
    // The bytes are copied into the seed first, because the buffer is freed on the next line. The
    // prefix gives names such as libpng_sub_rgba.
    seeds.emplace_back("libpng_" + form.name, std::vector<uint8_t>(file, file + size));
    std::free(file);
  }
  return seeds;
}

// Texture archives: the synthetic game's Acv_Tex.bin, a set archive with a
// record of each set layout (and one without its magic), and single
// textures of each Acv_Tex.bin layout. The fuzzer reads every input as both
// kinds of archive.
Seeds texture_archive_seeds() {
  using namespace zuk::test;
  // Byte i is start + 7i, cut to 8 bits. From 9, byte 35 is 254 and byte 36 wraps to 5. As 7 is
  // odd, all 256 values come up before the pattern repeats, and different starts keep the records'
  // data apart.
  auto counting = [](size_t count, uint8_t start) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(start + i * 7);
    return bytes;
  };
  Seeds seeds;
  seeds.emplace_back("fixture_tex", fixture_tex_archive());
  std::vector<uint8_t> no_magic = mct_record(7, 8, 8, counting(32, 1), 2);
  no_magic[0] = 'X';
  // The palette records hold 256 entries of 2, 3 or 4 bytes (512, 768, 1024) and then one index
  // byte per pixel, so 4 x 4 adds 16 and 4 x 2 adds 8. The sizes must follow the dimensions if
  // these are changed.
  const std::vector<uint8_t> set = mcts_set({
      mct_record(0x0d, 8, 8, counting(zuk::run::pvrtc_data_size(false, 8, 8), 3), 2),
      mct_record(0x0e, 16, 8, counting(zuk::run::pvrtc_data_size(true, 16, 8), 5), 2),
      mct_record(0x10, 4, 4, counting(512 + 16, 9), 2),
      mct_record(0x11, 4, 2, counting(768 + 8, 11), 2),
      mct_record(0x12, 2, 2, counting(1024 + 4, 13), 2),
      no_magic,
      std::vector<uint8_t>(10, 0),
  });
  // The second entry is a record without pixel data under a name that does not end in .mcts.
  seeds.emplace_back("sets", texture_archive({{"chars.mcts", set}, {"notes.txt", mct_record(1, 1, 1, {}, 2)}}));
  // The data length differs by layout: tile has 4 bytes per pixel (2 x 2 gives 16), strip has 3 (2
  // x 1 gives 6), and the pal entries have a palette plus one byte per pixel. The 5 bytes of odd
  // fit none of these for 2 x 2 pixels.
  seeds.emplace_back("textures", texture_archive({
                                     {"tile.mct", mct_record(0x20, 2, 2, counting(16, 20), 0)},
                                     {"strip.mct", mct_record(0x21, 2, 1, counting(6, 30), 0)},
                                     {"pal565.mct", mct_record(0x22, 2, 2, counting(512 + 4, 40), 0)},
                                     {"pal888.mct", mct_record(0x23, 3, 1, counting(768 + 3, 50), 0)},
                                     {"pal8888.mct", mct_record(0x24, 1, 3, counting(1024 + 3, 60), 0)},
                                     {"odd.mct", mct_record(0x25, 2, 2, counting(5, 70), 0)},
                                 }));
  return seeds;
}

// The test build's MP3s: rates, channel counts, an ID3 tag, a cut frame.
Seeds sound_seeds() {
  Seeds seeds;
  add_folder(seeds, ZUK_TEST_SOUND_DIR, ".mp3");
  return seeds;
}

// The plist tests' lists from plistlib (NUL keys, shared and deep lists
// among them) and their deep lists: at the nesting limit, past it, and a
// few MB deep in both forms.
Seeds plist_seeds() {
  using namespace zuk::test;
  Seeds seeds;
  add_folder(seeds, ZUK_TEST_PLIST_DIR, ".plist");
  // One level apart, so the corpus has an input on either side of the nesting limit.
  seeds.emplace_back("xml_512_deep", deep_xml_list(512));
  seeds.emplace_back("xml_513_deep", deep_xml_list(513));
  seeds.emplace_back("keyed_xml_400_deep", deep_xml_list(400, true));
  seeds.emplace_back("keyed_binary_400_deep", deep_binary_list(400, true));
  seeds.emplace_back("xml_200000_deep", deep_xml_list(200000));
  seeds.emplace_back("binary_200000_deep", deep_binary_list(200000));
  return seeds;
}

bool write_seeds(const std::filesystem::path& out, const std::string& fuzzer, const Seeds& seeds) {
  std::error_code ec;
  // An existing folder is not an error. The error code is not looked at, because a folder that
  // could not be made shows up as a failed write below.
  std::filesystem::create_directories(out / fuzzer, ec);
  for (const auto& [name, bytes] : seeds) {
    if (!write(out / fuzzer / name, bytes)) {
      std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", name.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

// Exit status 0 means all seeds were written, 1 that building or writing some failed, and 2 that
// the arguments were wrong.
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
  // The || chain runs from left to right and stops at the first set that fails, so later sets are
  // then not even built.
  if (!write_seeds(out, "fuzz_decode_png", png_seeds()) ||
      !write_seeds(out, "fuzz_extract_textures", texture_archive_seeds()) ||
      !write_seeds(out, "fuzz_decode_mp3", sound_seeds()) || !write_seeds(out, "fuzz_parse_plist", plist_seeds())) {
    return 1;
  }
  std::string seeds_error;
  // Failure is reported through seeds_error, where empty means success, so it is tested before the
  // result is used.
  const auto run_input = zuk::fuzz::run_input_seeds(seeds_error);
  if (!seeds_error.empty()) {
    std::fprintf(stderr, "make_fuzz_seeds: %s\n", seeds_error.c_str());
    return 1;
  }
  // Unlike the sets above, each of these carries the name of its own fuzzer, which becomes the
  // folder name.
  for (const auto& set : run_input) {
    if (!write_seeds(out, set.fuzzer, set.seeds)) return 1;
  }
  return 0;
}
