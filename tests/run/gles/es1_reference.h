#pragma once

// Frames of Mesa's own OpenGL ES 1.1 for the differential tests: the
// reference program (gles1_reference) draws a scene of es1_scenes.h in a
// process of its own, and the pixels are compared with what the layer drew
// from the same calls.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zuk::run::test {

struct ReferenceFrame {
  // RGBA, bottom row first, `size` pixels square; empty when the program
  // failed, with `failure` saying why.
  std::vector<uint8_t> rgba;
  int size = 0;
  // GL's error after the scene.
  uint32_t error = 0;
  std::string failure;
};

// The scene drawn by Mesa's ES 1.1 at `scale` times the frame's size.
ReferenceFrame mesa_reference_frame(std::string_view scene, int scale);

// How two frames of the same size differ.
struct FrameDifference {
  // The largest difference of one channel anywhere.
  int largest = 0;
  // Pixels with a channel differing by more than the tolerance.
  size_t pixels_beyond = 0;
};
FrameDifference compare_frames(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance);

// Writes NAME_layer.png, NAME_mesa.png and NAME_difference.png (the channel
// differences, times 32) into the test output folder.
void write_frame_pair(const std::string& name, const std::vector<uint8_t>& layer, const std::vector<uint8_t>& mesa,
                      int size);

}  // namespace zuk::run::test
