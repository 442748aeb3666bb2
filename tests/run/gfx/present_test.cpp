/*
 * Presents small known pictures through the real window path and checks the captured pixels, the
 * GL state left behind, the frame counters and the files made from a capture. PresentTest paints a
 * four-colour renderbuffer through the GLES layer and leaves it bound; a test then sets the
 * window's rotation, size or overlay and calls present_captured, which requests a capture,
 * presents and takes the frame out. Captured rows run bottom-up and hold three bytes per pixel,
 * blue first, so expected colours and y positions are written that way. The bitmap and screenshot
 * cases fill a CapturedFrame by hand and need no GL.
 */
#include <SDL.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/frametime.h"
#include "gfx/gfx_present.h"
#include "gfx/gl_calls.h"
#include "gfx_fixture.h"
#include "gl_harness.h"
#include "gles/gles.h"

namespace zuk::run::test {
namespace {

constexpr int RB_WIDTH = 320;
constexpr int RB_HEIGHT = 480;

using Bgr = std::array<uint8_t, 3>;
// Blue comes first, as in the captured bytes: RED has its 255 in the last place.
constexpr Bgr RED{0, 0, 255}, GREEN{0, 255, 0}, BLUE{255, 0, 0}, WHITE{255, 255, 255}, BLACK{0, 0, 0};

// Everything of the game's GL state presentation must leave alone.
struct GameGlState {
  GLint framebuffer = 0, renderbuffer = 0, active_unit = 0, client_unit = 0, array_buffer = 0;
  GLint pack_alignment = 0, unpack_alignment = 0;
  std::vector<GLint> bindings_2d;
  std::vector<GLboolean> texture_2d_enabled;
  std::vector<GLboolean> capabilities;
  // Modelview, projection and texture matrix, 16 floats each, in that order.
  std::array<GLfloat, 48> matrices{};
  bool operator==(const GameGlState&) const = default;
};

// Reads through the raw entry points, so it sees what GL holds and not what the layer remembers.
// Values are pushed in a fixed order, which lets two snapshots be compared member by member.
GameGlState read_game_state(const GlEntryPoints& gl) {
  GameGlState s;
  gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &s.framebuffer);
  gl.glGetIntegerv(GL_RENDERBUFFER_BINDING_EXT, &s.renderbuffer);
  gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active_unit);
  gl.glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &s.client_unit);
  gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.array_buffer);
  gl.glGetIntegerv(GL_PACK_ALIGNMENT, &s.pack_alignment);
  gl.glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpack_alignment);
  gl.glGetFloatv(GL_MODELVIEW_MATRIX, s.matrices.data());
  gl.glGetFloatv(GL_PROJECTION_MATRIX, s.matrices.data() + 16);
  // GL keeps a texture matrix per unit, so this must come before the loop below switches units: it
  // is the matrix of the game's active unit.
  gl.glGetFloatv(GL_TEXTURE_MATRIX, s.matrices.data() + 32);
  for (GLenum cap : {GL_LIGHTING, GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_FOG, GL_ALPHA_TEST, GL_SCISSOR_TEST,
                     GL_STENCIL_TEST, GL_COLOR_MATERIAL, GL_NORMALIZE, GL_DITHER, GL_LIGHT0, GL_POLYGON_OFFSET_FILL}) {
    s.capabilities.push_back(gl.glIsEnabled(cap));
  }
  for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1}) {
    gl.glActiveTexture(unit);
    GLint binding = 0;
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
    s.bindings_2d.push_back(binding);
    s.texture_2d_enabled.push_back(gl.glIsEnabled(GL_TEXTURE_2D));
  }
  // The loop had to select each unit to query it; without this the snapshot itself would change
  // the state being compared.
  gl.glActiveTexture(GLenum(s.active_unit));
  return s;
}

