/*
 * Checks that loading a library image at another base moves its addresses and its rebased words
 * and changes no other byte. The oracle test loads the same bytes twice, at the linked base and at
 * LOAD_BASE, and takes the list of words to move from llvm-objdump, not from the loader under
 * test. The table tests feed rebase streams and whole files to load_library_image and compare the
 * outcome or the exact error text. Expected bytes come from patching a copy of the unmoved image,
 * so a stray change anywhere in the data shows up too.
 */
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/byte_reader.h"
#include "common/hex.h"
#include "ipa.h"
#include "support/image_fixtures.h"
#include "support/macho_builder.h"
#include "support/run_tool.h"

namespace zuk {
namespace {

constexpr uint32_t LOAD_BASE = 0x700000;

// The addresses of the rebase table that llvm-objdump prints.
std::vector<uint32_t> objdump_rebase_addresses(const std::filesystem::path& file) {
  test::ToolRun run = test::run_tool(ZUK_LLVM_OBJDUMP, "--macho --rebase", file);
  // This failure doesn't stop the helper; the caller's check for an empty list ends the test if
  // nothing could be read.
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<uint32_t> addresses;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      // Words without the 0x prefix, such as titles and segment names, are passed over; stoul
      // accepts the prefix itself in base 16.
      if (word.starts_with("0x")) addresses.push_back(uint32_t(std::stoul(word, nullptr, 16)));
    }
  }
  return addresses;
}

// The file offset of a guest address of an image.
size_t file_offset(const MachoImage& image, uint32_t addr) {
  // The bytes found point into image.data, so the distance from its start is the file offset. On
  // failure the test is marked failed and 0 is returned.
  auto bytes = image_bytes_at(image, addr, 4);
  EXPECT_TRUE(bytes) << hex_addr(addr);
  return bytes ? size_t(bytes->data() - image.data.data()) : 0;
}

// A fatal assertion can't be used in a function that returns a value, so a failed load is recorded
// and an empty image is handed back.
MachoImage load(std::span<const uint8_t> bytes, std::optional<uint32_t> base) {
  auto image = load_library_image(bytes, base);
  EXPECT_TRUE(image) << image.error().message;
  return image ? std::move(*image) : MachoImage{};
}

