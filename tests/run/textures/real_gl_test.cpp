// The upload hooks on real desktop GL (Mesa's llvmpipe): what GL gives back
// for dumps and enlargements, and what it keeps after a failed upload.

#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gl_harness.h"
#include "platform/files.h"
#include "support/texture_archive_builder.h"
#include "system/fs.h"
#include "textures/texture_hash.h"
#include "textures/textures.h"
#include "textures/textures_hooks.h"
#include "textures/textures_png.h"
#include "textures/textures_upscale.h"

namespace zuk::run {
namespace {

// Guest memory as far as the hooks see it: the bytes every upload comes from.
std::vector<uint8_t>& guest_bytes() {
  // Allocated once and not resized or freed here, so pointers from place() stay valid.
  static auto* bytes = new std::vector<uint8_t>(1 << 20, 0);
  return *bytes;
}

// Offset plus size has to stay within the 1 MiB of guest_bytes(); the largest use here is 16 +
// 16384 bytes. A call at offset 0 overwrites what was placed there before.
const uint8_t* place(const std::vector<uint8_t>& data, size_t offset = 0) {
  std::copy(data.begin(), data.end(), guest_bytes().begin() + ptrdiff_t(offset));
  return guest_bytes().data() + offset;
}

GlesApi hooked_gles() {
  test::gl_context().record.client_memory = guest_bytes();
  return test::real_gles();
}

// A fresh build folder and texture state that enlarges the listed hashes.
std::filesystem::path start(const std::string& name, bool dump, const std::vector<TextureHash>& enlarged = {}) {
  // Static, so the text outlives this call in whatever form texture_facts() holds it. It is filled
  // in before init_textures runs.
  static std::string table;
  table.clear();
  for (TextureHash hash : enlarged) table += fmt::format("{:016x} ui\n", hash);
  texture_facts().kind_table = table;
  // The folder is cleared below, so files a test needs under it have to be made after start().
  const std::filesystem::path build = std::filesystem::path(ZUK_TEST_OUTPUT_DIR) / name;
  (void)platform::remove_tree(build);
  testing::internal::CaptureStdout();
  init_textures(build, dump, true);
  testing::internal::GetCapturedStdout();
  return build;
}

// The new texture is left bound, as the uploads and queries here work on the bound one. GL's
// default minifying filter needs mipmaps; GL_NEAREST makes a texture with level 0 alone usable.
GLuint new_texture(GlesApi& gles) {
  GLuint id = 0;
  gles.glGenTextures(1, &id);
  gles.glBindTexture(GL_TEXTURE_2D, id);
  gles.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  return id;
}

// GL takes the image first and the hook hears of it afterwards, since a dump is read back from GL.
// `data` has to come from place(), the memory the hooks see. Alignment 1 matters for the RGB case,
// whose rows are 3 bytes long: with GL's default of 4 it would skip a byte between rows.
void game_upload(GlesApi& gles, uint32_t format, uint32_t width, uint32_t height, const uint8_t* data) {
  gles.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gles.glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), GLsizei(width), GLsizei(height), 0, format, GL_UNSIGNED_BYTE,
                    data);
  on_tex_image(gles, GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, int32_t(width), int32_t(height), 0, data);
}

std::filesystem::path dump_path(const std::filesystem::path& build, TextureHash hash, uint32_t width,
                                uint32_t height, const char* suffix = "") {
  return build / "textures" / "dump" / fmt::format("{:016x}_{}x{}{}.png", hash, width, height, suffix);
}

RgbaImage read_dump(const std::filesystem::path& path) {
  auto file = platform::read_whole_file(path);
  EXPECT_TRUE(file) << path.string();
  if (!file) return {};
  auto image = decode_png(*file);
  EXPECT_TRUE(image) << image.error().message;
  return image ? *image : RgbaImage{};
}

// Polls until a result is ready, for at most 20 seconds. The texture is still the old one
// afterwards; apply_upscaled_textures is the step that changes it.
bool wait_for_result() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!results_pending().load()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Fetched through SDL, so a GL context has to be current. The answer is for the texture bound at
// the time.
GLint texture_parameter(GLenum pname) {
  auto get = reinterpret_cast<void (*)(GLenum, GLenum, GLint*)>(SDL_GL_GetProcAddress("glGetTexParameteriv"));
  GLint value = 0;
  get(GL_TEXTURE_2D, pname, &value);
  return value;
}

GLint level0_width(GlesApi& gles) {
  GLint width = 0;
  gles.state.gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  return width;
}