// A game's portrait renderbuffer, made through the layer, in four colours:
// red bottom left, green bottom right, blue top left, white top right.
class PresentTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so going on here without a
    // window has to be stopped by hand.
    if (HasFatalFailure()) return;
    GlesApi gles = make_gles(window().gles_state, window().sdl.window);
    gles.glGenFramebuffersOES(1, &fbo_);
    gles.glGenRenderbuffersOES(1, &rb_);
    gles.glBindFramebufferOES(GL_FRAMEBUFFER_EXT, fbo_);
    gles.glBindRenderbufferOES(GL_RENDERBUFFER_EXT, rb_);
    gles.glRenderbufferStorageOES(GL_RENDERBUFFER_EXT, GL_RGBA8, RB_WIDTH, RB_HEIGHT);
    gles.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, rb_);
    gles.glEnable(GL_SCISSOR_TEST);
    struct Quadrant {
      int x, y;
      float r, g, b;
    };
    for (auto q : {Quadrant{0, 0, 1, 0, 0}, Quadrant{1, 0, 0, 1, 0}, Quadrant{0, 1, 0, 0, 1}, Quadrant{1, 1, 1, 1, 1}}) {
      // glClear obeys the scissor box, so four clears paint the quadrants without any drawing.
      // Quadrant (1, 0) is the 160 x 240 box at x = 160, y = 0, the bottom right.
      gles.glScissor(q.x * RB_WIDTH / 2, q.y * RB_HEIGHT / 2, RB_WIDTH / 2, RB_HEIGHT / 2);
      gles.glClearColor(q.r, q.g, q.b, 1);
      gles.glClear(GL_COLOR_BUFFER_BIT);
    }
    gles.glDisable(GL_SCISSOR_TEST);
    // Starts each test without a pending error, so that a later one can be put down to the test
    // itself.
    ASSERT_EQ(gles.glGetError(), GLenum(GL_NO_ERROR));
  }

  // The drawable is checked as well as requested, because the expected pixel positions hold only
  // if it really has this size. An ASSERT here ends the helper, not the calling test.
  void resize(int width, int height) {
    SDL_SetWindowSize(window().sdl.window, width, height);
    SDL_PumpEvents();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window().sdl.window, &w, &h);
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
  }

  const GlEntryPoints& gl() { return window().gles_state.gl; }

  CapturedFrame present_captured() {
    // The request must be set before presenting, since the frame is read back during
    // present_frame.
    window().capture_next = 1;
    present_frame(state(), window());
    EXPECT_TRUE(window().captured_frame.has_value());
    CapturedFrame frame = std::move(*window().captured_frame);
    // An optional that was moved from still holds a value; emptying it keeps the next has_value
    // check from passing on the old frame.
    window().captured_frame.reset();
    return frame;
  }

  GLuint fbo_ = 0;
  GLuint rb_ = 0;
};

// Rows are tightly packed, without the padding a BMP file has, and y = 0 is the bottom row.
Bgr pixel(const CapturedFrame& frame, int x, int y) {
  const uint8_t* p = frame.bytes.data() + (size_t(y) * frame.width + size_t(x)) * 3;
  return {p[0], p[1], p[2]};
}

TEST(Letterbox, ThreeToTwoCentred) {
  EXPECT_EQ(letterbox_viewport(960, 640), (LetterboxViewport{0, 0, 960, 640}));
  // The height limits here: 1080 * 3 / 2 = 1620 wide, and the remaining 300 pixels are split into
  // two bars of 150.
  EXPECT_EQ(letterbox_viewport(1920, 1080), (LetterboxViewport{150, 0, 1620, 1080}));
  // The width limits here: 1000 * 2 / 3 rounds to 667, and half of the 333 left over, 166.5,
  // rounds to 167.
  EXPECT_EQ(letterbox_viewport(1000, 1000), (LetterboxViewport{0, 167, 1000, 667}));
  EXPECT_EQ(letterbox_viewport(0, 0), (LetterboxViewport{0, 0, 0, 0}));
}