// Everything the image records moved by delta; the bytes are compared apart.
void expect_shifted(const MachoImage& linked, const MachoImage& moved, uint32_t delta) {
  // The size checks are fatal because the loops index both lists with the same i.
  ASSERT_EQ(moved.segments.size(), linked.segments.size());
  for (size_t i = 0; i < linked.segments.size(); ++i) {
    const auto& a = linked.segments[i];
    const auto& b = moved.segments[i];
    // An empty segment keeps its address, whatever the delta.
    EXPECT_EQ(b.vmaddr, a.vmsize == 0 ? a.vmaddr : a.vmaddr + delta) << i;
    EXPECT_EQ(b.vmsize, a.vmsize);
    EXPECT_EQ(b.fileoff, a.fileoff);
    EXPECT_EQ(b.filesize, a.filesize);
  }
  ASSERT_EQ(moved.sections.size(), linked.sections.size());
  for (size_t i = 0; i < linked.sections.size(); ++i) {
    EXPECT_EQ(moved.sections[i].addr, linked.sections[i].addr + delta) << linked.sections[i].sectname;
    EXPECT_EQ(moved.sections[i].size, linked.sections[i].size);
  }
  EXPECT_EQ(moved.text_addr, linked.text_addr + delta);
  EXPECT_EQ(moved.text_size, linked.text_size);
  // A fatal failure in here leaves only the lambda, so the data symbols are still compared when
  // the code symbols differ in number.
  auto expect_symbols = [&](const std::vector<ImageSymbol>& a, const std::vector<ImageSymbol>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(b[i].name, a[i].name);
      EXPECT_EQ(b[i].addr, a[i].addr + delta) << a[i].name;
      EXPECT_EQ(b[i].thumb, a[i].thumb);
    }
  };
  expect_symbols(linked.code_symbols, moved.code_symbols);
  expect_symbols(linked.data_symbols, moved.data_symbols);
  ASSERT_EQ(moved.imports.size(), linked.imports.size());
  for (size_t i = 0; i < linked.imports.size(); ++i) {
    // Import addresses are kept as hex text, so each is parsed, moved as a 32-bit number and
    // formatted again. The outer cast matters for a downward move, where the sum has to wrap.
    uint32_t addr = uint32_t(std::stoul(linked.imports[i].addr, nullptr, 16));
    EXPECT_EQ(moved.imports[i].addr, hex_addr(uint32_t(addr + delta)));
    EXPECT_EQ(moved.imports[i].kind, linked.imports[i].kind);
    EXPECT_EQ(moved.imports[i].name, linked.imports[i].name);
  }
  std::map<uint32_t, std::string> names;
  // The keys are slot addresses and move; the names stay. Building a new map also puts the moved
  // keys in order.
  for (const auto& [addr, name] : linked.bound_names) names[addr + delta] = name;
  EXPECT_EQ(moved.bound_names, names);
  std::map<uint32_t, uint32_t> addends;
  // Here too only the slot address moves: the addend itself must come out unchanged.
  for (const auto& [addr, addend] : linked.bound_addends) addends[addr + delta] = addend;
  EXPECT_EQ(moved.bound_addends, addends);
  ASSERT_EQ(moved.exports.size(), linked.exports.size());
  for (size_t i = 0; i < linked.exports.size(); ++i) {
    EXPECT_EQ(moved.exports[i].name, linked.exports[i].name);
    EXPECT_EQ(moved.exports[i].addr, linked.exports[i].addr + delta);
  }
  EXPECT_EQ(moved.slice_count, linked.slice_count);
}

// Every address llvm-objdump lists as rebased holds its old word plus the
// move; no other byte of the image changed. Linked at 0 the move is upward;
// linked above the load base it wraps downward.
TEST(RebaseOracleTest, ListedWordsMoveAndNothingElse) {
  for (uint32_t linked_base : {0u, 0x900000u}) {
    SCOPED_TRACE(fmt::format("linked at {:#x}", linked_base));
    const auto bytes = test::build_image(test::library_blueprint(linked_base));
    // llvm-objdump reads the very bytes that are loaded below, so its list and the two images
    // describe the same library.
    auto path = test::write_temp_file(fmt::format("librebase{:x}.dylib", linked_base), bytes);
    ASSERT_TRUE(path);
    const std::vector<uint32_t> listed = objdump_rebase_addresses(*path);
    // With an empty list the loop below would check nothing and the test could pass without a
    // single moved word.
    ASSERT_FALSE(listed.empty());

    const MachoImage linked = load(bytes, std::nullopt);
    const MachoImage moved = load(bytes, LOAD_BASE);
    // Unsigned arithmetic makes one formula serve both directions. Linked at 0x900000, delta is
    // 0xFFE00000, and a word 0x901040 plus delta wraps to 0x701040.
    const uint32_t delta = LOAD_BASE - linked.segments.front().vmaddr;
    ASSERT_EQ(linked.segments.front().vmaddr, linked_base);
    std::vector<uint8_t> expected = linked.data;
    for (uint32_t addr : listed) {
      SCOPED_TRACE(hex_addr(addr));
      size_t off = file_offset(linked, addr);
      // The old word comes from the linked image, not from the patched copy, so an address listed
      // twice would still be expected to move once.
      uint32_t old_word = *read_u32_at(linked.data, off);
      // Read through the moved image at the new address, which checks its address lookup along
      // with the word.
      auto new_word = image_try_read_u32(moved, addr + delta);
      ASSERT_TRUE(new_word);
      EXPECT_EQ(*new_word, old_word + delta);
      // Writes the word back in little-endian order, lowest byte first.
      for (int k = 0; k < 4; ++k) expected[off + k] = uint8_t((old_word + delta) >> (8 * k));
    }
    // Comparing the whole data catches a word that moved without being listed.
    EXPECT_EQ(moved.data, expected);
    expect_shifted(linked, moved, delta);
  }
}

