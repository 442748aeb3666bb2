// Guest memory with its guard region, the image entries of recomp/images.json,
// images copied in at their bases, and the argument block.

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixture_images.h"
#include "ipa.h"
#include "platform/files.h"
#include "run_fixture.h"
#include "runtime_fixture.h"
#include "support/image_fixtures.h"
#include "support/ipa_builder.h"
#include "support/macho_builder.h"

namespace zuk::run {
namespace {

// One reservation for the whole test process, as zuk-run has.
const GuestMemory& memory() {
  // Built on the first call and then shared, so bytes one test leaves behind are seen by the next;
  // tests that write here put zeros back where it matters. A failed reservation is recorded once
  // and gives an empty GuestMemory, which is why some tests check base first.
  static const GuestMemory reserved = [] {
    auto m = reserve_guest_memory();
    EXPECT_TRUE(m.ok()) << m.error().message;
    return m ? *m : GuestMemory{};
  }();
  return reserved;
}

TEST(GuestMemory, CoversAllFourGiBAndNothingMore) {
  ASSERT_NE(memory().base, nullptr);
  // Expects the top word to be still zero, so any test that writes there has to clear it
  // afterwards.
  EXPECT_EQ(memory().read_u32(0xFFFFFFFC), 0u);
  memory().write_u32(0xFFFFFFFC, 0x11223344);
  // The lowest address holds the lowest byte: 0x11223344 is stored as 44 33 22 11, which puts 0x11
  // in the last guest byte.
  EXPECT_EQ(memory().read_u8(0xFFFFFFFC), 0x44);
  EXPECT_EQ(memory().read_u8(0xFFFFFFFF), 0x11);
  memory().write_u32(0xFFFFFFFC, 0);

  const std::vector<uint8_t> four(4, 0xAB);
  EXPECT_TRUE(memory().write_bytes(0xFFFFFFFC, four).ok());
  // Four bytes from 0xfffffffd end one byte past 4 GiB. Bulk writes are refused there, unlike
  // single values, which wrap.
  auto past = memory().write_bytes(0xFFFFFFFD, four);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().message, "4 bytes at 0xfffffffd pass the end of guest memory");
  EXPECT_EQ(memory().read_u8(0xFFFFFFFD), 0xAB);
  EXPECT_TRUE(memory().write_bytes(0xFFFFFFFC, std::vector<uint8_t>(4, 0)).ok());
}

// Every width at every address of the last word: a value that runs past
// 0xFFFFFFFF goes on at guest 0, as the guest's own accesses do, and reads
// back what was written.
TEST(GuestMemory, ValuesAtTheTopOfMemoryWrapToItsBottom) {
  const GuestMemory& m = memory();
  // One row per value width. The lambdas capture nothing, so they convert to plain function
  // pointers.
  struct Case {
    const char* name;
    void (*write)(const GuestMemory&, uint32_t);
    bool (*read_back)(const GuestMemory&, uint32_t);
    uint32_t size;
  };
  // The values are chosen so that byte k holds k + 1, which makes a swapped or misplaced byte
  // visible. Floats are built and compared through their bits, so the check is exact and involves
  // no rounding.
  const Case cases[] = {
      {"u16", [](const GuestMemory& g, uint32_t a) { g.write_u16(a, 0x0201); },
       [](const GuestMemory& g, uint32_t a) { return g.read_u16(a) == 0x0201; }, 2},
      {"u32", [](const GuestMemory& g, uint32_t a) { g.write_u32(a, 0x04030201); },
       [](const GuestMemory& g, uint32_t a) { return g.read_u32(a) == 0x04030201u; }, 4},
      {"u64", [](const GuestMemory& g, uint32_t a) { g.write_u64(a, 0x0807060504030201); },
       [](const GuestMemory& g, uint32_t a) { return g.read_u64(a) == 0x0807060504030201u; }, 8},
      {"f32", [](const GuestMemory& g, uint32_t a) { g.write_f32(a, std::bit_cast<float>(0x04030201u)); },
       [](const GuestMemory& g, uint32_t a) { return std::bit_cast<uint32_t>(g.read_f32(a)) == 0x04030201u; }, 4},
      {"f64", [](const GuestMemory& g, uint32_t a) { g.write_f64(a, std::bit_cast<double>(0x0807060504030201ull)); },
       [](const GuestMemory& g, uint32_t a) {
         return std::bit_cast<uint64_t>(g.read_f64(a)) == 0x0807060504030201ull;
       }, 8},
  };
  for (const Case& c : cases) {
    // Adding 1 to 0xFFFFFFFF gives 0, so the loop ends after the four addresses of the last word.
    for (uint32_t address = 0xFFFFFFFC; address != 0; ++address) {
      SCOPED_TRACE(fmt::format("{} at {:#x}", c.name, address));
      // For a u64 at 0xFFFFFFFF, byte 0 goes to the top address and bytes 1 to 7 go to guest 0 to
      // 6.
      c.write(m, address);
      // Little-endian, byte k at address + k modulo 4 GiB.
      for (uint32_t k = 0; k < c.size; ++k) EXPECT_EQ(m.read_u8(address + k), k + 1) << "byte " << k;
      EXPECT_TRUE(c.read_back(m, address));
      // Cleared before the next address, or its checks could pass on bytes left from this one. The
      // sum address + k wraps here as well.
      for (uint32_t k = 0; k < c.size; ++k) m.write_u8(address + k, 0);
    }
  }
  // Confirms that the wrapped bytes at the bottom were cleared too.
  EXPECT_EQ(m.read_u32(0), 0u);
}

// Contrasts the readers at the top of memory: bytes() refuses a range that doesn't fit, cstring()
// wraps to guest 0, and long_cstring() stops at the last byte.
TEST(GuestMemory, RangesAndStringsStopAtTheEndOfMemory) {
  const GuestMemory& m = memory();
  // The length is 64 bits wide because the whole of guest memory, 1 << 32 bytes, doesn't fit in
  // 32.
  struct Case {
    uint32_t address;
    uint64_t length;
    bool fits;
  };
  // A range fits when address + length is at most 4 GiB. All 4 GiB fit from address 0 but not from
  // address 1, and an empty range fits even at the last address.
  const Case cases[] = {
      {0xFFFFFFFC, 4, true}, {0xFFFFFFFD, 4, false}, {0xFFFFFFFF, 1, true},  {0xFFFFFFFF, 2, false},
      {0, uint64_t(1) << 32, true}, {1, uint64_t(1) << 32, false}, {0xFFFFFFFF, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} bytes at {:#x}", c.length, c.address));
    auto range = m.bytes(c.address, c.length);
    // An assertion, because the checks below only make sense when the outcome matches; a refused
    // range has no data to compare.
    ASSERT_EQ(range.has_value(), c.fits);
    if (range) {
      EXPECT_EQ(range->data(), m.base + c.address);
      EXPECT_EQ(range->size(), c.length);
    }
  }

  // A string that runs past the top goes on at guest 0; the limit counts bytes.
  const char tail[] = "ab";
  // Lays out "abc" across the wrap: a and b in the last two bytes, c at guest 0 and the terminator
  // at guest 1.
  for (uint32_t k = 0; k < 2; ++k) m.write_u8(0xFFFFFFFE + k, uint8_t(tail[k]));
  m.write_u8(0, 'c');
  m.write_u8(1, 0);
  EXPECT_EQ(m.cstring(0xFFFFFFFE, 4096), "abc");
  // The limit of 2 is used up before c, so the text ends without having met a terminator.
  EXPECT_EQ(m.cstring(0xFFFFFFFE, 2), "ab");
  m.write_u8(0xFFFFFFFE, 0xFF);
  // The single bad byte becomes the three bytes of U+FFFD. The literal is split because b and c
  // are hex digits and would otherwise be read as part of the \xBD escape.
  EXPECT_EQ(m.cstring(0xFFFFFFFE, 4096), "\xEF\xBF\xBD" "bc") << "invalid UTF-8 is replaced";
  // A long text ends at the top instead, and its limit counts bytes too.
  m.write_u8(0xFFFFFFFE, 'a');
  // The limit of 64 MiB reaches far past the top, yet c at guest 0 is not picked up.
  EXPECT_EQ(m.long_cstring(0xFFFFFFFE, uint64_t(64) << 20), "ab");
  EXPECT_EQ(m.long_cstring(0xFFFFFFFF, uint64_t(64) << 20), "b");
  EXPECT_EQ(m.long_cstring(0xFFFFFFFE, 1), "a");
  EXPECT_EQ(m.long_cstring(0, 8), "c");
  // Guest 1 already holds the zero terminator, so these three bytes are all that is left to clear.
  for (uint32_t address : {0xFFFFFFFEu, 0xFFFFFFFFu, 0u}) m.write_u8(address, 0);
}

TEST(GuestMemoryDeathTest, ABulkCopyPastTheLastGuestByteFaults) {
  // Fetched here so that a failed reservation ends the test; inside a death check, a crash on a
  // null base would look like the expected fault.
  uint8_t* base = memory().base;
  ASSERT_NE(base, nullptr);
  // Only ranges that bytes() refused could run into the guard; it catches them.
  const uint8_t four[4] = {1, 2, 3, 4};
  // The pointer itself is volatile, so the compiler has to load it at run time and can't reason
  // about where the copy goes. The first byte is valid guest memory and the next three fall in the
  // guard.
  uint8_t* volatile last = memory().host(0xFFFFFFFF);
  EXPECT_DEATH(std::memcpy(last, four, 4), "");
  // Touches the last byte of the guard, to show that all of it faults and not just its first page.
  // The empty pattern accepts any output.
  EXPECT_DEATH(*reinterpret_cast<volatile uint8_t*>(base + platform::GUEST_SPACE_SIZE + platform::GUEST_GUARD_SIZE - 1) = 1,
               "");
}

TEST(ImageEntries, PathAndBaseReadAsTheListHasThem) {
  struct Case {
    const char* json;
    std::optional<uint32_t> base;
  };
  // A base is hexadecimal text, with a repeated 0x or a leading plus allowed, so "+7A" gives 0x7a.
  // Anything else leaves the base unset without failing the entry: even the JSON number 7340032,
  // which equals 0x700000, is not taken.
  const std::vector<Case> cases = {
      {R"({"base": "0x0x700000", "path": "lib.dylib"})", 0x700000},
      {R"({"base": "700000", "path": "lib.dylib"})", 0x700000},
      {R"({"base": "+7A", "path": "lib.dylib"})", 0x7a},
      {R"({"base": "zz", "path": "lib.dylib"})", std::nullopt},
      {R"({"base": 7340032, "path": "lib.dylib"})", std::nullopt},
      {R"({"base": null, "path": "lib.dylib"})", std::nullopt},
      {R"({"path": "lib.dylib"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto element = parse_json(c.json);
    ASSERT_TRUE(element.ok());
    auto entry = read_image_entry(*element, "/game");
    ASSERT_TRUE(entry.ok());
    EXPECT_EQ(entry->path, "/game/lib.dylib");
    EXPECT_EQ(entry->base, c.base);
  }
  // An absolute path is kept as it is; the folder is only put in front of relative ones.
  auto absolute = read_image_entry(*parse_json(R"({"path": "/elsewhere/game.ipa"})"), "/game");
  ASSERT_TRUE(absolute.ok());
  EXPECT_EQ(absolute->path, "/elsewhere/game.ipa");
  // The path is the one required part. Text of the wrong type, a missing key and an element that
  // isn't an object all give the same message.
  for (const char* bad : {R"({"path": 3})", R"({"base": "0x1000"})", R"("game.ipa")"}) {
    SCOPED_TRACE(bad);
    auto entry = read_image_entry(*parse_json(bad), "/game");
    ASSERT_FALSE(entry.ok());
    EXPECT_EQ(entry.error().message, "the image entry has no text \"path\"");
  }
}

// Every segment's file bytes at its vmaddr and zeros after them; segments
// without file bytes are left as they were.
void expect_image_in_memory(const MachoImage& image) {
  // A failed ASSERT in this helper leaves only the helper, not the test that called it, so the
  // caller goes on after the failure.
  for (const auto& seg : image.segments) {
    SCOPED_TRACE(fmt::format("segment at {:#x}", seg.vmaddr));
    // Compares four bytes at a time so that a mismatch shows a whole word. The inner bound handles
    // a size that isn't a multiple of 4: with 6 file bytes, the second step reads offsets 4 and 5
    // only.
    for (uint32_t off = 0; off < seg.filesize; off += 4) {
      uint32_t expected = 0;
      for (uint32_t k = 0; k < 4 && off + k < seg.filesize; ++k) {
        expected |= uint32_t(image.data[seg.fileoff + off + k]) << (8 * k);
      }
      uint32_t got = 0;
      for (uint32_t k = 0; k < 4 && off + k < seg.filesize; ++k) got |= uint32_t(memory().read_u8(seg.vmaddr + off + k)) << (8 * k);
      ASSERT_EQ(got, expected) << "at offset " << off;
    }
    // The filesize test in the condition skips the whole loop for a segment without file bytes,
    // whose memory the loader leaves alone.
    for (uint32_t off = seg.filesize; seg.filesize != 0 && off < seg.vmsize; ++off) {
      ASSERT_EQ(memory().read_u8(seg.vmaddr + off), 0) << "tail byte at offset " << off;
    }
  }
}

TEST(Images, TheFixtureGameAndLibrariesLandAtTheirBases) {
  auto list = parse_json(test::fixture_image_list());
  ASSERT_TRUE(list.ok());
  std::vector<std::string> names;
  for (const Json& element : *list) {
    // The folder is a dummy, so the fixture list has to name its files by absolute path.
    auto entry = read_image_entry(element, "/unused");
    ASSERT_TRUE(entry.ok());
    auto loaded = load_image_entry(*entry, memory());
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    names.push_back(loaded->name);
    // Checked right after its own load, before the next image is copied in.
    expect_image_in_memory(loaded->image);
  }
  EXPECT_EQ(names, (std::vector<std::string>{fmt::format("{}.ipa", fixtures::GAME_NAME), "libgcc_s.1.dylib",
                                             "libstdc++.6.0.9.dylib"}));
  // Loaded directly, without a list entry, to show that a library is reported at the base it was
  // given.
  auto libgcc = load_image(fixtures::LIBGCC, fixtures::LIBGCC_BASE);
  ASSERT_TRUE(libgcc.ok());
  EXPECT_EQ(image_load_address(*libgcc), fixtures::LIBGCC_BASE);
}

// A game whose __DATA is longer in memory than in the file, with garbage
// left in guest memory where its tail goes.
test::ImageBlueprint tailed_game() {
  test::ImageBlueprint blueprint = test::game_blueprint(test::sample_code());
  // Segment 2 is __DATA. Only its size in memory is raised; the difference to its file bytes is
  // the zero tail under test.
  blueprint.segments[2].vmsize = 0x3000;
  return blueprint;
}

// Packs an executable into Tail.ipa in a fresh temporary folder and returns the path. The name
// becomes the folder's name, so each case gets its own.
std::filesystem::path write_game(const std::string& name, std::vector<uint8_t> executable) {
  auto folder = test::fresh_temp_folder(name);
  EXPECT_TRUE(folder.has_value());
  auto entries = test::ipa_entries("Tail.app", "Tail", std::move(executable));
  auto zip = test::build_zip(entries);
  auto path = *folder / "Tail.ipa";
  EXPECT_TRUE(platform::write_whole_file(path, zip).ok());
  return path;
}

TEST(Images, ASegmentTailIsLeftZero) {
  auto path = write_game("tailed", test::build_image(tailed_game()));
  // Fresh memory where the earlier tests put the fixture game.
  ASSERT_TRUE(memory().write_bytes(0, std::vector<uint8_t>(0x20000, 0)).ok());
  auto loaded = load_image_entry(ImageEntry{path, std::nullopt}, memory());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  const auto& data = loaded->image.segments[2];
  // Without a tail, the zero check in expect_image_in_memory would run over nothing and still
  // pass.
  ASSERT_LT(data.filesize, data.vmsize);
  expect_image_in_memory(loaded->image);
  // The zero page has no file bytes, so the game is reported at __TEXT.
  EXPECT_EQ(image_load_address(loaded->image), loaded->image.segments[1].vmaddr);
  EXPECT_EQ(loaded->name, "Tail.ipa");
}

// Rewrites the vmaddr and filesize of a segment's load command only, so the
// file stays as the builder laid it out.
void patch_segment(std::vector<uint8_t>& bytes, const char* name, uint32_t vmaddr, uint32_t filesize) {
  // A segment name fills 16 bytes in the load command, padded with zeros. Searching for all 16
  // avoids matching a longer name that starts the same way.
  std::string segname(16, '\0');
  segname.replace(0, std::strlen(name), name);
  auto at = std::search(bytes.begin(), bytes.end(), segname.begin(), segname.end());
  ASSERT_NE(at, bytes.end());
  // The fields after the name are vmaddr, vmsize, fileoff and filesize, four bytes each, so vmaddr
  // is at 0 and filesize at 12.
  size_t fields = size_t(at - bytes.begin()) + 16;
  auto put = [&](size_t offset, uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes[offset + k] = uint8_t(value >> (8 * k));
  };
  put(fields, vmaddr);
  put(fields + 12, filesize);
}

TEST(Images, SegmentsOutsideTheFileOrGuestMemoryAreRefused) {
  const test::ImageBlueprint blueprint = test::game_blueprint(test::sample_code());
  const auto layout = test::layout_image(blueprint);
  const auto* data = layout.find_segment("__DATA");
  ASSERT_NE(data, nullptr);
  const auto file = test::build_image(blueprint);
  struct Case {
    const char* name;
    uint32_t vmaddr;
    uint32_t filesize;
    std::string expected;
  };
  // In the first row the segment claims as many bytes as the whole file has, but starts at a later
  // offset, so it must run past the end. In the second, only 16 bytes are left between 0xFFFFFFF0
  // and the top of memory.
  const std::vector<Case> cases = {
      {"file bytes past the end of the file", data->vmaddr, uint32_t(file.size()),
       fmt::format("segment 2 at {:#x}: its {} file bytes at offset {:#x} pass the end of the file ({} bytes)",
                   data->vmaddr, file.size(), data->fileoff, file.size())},
      {"file bytes past the end of guest memory", 0xFFFFFFF0, data->filesize,
       fmt::format("segment 2 at 0xfffffff0: its {} file bytes pass the end of guest memory", data->filesize)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = file;
    patch_segment(bytes, "__DATA", c.vmaddr, c.filesize);
    auto path = write_game(c.name, bytes);
    // A marker where a good segment would land. The bad segment is number 2, so a loader that
    // checked and copied one segment at a time would have overwritten it before refusing.
    memory().write_u32(0x4000, 0xDEADBEEF);
    auto loaded = load_image_entry(ImageEntry{path, std::nullopt}, memory());
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().message, path.string() + ": " + c.expected);
    // Nothing was copied, not even the good segments.
    EXPECT_EQ(memory().read_u32(0x4000), 0xDEADBEEFu);
    memory().write_u32(0x4000, 0);
  }
}

TEST(Images, AMissingImageNamesItsPath) {
  auto loaded = load_image_entry(ImageEntry{"/nonexistent/lib.dylib", 0x700000}, memory());
  ASSERT_FALSE(loaded.ok());
  // Only the path at the start is fixed; the reason after it is left open.
  EXPECT_TRUE(loaded.error().message.starts_with("/nonexistent/lib.dylib: ")) << loaded.error().message;
}

TEST(ArgumentBlock, MainSeesTheProgramNameAndAnEmptyEnvironment) {
  write_argument_block(memory());
  EXPECT_EQ(memory().read_u32(GUEST_ARGV), GUEST_PROGRAM_NAME);
  // A null entry ends argv after the program name, and the environment's first entry is already
  // its terminator.
  EXPECT_EQ(memory().read_u32(GUEST_ARGV + 4), 0u);
  EXPECT_EQ(memory().read_u32(GUEST_ENVP), 0u);
  // Reads host memory up to the first zero byte, so this also depends on the name being
  // terminated.
  std::string name(reinterpret_cast<const char*>(memory().host(GUEST_PROGRAM_NAME)));
  EXPECT_EQ(name, "hollowmere");
  // The gap between the top of main's stack and argv has to stay zero.
  for (uint32_t a = MAIN_STACK_TOP; a < GUEST_ARGV; ++a) ASSERT_EQ(memory().read_u8(a), 0) << std::hex << a;
}

}  // namespace
}  // namespace zuk::run
