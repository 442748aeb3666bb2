// The layer against an independent OpenGL ES 1.1: every scene of
// es1_scenes.h is drawn through GlesApi on desktop GL and by Mesa's own
// ES 1.1 in the reference program, and the frames must agree.
//
// Both sides rasterise with llvmpipe, so which pixels a primitive covers is
// the same on both: there is no tolerance in position (the points, lines and
// sprites keep their edges and ends off pixel centres, where the rules leave
// the choice open). A colour channel may differ by TOLERANCE = 1 unit, and
// does in a few dozen channels of the 565, 4444 and 5551 texture scenes, of
// fog, of lighting and of the buffer scene: texels of fewer than 8 bits and
// GLfixed values reach the shaders along different paths (desktop GL's
// uploads of the packed formats against ES's own; the layer's conversion of
// GLfixed to float on the processor against Mesa's in its vertex fetch),
// which may land on either side of one rounding step of the 8-bit frame. A
// larger difference is a fault of the layer or a scene the two sides
// understand differently. The frames of every scene go into the test output
// as PNGs (layer, Mesa, difference) to look at.

#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

// The layer's GL header first: the scenes take the GL types from it.
#include "gl_harness.h"

#include "es1_reference.h"
#include "es1_scenes.h"

namespace zuk::es1 {
// Names the scene in test output, not its bytes.
void PrintTo(const Scene<run::GlesApi>& scene, std::ostream* out) { *out << scene.name; }
}  // namespace zuk::es1

namespace zuk::run::test {
namespace {

constexpr int TOLERANCE = 1;

struct LayerFrame {
  std::vector<uint8_t> rgba;
  GLenum error = 0;
};

// The scene drawn through the layer on a context of its own, so that no
// state of an earlier test or scene carries over.
LayerFrame layer_frame(const es1::Scene<GlesApi>& scene) {
  GlTestContext& harness = gl_context();
  auto record = create_gles_state(harness.window);
  EXPECT_TRUE(record) << record.error().message;
  if (!record) return {};
  auto memory = std::make_unique<es1::SceneMemory>();
  es1::fill_scene_memory(*memory);
  LayerFrame frame;
  {
    GlesApi gles = make_gles(*record, harness.window);
    gles.state.client_memory = std::span(reinterpret_cast<const uint8_t*>(memory.get()), sizeof(es1::SceneMemory));
    es1::make_frame(gles, *memory);
    scene.draw(gles, *memory);
    frame.error = gles.glGetError();
    gles.glBindFramebufferOES(GL_FRAMEBUFFER_EXT, memory->frame[0]);
    frame.rgba.resize(size_t(es1::FRAME) * es1::FRAME * 4);
    gles.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gles.glReadPixels(0, 0, es1::FRAME, es1::FRAME, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
  }
  SDL_GL_DeleteContext(static_cast<SDL_GLContext>(record->context));
  return frame;
}

class GlesAgainstMesa : public testing::TestWithParam<es1::Scene<GlesApi>> {};

TEST_P(GlesAgainstMesa, TheSceneDrawsAsMesasOwnGlEs) {
  const es1::Scene<GlesApi>& scene = GetParam();
  const ReferenceFrame mesa = mesa_reference_frame(scene.name, 1);
  ASSERT_TRUE(mesa.failure.empty()) << mesa.failure;
  const LayerFrame layer = layer_frame(scene);
  ASSERT_EQ(layer.rgba.size(), mesa.rgba.size());
  EXPECT_EQ(mesa.error, 0u) << "the scene is not valid ES 1.1";
  EXPECT_EQ(layer.error, GLenum(GL_NO_ERROR));
  const FrameDifference difference = compare_frames(layer.rgba, mesa.rgba, TOLERANCE);
  const std::string name(scene.name);
  write_frame_pair(name, layer.rgba, mesa.rgba, es1::FRAME);
  EXPECT_EQ(difference.pixels_beyond, 0u) << "largest channel difference " << difference.largest;
}

INSTANTIATE_TEST_SUITE_P(Scenes, GlesAgainstMesa, testing::ValuesIn(es1::scenes<GlesApi>()),
                         [](const testing::TestParamInfo<es1::Scene<GlesApi>>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zuk::run::test
