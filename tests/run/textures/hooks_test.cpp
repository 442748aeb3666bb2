/*
 * Drives the texture hooks as a game would, with uploads, deletes, binds and draws, and checks the
 * state they keep and the GL calls they make. start_texture_state sets the process-wide state and
 * the replacement files, FakeLayer supplies a fresh fake GL, and run_step plays one game action at
 * a time. Enlargements finish in the background, so tests wait for the results before a draw
 * applies them. Both setups are needed for each case, because the state, the cells and the fake GL
 * are globals.
 */
#include "textures/textures_hooks.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_gl.h"
#include "platform/files.h"
#include "textures/texture_hash.h"
#include "textures/textures_png.h"
#include "textures/textures_upscale.h"

namespace zuk::run {
namespace {

using test::fake_gl;

constexpr GLenum GENERATE_MIPMAP = 0x8191;

// Game images of the tests, each 2 x 2 RGBA unless said otherwise:
// K and L have a kind, Q (4 x 4) too; R and S have replacement files in
// textures/load (S a ".sharp.png" one); P is plain. K, R and P are the
// watched images of the HUD icons, pad ring and small font cells.
struct TestImage {
  char name;
  uint32_t width;
  uint32_t height;
  uint8_t seed;
};
// The seeds differ so that images of one size still have different bytes, and so different hashes.
constexpr TestImage IMAGES[] = {
    {'K', 2, 2, 10}, {'L', 2, 2, 20}, {'Q', 4, 4, 30}, {'R', 2, 2, 40}, {'S', 2, 2, 50}, {'P', 2, 2, 60},
};

// The images' bytes, in a block that stands for guest memory.
struct GuestImages {
  // The images lie one after another from offset 0: K at 0, L at 16, Q at 32, R at 96, S at 112
  // and P at 128, which ends at 144. The rest stays zero.
  std::vector<uint8_t> memory = std::vector<uint8_t>(4096, 0);
  std::map<char, size_t> offsets;
  std::map<char, TextureHash> hashes;

