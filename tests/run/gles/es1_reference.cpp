/*
 * Gets a frame from a separate program by running it through the shell and reading back the files
 * it leaves in a scratch folder: raw pixels, an error code as text and a log. Failures come back
 * in the frame's text, with the pixels left empty. The other two functions work on plain RGBA byte
 * vectors, one measuring how far two frames differ and one drawing that difference as an image.
 */
#include "es1_reference.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fmt/format.h>

#include "gl_harness.h"

namespace zuk::run::test {

namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

ReferenceFrame mesa_reference_frame(std::string_view scene, int scale) {
  ReferenceFrame frame;
  // A folder of this process's own: tests run in parallel processes.
  const std::filesystem::path folder =
      std::filesystem::path(ZUK_GL_TEST_OUTPUT) / fmt::format("mesa-{}-{}-{}", scene, scale, getpid());
  // Process ids get reused, so a folder left by an earlier failed run could otherwise supply stale
  // pixels.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::filesystem::path log = folder / "log";
  // The reference is an oracle, not code under test: under the sanitizers
  // its leak check at exit is off, since LeakSanitizer's tracer fails there
  // now and then while Mesa's EGL display is still being taken down.
  const std::string command =
      fmt::format("ASAN_OPTIONS=\"${{ASAN_OPTIONS:+$ASAN_OPTIONS:}}detect_leaks=0\" '{}' '{}' {} '{}' >'{}' 2>&1",
                  ZUK_GLES1_REFERENCE, folder.string(), scale, scene, log.string());
  const int status = std::system(command.c_str());
  if (status != 0) {
    frame.failure = fmt::format("{} ended with status {}: {}", command, status, read_all(log));
    return frame;
  }
  const std::string pixels = read_all(folder / (std::string(scene) + ".rgba"));
  frame.size = 64 * scale;
  // A missing file reads as empty and is caught here too. At scale 2 the side is 128, so 65536
  // bytes are expected.
  if (pixels.size() != size_t(frame.size) * size_t(frame.size) * 4) {
    frame.failure = fmt::format("the reference wrote {} bytes for {}", pixels.size(), scene);
    return frame;
  }
  frame.rgba.assign(pixels.begin(), pixels.end());
  frame.error = uint32_t(std::stoul(read_all(folder / (std::string(scene) + ".error")), nullptr, 16));
  // Reached only on success; the failure returns above keep the folder and its log.
  std::filesystem::remove_all(folder);
  return frame;
}

FrameDifference compare_frames(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
  FrameDifference difference;
  // Only whole pixels present in both are compared, so callers must check for an empty or short
  // frame themselves.
  for (size_t i = 0; i + 3 < std::min(a.size(), b.size()); i += 4) {
    int largest = 0;
    for (size_t c = 0; c < 4; ++c) largest = std::max(largest, std::abs(int(a[i + c]) - int(b[i + c])));
    difference.largest = std::max(difference.largest, largest);
    // Counts a pixel once, however many channels differ; a difference equal to the tolerance
    // passes.
    difference.pixels_beyond += largest > tolerance;
  }
  return difference;
}

void write_frame_pair(const std::string& name, const std::vector<uint8_t>& layer, const std::vector<uint8_t>& mesa,
                      int size) {
  write_png(name + "_layer.png", layer, size, size);
  write_png(name + "_mesa.png", mesa, size, size);
  std::vector<uint8_t> difference(layer.size());
  for (size_t i = 0; i < layer.size() && i < mesa.size(); ++i) {
    // Alpha is forced opaque to keep the image visible, so alpha differences don't show. A
    // difference of 3 gives 96; from 8 up it saturates at 255.
    difference[i] = (i % 4 == 3) ? 255 : uint8_t(std::min(255, 32 * std::abs(int(layer[i]) - int(mesa[i]))));
  }
  write_png(name + "_difference.png", difference, size, size);
}

}  // namespace zuk::run::test
