// The CoreGraphics family as compiled code calls it: arguments past r3 in
// the words at sp, handles in r0.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime_state.h"
#include "system/os.h"
#include "system/os_heap.h"
#include "uikit/cg.h"
#include "uikit_fixture.h"

namespace zuk::run {
namespace {

// Context pixels the tests paint, away from the heap and the fixtures'
// records.
constexpr uint32_t PIXELS = 0x21E00000;
// Bitmap info with the default byte order and the alpha byte after the colours, so memory holds
// red, green, blue, alpha.
constexpr uint32_t ALPHA_LAST = 1;
// The 0x2000 part selects 32-bit little-endian order and the 2 puts alpha first. Read as bytes in
// memory, such a pixel is blue, green, red, alpha.
constexpr uint32_t ALPHA_FIRST_32_LITTLE = 0x2002;

// Adds the C-style calls to the message-sending fixture. Each object has its own state, so handles
// and heap use start afresh wherever a test or a case makes a new one.
struct CgFixture : UikitFixture {
  // The function's r0; false names stay unserved.
  uint32_t cg(std::string_view name, std::vector<uint32_t> args = {}) {
    // The seven arguments of CGBitmapContextCreate show the split: data, width, height and bits go
    // in r0 to r3, then bytes per row at sp, the colour space at sp + 4 and the info at sp + 8.
    for (size_t k = 0; k < args.size(); ++k) {
      if (k < 4) {
        cpu.r[k] = args[k];
      } else {
        state.core.memory.write_u32(cpu.r[13] + 4 * uint32_t(k - 4), args[k]);
      }
    }
    // A fatal assertion cannot be used in a function that returns a value, so after an unserved
    // name the test goes on, and the returned r0 may be just the first argument.
    EXPECT_TRUE(handle_cg_call(state, cpu, name)) << name;
    return cpu.r[0];
  }

  // Data 0 asks for memory from the guest heap, and 0 bytes per row asks for the default row
  // length.
  uint32_t context(uint32_t data, uint32_t width, uint32_t height, uint32_t bits, uint32_t bytes_per_row,
                   uint32_t info) {
    return cg("CGBitmapContextCreate", {data, width, height, bits, bytes_per_row, CG_COLOR_SPACE, info});
  }

  // Writes single bytes, so the order in the list is the order in guest memory whatever the pixel
  // format.
  void paint(uint32_t address, std::vector<uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) state.core.memory.write_u8(address + uint32_t(i), bytes[i]);
  }

  // The RGBA pixels of an image record.
  std::vector<uint8_t> pixels(uint32_t image) { return state.uikit.cg.images.at(image).pixels; }