TEST_F(PresentTest, QuadrantsTurnAndLetterboxIntoEachDrawable) {
  struct Case {
    const char* name;
    int width, height;
    float rotation;
    // The viewport, bottom-up, and the scale.
    int x0, y0, vw, vh;
    float scale;
    // Colours seen at the bottom left, bottom right, top left, top right.
    std::array<Bgr, 4> corners;
  };
  // A rotation of 90 turns the picture counter-clockwise: the blue top left arrives at the bottom
  // left and the red bottom left at the bottom right. At 0 the portrait picture is stretched over
  // the whole 3:2 viewport. The scale is the viewport width over 480, so 1620 gives 3.375.
  const Case cases[] = {
      {"0 at 960x640", 960, 640, 0, 0, 0, 960, 640, 2, {RED, GREEN, BLUE, WHITE}},
      {"90 at 960x640", 960, 640, 90, 0, 0, 960, 640, 2, {BLUE, RED, WHITE, GREEN}},
      {"-90 at 960x640", 960, 640, -90, 0, 0, 960, 640, 2, {GREEN, WHITE, RED, BLUE}},
      {"90 at 1920x1080", 1920, 1080, 90, 150, 0, 1620, 1080, 3.375f, {BLUE, RED, WHITE, GREEN}},
      {"-90 at 1920x1080", 1920, 1080, -90, 150, 0, 1620, 1080, 3.375f, {GREEN, WHITE, RED, BLUE}},
      {"0 at 1000x1000", 1000, 1000, 0, 0, 167, 1000, 667, 1000.0f / 480, {RED, GREEN, BLUE, WHITE}},
      {"90 at 1000x1000", 1000, 1000, 90, 0, 167, 1000, 667, 1000.0f / 480, {BLUE, RED, WHITE, GREEN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resize(c.width, c.height);
    window().rotation_degrees = c.rotation;
    CapturedFrame frame = present_captured();
    ASSERT_EQ(frame.width, uint32_t(c.width));
    ASSERT_EQ(frame.height, uint32_t(c.height));
    EXPECT_FLOAT_EQ(text_scale, c.scale);
    // The quarter points are the middles of the four quadrants, far from the seams where filtering
    // mixes colours. At 1920 x 1080 they are x 555 and 1365, y 270 and 810.
    int qx[2] = {c.x0 + c.vw / 4, c.x0 + c.vw * 3 / 4}, qy[2] = {c.y0 + c.vh / 4, c.y0 + c.vh * 3 / 4};
    EXPECT_EQ(pixel(frame, qx[0], qy[0]), c.corners[0]);
    EXPECT_EQ(pixel(frame, qx[1], qy[0]), c.corners[1]);
    EXPECT_EQ(pixel(frame, qx[0], qy[1]), c.corners[2]);
    EXPECT_EQ(pixel(frame, qx[1], qy[1]), c.corners[3]);
    // The viewport's edge pixels are the picture's, the ones outside are bars.
    EXPECT_NE(pixel(frame, c.x0, c.y0), BLACK);
    EXPECT_NE(pixel(frame, c.x0 + c.vw - 1, c.y0 + c.vh - 1), BLACK);
    // Bars exist only on the sides the viewport leaves free; without one, x0 - 1 would lie outside
    // the frame.
    if (c.x0 > 0) {
      EXPECT_EQ(pixel(frame, c.x0 - 1, c.height / 2), BLACK);
      EXPECT_EQ(pixel(frame, c.x0 + c.vw, c.height / 2), BLACK);
    }
    if (c.y0 > 0) {
      EXPECT_EQ(pixel(frame, c.width / 2, c.y0 - 1), BLACK);
      EXPECT_EQ(pixel(frame, c.width / 2, c.y0 + c.vh), BLACK);
    }
  }
}

TEST_F(PresentTest, TheGamesStateAndItsPendingErrorSurvive) {
  const GlEntryPoints& g = gl();
  GLuint textures[2] = {0, 0}, buffer = 0;
  g.glGenTextures(2, textures);
  g.glGenBuffers(1, &buffer);
  // The two units get different textures, and the client unit differs from the active one, so
  // restoring the wrong unit or mixing the two up shows in the comparison.
  g.glActiveTexture(GL_TEXTURE1);
  g.glBindTexture(GL_TEXTURE_2D, textures[1]);
  g.glEnable(GL_TEXTURE_2D);
  g.glActiveTexture(GL_TEXTURE0);
  g.glBindTexture(GL_TEXTURE_2D, textures[0]);
  g.glClientActiveTexture(GL_TEXTURE1);
  g.glBindBuffer(GL_ARRAY_BUFFER, buffer);
  g.glEnable(GL_BLEND);
  g.glEnable(GL_DEPTH_TEST);
  g.glEnable(GL_FOG);
  // Neither alignment is GL's default of 4, so a reset to the default is noticed as well.
  g.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  g.glPixelStorei(GL_PACK_ALIGNMENT, 2);
  for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
    g.glMatrixMode(mode);
    // Moves every matrix away from identity, so that one left as identity after presenting differs
    // from the snapshot.
    g.glTranslatef(0.25f, 0.5f, 0);
  }
  GameGlState before = read_game_state(g);
  uint64_t frames = window().frames_presented;
  std::vector<std::string> times = frame_time_report();

  // A pending error of the game's own, left for its next glGetError.
  g.glEnable(0xFFFF);
  // An overlay and a pointer are set so that their drawing, too, is covered by the state check.
  window().overlay_cmds = {FilledBox{10, 10, 100, 50, {1, 1, 0, 1}}};
  window().pointer_pos = PointerPosition{100, 100};
  present_frame(state(), window());
  EXPECT_EQ(read_game_state(g), before);
  // Presentation takes the game's error out of GL and parks it in pending_gl_error, so GL itself
  // reports none and the enum is found in the record below.
  EXPECT_EQ(g.glGetError(), GLenum(GL_NO_ERROR));
  {
    std::lock_guard lock(pending_gl_error.mutex);
    EXPECT_EQ(pending_gl_error.value, GLenum(GL_INVALID_ENUM));
    // The record is global; clearing it keeps this error from reaching a later test.
    pending_gl_error.value = 0;
  }
  EXPECT_EQ(window().frames_presented, frames + 1);

  // An in-between frame counts only itself.
  frames = window().frames_presented;
  times = frame_time_report();
  uint64_t inbetween = window().inbetween_presented;
  // With this flag set, the frame goes to inbetween_presented, while frames_presented and the
  // frame time report must stay as they are.
  window().drawing_inbetween = 1;
  present_frame(state(), window());
  window().drawing_inbetween = 0;
  EXPECT_EQ(window().frames_presented, frames);
  EXPECT_EQ(window().inbetween_presented, inbetween + 1);
  EXPECT_EQ(frame_time_report(), times);
  EXPECT_EQ(read_game_state(g), before);
}

// The layer's caches still agree with GL after a frame.
class PresentGlCheckEnv : public PresentTest {};

TEST_F(PresentGlCheckEnv, LaterQueriesAreRight) {
  GlesApi gles = make_gles(window().gles_state, window().sdl.window);
  gles.glEnable(GL_FOG);
  gles.glActiveTexture(GL_TEXTURE1);
  gles.glClientActiveTexture(GL_TEXTURE1);
  // The counter is global and may already be above zero, so only its growth during this test
  // counts.
  uint64_t wrong = glcheck_wrong;
  present_frame(state(), window());
  GLint value = 0;
  EXPECT_TRUE(gles.glIsEnabled(GL_FOG));
  gles.glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
  EXPECT_EQ(value, GL_TEXTURE1);
  gles.glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &value);
  EXPECT_EQ(value, GL_TEXTURE1);
  // This value is not compared directly; the query matters through the glcheck_wrong check that
  // follows.
  gles.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
  EXPECT_EQ(glcheck_wrong, wrong);
}

