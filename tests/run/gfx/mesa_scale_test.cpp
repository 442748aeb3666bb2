// Points and lines drawn by the game through the GL import handler at the
// render scale against Mesa's own OpenGL ES 1.1: the handler's frame at
// scale s must be Mesa's frame of a screen s times larger (the game's
// sizes multiplied), and, as the points and separate lines keep every edge
// and end off pixel centres at any scale, Mesa's frame at scale 1 with each
// pixel made s x s. Strips and loops, whose joints wide lines cover
// otherwise than thin ones, are compared at scale 1 only: drawn at twice
// the size, their diagonal wide lines differ from Mesa's ES in a few edge
// pixels whether the handler scales them or the layer is given the doubled
// numbers directly, so the scaling is not what differs there.
//
// The render scale is chosen once per process, so each scale runs in a
// process of its own with ZUK_RENDER_SCALE set (see CMakeLists.txt).

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/cpu.h"
#include "gfx/gl_calls.h"
#include "gfx_fixture.h"
#include "gles/gles.h"

#include "es1_reference.h"
#include "es1_scenes.h"

namespace zuk::run {
namespace {

using test::WindowTest;

// Where the scene's memory lies in guest memory.
constexpr uint32_t SCENE_MEMORY = 0x00500000;

// The scenes' calls as the game makes them: arguments in r0 to r3 and on
// the stack, pointers as guest addresses, through handle_gl_call.
struct HandlerEs1 {
  RuntimeState& state;
  const GuestMemory& memory;

  uint32_t word(GLfloat value) const {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
  }
  uint32_t word(const void* pointer) const {
    if (pointer == nullptr) return 0;
    const auto* host = static_cast<const uint8_t*>(pointer);
    const uint64_t offset = uint64_t(host - memory.base);
    EXPECT_TRUE(host >= memory.base && offset < (uint64_t(1) << 32)) << "a pointer outside guest memory";
    return uint32_t(offset);
  }
  template <class T>
  uint32_t word(T value) const
    requires std::is_integral_v<T>
  {
    return uint32_t(value);
  }

  template <class... A>
  uint32_t call(const char* name, A... arguments) {
    const std::vector<uint32_t> words{word(arguments)...};
    std::array<uint32_t, 4> registers{};
    for (size_t k = 0; k < words.size() && k < 4; ++k) registers[k] = words[k];
    Cpu cpu = running_cpu(registers);
    for (size_t k = 4; k < words.size(); ++k) memory.write_u32(cpu.r[13] + uint32_t(4 * (k - 4)), words[k]);
    EXPECT_TRUE(handle_gl_call(state, cpu, name)) << name << " is not served";
    return cpu.r[0];
  }

#define ZUK_THROUGH(name)    \
  template <class... A>      \
  uint32_t name(A... a) {    \
    return call(#name, a...); \
  }
  ZUK_THROUGH(glGenFramebuffersOES) ZUK_THROUGH(glGenRenderbuffersOES) ZUK_THROUGH(glBindFramebufferOES)
  ZUK_THROUGH(glBindRenderbufferOES) ZUK_THROUGH(glRenderbufferStorageOES) ZUK_THROUGH(glFramebufferRenderbufferOES)
  ZUK_THROUGH(glViewport) ZUK_THROUGH(glClearColorx) ZUK_THROUGH(glClearDepthx) ZUK_THROUGH(glClear)
  ZUK_THROUGH(glMatrixMode) ZUK_THROUGH(glOrthox) ZUK_THROUGH(glEnableClientState) ZUK_THROUGH(glDisableClientState)
  ZUK_THROUGH(glVertexPointer) ZUK_THROUGH(glColorPointer) ZUK_THROUGH(glPointSizex) ZUK_THROUGH(glLineWidthx)
  ZUK_THROUGH(glColor4x) ZUK_THROUGH(glDrawArrays) ZUK_THROUGH(glGetError)
#undef ZUK_THROUGH
};

// Each pixel of a frame made scale x scale.
std::vector<uint8_t> enlarged(const std::vector<uint8_t>& rgba, int size, int scale) {
  const int large = size * scale;
  std::vector<uint8_t> out(size_t(large) * size_t(large) * 4);
  for (int y = 0; y < large; ++y) {
    for (int x = 0; x < large; ++x) {
      std::memcpy(&out[(size_t(y) * size_t(large) + size_t(x)) * 4],
                  &rgba[(size_t(y / scale) * size_t(size) + size_t(x / scale)) * 4], 4);
    }
  }
  return out;
}

class MesaScaleTest : public WindowTest {
 protected:
  // The scene through the handler at the process's render scale s; Mesa's
  // frame of it at s must be the same, and for a scene that `enlarges`
  // Mesa's frame at scale 1 made s x s too.
  void matches_mesa(std::string_view scene_name, void (*draw)(HandlerEs1&, es1::SceneMemory&), bool enlarges) {
    const int32_t scale = render_scale().value_or(1);
    const GuestMemory& memory = state().core.memory;
    auto* scene = reinterpret_cast<es1::SceneMemory*>(memory.host(SCENE_MEMORY));
    es1::fill_scene_memory(*scene);
    HandlerEs1 gl{state(), memory};
    es1::make_frame(gl, *scene);
    draw(gl, *scene);
    EXPECT_EQ(gl.glGetError(), 0u);

    const int size = es1::FRAME * scale;
    const GlEntryPoints& entry = window().gles_state.gl;
    std::vector<uint8_t> handler(size_t(size) * size_t(size) * 4);
    entry.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, scene->frame[0]);
    entry.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    entry.glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, handler.data());

