#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/ipa_builder.h"
#include "platform/files.h"
#include "png_fixtures.h"
#include "platform/process.h"
#include "run_fixture.h"
#include "test_images.h"
#include "textures/texture_hash.h"
#include "textures/textures_png.h"
#include "textures/textures_upscale_impl.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZUK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUK_UNDER_ASAN 1
#endif
#endif

namespace zuk::run {
namespace {

using Bytes = std::vector<uint8_t>;

platform::ChildOutput run_helper(const std::vector<std::string>& args) {
  platform::ChildCommand command;
  command.program = ZUK_TEXTURES_HELPER;
  command.args = args;
  auto out = platform::run_child(command);
  EXPECT_TRUE(out) << out.error().message;
  return out ? *out : platform::ChildOutput{};
}

TEST(UpscaleJobTest, LogLineForm) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(upscaled_log_line(0xab, 128, 256, nanoseconds(12'345'600)),
            "texlog upscaled 00000000000000ab 128x256 in 12.3456ms");
  EXPECT_EQ(upscaled_log_line(0xfedcba9876543210, 3, 2, nanoseconds(1'500)),
            "texlog upscaled fedcba9876543210 3x2 in 1.5µs");
  EXPECT_EQ(upscaled_log_line(1, 1, 1, nanoseconds(2'000'000'000)), "texlog upscaled 0000000000000001 1x1 in 2s");
}

TEST(UpscaleJobTest, TracedJobNamesTheSourceSizeAndHandsOverItsResult) {
  ASSERT_EQ(setenv("ZUK_TEXLOG", "", 1), 0);
  platform::ChildOutput traced = run_helper({"job"});
  ASSERT_EQ(unsetenv("ZUK_TEXLOG"), 0);
  EXPECT_FALSE(traced.exit.signalled);
  EXPECT_EQ(traced.exit.code, 0) << traced.err;
  const std::vector<std::string> lines = test::lines_of(traced.out);
  ASSERT_EQ(lines.size(), 2u) << traced.out;
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex("texlog upscaled 00000000000000ab 3x2 in [0-9]+(\\.[0-9]+)?(s|ms|µs|ns)")))
      << lines[0];
  EXPECT_EQ(lines[1], "result 00000000000000ab tex=7 12x8 bytes=384");

  platform::ChildOutput quiet = run_helper({"job"});
  EXPECT_EQ(quiet.exit.code, 0) << quiet.err;
  test::expect_lines(quiet.out, {"result 00000000000000ab tex=7 12x8 bytes=384"});
}

// Enlargements as jobs, all started at once as the game's loading does: each
// gives the bytes of a direct enlargement, and those are the bytes this code
// has always given (their FNV-1a, as texture_hash takes it, pinned here).
TEST(UpscaleJobTest, JobsGiveTheBytesOfADirectEnlargement) {
  struct Case {
    std::string name;
    TextureKind kind;
    uint32_t width, height;
    std::function<Bytes(uint32_t, uint32_t)> image;
    TextureHash digest;
  };
  const std::vector<Case> cases = {
      {"text sheet", TextureKind::Font, 128, 256, test::glyph_image, 0x903bf25ef554f8d3},
      {"HUD icons", TextureKind::Ui, 512, 256, test::icon_image, 0x8f51524dc29cba32},
      {"publisher logo", TextureKind::Photo, 256, 64, test::photo_image, 0xfa1998455be117a7},
      {"odd-sized icon", TextureKind::Ui, 37, 23, test::icon_image, 0x57fa1dd6451cfdcc},
      {"sharp title", TextureKind::Sharp, 128, 16, test::icon_image, 0x5477e298cc1d056f},
      {"noise font", TextureKind::Font, 19, 7, [](uint32_t w, uint32_t h) { return test::noise_image(w, h, 5); }, 0x0589d18a0865934d},
      {"one pixel", TextureKind::Photo, 1, 1, test::photo_image, 0xe7ee86bc6bc56ad5},
  };
  {
    std::lock_guard lock(upscale_results().mutex);
    upscale_results().list.clear();
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    UpscaleJob job{c.image(c.width, c.height), i, c.width, c.height, uint32_t(100 + i), c.kind};
    ASSERT_TRUE(start_upscale_job(std::move(job)));
  }
  std::vector<UpscaleResult> results;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (results.size() < cases.size() && std::chrono::steady_clock::now() < end) {
    {
      std::lock_guard lock(upscale_results().mutex);
      for (UpscaleResult& result : upscale_results().list) results.push_back(std::move(result));
      upscale_results().list.clear();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(results.size(), cases.size());
  std::sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.hash < b.hash; });
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const UpscaleResult& result = results[i];
    ASSERT_EQ(result.hash, i);
    EXPECT_EQ(result.texture_id, 100 + i);
    EXPECT_EQ(result.width, 4 * c.width);
    EXPECT_EQ(result.height, 4 * c.height);
    const RgbaImage direct = upscale_image(c.kind, c.width, c.height, c.image(c.width, c.height));
    EXPECT_TRUE(result.pixels == direct.pixels);
    const TextureHash digest = texture_hash(0, result.width, result.height, result.pixels);
    EXPECT_EQ(digest, c.digest) << fmt::format("{:#018x}", digest);
  }
}

// The job finishes while exit runs the destructors of statics; the result
// list it adds to must still be there.
TEST(UpscaleJobTest, MainReturningWhileAJobRunsExitsCleanly) {
  ASSERT_EQ(setenv("ZUK_TEXLOG", "", 1), 0);
  platform::ChildOutput out = run_helper({"exit-during-job"});
  ASSERT_EQ(unsetenv("ZUK_TEXLOG"), 0);
  EXPECT_FALSE(out.exit.signalled) << "signal " << out.exit.code;
  EXPECT_EQ(out.exit.code, 0);
  EXPECT_EQ(out.err, "");
  const std::vector<std::string> lines = test::lines_of(out.out);
  ASSERT_EQ(lines.size(), 3u) << out.out;
  EXPECT_EQ(lines[0], "main returns");
  EXPECT_TRUE(lines[1].starts_with("texlog upscaled 00000000000000cd 768x512 in ")) << lines[1];
  EXPECT_EQ(lines[2], "exit handler: job finished");
}

// One worker per processor but one, each below the game's priority. Stopping
// the pool drops the jobs queued behind the running ones, cuts those short
// and joins every worker; the pool then starts afresh for a new job.
TEST(UpscaleJobTest, WorkersRunBelowTheGameAndAStopDropsQueuedJobsAndLeavesNone) {
  platform::ChildOutput out = run_helper({"stop-with-queued-jobs"});
  EXPECT_FALSE(out.exit.signalled) << "signal " << out.exit.code;
  EXPECT_EQ(out.exit.code, 0);
  EXPECT_EQ(out.err, "");
  test::expect_lines(out.out, {"workers: one per processor but one", "workers below the game's priority: yes",
                               "threads left after the stop: 0", "finished before the stop: some",
                               "result after the stop 00000000000000ab tex=7 12x8"});
}

// Without a stop, workers go on with queued jobs while exit runs: they touch
// nothing that exit frees.
TEST(UpscaleJobTest, MainReturningWithJobsQueuedExitsCleanly) {
  platform::ChildOutput out = run_helper({"exit-with-queued-jobs"});
  EXPECT_FALSE(out.exit.signalled) << "signal " << out.exit.code;
  EXPECT_EQ(out.exit.code, 0);
  EXPECT_EQ(out.err, "");
  test::expect_lines(out.out, {"main returns"});
}

// A zlib stream of `size` zero bytes, about a thousand times smaller.
Bytes zero_stream(uint64_t size) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15, 9, Z_RLE), Z_OK);
  const Bytes zeros(1 << 20, 0);
  Bytes out;
  Bytes buffer(1 << 16);
  uint64_t left = size;
  int flush = Z_NO_FLUSH;
  do {
    if (stream.avail_in == 0 && flush != Z_FINISH) {
      const uint64_t piece = std::min<uint64_t>(left, zeros.size());
      stream.next_in = const_cast<Bytef*>(zeros.data());
      stream.avail_in = uInt(piece);
      left -= piece;
      if (left == 0) flush = Z_FINISH;
    }
    stream.next_out = buffer.data();
    stream.avail_out = uInt(buffer.size());
    const int code = deflate(&stream, flush);
    EXPECT_NE(code, Z_STREAM_ERROR);
    out.insert(out.end(), buffer.data(), buffer.data() + buffer.size() - stream.avail_out);
    if (code == Z_STREAM_END) break;
  } while (true);
  deflateEnd(&stream);
  return out;
}