// Adds nothing to the fixture; the separate suite name lets this case be filtered and run apart
// from the others.
class PresentRbCheckEnv : public PresentTest {};

TEST_F(PresentRbCheckEnv, OnlyACaptureReadsTheRenderbuffer) {
  testing::internal::CaptureStdout();
  present_frame(state(), window());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The report carries the count as it stands before the captured frame is added, so it is read
  // first.
  uint64_t frame = window().frames_presented;
  testing::internal::CaptureStdout();
  // Red, green and blue average 85 over their three channels and white 255, so the mean is (3 * 85
  // + 255) / 4 = 127.5, with alpha left out.
  present_captured();
  // A quarter each of red, green, blue and white.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            fmt::format("rbcheck frame {}: rb {} 320x480 fbo {} status 0x8cd5 mean 127.50\n", frame, rb_,
                        window().copy_fbo));
}

TEST_F(PresentTest, APresentedFrameForAPerson) {
  window().rotation_degrees = 90;
  window().overlay_cmds = {FilledBox{20, 20, 120, 40, {1, 0.8f, 0, 1}}};
  window().pointer_pos = PointerPosition{480, 320};
  CapturedFrame frame = present_captured();
  // The yellow box sits over the turned picture at its logical place.
  EXPECT_EQ(pixel(frame, 80 * 2, 640 - 40 * 2), (Bgr{0, 204, 255}));
  // Written so that the frame can be looked at; no expectation reads the file back.
  auto bytes = bmp_file_bytes(frame);
  std::ofstream(std::string(ZUK_GL_TEST_OUTPUT) + "/present_frame.bmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A 12 x 8 frame magnified 80 times into the 960 x 640 window: its left
// column red, right column blue, bottom row green, top row white, grey
// inside. Every window pixel within half a texel of an edge shows that
// edge's own colour; none blends with the opposite edge.
TEST_F(PresentTest, AMagnifiedFrameKeepsItsBorderColours) {
  resize(960, 640);
  window().rotation_degrees = 0;
  GlesApi gles = make_gles(window().gles_state, window().sdl.window);
  GLuint fbo = 0, rb = 0;
  gles.glGenFramebuffersOES(1, &fbo);
  gles.glGenRenderbuffersOES(1, &rb);
  gles.glBindFramebufferOES(GL_FRAMEBUFFER_EXT, fbo);
  gles.glBindRenderbufferOES(GL_RENDERBUFFER_EXT, rb);
  gles.glRenderbufferStorageOES(GL_RENDERBUFFER_EXT, GL_RGBA8, 12, 8);
  gles.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, rb);
  struct Box {
    int x, y, w, h;
    float r, g, b;
  };
  gles.glEnable(GL_SCISSOR_TEST);
  // The order matters: grey covers everything, then the border is painted over it. The green and
  // white rows span columns 1 to 10 only, leaving the corner texels to the red and blue columns.
  for (const Box& box : {Box{0, 0, 12, 8, 0.5f, 0.5f, 0.5f}, Box{0, 0, 1, 8, 1, 0, 0}, Box{11, 0, 1, 8, 0, 0, 1},
                         Box{1, 0, 10, 1, 0, 1, 0}, Box{1, 7, 10, 1, 1, 1, 1}}) {
    gles.glScissor(box.x, box.y, box.w, box.h);
    gles.glClearColor(box.r, box.g, box.b, 1);
    gles.glClear(GL_COLOR_BUFFER_BIT);
  }
  gles.glDisable(GL_SCISSOR_TEST);
  ASSERT_EQ(gles.glGetError(), GLenum(GL_NO_ERROR));
  const CapturedFrame frame = present_captured();
  ASSERT_EQ(frame.width, 960u);
  ASSERT_EQ(frame.height, 640u);
  std::vector<uint8_t> rgba;
  // Turns blue-first triples into RGBA for the PNG; the checks below still read the captured
  // frame.
  for (size_t k = 0; k + 2 < frame.bytes.size(); k += 3) {
    rgba.insert(rgba.end(), {frame.bytes[k + 2], frame.bytes[k + 1], frame.bytes[k], 255});
  }
  write_png("present_magnified_edges.png", rgba, 960, 640);
  // Rows and columns 0 and 1 against their edge, away from the corners
  // (texel rows 3 and 4 meet at y 320, columns 5 and 6 at x 480).
  for (int y : {100, 320, 540}) {
    SCOPED_TRACE(y);
    EXPECT_EQ(pixel(frame, 0, y), RED);
    EXPECT_EQ(pixel(frame, 1, y), RED);
    EXPECT_EQ(pixel(frame, 959, y), BLUE);
    EXPECT_EQ(pixel(frame, 958, y), BLUE);
  }
  for (int x : {200, 480, 760}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(pixel(frame, x, 0), GREEN);
    EXPECT_EQ(pixel(frame, x, 1), GREEN);
    EXPECT_EQ(pixel(frame, x, 639), WHITE);
    EXPECT_EQ(pixel(frame, x, 638), WHITE);
  }
  gles.glDeleteFramebuffersOES(1, &fbo);
  gles.glDeleteRenderbuffersOES(1, &rb);
}

TEST(Bmp, RowsArePaddedToFourBytes) {
  // 961 * 3 = 2883 bytes is one short of a multiple of four, so each row needs exactly one byte of
  // padding and becomes 2884.
  CapturedFrame frame{961, 2, std::vector<uint8_t>(961 * 2 * 3, 7)};
  auto bytes = bmp_file_bytes(frame);
  ASSERT_EQ(bytes.size(), 54u + 2884 * 2);
  // Header fields are little-endian and not aligned to four bytes, so they are put together byte
  // by byte.
  auto u32 = [&](size_t at) { return uint32_t(bytes[at]) | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24; };
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(u32(2), bytes.size());
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 961u);
  EXPECT_EQ(u32(22), 2u);
  EXPECT_EQ(bytes[26], 1);
  EXPECT_EQ(bytes[28], 24);
  EXPECT_EQ(u32(30), 0u);
  EXPECT_EQ(u32(34), 2884u * 2);
  EXPECT_EQ(u32(38), 2835u);
  EXPECT_EQ(u32(42), 2835u);
  for (size_t row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    // The last byte of pixel data in a row, followed by its zero padding byte.
    EXPECT_EQ(bytes[54 + row * 2884 + 2882], 7);
    EXPECT_EQ(bytes[54 + row * 2884 + 2883], 0);
  }
  // 960 * 3 = 2880 is already a multiple of four, so nothing is padded: 54 + 2880 * 640 = 1843254.
  EXPECT_EQ(bmp_file_bytes(CapturedFrame{960, 640, std::vector<uint8_t>(960 * 640 * 3)}).size(), 1843254u);
}