TEST(TexturesRealGl, DumpsHoldWhatGlGivesBackAsRgba) {
  struct Case {
    const char* name;
    uint32_t format;
    uint32_t width;
    uint32_t height;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> dumped;
  };
  // Alpha becomes 255 where the format has none. In the first case the transparent pixel 99, 99,
  // 99 takes its neighbour's colour 10, 20, 30 and keeps alpha 0.
  const Case cases[] = {
      {"RGBA, the transparent pixel bled", GL_RGBA, 2, 1, {10, 20, 30, 255, 99, 99, 99, 0},
       {10, 20, 30, 255, 10, 20, 30, 0}},
      {"RGB, rows tightly packed", GL_RGB, 1, 2, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
      // GL reads luminance back into red alone.
      {"LUMINANCE", GL_LUMINANCE, 2, 1, {7, 200}, {7, 0, 0, 255, 200, 0, 0, 255}},
  };
  const std::filesystem::path build = start("real-gl-dumps", true);
  GlesApi gles = hooked_gles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    new_texture(gles);
    const uint8_t* data = place(c.bytes);
    game_upload(gles, c.format, c.width, c.height, data);
    // The name comes from the uploaded bytes, not from the dumped ones, which differ in each case
    // here.
    const TextureHash hash = texture_hash(c.format, c.width, c.height, c.bytes);
    const RgbaImage image = read_dump(dump_path(build, hash, c.width, c.height));
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.pixels, c.dumped);
  }
}

TEST(TexturesRealGl, AnImageIsDumpedOnceWhereverItGoes) {
  const std::filesystem::path build = start("real-gl-once", true);
  GlesApi gles = hooked_gles();
  const std::vector<uint8_t> bytes = {1, 2, 3, 255};
  const std::filesystem::path path = dump_path(build, texture_hash(GL_RGBA, 1, 1, bytes), 1, 1);
  new_texture(gles);
  game_upload(gles, GL_RGBA, 1, 1, place(bytes));
  ASSERT_TRUE(platform::is_file(path));
  // With the file gone, a second dump would show. The second upload goes to a new texture, so the
  // image has to be remembered by its content.
  ASSERT_TRUE(platform::remove_file(path));
  new_texture(gles);
  game_upload(gles, GL_RGBA, 1, 1, place(bytes));
  EXPECT_FALSE(platform::is_file(path));
}

TEST(TexturesRealGl, CompressedUploadsAreDumpedDecoded) {
  const std::filesystem::path build = start("real-gl-pvrtc", true);
  GlesApi gles = hooked_gles();
  // 8x8 pixels at half a byte each make 32 bytes. The test checks the decoded size and the name,
  // not the colours, so the pattern is arbitrary.
  std::vector<uint8_t> bytes(32);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 5);
  const uint8_t* data = place(bytes);
  new_texture(gles);
  gles.glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8C02, 8, 8, 0, 32, data);
  on_tex_image(gles, GL_TEXTURE_2D, 0, 0x8C02, 0, 8, 8, 32, data);
  const RgbaImage image = read_dump(dump_path(build, texture_hash(0x8C02, 8, 8, bytes), 8, 8, "_pvrtc"));
  EXPECT_EQ(image.width, 8u);
  EXPECT_EQ(image.height, 8u);

  // A compressed upload without pixels is hashed but leaves no dump.
  new_texture(gles);
  // Goes straight to GL and gives the bound texture a level of no size, before the hook is told of
  // width 0. The one dump counted below is the first upload's.
  gles.state.gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  on_tex_image(gles, GL_TEXTURE_2D, 0, 0x8C02, 0, 0, 8, 32, data);
  auto names = platform::list_folder(build / "textures" / "dump");
  ASSERT_TRUE(names);
  EXPECT_EQ(names->size(), 1u);
}

TEST(TexturesRealGl, AnAppliedEnlargementRestoresTheBindingAndAlignment) {
  const std::vector<uint8_t> bytes = {200, 0, 0, 255, 0, 200, 0, 255, 0, 0, 200, 255, 50, 50, 50, 255};
  const TextureHash hash = texture_hash(GL_RGBA, 2, 2, bytes);
  start("real-gl-enlarge", false, {hash});
  GlesApi gles = hooked_gles();
  const GLuint enlarged = new_texture(gles);
  game_upload(gles, GL_RGBA, 2, 2, place(bytes));
  ASSERT_TRUE(wait_for_result());
  const GLuint other = new_texture(gles);
  // game_upload set the alignment to 1, so a 2 read back later shows that it was restored. Binding
  // `other` does the same for the binding.
  gles.glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  apply_upscaled_textures(gles);

  GLint binding = 0;
  GLint alignment = 0;
  gles.state.gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
  gles.state.gl.glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(GLuint(binding), other);
  EXPECT_EQ(alignment, 2);
  gles.glBindTexture(GL_TEXTURE_2D, enlarged);
  // The 2x2 image is now four times as wide, and its minifying filter is no longer the GL_NEAREST
  // that new_texture set.
  EXPECT_EQ(level0_width(gles), 8);
  EXPECT_EQ(texture_parameter(GL_TEXTURE_MIN_FILTER), 9987);
  EXPECT_EQ(texture_parameter(GL_TEXTURE_MAG_FILTER), 9729);
  EXPECT_EQ(gles.state.gl.glGetError(), GLenum(GL_NO_ERROR));
}