// Pins kind, address, name and order of the import slots as literal text. The library is linked at
// 0, so a stub at 0x1040 has to show as 0x701040.
TEST(RebaseTest, ImportSlotTextsMove) {
  const MachoImage moved = load(test::build_image(test::library_blueprint()), LOAD_BASE);
  std::vector<std::string> slots;
  for (const auto& import : moved.imports) {
    slots.push_back(fmt::format("{} {} {}", import_kind_text(import.kind), import.addr, import.name));
  }
  EXPECT_EQ(slots, (std::vector<std::string>{"stub 0x701040 _malloc", "stub 0x70104c _free", "ptr 0x702000 _abort",
                                             "lazy_ptr 0x702008 _malloc", "lazy_ptr 0x70200c _free"}));
}

// Returns the encoded number as its own vector so that it can be put between opcode bytes with
// cat.
std::vector<uint8_t> uleb(uint64_t value) {
  std::vector<uint8_t> out;
  test::append_uleb128(out, value);
  return out;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A word expected to move: an index into the image's segments and a byte offset from the start of
// that segment.
struct Word {
  uint32_t segment;
  uint32_t offset;
};

using StreamResult = std::variant<std::vector<Word>, std::string>;

struct StreamCase {
  std::string name;
  std::vector<uint8_t> stream;
  // An empty word list means that the image loads and no byte changes; a string means that loading
  // fails with exactly this text.
  StreamResult expected;
};

// Each stream replaces the fixture's rebase information; the result is the
// words that moved (by segment and offset) or the error text. Segment 1 is
// __DATA with 0x1000 file bytes; the fixture has 4 segments.
TEST(RebaseTest, StreamOpcodes) {
  const test::Layout layout = test::layout_image(test::library_blueprint());
  const uint32_t data_size = layout.find_segment("__DATA")->filesize;
  // The literal offsets and segment numbers in the table hold only for this size, so a changed
  // fixture stops the test here.
  ASSERT_EQ(data_size, 0x1000u);
  const std::string outside =
      fmt::format("rebase: fixup at offset {:#x} of segment 1 lies outside its file bytes", data_size);
  // Each round of 8 bytes rebases every word of __DATA and steps back to its
  // start; a few rounds ask for more fixups than the file has words.
  std::vector<uint8_t> same_words_again = {0x21, 0x00};
  for (int round = 0; round < 8; ++round) {
    // One round makes 0x1000 / 4 = 1024 fixups, which end at offset 0x1000; adding 2^32 - 0x1000
    // wraps the offset back to 0. Eight rounds ask for 8192 fixups without ever leaving the
    // segment, so the bounds check can't be what stops them.
    same_words_again = cat({same_words_again, {0x60}, uleb(data_size / 4), {0x30}, uleb(uint32_t(0) - data_size)});
  }
  // An opcode sits in the high four bits of a byte and its small operand in the low four. In the
  // scaled case the offset starts at 8 and the operand 5 counts words, so the fixup lands at 8 + 5
  // * 4 = 0x1C. With a skip of 8 the stride is the word plus the skip, 12 bytes, which gives 0, 12
  // and 24. A fixup at 0xFFE is refused although it starts inside the segment, because its four
  // bytes would end at 0x1002.
  const std::vector<StreamCase> cases = {
      {"type, segment 2 at 0x10, one rebase, done", {0x11, 0x22, 0x10, 0x51, 0x00}, std::vector<Word>{{2, 0x10}}},
      {"ULEB times", {0x21, 0x00, 0x63, 0x05, 0x00}, std::vector<Word>{{1, 0}, {1, 4}, {1, 8}, {1, 12}, {1, 16}}},
      {"ULEB times skipping ULEB", {0x21, 0x00, 0x82, 0x03, 0x08, 0x00}, std::vector<Word>{{1, 0}, {1, 12}, {1, 24}}},
      {"add immediate scaled, no done", {0x21, 0x08, 0x45, 0x51}, std::vector<Word>{{1, 0x1C}}},
      {"add ULEB", {0x21, 0x04, 0x30, 0x20, 0x51, 0x00}, std::vector<Word>{{1, 0x24}}},
      {"rebase and add ULEB", {0x21, 0x00, 0x72, 0x04, 0x51, 0x00}, std::vector<Word>{{1, 0}, {1, 8}}},
      {"only the low 32 bits of a number count", {0x21, 0x84, 0x80, 0x80, 0x80, 0x10, 0x51}, std::vector<Word>{{1, 4}}},
      {"done first", {0x00, 0x21, 0x00, 0x51}, std::vector<Word>{}},
      {"empty stream", {}, std::vector<Word>{}},
      {"invalid opcode", {0x9F}, std::string("unknown rebase opcode 0x9f")},
      {"invalid opcode after a rebase", {0x21, 0x00, 0x51, 0xC3}, std::string("unknown rebase opcode 0xc3")},
      {"segment 7 of 4", {0x27, 0x00, 0x51, 0x00}, std::string("rebase: bad segment")},
      // Fixups are judged after the whole stream is read: a later opcode
      // error wins over an earlier bad fixup.
      {"bad segment, then an invalid opcode",
       {0x27, 0x00, 0x51, 0x21, 0x00, 0x51, 0x9F},
       std::string("unknown rebase opcode 0x9f")},
      {"bad segment, then a cut number",
       {0x27, 0x00, 0x51, 0x30, 0x80},
       std::string("rebase: a number runs past the end of the rebase info")},
      {"bad segment before a fixup outside its segment", cat({{0x27, 0x00, 0x51, 0x21}, uleb(data_size), {0x51}}),
       std::string("rebase: bad segment")},
      {"fixup outside its segment before a bad segment", cat({{0x21}, uleb(data_size), {0x51, 0x27, 0x00, 0x51}}),
       outside},
      {"last two bytes of the segment", cat({{0x21}, uleb(data_size - 2), {0x51}}),
       fmt::format("rebase: fixup at offset {:#x} of segment 1 lies outside its file bytes", data_size - 2)},
      {"offset that wraps past 4 GiB",
       {0x21, 0x00, 0x30, 0xFC, 0xFF, 0xFF, 0xFF, 0x0F, 0x51},
       std::string("rebase: fixup at offset 0xfffffffc of segment 1 lies outside its file bytes")},
      // A huge count stops at the segment's end instead of looping on.
      {"huge count", cat({{0x21, 0x00, 0x60}, uleb(0xFFFFFFFF), {0x00}}), outside},
      {"huge count with skip", cat({{0x21, 0x00, 0x80}, uleb(0xFFFFFFFF), uleb(0), {0x00}}), outside},
      {"huge count, then an invalid opcode", cat({{0x21, 0x00, 0x60}, uleb(0xFFFFFFFF), {0x9F}}),
       std::string("unknown rebase opcode 0x9f")},
      {"the same words more often than the image has words", same_words_again,
       std::string("rebase: more fixups than the image has words")},
      {"cut number", {0x21, 0x80}, std::string("rebase: a number runs past the end of the rebase info")},
      {"count without its skip",
       {0x21, 0x00, 0x80, 0x05},
       std::string("rebase: a number runs past the end of the rebase info")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new blueprint for each case, so no stream carries over into the next one.
    test::ImageBlueprint blueprint = test::library_blueprint();
    blueprint.dyld_info->rebase.bytes = c.stream;
    const auto bytes = test::build_image(blueprint);
    auto moved = load_library_image(bytes, LOAD_BASE);
    if (const auto* error = std::get_if<std::string>(&c.expected)) {
      ASSERT_FALSE(moved) << "loaded";
      EXPECT_EQ(moved.error().message, *error);
      continue;
    }
    ASSERT_TRUE(moved) << moved.error().message;
    // Loading without a base gives the reference bytes with the same stream in them, so the
    // replaced stream itself causes no difference.
    const MachoImage linked = load(bytes, std::nullopt);
    std::vector<uint8_t> expected = linked.data;
    for (const Word& w : std::get<0>(c.expected)) {
      size_t off = linked.segments[w.segment].fileoff + w.offset;
      // The fixture is linked at 0, so LOAD_BASE is the whole delta. The word is read from the
      // patched copy, so a word listed twice in a case would be moved twice.
      uint32_t word = *read_u32_at(expected, off) + LOAD_BASE;
      for (int k = 0; k < 4; ++k) expected[off + k] = uint8_t(word >> (8 * k));
    }
    EXPECT_EQ(moved->data, expected);
  }
}

// One file to load, the base to ask for and the outcome.
struct ImageCase {
  std::string name;
  std::vector<uint8_t> bytes;
  std::optional<uint32_t> base;
  // Nothing: the image loads; then it is moved to `moved_to` (its first
  // segment's address) with the given slice count.
  std::optional<std::string> error;
  // Cases that expect an error leave this and the slice count at their defaults, since the loop
  // goes on before reading them.
  uint32_t moved_to = 0;
  uint32_t slice_count = 1;
};

// The last of several dyld info commands names the rebase information.
std::vector<uint8_t> library_with_two_dyld_info_commands() {
  test::ImageBlueprint blueprint = test::library_blueprint();
  // A command of 48 bytes that is all zero except for its type and its size, so it names no ranges
  // yet.
  std::vector<uint8_t> placeholder(48, 0);
  placeholder[0] = 0x22;  // LC_DYLD_INFO
  placeholder[4] = 48;
  blueprint.raw_commands = {{100, placeholder}};
  auto bytes = test::build_image(blueprint);
  // The builder's command holds the real range; move it into the last one
  // and leave the first without rebase information.
  uint32_t ncmds = *read_u32_at(bytes, 16);
  std::vector<size_t> dyld;
  // The load commands start right after the 28-byte header of a 32-bit Mach-O; the number of
  // commands is at byte 16 of that header.
  size_t off = 28;
  for (uint32_t i = 0; i < ncmds; ++i) {
    uint32_t cmd = *read_u32_at(bytes, off);
    // Setting the top bit first lets one comparison match both LC_DYLD_INFO (0x22) and
    // LC_DYLD_INFO_ONLY (0x80000022).
    if ((cmd | 0x80000000u) == 0x80000022u) dyld.push_back(off);
    off += *read_u32_at(bytes, off + 4);
  }
  EXPECT_EQ(dyld.size(), 2u);
  // The swap below indexes two entries, and a fatal assertion isn't possible in a function that
  // returns a value.
  if (dyld.size() != 2) return bytes;
  // Bytes 8 to 15 of the command are the offset and size of the rebase information. The other
  // ranges stay in the first command.
  for (size_t k = 8; k < 16; ++k) {
    bytes[dyld[1] + k] = bytes[dyld[0] + k];
    bytes[dyld[0] + k] = 0;
  }
  return bytes;
}

TEST(RebaseTest, SliceChoiceAndWhenToMove) {
  const auto library = test::build_image(test::library_blueprint());
  test::ImageBlueprint no_dyld = test::library_blueprint();
  no_dyld.dyld_info.reset();
  const auto without_dyld_info = test::build_image(no_dyld);
  test::ImageBlueprint plain_info = test::library_blueprint();
  plain_info.dyld_info->only = false;
  test::ImageBlueprint far_rebase = test::library_blueprint();
  far_rebase.dyld_info->rebase.offset = 0x7FFFFFF0;
  test::ImageBlueprint empty_segment = test::library_blueprint();
  test::Segment empty;
  empty.name = "__EMPTY";
  // The loop at the end looks for this exact address, which must survive a move to LOAD_BASE.
  empty.vmaddr = 0x9000;
  empty.vmsize = 0;
  empty.fileoff = 0;
  empty.filesize = 0;
  empty_segment.segments.push_back(empty);

  auto armv6_blueprint = test::library_blueprint();
  // The subtype is set in the image's own header here and again in the fat table entry below, so
  // the two agree.
  armv6_blueprint.cpusubtype = 6;
  const auto armv6 = test::build_image(armv6_blueprint);
  test::FatBlueprint fat;
  fat.slices = {test::FatSlice{.bytes = armv6, .cpusubtype = 6}, test::FatSlice{.bytes = library}};
  test::FatBlueprint only_armv6;
  only_armv6.slices = {test::FatSlice{.bytes = armv6, .cpusubtype = 6}};
  test::FatBlueprint no_entries = fat;
  // The slices are still in the file; only the count in the header says there are none.
  no_entries.nfat_arch = 0;
  test::FatBlueprint lying_count = only_armv6;
  lying_count.nfat_arch = 0x10000000;
  auto fat_bytes = test::build_fat(fat);
  auto slice_cut = fat_bytes;
  // The armv7 slice is the last one in the file, so dropping a single byte is enough to cut it
  // short.
  slice_cut.resize(slice_cut.size() - 1);

  // No base and the linked base both mean no move, and then an image without dyld info still
  // loads; only a real move needs it. The magic in the last error is the first four bytes read in
  // little-endian order: 00 01 02 03 gives 0x03020100.
  const std::vector<ImageCase> cases = {
      {"no base", library, std::nullopt, std::nullopt, 0},
      {"base where it was linked", library, 0, std::nullopt, 0},
      {"no dyld info, no base", without_dyld_info, std::nullopt, std::nullopt, 0},
      {"no dyld info, base where it was linked", without_dyld_info, 0, std::nullopt, 0},
      {"no dyld info, moved", without_dyld_info, LOAD_BASE, "no dyld info: the image can't be moved"},
      {"LC_DYLD_INFO", test::build_image(plain_info), LOAD_BASE, std::nullopt, LOAD_BASE},
      {"the last dyld info command counts", library_with_two_dyld_info_commands(), LOAD_BASE, std::nullopt, LOAD_BASE},
      {"rebase info past the end", test::build_image(far_rebase), LOAD_BASE,
       "rebase info extends past the end of the file"},
      {"armv7 is the second slice", fat_bytes, LOAD_BASE, std::nullopt, LOAD_BASE, 2},
      {"armv7 slice cut short", slice_cut, LOAD_BASE, "armv7 slice extends past the end of the file"},
      {"only armv6", test::build_fat(only_armv6), LOAD_BASE, "no armv7 slice"},
      {"no fat entries", test::build_fat(no_entries), LOAD_BASE, "no armv7 slice"},
      {"more fat entries than bytes", test::build_fat(lying_count), LOAD_BASE,
       "fat table extends past the end of the file"},
      {"fat header cut short",
       {0xCA, 0xFE, 0xBA, 0xBE, 0x00},
       LOAD_BASE,
       "fat header extends past the end of the file"},
      {"not a Mach-O", {0x00, 0x01, 0x02, 0x03, 0x04}, LOAD_BASE, "not a Mach-O file (magic 0x03020100)"},
      {"segment without size keeps its address", test::build_image(empty_segment), LOAD_BASE, std::nullopt, LOAD_BASE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = load_library_image(c.bytes, c.base);
    if (c.error) {
      ASSERT_FALSE(image) << "loaded";
      EXPECT_EQ(image.error().message, *c.error);
      continue;
    }
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->segments.front().vmaddr, c.moved_to);
    EXPECT_EQ(image->slice_count, c.slice_count);
    // The text section is linked at 0x1000, so this checks that sections moved along with the
    // segments.
    EXPECT_EQ(image->text_addr, c.moved_to + 0x1000);
    for (const auto& seg : image->segments) {
      if (seg.vmsize == 0) {
        EXPECT_EQ(seg.vmaddr, 0x9000u);
      }
    }
  }
}

}  // namespace
}  // namespace zuk