TEST(Screenshot, OneCaptureMakesOneFileAndTheWritesErrorComesBack) {
  auto folder = std::filesystem::path(ZUK_GL_TEST_OUTPUT) / "screenshots";
  // Clears what an earlier run left, because the first attempt below depends on the folder not
  // existing.
  std::filesystem::remove_all(folder);
  GfxWindow window;
  window.captured_frame = CapturedFrame{2, 1, {1, 2, 3, 4, 5, 6}};
  Status missing = take_screenshot(window, folder / "shot.bmp");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory");
  // The frame is used up even when the write fails, so a retry needs a new capture; nor is the
  // folder created on the caller's behalf.
  EXPECT_FALSE(window.captured_frame.has_value());
  EXPECT_FALSE(std::filesystem::exists(folder));

  std::filesystem::create_directory(folder);
  window.captured_frame = CapturedFrame{2, 1, {1, 2, 3, 4, 5, 6}};
  ASSERT_TRUE(take_screenshot(window, folder / "shot.bmp"));
  // Two pixels take 6 bytes, padded to 8, after the 54 bytes of headers.
  EXPECT_EQ(std::filesystem::file_size(folder / "shot.bmp"), 54u + 8);
  Status second = take_screenshot(window, folder / "shot.bmp");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "no frame was captured for this screenshot");
}