  GuestImages() {
    size_t at = 0;
    for (const TestImage& image : IMAGES) {
      offsets[image.name] = at;
      const size_t length = size_t(image.width) * image.height * 4;
      // Byte i is seed + 3 * i, so K starts 10, 13, 16, 19. Q's last byte is 30 + 63 * 3 = 219, so
      // no value wraps.
      for (size_t i = 0; i < length; ++i) memory[at + i] = uint8_t(image.seed + i * 3);
      hashes[image.name] =
          texture_hash(GL_RGBA, image.width, image.height, std::span(memory).subspan(at, length));
      at += length;
    }
  }
  const TestImage& image(char name) const {
    // The name must be one in IMAGES, since the search result is used without a check.
    return *std::find_if(std::begin(IMAGES), std::end(IMAGES), [&](const TestImage& i) { return i.name == name; });
  }
  const uint8_t* data(char name) const { return memory.data() + offsets.at(name); }
};

const GuestImages& guest_images() {
  // Built on first use and never freed, so pointers into the guest memory stay valid until the
  // process ends.
  static const GuestImages* const images = new GuestImages;
  return *images;
}

// The GL layer over the fake GL, with the test images as guest memory.
struct FakeLayer {
  // The record is declared before the layer because members are built in that order and gles is
  // built from it.
  Gles1OnGl2 record = test::fake_gl_record();
  GlesApi gles{record};
  // The hooks check an upload's bytes against this span, so the data pointers handed to them must
  // point into the same block.
  FakeLayer() { record.client_memory = guest_images().memory; }
};

// One folder per test: the tests run side by side, each in its own process.
std::filesystem::path test_build_folder(const std::string& name) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string own = test ? fmt::format("{}-{}", name, test->name()) : name;
  // The old folder is removed first, so replacement files from an earlier case or run can't be
  // picked up by init_textures.
  std::filesystem::path build = std::filesystem::path(ZUK_TEST_OUTPUT_DIR) / own;
  (void)platform::remove_tree(build);
  (void)platform::create_folders(build / "textures" / "load");
  return build;
}

void write_png_file(const std::filesystem::path& path, uint32_t width, uint32_t height,
                    const std::vector<uint8_t>& pixels) {
  // A failed ASSERT leaves only this function. The test is marked as failed, but its caller goes
  // on.
  ASSERT_TRUE(platform::write_whole_file(path, encode_png(width, height, pixels)));
}

// The test images' facts in place of the game's, a build folder with the
// replacement files, and a fresh texture state over it.
std::filesystem::path start_texture_state(const std::string& name, bool dump = false) {
  const GuestImages& images = guest_images();
  // Static, so the text is still there after this function returns, when the hooks use the facts.
  static std::string kind_table;
  kind_table = fmt::format("{:016x} ui\n{:016x} ui\n{:016x} photo\n", images.hashes.at('K'), images.hashes.at('L'),
                           images.hashes.at('Q'));
  texture_facts().kind_table = kind_table;
  // The place in this list ties an image to its cell in known_texture_ids, so K, R and P must stay
  // where they are. 1, 2 and 3 fill the places the tests don't look at.
  texture_facts().known_hashes = {images.hashes.at('K'), images.hashes.at('R'), 1, 2, 3, images.hashes.at('P')};
  // Cells and results outlive a case, so ids or finished jobs left by the one before would show up
  // in the next.
  for (auto& cell : known_texture_ids) cell.store(0);
  {
    std::lock_guard lock(upscale_results().mutex);
    upscale_results().list.clear();
  }
  results_pending().store(false);
  const std::filesystem::path build = test_build_folder(name);
  const std::filesystem::path load = build / "textures" / "load";
  // The file sizes tell the sources apart in the call list: R's replacement goes up as 3x1, S's
  // 1x1 file as 4x4, and an enlarged 2x2 game image as 8x8.
  write_png_file(load / fmt::format("{:016x}.png", images.hashes.at('R')), 3, 1, std::vector<uint8_t>(12, 200));
  write_png_file(load / fmt::format("{:016x}.sharp.png", images.hashes.at('S')), 1, 1, {1, 2, 3, 255});
  testing::internal::CaptureStdout();
  // Runs after the files are written, since this is where the replacements in textures/load are
  // found. Its printed lines are captured to keep them out of the test's output.
  init_textures(build, dump, true);
  testing::internal::GetCapturedStdout();
  return build;
}

// Polls until at least count results wait, and gives up after 60 seconds so that a lost job fails
// the test and does not hang it. The results stay in the list for apply_upscaled_textures to take.
bool wait_for_results(size_t count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    {
      // The lock ends with this block, before the sleep, so that jobs can add their results in
      // between.
      std::lock_guard lock(upscale_results().mutex);
      if (upscale_results().list.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

enum class Op {
  // The game's level-0 upload of an image.
  Upload,
  // The same that GL refused: the texture keeps its older image.
  FailedUpload,
  // Level1 and OtherTarget are uploads the hooks must ignore. NullData and FloatType replace the
  // image with one that can't be hashed.
  Level1,
  OtherTarget,
  NullData,
  FloatType,
  Delete,
  Bind,
  // Until this many enlargement results wait.
  Wait,
  Draw,
};

// For Wait, id is the number of results and not a texture: {Op::Wait, 2} waits for two. The image
// is looked up for every step, even those that don't use it, so the default must be a real name.
struct Step {
  Op op;
  uint32_t id = 0;
  char image = 'P';
};

void run_step(GlesApi& gles, const Step& step) {
  const GuestImages& images = guest_images();
  const TestImage& image = images.image(step.image);
  const uint8_t* data = images.data(step.image);
  switch (step.op) {
    case Op::Upload:
    case Op::FailedUpload:
      // GL gets the upload before the hook runs, because the hook asks GL for the texture's size
      // and pixels. After a refused upload the hook is still called with the new size while GL
      // holds the old one.
      test::fake_game_upload(step.id, image.width, image.height, GL_RGBA, data, step.op == Op::FailedUpload);
      on_tex_image(gles, GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, int32_t(image.width), int32_t(image.height), 0,
                   data);
      return;
    case Op::Level1:
      fake_gl.bound = step.id;
      on_tex_image(gles, GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, 2, 2, 0, data);
      return;
    case Op::OtherTarget:
      fake_gl.bound = step.id;
      on_tex_image(gles, GL_TEXTURE_CUBE_MAP, 0, GL_RGBA, GL_UNSIGNED_BYTE, 2, 2, 0, data);
      return;
    case Op::NullData:
      // The fake's level 0 becomes 2x2 zeros, as after an upload without data, and the hook gets
      // the same null pointer.
      test::fake_game_upload(step.id, 2, 2, GL_RGBA, nullptr);
      on_tex_image(gles, GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, 2, 2, 0, nullptr);
      return;
    case Op::FloatType:
      test::fake_game_upload(step.id, 2, 2, GL_RGBA, nullptr);
      on_tex_image(gles, GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, 2, 2, 0, data);
      return;
    case Op::Delete:
      // Only the hooks hear of the deletion. The fake keeps its texture, so a late result that was
      // wrongly applied would show as an upload.
      forget_deleted_textures(&step.id, 1);
      return;
    case Op::Bind:
      fake_gl.bound = step.id;
      return;
    case Op::Wait:
      // A timeout leaves only this step, and the steps after it still run.
      ASSERT_TRUE(wait_for_results(step.id)) << "enlargements did not finish";
      return;
    case Op::Draw:
      apply_upscaled_textures(gles);
      return;
  }
}

// Lines of `calls` that start with `prefix`, sorted: jobs finish in any order.
std::vector<std::string> calls_starting(const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : fake_gl.calls) {
    if (line.starts_with(prefix)) found.push_back(line);
  }
  // The order is that of text, so an expected list must be sorted the same way: texture 10 would
  // come before texture 5.
  std::sort(found.begin(), found.end());
  return found;
}

// Each case plays its steps on fresh state, then compares everything the hooks keep per texture
// id. An id is plain, waiting for a job, or enlarged, and a new level-0 upload decides afresh
// which it is.
TEST(TextureHooksTest, TextureIdsMoveBetweenPlainPendingAndEnlarged) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::set<uint32_t> enlarged;
    // The image whose enlargement each texture still waits for. The test turns the names into
    // hashes to compare with the state.
    std::map<uint32_t, char> pending;
    // HUD icons (K), pad ring (R), small font (P).
    std::array<uint32_t, 3> cells;
    // Uploads made by the hooks only, since the game's own are not listed. A readback marks the
    // start of an enlargement job.
    std::vector<std::string> uploads;
    std::vector<std::string> readbacks;
    // A texture that left the enlarged state, so its filters went back.
    uint32_t filters_reset = 0;
  };
  // In the re-upload case, K starts a job for texture 5 with a readback, then P takes its place
  // and clears the wait. The job still delivers its result, but the draw drops it, so no upload is
  // listed. The HUD cell goes back to 0 and the small font cell becomes 5.
  const Case cases[] = {
      {"a job's result lands at the next draw",
       {{Op::Upload, 5, 'K'}, {Op::Wait, 1}, {Op::Draw}},
       {5}, {}, {5, 0, 0}, {"glTexImage2D 5 8x8"}, {"glGetTexImage 5"}},
      {"a job not yet applied stays pending",
       {{Op::Upload, 5, 'K'}, {Op::Wait, 1}},
       {}, {{5, 'K'}}, {5, 0, 0}, {}, {"glGetTexImage 5"}},
      {"two textures' jobs land in each",
       {{Op::Upload, 5, 'K'}, {Op::Upload, 6, 'L'}, {Op::Wait, 2}, {Op::Draw}},
       {5, 6}, {}, {5, 0, 0}, {"glTexImage2D 5 8x8", "glTexImage2D 6 8x8"}, {"glGetTexImage 5", "glGetTexImage 6"}},
      {"a re-upload with other data drops the running job's result",
       {{Op::Upload, 5, 'K'}, {Op::Upload, 5, 'P'}, {Op::Wait, 1}, {Op::Draw}},
       {}, {}, {0, 0, 5}, {}, {"glGetTexImage 5"}},
      {"the same image uploaded twice lands once",
       {{Op::Upload, 5, 'K'}, {Op::Upload, 5, 'K'}, {Op::Wait, 2}, {Op::Draw}},
       {5}, {}, {5, 0, 0}, {"glTexImage2D 5 8x8"}, {"glGetTexImage 5", "glGetTexImage 5"}},
      {"a texture deleted while its job runs drops the result",
       {{Op::Upload, 5, 'K'}, {Op::Delete, 5}, {Op::Wait, 1}, {Op::Draw}},
       {}, {}, {0, 0, 0}, {}, {"glGetTexImage 5"}},
      {"a replacement while the job runs wins over the job",
       {{Op::Upload, 5, 'K'}, {Op::Upload, 5, 'R'}, {Op::Wait, 1}, {Op::Draw}},
       {5}, {}, {0, 5, 0}, {"glTexImage2D 5 3x1"}, {"glGetTexImage 5"}},
      {"a replacement makes its texture enlarged at once",
       {{Op::Upload, 5, 'R'}},
       {5}, {}, {0, 5, 0}, {"glTexImage2D 5 3x1"}, {}},
      {"a sharp replacement goes up four times as large",
       {{Op::Upload, 5, 'S'}},
       {5}, {}, {0, 0, 0}, {"glTexImage2D 5 4x4"}, {}},
      {"one replacement for two textures; the cell names the last",
       {{Op::Upload, 5, 'R'}, {Op::Upload, 6, 'R'}},
       {5, 6}, {}, {0, 6, 0}, {"glTexImage2D 5 3x1", "glTexImage2D 6 3x1"}, {}},
      {"a plain upload into an enlarged texture makes it plain",
       {{Op::Upload, 5, 'R'}, {Op::Upload, 5, 'P'}},
       {}, {}, {0, 0, 5}, {"glTexImage2D 5 3x1"}, {}, 5},
      {"a null upload resets the texture and does nothing else",
       {{Op::Upload, 5, 'R'}, {Op::NullData, 5}},
       {}, {}, {0, 0, 0}, {"glTexImage2D 5 3x1"}, {}, 5},
      {"a null upload forgets the running job",
       {{Op::Upload, 5, 'K'}, {Op::NullData, 5}, {Op::Wait, 1}, {Op::Draw}},
       {}, {}, {0, 0, 0}, {}, {"glGetTexImage 5"}},
      {"a FLOAT upload resets the texture and is not hashed",
       {{Op::Upload, 5, 'R'}, {Op::FloatType, 5}},
       {}, {}, {0, 0, 0}, {"glTexImage2D 5 3x1"}, {}, 5},
      {"level 1 and other targets change nothing",
       {{Op::Upload, 5, 'R'}, {Op::Level1, 5, 'P'}, {Op::OtherTarget, 5, 'P'}},
       {5}, {}, {0, 5, 0}, {"glTexImage2D 5 3x1"}, {}},
      {"deleting clears the cells and the enlarged state",
       {{Op::Upload, 5, 'R'}, {Op::Upload, 6, 'K'}, {Op::Delete, 5}, {Op::Wait, 1}},
       {}, {{6, 'K'}}, {6, 0, 0}, {"glTexImage2D 5 3x1"}, {"glGetTexImage 6"}},
      {"an upload GL refused at another size is not read back",
       {{Op::Upload, 5, 'P'}, {Op::FailedUpload, 5, 'Q'}, {Op::FailedUpload, 7, 'Q'}},
       {}, {}, {0, 0, 0}, {}, {}},
  };
  // Every case waits for the jobs it starts, so that none adds a result to
  // the next case.
  const GuestImages& images = guest_images();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_texture_state("hooks");
    FakeLayer layer;
    GlesApi& gles = layer.gles;
    // The game's alignments, which every path gives back.
    fake_gl.unpack_alignment = 2;
    // 2 and 8 differ from the fake's default of 4 and from the 1 the hooks upload with, so an
    // alignment that is not put back, or put back to a fixed value, is noticed.
    fake_gl.pack_alignment = 8;
    for (const Step& step : c.steps) run_step(gles, step);
    EXPECT_EQ(fake_gl.unpack_alignment, 2);
    EXPECT_EQ(fake_gl.pack_alignment, 8);

    std::map<uint32_t, TextureHash> pending;
    for (const auto& [id, name] : c.pending) pending[id] = images.hashes.at(name);
    {
      TextureStateCell& cell = texture_state_cell();
      std::lock_guard lock(cell.mutex);
      ASSERT_TRUE(cell.state);
      // Copied into sorted containers so that the order in which the state holds its entries
      // doesn't matter.
      EXPECT_EQ(std::set<uint32_t>(cell.state->enlarged_ids.begin(), cell.state->enlarged_ids.end()), c.enlarged);
      using Pending = std::map<uint32_t, TextureHash>;
      EXPECT_EQ(Pending(cell.state->pending_uploads.begin(), cell.state->pending_uploads.end()), pending);
    }
    EXPECT_EQ(known_texture_ids[HUD_ICONS_TEXTURE].load(), c.cells[0]);
    EXPECT_EQ(known_texture_ids[PAD_RING_TEXTURE].load(), c.cells[1]);
    EXPECT_EQ(known_texture_ids[SMALL_FONT_TEXTURE].load(), c.cells[2]);
    EXPECT_EQ(calls_starting("glTexImage2D"), c.uploads);
    EXPECT_EQ(calls_starting("glGetTexImage"), c.readbacks);
    // 0 means that the case expects no reset. at() throws if a parameter was never set, which also
    // fails the test.
    if (c.filters_reset != 0) {
      const auto& parameters = fake_gl.textures[c.filters_reset].parameters;
      EXPECT_EQ(parameters.at(GENERATE_MIPMAP), 0);
      EXPECT_EQ(parameters.at(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    }
  }
}

TEST(TextureHooksTest, AnAppliedEnlargementRestoresTheBindingAndAlignment) {
  start_texture_state("hooks");
  FakeLayer layer;
  GlesApi& gles = layer.gles;
  run_step(gles, {Op::Upload, 5, 'K'});
  ASSERT_TRUE(wait_for_results(1));
  // Another texture and alignment are set after the upload, as a game would have them by the time
  // it draws. Clearing the list leaves only the draw's own calls.
  fake_gl.bound = 9;
  fake_gl.unpack_alignment = 2;
  fake_gl.calls.clear();
  apply_upscaled_textures(gles);
  // The order matters. The texture is bound first, mipmap generation is on before the upload so
  // that GL builds the smaller levels from it, and the alignment is 1 while the pixels are read.
  // The binding 9 and alignment 2 come back last.
  EXPECT_EQ(fake_gl.calls, (std::vector<std::string>{
                               "glBindTexture 5",
                               "glTexParameteri 5 0x8191 1",
                               "glPixelStorei 0xcf5 1",
                               "glTexImage2D 5 8x8",
                               "glTexParameteri 5 0x2801 9987",
                               "glTexParameteri 5 0x2800 9729",
                               "glBindTexture 9",
                               "glPixelStorei 0xcf5 2",
                           }));
  // Nothing waits: the next draw makes no GL call.
  fake_gl.calls.clear();
  apply_upscaled_textures(gles);
  EXPECT_TRUE(fake_gl.calls.empty());
}

// Texture 5 is enlarged by its replacement file and texture 6 stays plain. For the enlarged one a
// nearest filter (9728) becomes linear with mipmaps (9987) when shrinking and linear (9729) when
// magnifying, while its wrap mode passes through.
TEST(TextureHooksTest, FiltersOfEnlargedTexturesAreSmooth) {
  start_texture_state("hooks");
  FakeLayer layer;
  GlesApi& gles = layer.gles;
  run_step(gles, {Op::Upload, 5, 'R'});
  run_step(gles, {Op::Upload, 6, 'P'});
  struct Case {
    const char* name;
    uint32_t bound;
    uint32_t pname;
    float value;
    float expected;
  };
  const Case cases[] = {
      {"min filter of an enlarged texture", 5, GL_TEXTURE_MIN_FILTER, 9728, 9987},
      {"mag filter of an enlarged texture", 5, GL_TEXTURE_MAG_FILTER, 9728, 9729},
      {"wrap of an enlarged texture", 5, GL_TEXTURE_WRAP_S, 33071, 33071},
      {"min filter of a plain texture", 6, GL_TEXTURE_MIN_FILTER, 9728, 9728},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The override takes no texture id and goes by the one bound at the time.
    fake_gl.bound = c.bound;
    EXPECT_EQ(tex_parameter_override(gles, c.pname, c.value), c.expected);
  }
}

TEST(TextureHooksTest, ReplacementFilesThatDoNotReadLeaveTheGameImage) {
  const GuestImages& images = guest_images();
  const std::filesystem::path build = start_texture_state("hooks-broken");
  const std::filesystem::path broken = build / "textures" / "load" / fmt::format("{:016x}.png", images.hashes.at('P'));
  ASSERT_TRUE(platform::write_whole_file(broken, std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}));
  testing::internal::CaptureStdout();
  // A second start is needed because the first one ran before the broken file was written.
  init_textures(build, false, true);
  testing::internal::GetCapturedStdout();
  FakeLayer layer;
  GlesApi& gles = layer.gles;
  testing::internal::CaptureStdout();
  run_step(gles, {Op::Upload, 5, 'P'});
  run_step(gles, {Op::Upload, 6, 'P'});
  // Two lines are expected because a file that failed is tried again at the next upload of its
  // image. The cell still follows the game's image and names the last texture, 6.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            fmt::format("textures: {0}: not a PNG\ntextures: {0}: not a PNG\n", broken.string()));
  EXPECT_TRUE(calls_starting("glTexImage2D").empty());
  EXPECT_EQ(known_texture_ids[SMALL_FONT_TEXTURE].load(), 6u);
}

TEST(TextureHooksTest, AnUploadPastTheEndOfGuestMemoryIsNotHashed) {
  start_texture_state("hooks");
  const GuestImages& images = guest_images();
  FakeLayer layer;
  GlesApi& gles = layer.gles;
  struct Case {
    const char* name;
    std::span<const uint8_t> memory;
    int32_t width;
    int32_t height;
    uint32_t compressed_size;
  };
  const std::span<const uint8_t> all(images.memory);
  const size_t r = images.offsets.at('R');
  // R takes 16 bytes at offset 96, so memory cut at 111 lacks its last byte. With the huge
  // compressed size, a 32-bit sum of 96 + 0xFFFFFFF0 would wrap to 80 and seem to fit.
  const Case cases[] = {
      {"the image's last byte past the end", all.first(r + 15), 2, 2, 0},
      {"a negative width", all, -1, 2, 0},
      {"a compressed size past the end", all, 2, 2, 0xFFFFFFF0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layer.record.client_memory = c.memory;
    // R is used because it has a replacement: if the upload were hashed after all, a glTexImage2D
    // line would appear.
    test::fake_game_upload(5, 2, 2, GL_RGBA, images.data('R'));
    testing::internal::CaptureStdout();
    on_tex_image(gles, GL_TEXTURE_2D, 0, c.compressed_size != 0 ? 0x8C02 : GL_RGBA,
                 c.compressed_size != 0 ? 0 : GL_UNSIGNED_BYTE, c.width, c.height, c.compressed_size,
                 images.data('R'));
    const std::string out = testing::internal::GetCapturedStdout();
    // The byte count in the middle differs between the cases, so only the text around it is
    // compared.
    EXPECT_TRUE(out.starts_with("textures: an upload of ")) << out;
    EXPECT_TRUE(out.ends_with(" bytes passes the end of guest memory; it is not hashed\n")) << out;
    EXPECT_TRUE(calls_starting("glTexImage2D").empty());
  }
}

TEST(TextureHooksTest, WithoutATextureStateTheHooksChangeNothing) {
  {
    TextureStateCell& cell = texture_state_cell();
    std::lock_guard lock(cell.mutex);
    // Removes the state altogether, as if init_textures had never run. The lock is needed because
    // the cell is shared.
    cell.state.reset();
  }
  for (auto& cell : known_texture_ids) cell.store(0);
  FakeLayer layer;
  GlesApi& gles = layer.gles;
  // With a state, R would be replaced and K read back for a job, so an empty call list shows that
  // neither path was taken.
  run_step(gles, {Op::Upload, 5, 'R'});
  run_step(gles, {Op::Upload, 6, 'K'});
  fake_gl.bound = 5;
  EXPECT_EQ(tex_parameter_override(gles, GL_TEXTURE_MIN_FILTER, 9728), 9728);
  EXPECT_TRUE(fake_gl.calls.empty());
  EXPECT_EQ(known_texture_ids[HUD_ICONS_TEXTURE].load(), 0u);
}

TEST(TextureHooksTest, FontAlphaCurve) {
  struct Case {
    uint8_t alpha;
    uint8_t curved;
  };
  // The curve is not a straight line: 91 gives 0 and 165 gives 255, but 100 gives 14, where a line
  // between them would give 31.
  const Case cases[] = {{0, 0}, {89, 0}, {91, 0}, {100, 14}, {120, 90}, {128, 130},
                        {150, 227}, {165, 255}, {166, 255}, {255, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.alpha));
    // One RGBA pixel with three different colour bytes, so a change to anything but the fourth
    // byte is seen.
    std::vector<uint8_t> pixel = {11, 22, 33, c.alpha};
    apply_font_alpha_curve(pixel);
    EXPECT_EQ(pixel, (std::vector<uint8_t>{11, 22, 33, c.curved}));
  }
}

}  // namespace
}  // namespace zuk::run
