// The game's texture archives: the readers against malformed tables, the
// format table, palettes, and whole extractions from test-built archives.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/text_ops.h"
#include "platform/files.h"
#include "run_fixture.h"
#include "stand_in_upscaler.h"
#include "support/texture_archive_builder.h"
#include "system/fs.h"
#include "textures/mcts.h"
#include "textures/texture_hash.h"
#include "textures/textures.h"
#include "textures/textures_png.h"

namespace zuk::run {
namespace {

using Bytes = std::vector<uint8_t>;
using test::mct_record;
using test::mcts_set;
using test::texture_archive;

// Stores the value low byte first, as the archive tables are read. The caller must leave four
// bytes from `at` on, since the vector is not grown.
void put_u32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// Each byte is 7 more than the one before, modulo 256, so a start of 3 gives 3, 10, 17. As 7 is
// odd, the pattern repeats only after 256 bytes, and shifted or swapped data shows up in a
// comparison.
Bytes counting_bytes(size_t count, uint8_t start) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(start + i * 7);
  return bytes;
}

std::string text_of(std::span<const uint8_t> bytes) { return std::string(as_text(bytes)); }

TEST(TextureArchiveTest, EntriesOutsideTheFileAreSkipped) {
  const Bytes good = texture_archive({{"a.mcts", {1, 2, 3}}, {"bb", {4, 5}}});
  Bytes data_past_end = good;
  // "bb" holds two bytes, so a length of 3 reaches one byte past the file. The entry is expected
  // to vanish whole and not to be cut to fit, while its neighbour is still read.
  put_u32(data_past_end, 12 + 16 + 12, 3);  // entry 1's data length
  Bytes name_past_end = good;
  put_u32(name_past_end, 12 + 0, 1000);  // entry 0's name offset
  // A count of 1000 over a file with one name row and no data table: the
  // data fields read as 0, so the one entry whose name lies inside is empty.
  Bytes overclaimed(32, 0);
  put_u32(overclaimed, 0, 1000);
  // 28 is where the four name bytes begin. The words 0 and 4 at 12 and 16 then select bytes 28 to
  // 31, which gives "abcd"; the 9999 at 24 can't lie inside a 32-byte file.
  put_u32(overclaimed, 4, 28);
  put_u32(overclaimed, 12, 0);
  put_u32(overclaimed, 16, 4);
  put_u32(overclaimed, 20, 4);
  put_u32(overclaimed, 24, 9999);
  overclaimed[28] = 'a', overclaimed[29] = 'b', overclaimed[30] = 'c', overclaimed[31] = 'd';

  struct Case {
    const char* name;
    Bytes file;
    std::vector<std::pair<std::string, Bytes>> expected;
  };
  const Case cases[] = {
      {"well formed", good, {{"a.mcts", {1, 2, 3}}, {"bb", {4, 5}}}},
      {"data past the end", data_past_end, {{"a.mcts", {1, 2, 3}}}},
      {"name past the end", name_past_end, {{"bb", {4, 5}}}},
      {"more entries claimed than held", overclaimed, {{"abcd", {}}}},
      {"shorter than its header", {5, 0, 0}, {}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, Bytes>> got;
    for (const TextureArchiveEntry& entry : read_texture_archive(c.file)) {
      got.emplace_back(entry.name, Bytes(entry.data.begin(), entry.data.end()));
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(MctsSetTest, RecordsEndingOutsideOrBeforeTheirStartAreLeftOut) {
  // The first word is the count, and the four after it are the offsets 20, 21, 23 and 26. Record i
  // runs from offset i to offset i + 1, so n records need n + 1 offsets and a changed offset
  // affects the two records that share it.
  const Bytes good = mcts_set({{1}, {2, 2}, {3, 3, 3}});  // table of 5 words, records from 20
  Bytes end_past_set = good;
  put_u32(end_past_set, 16, 99);  // record 2's end
  Bytes end_before_start = good;
  // Record 0 now takes the bytes 20 to 23, which are 1, 2, 2, 3. Record 1 would end before it
  // starts and is dropped, and record 2 still runs from 23 to 26.
  put_u32(end_before_start, 8, 24);  // record 0 runs to 24, record 1 from 24 to 23
  Bytes overclaimed = good;
  // Over two billion records are claimed, yet the expected list has four: the reader has to stop
  // by the size of the set and not by the count.
  put_u32(overclaimed, 0, 0x7FFFFFFF);

  struct Case {
    const char* name;
    Bytes set;
    std::vector<Bytes> expected;
  };
  const Case cases[] = {
      {"well formed", good, {{1}, {2, 2}, {3, 3, 3}}},
      {"end past the set", end_past_set, {{1}, {2, 2}}},
      {"end before the start", end_before_start, {{1, 2, 2, 3}, {3, 3, 3}}},
      // Further offsets come from the records' bytes, then read as 0: the
      // last record kept spans [0, 0).
      {"more records claimed than held", overclaimed, {{1}, {2, 2}, {3, 3, 3}, {}}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> got;
    for (auto record : read_mcts_set(c.set)) got.emplace_back(record.begin(), record.end());
    EXPECT_EQ(got, c.expected);
  }
}

TEST(MctFormatTest, TheFirstLayoutThatFitsDecides) {
  constexpr auto SET = MctContainer::Set;
  constexpr auto TEX = MctContainer::TexArchive;
  struct Case {
    const char* name;
    MctContainer container;
    // 64 bits wide because the largest RGBA case needs 17179344942 bytes. Cut to 32 bits the
    // length would be 4294443054, which the last case expects to match nothing.
    uint64_t length;
    uint32_t width;
    uint32_t height;
    std::optional<uint32_t> expected;
  };
  // The lengths are payload plus overhead: 44 bytes in a set, 42 in a tex archive. At 256 x 256,
  // four bits a pixel make 32768 bytes and two bits 16384. A palette image has one index byte a
  // pixel plus 256 entries of 2, 3 or 4 bytes, so 512 + 44 gives the 556 of the first palette row,
  // and 512 + 42 the 554 of its tex twin.
  const Case cases[] = {
      {"pvrtc 4", SET, 44 + 32768, 256, 256, 0x8C02},
      {"pvrtc 2", SET, 44 + 16384, 256, 256, 0x8C03},
      {"565 palette", SET, 65536 + 556, 256, 256, 0x8B97},
      {"rgb8 palette", SET, 65536 + 812, 256, 256, 0x8B95},
      {"rgba8 palette", SET, 65536 + 1068, 256, 256, 0x8B96},
      {"set rows only in sets", SET, 4 * 4 + 42, 2, 2, std::nullopt},
      {"smallest whole pvrtc 4", SET, 44 + 32, 8, 8, 0x8C02},
      {"smallest whole pvrtc 2", SET, 44 + 32, 16, 8, 0x8C03},
      // Below the padded size the decoder can't take the payload.
      {"pvrtc 4 below 8 x 8", SET, 44 + 8, 4, 4, std::nullopt},
      {"pvrtc 2 below 16 x 8", SET, 44 + 16, 8, 8, std::nullopt},
      {"no pixels", SET, 44, 0, 7, std::nullopt},
      {"tex 565 palette", TEX, 4 + 554, 2, 2, 0x8B97},
      {"tex rgb8 palette", TEX, 4 + 810, 2, 2, 0x8B95},
      {"tex rgba8 palette", TEX, 4 + 1066, 2, 2, 0x8B96},
      {"tex rgba", TEX, 16 + 42, 2, 2, 0x1908},
      {"tex rgb", TEX, 12 + 42, 2, 2, 0x1907},
      {"tex pvrtc is no tex row", TEX, 44 + 32768, 256, 256, std::nullopt},
      // 3 Q + 42 = Q + 810 for Q = 384: the palette row comes first.
      {"palette before rgb", TEX, 1194, 24, 16, 0x8B95},
      // 4 Q + 42 passes 32 bits.
      {"largest rgba", TEX, 4ull * 65535 * 65535 + 42, 65535, 65535, 0x1908},
      {"largest rgba, wrapped length", TEX, uint32_t(4ull * 65535 * 65535 + 42), 65535, 65535, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mct_format(c.container, c.length, c.width, c.height), c.expected);
  }
}

TEST(ExpandPaletteTest, EntriesWidenByBitReplication) {
  Bytes palette565(512, 0);
  // Five bits widen as v << 3 | v >> 2 and six bits as v << 2 | v >> 4, so full scale becomes 255
  // and not 248 or 252. 0x8410 holds 16, 32, 16 and gives 132, 130, 132; 0x0841 holds 1, 2, 1 and
  // gives 8, 8, 8.
  const uint16_t colours[] = {0xF800, 0x07E0, 0x001F, 0x8410, 0x0841};
  for (size_t i = 0; i < 5; ++i) {
    palette565[2 * i] = uint8_t(colours[i]);
    palette565[2 * i + 1] = uint8_t(colours[i] >> 8);
  }
  Bytes palette3(768, 0);
  // Entry 255 is the last one, at bytes 765 to 767, so the case also covers the end of the
  // palette. Three-byte entries have no alpha, and 255 is filled in.
  palette3[3 * 255] = 1, palette3[3 * 255 + 1] = 2, palette3[3 * 255 + 2] = 3;
  Bytes palette4(1024, 0);
  // Entry 1 carries its own alpha of 6, which must come through unchanged, as must the zero alpha
  // of entry 0.
  palette4[4] = 9, palette4[5] = 8, palette4[6] = 7, palette4[7] = 6;
  struct Case {
    const char* name;
    Bytes indices;
    Bytes palette;
    uint32_t entry_size;
    Bytes expected;
  };
  const Case cases[] = {
      {"565",
       {0, 1, 2, 3, 4},
       palette565,
       2,
       {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 132, 130, 132, 255, 8, 8, 8, 255}},
      {"rgb8", {255, 0}, palette3, 3, {1, 2, 3, 255, 0, 0, 0, 255}},
      {"rgba8", {1, 0}, palette4, 4, {9, 8, 7, 6, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expand_palette(c.indices, c.palette, c.entry_size), c.expected);
  }
}

// A bundle folder holding the given archive files.
FsState bundle_of(const std::filesystem::path& root, const std::vector<std::pair<std::string, Bytes>>& files) {
  // The files go into an app folder under Payload, as in an unpacked .ipa, while
  // open_bundle_source gets the folder above it.
  const std::filesystem::path app = root / "Payload" / "Game.app";
  EXPECT_TRUE(platform::create_folders(app));
  for (const auto& [name, bytes] : files) EXPECT_TRUE(platform::write_whole_file(app / name, bytes));
  FsState fs = new_fs_state();
  auto source = open_bundle_source(root);
  EXPECT_TRUE(source) << source.error().message;
  // EXPECT does not stop the helper, so a failed open is recorded and the state goes back without
  // a bundle; the error is not dereferenced as a value.
  if (source) fs.bundle = std::move(*source);
  return fs;
}

// Hands back an empty image when the file is missing or doesn't decode. The failure is already
// recorded, and the caller's comparison can go on without touching an absent result.
RgbaImage read_png(const std::filesystem::path& path) {
  auto bytes = platform::read_whole_file(path);
  EXPECT_TRUE(bytes) << path;
  if (!bytes) return {};
  auto image = decode_png(*bytes);
  EXPECT_TRUE(image) << image.error().message;
  return image ? *image : RgbaImage{};
}

// The widths are minimums: "chars.mcts" is padded to 18 places, while the 27 characters of
// "more_chars_of_the_game.mcts" push the later columns to the right and are not cut.
std::string index_line(TextureHash hash, std::string_view size, std::string_view name, uint64_t slot,
                       uint32_t format) {
  return fmt::format("{:016x}  {:<9}  {:<18} {:>4}  {:#x}\n", hash, size, name, slot, format);
}

TEST(ExtractTest, EveryArchiveOnceWithItsIndex) {
  const std::filesystem::path root = test::fresh_test_folder();
  // 32768 bytes are 256 x 256 pixels at four bits each, the length that makes mct_format answer
  // 0x8C02.
  const Bytes pvrtc = counting_bytes(32768, 3);
  // Set records carry two bytes after the payload, which the hash leaves out.
  const Bytes pvrtc_record = mct_record(0x0d, 256, 256, pvrtc, 2);
  // Only the last pixel is transparent. Its colour in the PNG is the mean of the other three, (10
  // + 40 + 70) / 3 = 40 and likewise 50 and 60, so the 9s are gone but the alpha stays 0.
  const Bytes rgba = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 9, 9, 9, 0};
  const Bytes rgb = {1, 2, 3, 4, 5, 6};
  Bytes palette_payload(512 + 4, 0);
  palette_payload[2] = 0x1F;  // entry 1: blue
  // The indices follow the 512 palette bytes and read 1, 0, 1, 1, so the image comes out blue,
  // black, blue, blue.
  palette_payload[512] = 1, palette_payload[513] = 0, palette_payload[514] = 1, palette_payload[515] = 1;
  // Slot 1 is too short for a record and is passed over without a message. Slot 2 has a length
  // that fits 8 x 8, so its changed first byte is what gets it refused, and slot 3 is below the
  // smallest size. Messages use the position in the set, hence #2 and #3. The .txt entry leaves no
  // trace although it holds a record.
  const Bytes base = texture_archive({
      {"chars.mcts", mcts_set({pvrtc_record, Bytes(10, 0), [] {
                                 Bytes bad = mct_record(7, 8, 8, Bytes(32, 0), 2);
                                 bad[0] = 'X';
                                 return bad;
                               }(),
                               mct_record(9, 4, 4, Bytes(8, 0), 2)})},
      {"notes.txt", mct_record(1, 1, 1, Bytes(2, 0), 2)},
  });
  const Bytes chars = texture_archive({{"more_chars_of_the_game.mcts", mcts_set({pvrtc_record})}});
  // The last two entries can't be used: five payload bytes fit no 2 x 2 layout, and 43 bytes of
  // 'M' are no record. Unlike in the sets, neither leads to a printed line.
  const Bytes tex = texture_archive({
      {"tile.mct", mct_record(0x20, 2, 2, rgba, 0)},
      {"strip.mct", mct_record(0x21, 2, 1, rgb, 0)},
      {"pal.mct", mct_record(0x22, 2, 2, palette_payload, 0)},
      {"odd.mct", mct_record(0x23, 2, 2, Bytes(5, 0), 0)},
      {"short", Bytes(43, 'M')},
  });
  // The three bytes of Acv_3DStg02.bin make an archive without entries. The file is present, so it
  // must not be reported as missing the way numbers 01 and 03 are.
  FsState fs = bundle_of(root / "bundle", {{"Acv_3DBase.bin", base},
                                           {"Acv_3DChar.bin", chars},
                                           {"Acv_3DStg02.bin", {1, 2, 3}},
                                           {"Acv_Tex.bin", tex}});
  // Nothing here creates "out" or "dump", so the extraction has to make the whole path.
  const std::filesystem::path out = root / "out" / "dump";

  ::testing::internal::CaptureStdout();
  const uint64_t count = extract_textures(fs, out);
  const std::string printed = ::testing::internal::GetCapturedStdout();

  // Counts distinct textures: the pvrtc record sits in two archives and gets two index lines but
  // one PNG.
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(printed,
            "textures: chars.mcts #2: unknown layout (format byte 7)\n"
            "textures: chars.mcts #3: unknown layout (format byte 9)\n"
            "textures: Acv_3DStg01.bin not in the .ipa\n"
            "textures: Acv_3DStg03.bin not in the .ipa\n");
  // The names the uploads of the same textures get.
  const TextureHash pvrtc_hash = texture_hash(0x8C02, 256, 256, pvrtc);
  const TextureHash rgba_hash = texture_hash(0x1908, 2, 2, rgba);
  const TextureHash rgb_hash = texture_hash(0x1907, 2, 1, rgb);
  // The hash covers the payload as stored, palette and indices together with the palette format,
  // and not the expanded pixels.
  const TextureHash palette_hash = texture_hash(0x8B97, 2, 2, palette_payload);
  auto index = platform::read_whole_file(out / "index.txt");
  ASSERT_TRUE(index);
  EXPECT_EQ(text_of(*index), std::string(INDEX_HEADER) + "\n" +
                                 index_line(pvrtc_hash, "256x256", "chars.mcts", 0, 0x8c02) +
                                 index_line(pvrtc_hash, "256x256", "more_chars_of_the_game.mcts", 0, 0x8c02) +
                                 index_line(rgba_hash, "2x2", "tile.mct", 0, 0x1908) +
                                 index_line(rgb_hash, "2x1", "strip.mct", 0, 0x1907) +
                                 index_line(palette_hash, "2x2", "pal.mct", 0, 0x8b97));
  std::vector<std::string> files = {fmt::format("{:016x}_256x256_pvrtc.png", pvrtc_hash),
                                    fmt::format("{:016x}_2x2.png", rgba_hash), fmt::format("{:016x}_2x1.png", rgb_hash),
                                    fmt::format("{:016x}_2x2.png", palette_hash), "index.txt"};
  // The names begin with hashes, so their order follows from the data and can't be written down in
  // the list above.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(test::folder_listing(out), files);

  const RgbaImage big = read_png(out / fmt::format("{:016x}_256x256_pvrtc.png", pvrtc_hash));
  EXPECT_EQ(big.width, 256u);
  EXPECT_EQ(big.height, 256u);
  // The transparent pixel takes its neighbours' mean colour.
  EXPECT_EQ(read_png(out / fmt::format("{:016x}_2x2.png", rgba_hash)).pixels,
            (Bytes{10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 40, 50, 60, 0}));
  EXPECT_EQ(read_png(out / fmt::format("{:016x}_2x1.png", rgb_hash)).pixels, (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));
  EXPECT_EQ(read_png(out / fmt::format("{:016x}_2x2.png", palette_hash)).pixels,
            (Bytes{0, 0, 255, 255, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255}));
}

TEST(ExtractTest, AnEmptyBundleStillGetsItsIndex) {
  const std::filesystem::path root = test::fresh_test_folder();
  FsState fs = bundle_of(root / "bundle", {});
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(extract_textures(fs, root / "out"), 0u);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  std::string expected;
  // One line for each absent archive, in the order of MCTS_ARCHIVES, with the tex archive last.
  // Missing files are no error: the count is 0 and the index holds its header alone.
  for (std::string_view name : MCTS_ARCHIVES) expected += fmt::format("textures: {} not in the .ipa\n", name);
  EXPECT_EQ(printed, expected + "textures: Acv_Tex.bin not in the .ipa\n");
  auto index = platform::read_whole_file(root / "out" / "index.txt");
  ASSERT_TRUE(index);
  EXPECT_EQ(text_of(*index), std::string(INDEX_HEADER) + "\n");
}

}  // namespace
}  // namespace zuk::run