TEST_F(WindowTest, APortraitImageShowsTurnedAndTheUnpackAlignmentSurvives) {
  const GlEntryPoints& g = window().gles_state.gl;
  g.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  SDL_SetWindowSize(window().sdl.window, 960, 640);
  // Top half red, bottom half blue, rows top-down.
  std::vector<uint8_t> image(32 * 48 * 4);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = image.data() + (y * 32 + x) * 4;
      p[0] = y < 24 ? 255 : 0;
      p[2] = y < 24 ? 0 : 255;
      p[3] = 255;
    }
  }
  window().rotation_degrees = 90;
  window().capture_next = 1;
  uint64_t frames = window().frames_presented;
  show_image_on_window(window(), image.data(), 32, 48);
  ASSERT_TRUE(window().captured_frame.has_value());
  const CapturedFrame& frame = *window().captured_frame;
  ASSERT_EQ(frame.width, 960u);
  // The image's top is on the left.
  EXPECT_EQ(pixel(frame, 100, 320), RED);
  // Both samples lie on the middle row, well away from the seam at x = 480 where the two halves
  // meet.
  EXPECT_EQ(pixel(frame, 860, 320), BLUE);
  EXPECT_EQ(window().frames_presented, frames + 1);
  // Showing an image counts as a presented frame and uses up the capture request, as an ordinary
  // frame does.
  EXPECT_EQ(window().capture_next, 0);
  GLint alignment = 0;
  g.glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 1);
}

}  // namespace
}  // namespace zuk::run::test
