// A stand-in for the Real-ESRGAN program, copied into a test's folder under
// the program's name. It appends what it was given to calls.txt in its
// working folder (a "call" line, then "cwd", "nice" and one "arg" line per
// argument) and behaves as mode.txt there says:
//
//   success        progress lines on stderr, the input 4x larger at -o
//   progress-exit  progress lines, a partial -o file, exit 3
//   no-output      exit 0 without an output file
//   error-line     an error line among progress lines, a partial file, exit 1
//   flood          1 MiB on each stream, interleaved, then success
//   kill           a partial file and a last line, then SIGKILL to itself
//   stop-caller    a partial file, then SIGKILL to the program that ran it
//                  (a run stopped part-way), then exit 0

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/text_ops.h"
#include "platform/files.h"
#include "textures/textures_png.h"

namespace {

using namespace zuk;

std::string argument_after(const std::vector<std::string>& args, std::string_view flag) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == flag) return args[i + 1];
  }
  return {};
}

void record_call(const std::vector<std::string>& args) {
  std::error_code ec;
  std::string text = fmt::format("call\ncwd {}\n", std::filesystem::current_path(ec).string());
  errno = 0;
  text += fmt::format("nice {}\n", ::getpriority(PRIO_PROCESS, 0));
  for (const std::string& arg : args) text += fmt::format("arg {}\n", arg);
  std::FILE* file = std::fopen("calls.txt", "a");
  if (!file) return;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

void progress(int steps) {
  for (int i = 0; i <= steps; ++i) std::fprintf(stderr, "%.2f%%\n", 100.0 * i / steps);
}

void write_partial(const std::string& output) { (void)platform::write_whole_file(output, as_bytes("partial")); }

int enlarge(const std::string& input, const std::string& output) {
  auto bytes = platform::read_whole_file(input);
  if (!bytes) {
    std::fprintf(stderr, "cannot read %s\n", input.c_str());
    return 1;
  }
  auto image = run::decode_png(*bytes);
  if (!image) {
    std::fprintf(stderr, "bad input: %s\n", image.error().message.c_str());
    return 1;
  }
  const uint32_t w = image->width * 4, h = image->height * 4;
  std::vector<uint8_t> big(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      for (int c = 0; c < 4; ++c) big[(size_t(y) * w + x) * 4 + c] = image->pixels[(size_t(y / 4) * image->width + x / 4) * 4 + c];
    }
  }
  if (!platform::write_whole_file(output, run::encode_png(w, h, big))) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  record_call(args);
  auto mode_bytes = platform::read_whole_file("mode.txt");
  const std::string mode = mode_bytes ? std::string(trim(as_text(*mode_bytes))) : "success";
  const std::string input = argument_after(args, "-i");
  const std::string output = argument_after(args, "-o");

  if (mode == "progress-exit") {
    progress(4);
    write_partial(output);
    return 3;
  }
  if (mode == "no-output") return 0;
  if (mode == "error-line") {
    progress(2);
    std::fprintf(stderr, "  vkCreateInstance failed -9  \n");
    progress(1);
    write_partial(output);
    return 1;
  }
  if (mode == "kill") {
    progress(1);
    write_partial(output);
    std::fprintf(stderr, "find_blob_index_by_name failed\n");
    std::fflush(stderr);
    std::raise(SIGKILL);
  }
  if (mode == "stop-caller") {
    progress(1);
    write_partial(output);
    ::kill(::getppid(), SIGKILL);
    return 0;
  }
  if (mode == "flood") {
    const std::string line(1023, 'x');
    for (int i = 0; i < 1024; ++i) {
      std::fprintf(stdout, "%s\n", line.c_str());
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stdout);
  }
  progress(4);
  return enlarge(input, output);
}