Bytes png_with_stream(uint32_t width, uint32_t height, const Bytes& stream) {
  return test::png_file_of({{"IHDR", test::ihdr_data(width, height)}, {"IDAT", stream}, {"IEND", {}}});
}

// A 1 GiB stream in a file of about a megabyte (deflate expands at most
// about 1032 times), under a 64 x 64 header: the decoder keeps the 16 KiB
// the image needs and stays far below a 256 MiB address-space limit. The
// same stream under a header that needs all of it can't be decoded there,
// which shows the limit would catch a decoder that kept everything.
TEST(PngBombTest, DecodingStaysWithinAMemoryLimit) {
#ifdef ZUK_UNDER_ASAN
  GTEST_SKIP() << "address-space limits and the sanitizer's shadow memory don't mix";
#endif
  const Bytes stream = zero_stream(uint64_t(1) << 30);
  ASSERT_LT(stream.size(), 1u << 21);
  auto folder = test::fresh_temp_folder("png-bomb");
  ASSERT_TRUE(folder);
  const auto small = *folder / "small_header.png";
  const auto large = *folder / "large_header.png";
  ASSERT_TRUE(platform::write_whole_file(small, png_with_stream(64, 64, stream)).ok());
  ASSERT_TRUE(platform::write_whole_file(large, png_with_stream(16000, 16000, stream)).ok());

  platform::ChildOutput bounded = run_helper({"decode", small.string(), "256"});
  EXPECT_FALSE(bounded.exit.signalled);
  EXPECT_EQ(bounded.exit.code, 0) << bounded.err;
  EXPECT_EQ(bounded.out, "decoded 64x64\n");

  platform::ChildOutput needs_all = run_helper({"decode", large.string(), "256"});
  EXPECT_TRUE(needs_all.exit.signalled || needs_all.exit.code != 0) << needs_all.out;
  EXPECT_EQ(needs_all.out, "");
}

}  // namespace
}  // namespace zuk::run