  std::vector<std::string> notes() { return last_exit_notes(state, 100); }
};

TEST(CoreGraphics, ContextsGetTheirRowsAndMemoryOrZeroWhenNoTextureOrHeapCouldHoldThem) {
  struct Case {
    const char* name;
    uint32_t data, width, height, bits, bytes_per_row;
    // 0: no context; else the record's bytes per row.
    uint32_t rows;
    // Bytes asked of the guest heap; 0 for none.
    uint32_t allocated;
    // Bytes the game took from the heap before.
    uint32_t taken_first = 0;
  };
  // Default rows take 4 bytes a pixel at 8 bits and 2 at 5 bits: 480 x 4 = 1920, times 320 rows is
  // 614400, and 100 x 2 = 200, times 3 is 600. Each side may reach 16384. A width of 0x40000000
  // would need 2^32 bytes a row, which is 0 in 32 bits. In the heap cases, 0x20000 x 16384 is
  // exactly 2 GiB and refused, while 0x1FFFF x 16384 = 0x7FFFC000 is still granted.
  const Case cases[] = {
      {"default rows of 8 bits, from the heap", 0, 480, 320, 8, 0, 1920, 614400},
      {"default rows of 5 bits", 0, 100, 3, 5, 0, 200, 600},
      {"given rows kept", 0, 10, 2, 8, 64, 64, 128},
      {"the game's memory is not allocated", PIXELS, 480, 320, 8, 0, 1920, 0},
      {"the largest sides in the game's memory", PIXELS, 16384, 16384, 8, 0, 65536, 0},
      {"a 32767 x 32767 context in the game's memory", PIXELS, 32767, 32767, 8, 0, 0, 0},
      {"one column past the largest", PIXELS, 16385, 1, 8, 0, 0, 0},
      {"one row past the largest", PIXELS, 1, 16385, 8, 0, 0, 0},
      {"default rows that would pass 32 bits", PIXELS, 0x40000000, 1, 8, 0, 0, 0},
      {"a context of 65536 x 65536 from the heap", 0, 65536, 65536, 8, 0, 0, 0},
      // Wrapped to 32 bits this would be no memory at all.
      {"rows times height of exactly 4 GiB", 0, 1, 16384, 8, 0x40000, 0, 0},
      {"a context of 2 GiB from the heap", 0, 1, 16384, 8, 0x20000, 0, 0},
      {"a context just under 2 GiB from the heap", 0, 1, 16384, 8, 0x1FFFF, 0x1FFFF, 0x7FFFC000},
      {"a context the rest of the heap cannot hold", 0, 16384, 4096, 8, 0, 0, 0, 0x40000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CgFixture f;
    if (c.taken_first != 0) guest_heap_alloc(f.state, c.taken_first);
    // Read after the earlier allocation, so the baseline already includes it and only the
    // context's own memory can change the figure.
    const uint64_t heap_before = f.state.system.heap.bytes_in_use;
    const uint32_t handle = f.context(c.data, c.width, c.height, c.bits, c.bytes_per_row, ALPHA_LAST);
    // A refusal must leave no trace: no record, no handle used up, no heap memory kept and no
    // note.
    if (c.rows == 0) {
      EXPECT_EQ(handle, 0u);
      EXPECT_TRUE(f.state.uikit.cg.contexts.empty());
      EXPECT_EQ(f.state.uikit.cg.next_cg_handle, 0u);
      EXPECT_EQ(f.state.system.heap.bytes_in_use, heap_before);
      EXPECT_TRUE(f.notes().empty());
      continue;
    }
    // Fatal, because the lookup below throws for a handle without a record.
    ASSERT_EQ(handle, CG_FIRST_HANDLE);
    const CgBitmapContext& record = f.state.uikit.cg.contexts.at(handle);
    EXPECT_EQ(record.bytes_per_row, c.rows);
    EXPECT_EQ(record.width, c.width);
    EXPECT_EQ(record.height, c.height);
    EXPECT_EQ(record.bitmap_info, ALPHA_LAST);
    if (c.allocated == 0) {
      EXPECT_EQ(record.data, c.data);
      EXPECT_EQ(f.state.system.heap.bytes_in_use, heap_before);
    } else {
      // The block header holds the size that was asked for, so the exact byte count can be
      // checked. An empty result would mean that the context's data does not point at a live heap
      // block.
      auto header = live_block_header(f.state, record.data);
      ASSERT_TRUE(header.has_value());
      EXPECT_EQ(header->requested, c.allocated);
    }
  }
}

TEST(CoreGraphics, ContextsAndImagesShareOneHandleSequenceAndOnlyTheFirstContextIsNoted) {
  CgFixture f;
  // The colour space is a fixed constant outside the sequence: the context made after it still
  // gets the first handle.
  EXPECT_EQ(f.cg("CGColorSpaceCreateDeviceRGB"), CG_COLOR_SPACE);
  // Handles go up by 16, contexts and images alike. The first context takes 0xE8000010, its image
  // 0xE8000020 and the next accepted context 0xE8000030.
  const uint32_t first = f.context(0, 480, 320, 8, 0, ALPHA_FIRST_32_LITTLE);
  EXPECT_EQ(first, 0xE8000010u);
  EXPECT_EQ(f.cg("CGBitmapContextCreateImage", {first}), 0xE8000020u);
  // A refused context takes no handle.
  EXPECT_EQ(f.context(0, 65536, 65536, 8, 0, 0), 0u);
  EXPECT_EQ(f.context(PIXELS, 2, 2, 5, 0, 0), 0xE8000030u);
  EXPECT_EQ(f.cg("CGBitmapContextCreateImage", {first}), 0xE8000040u);
  // The note gives the computed 1920 bytes per row, although the call passed 0. The later 2 x 2
  // context adds no second note.
  EXPECT_EQ(f.notes(),
            std::vector<std::string>{"CGBitmapContext 480x320, 8 bits per component, 1920 bytes per row, info 0x2002"});
}

TEST(CoreGraphics, PixelsBecomeOpaqueRgbByDepthByteOrderAndAlphaKind) {
  struct Case {
    const char* name;
    uint32_t bits, info;
    // Bytes in memory order. With info 0x2002, 0x11 0x22 0x33 0x44 form the word 0x44332211, whose
    // top byte is alpha, so red is 0x33, green 0x22 and blue 0x11.
    std::vector<uint8_t> source;
    std::array<uint8_t, 4> rgba;
  };
  // Take 0x3F, 0x40 in little-endian order: the word is 0x403F, with red 16, green 1 and blue 31
  // in five bits each below the unused top bit. Widening shifts left by 3 and fills the low bits
  // from the top ones: 16 gives 128 + 4 = 132, 1 gives 8 and 31 gives 255. With info 0 the 16-bit
  // order is little-endian too, otherwise 0x00, 0x80 would put bits into green.
  const Case cases[] = {
      {"5 bits, all channels full", 5, 0, {0xFF, 0x7F}, {255, 255, 255, 255}},
      {"5 bits, only the unused top bit", 5, 0, {0x00, 0x80}, {0, 0, 0, 255}},
      {"5 bits widen their top bits into the low ones", 5, 0x1000, {0x3F, 0x40}, {132, 8, 255, 255}},
      {"5 bits big-endian", 5, 0x3000, {0x7C, 0x00}, {255, 0, 0, 255}},
      {"5 bits little-endian", 5, 0x1000, {0x00, 0x7C}, {255, 0, 0, 255}},
      {"alpha first, 32-bit little-endian", 8, ALPHA_FIRST_32_LITTLE, {0x11, 0x22, 0x33, 0x44}, {0x33, 0x22, 0x11, 255}},
      {"alpha last, default order", 8, ALPHA_LAST, {0x11, 0x22, 0x33, 0x44}, {0x11, 0x22, 0x33, 255}},
      {"skipped byte first, default order", 8, 6, {0x11, 0x22, 0x33, 0x44}, {0x22, 0x33, 0x44, 255}},
      {"alpha first, 32-bit big-endian", 8, 0x4002, {0x11, 0x22, 0x33, 0x44}, {0x22, 0x33, 0x44, 255}},
      {"skipped byte last, 32-bit little-endian", 8, 0x2005, {0x11, 0x22, 0x33, 0x44}, {0x44, 0x33, 0x22, 255}},
      {"no alpha, default order", 8, 0, {0x11, 0x22, 0x33, 0x44}, {0x11, 0x22, 0x33, 255}},
      {"a clear source pixel is shown opaque", 8, ALPHA_LAST, {0x10, 0x20, 0x30, 0x00}, {0x10, 0x20, 0x30, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CgFixture f;
    f.paint(PIXELS, c.source);
    const uint32_t context = f.context(PIXELS, 1, 1, c.bits, 0, c.info);
    const uint32_t image = f.cg("CGBitmapContextCreateImage", {context});
    ASSERT_NE(image, 0u);
    EXPECT_EQ(f.pixels(image), std::vector<uint8_t>(c.rgba.begin(), c.rgba.end()));
  }
}

TEST(CoreGraphics, AnImageIsACopyOfItsRowsMadeAtCreation) {
  CgFixture f;
  // Two rows of 2 pixels, 12 bytes apart.
  f.paint(PIXELS, {1, 2, 3, 0, 4, 5, 6, 0, 0xEE, 0xEE, 0xEE, 0xEE});
  // The second row starts 12 bytes on, past 8 bytes of pixels and 4 of padding. The 0xEE padding
  // must not turn up in the image, whose rows are packed.
  f.paint(PIXELS + 12, {7, 8, 9, 0, 10, 11, 12, 0});
  const uint32_t context = f.context(PIXELS, 2, 2, 8, 12, ALPHA_LAST);
  const uint32_t image = f.cg("CGBitmapContextCreateImage", {context});
  // Overwrites the first pixel after the image was made; the image must still show 1, 2, 3.
  f.paint(PIXELS, {0xFF, 0xFF, 0xFF});
  EXPECT_EQ(f.pixels(image), (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
  EXPECT_EQ(f.cg("CGImageGetWidth", {image}), 2u);
  EXPECT_EQ(f.cg("CGImageGetHeight", {image}), 2u);
}

TEST(CoreGraphics, ImagesReadTheirSourceWrappingAtTheTopOfGuestMemory) {
  CgFixture f;
  const GuestMemory& memory = f.state.core.memory;
  // The test overwrites the word at address 0, so it is saved here and put back before the
  // expectation, which leaves memory restored even if the check fails.
  const uint32_t kept = memory.read_u32(0);
  f.paint(0xFFFFFFFC, {1, 2, 3, 4});
  f.paint(0, {5, 6, 7, 8});
  // The first pixel lies in the last four bytes of the address space. The second is at 0xFFFFFFFC
  // + 4, which wraps to 0, so its colours are 5, 6, 7.
  const uint32_t context = f.context(0xFFFFFFFC, 2, 1, 8, 0, ALPHA_LAST);
  const uint32_t image = f.cg("CGBitmapContextCreateImage", {context});
  memory.write_u32(0, kept);
  EXPECT_EQ(f.pixels(image), (std::vector<uint8_t>{1, 2, 3, 255, 5, 6, 7, 255}));
}

TEST(CoreGraphics, HandlesWithoutRecordsAnswerZeroAndTooLargeImagesAreRefused) {
  CgFixture f;
  EXPECT_EQ(f.cg("CGBitmapContextCreateImage", {0xE8000010}), 0u);
  EXPECT_EQ(f.cg("CGImageGetWidth", {CG_COLOR_SPACE}), 0u);
  EXPECT_EQ(f.cg("CGImageGetHeight", {0x1234}), 0u);
  EXPECT_EQ(f.cg("CGImageRelease", {0x1234}), 0u);
  // No context is made this large; should one be, 65536 x 16384 pixels are
  // 4 GiB of RGBA.
  const uint32_t huge = 0xE8001000;
  // The record is put straight into the map because creation refuses a side above 16384. Its image
  // size, 2^32 bytes, would be 0 in 32-bit arithmetic, so the refusal depends on a wider product
  // or a limit on the sides.
  f.state.uikit.cg.contexts[huge] = {PIXELS, 65536, 16384, 8, 262144, ALPHA_LAST};
  EXPECT_EQ(f.cg("CGBitmapContextCreateImage", {huge}), 0u);
  EXPECT_TRUE(f.state.uikit.cg.images.empty());
  const uint32_t small = f.context(PIXELS, 4, 4, 8, 0, ALPHA_LAST);
  EXPECT_EQ(f.cg("CGContextRelease", {small}), 0u);
  EXPECT_FALSE(f.state.uikit.cg.contexts.contains(small));
  // After the release the old handle acts like one that was never given out.
  EXPECT_EQ(f.cg("CGBitmapContextCreateImage", {small}), 0u);
  EXPECT_EQ(f.cg("CGColorSpaceRelease", {CG_COLOR_SPACE}), 0u);
  EXPECT_EQ(f.cg("CGDataProviderRelease", {0x5678}), 0u);
  // Called directly because cg() expects each name to be served, and this one must be reported as
  // not handled.
  EXPECT_FALSE(handle_cg_call(f.state, f.cpu, "CGContextDrawImage"));
}

TEST(CoreGraphics, AnImageLivesUntilItsRetainsAreReleased) {
  CgFixture f;
  // The inner call runs first, so the context takes one handle and the image the next. The image
  // starts with a single retain, held by its creator.
  const uint32_t image = f.cg("CGBitmapContextCreateImage", {f.context(PIXELS, 1, 1, 8, 0, ALPHA_LAST)});
  EXPECT_TRUE(retain_cg_image(f.state, image));
  // The handle one step on has not been given out yet, so there is nothing to retain and the
  // answer is false.
  EXPECT_FALSE(retain_cg_image(f.state, image + 16));
  EXPECT_EQ(f.state.uikit.cg.images.at(image).retain_count, 2u);
  f.cg("CGImageRelease", {image});
  EXPECT_EQ(f.state.uikit.cg.images.at(image).retain_count, 1u);
  f.cg("CGImageRelease", {image});
  EXPECT_FALSE(f.state.uikit.cg.images.contains(image));
  // The handle is not used again.
  f.cg("CGImageRelease", {image});
  // The new context takes image + 16 and the new image image + 32; the freed number is skipped for
  // good.
  EXPECT_EQ(f.cg("CGBitmapContextCreateImage", {f.context(PIXELS, 1, 1, 8, 0, ALPHA_LAST)}), image + 32);
}

TEST(CoreGraphics, AUIImageHoldsOneRetainUntilItsRelease) {
  CgFixture f;
  const uint32_t image = f.cg("CGBitmapContextCreateImage", {f.context(PIXELS, 1, 1, 8, 0, ALPHA_LAST)});
  const uint32_t ui_image = f.host_object("UIImage");
  // Init must add its own retain before the game releases the image. The count goes from 1 to 2
  // here and back to 1 below; without that retain the record would already be gone.
  EXPECT_EQ(f.call(ui_image, "initWithCGImage:", {image}), ui_image);
  // The game lets go of its own reference at once.
  f.cg("CGImageRelease", {image});
  EXPECT_EQ(f.state.uikit.cg.images.at(image).retain_count, 1u);
  // Releasing the UIImage gives up the last retain, and the pixel record goes with it.
  f.call(ui_image, "release");
  EXPECT_FALSE(f.state.uikit.cg.images.contains(image));
  EXPECT_TRUE(f.state.objc.missing_methods.empty());
}

}  // namespace
}  // namespace zuk::run