TEST(TexturesRealGl, AnUploadGlRefusedIsNotReadBack) {
  struct Case {
    const char* name;
    uint32_t held;
    uint32_t refused;
  };
  // A read-back returns the level GL holds, not the size just asked for: with 64 held and 2
  // refused that is 16384 bytes against 16. The hook has to notice the refusal in both directions.
  const Case cases[] = {
      {"a larger upload over a small image", 2, 64},
      {"a smaller upload over a large image", 64, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These bytes count up modulo 256 while the held image is all 77, so the held image's own dump
    // cannot be taken for the refused one's.
    std::vector<uint8_t> refused(size_t(c.refused) * c.refused * 4, 0);
    for (size_t i = 0; i < refused.size(); ++i) refused[i] = uint8_t(i);
    const TextureHash hash = texture_hash(GL_RGBA, c.refused, c.refused, refused);
    // The hash is listed for enlargement as well, so a refused upload taken for a good one could
    // show up in pending_uploads.
    const std::filesystem::path build = start("real-gl-refused", true, {hash});
    GlesApi gles = hooked_gles();
    new_texture(gles);
    const std::vector<uint8_t> held(size_t(c.held) * c.held * 4, 77);
    game_upload(gles, GL_RGBA, c.held, c.held, place(held));
    // An internal format GL does not know: GL keeps the older image.
    const uint8_t* data = place(refused, held.size());
    gles.state.gl.glTexImage2D(GL_TEXTURE_2D, 0, 0x1234, GLsizei(c.refused), GLsizei(c.refused), 0, GL_RGBA,
                               GL_UNSIGNED_BYTE, data);
    // Reading the error clears it, so the hook finds none waiting and has to tell the refusal by
    // other means.
    ASSERT_NE(gles.state.gl.glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(level0_width(gles), GLint(c.held));
    on_tex_image(gles, GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, int32_t(c.refused), int32_t(c.refused), 0, data);
    EXPECT_FALSE(platform::is_file(dump_path(build, hash, c.refused, c.refused)));
    TextureStateCell& cell = texture_state_cell();
    // The guard lets go at the end of each round, before start() sets up the state again.
    std::lock_guard lock(cell.mutex);
    EXPECT_TRUE(cell.state->pending_uploads.empty());
  }
}

// One record of the game's texture archive, extracted, and the game's upload
// of the same image get one name: extraction takes the payload from where
// the upload's bytes begin.
TEST(TexturesRealGl, AnArchiveRecordAndItsUploadShareOneName) {
  const std::vector<uint8_t> rgba = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255};
  const std::filesystem::path build = start("real-gl-one-name", true);
  const std::filesystem::path app = build / "bundle" / "Payload" / "Game.app";
  ASSERT_TRUE(platform::create_folders(app));
  ASSERT_TRUE(platform::write_whole_file(
      app / "Acv_Tex.bin", zuk::test::texture_archive({{"tile.mct", zuk::test::mct_record(0x20, 2, 2, rgba, 0)}})));
  FsState fs = new_fs_state();
  auto source = open_bundle_source(build / "bundle");
  ASSERT_TRUE(source) << source.error().message;
  fs.bundle = std::move(*source);
  const std::filesystem::path extracted = build / "extracted";
  testing::internal::CaptureStdout();
  EXPECT_EQ(extract_textures(fs, extracted), 1u);
  testing::internal::GetCapturedStdout();

  GlesApi gles = hooked_gles();
  new_texture(gles);
  game_upload(gles, GL_RGBA, 2, 2, place(rgba));

  auto from_archive = platform::list_folder(extracted);
  auto from_upload = platform::list_folder(build / "textures" / "dump");
  ASSERT_TRUE(from_archive && from_upload);
  // Extraction writes index.txt beside the images; the dump folder has no counterpart.
  std::erase(*from_archive, "index.txt");
  EXPECT_EQ(*from_archive, *from_upload);
  EXPECT_EQ(*from_upload, std::vector<std::string>{fmt::format("{:016x}_2x2.png", texture_hash(GL_RGBA, 2, 2, rgba))});
}

}  // namespace
}  // namespace zuk::run