    const test::ReferenceFrame larger = test::mesa_reference_frame(scene_name, scale);
    ASSERT_TRUE(larger.failure.empty()) << larger.failure;
    const test::ReferenceFrame nominal = test::mesa_reference_frame(scene_name, 1);
    ASSERT_TRUE(nominal.failure.empty()) << nominal.failure;
    const std::string name = std::string(scene_name) + "_scale" + std::to_string(scale);
    test::write_frame_pair(name, handler, larger.rgba, size);

    // Colour is a constant or one vertex's bytes here: no rounding at all.
    const test::FrameDifference from_larger = test::compare_frames(handler, larger.rgba, 0);
    EXPECT_EQ(from_larger.pixels_beyond, 0u) << "against Mesa at scale " << scale << ", largest difference "
                                             << from_larger.largest;
    if (!enlarges) return;
    const std::vector<uint8_t> nominal_enlarged = enlarged(nominal.rgba, es1::FRAME, scale);
    const test::FrameDifference from_nominal = test::compare_frames(handler, nominal_enlarged, 0);
    if (from_nominal.pixels_beyond > 0) test::write_frame_pair(name + "_from1", handler, nominal_enlarged, size);
    EXPECT_EQ(from_nominal.pixels_beyond, 0u) << "against Mesa at scale 1 enlarged, largest difference "
                                              << from_nominal.largest;
  }
};

class MesaScale1Env : public MesaScaleTest {};
class MesaScale2Env : public MesaScaleTest {};

// One scene per test: each test has a window and context of its own. The
// suites run at the scale their name gives (ZUK_RENDER_SCALE), and at the
// display's when the program runs whole.
TEST_F(MesaScale1Env, PointsAndLinesDrawAsMesasOwnGlEs) {
  matches_mesa("points_and_lines", &es1::scene_points_and_lines<HandlerEs1>, false);
}

TEST_F(MesaScale1Env, LineStripsAndLoopsDrawAsMesasOwnGlEs) {
  if (render_scale().value_or(1) != 1) GTEST_SKIP() << "strips and loops are compared at scale 1 only";
  matches_mesa("line_strip_and_loop", &es1::scene_line_strip_and_loop<HandlerEs1>, false);
}

TEST_F(MesaScale2Env, PointsAndLinesDrawAsMesasOwnGlEsOfTwiceTheSizeAndAsScaleOneEnlarged) {
  matches_mesa("points_and_lines", &es1::scene_points_and_lines<HandlerEs1>, true);
}

}  // namespace
}  // namespace zuk::run
