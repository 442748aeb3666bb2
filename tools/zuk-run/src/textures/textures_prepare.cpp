// The texture preparation run: every image of the kind table that the
// game's archives hold, enlarged once ahead of play into textures/load.

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "common/hex_parse.h"
#include "common/text.h"
#include "common/text_ops.h"
#include "platform/files.h"
#include "textures/esrgan.h"
#include "textures/textures.h"
#include "textures/textures_prepare.h"

namespace zuk::run {

namespace {

constexpr std::string_view RUNTIME_VERSION = "zuk-run 1.0.0";
constexpr std::string_view EXTRACTED_FOLDER = ".prepare";
constexpr std::string_view NOT_FOUND = "Real-ESRGAN not found (realesrgan/ next to zuk-run)";

// Setup turns these lines into its own progress while the long runs happen,
// so each goes out at once.
void print_progress(double fraction, std::string_view text) {
  fmt::print("progress {:.3f} {}\n", fraction, text);
  std::fflush(stdout);
}

// The hash that starts an image's file name: its first 16 characters, when
// they are whole characters and read as hex.
std::optional<TextureHash> leading_hash(std::string_view name) {
  if (name.size() < 16) return std::nullopt;
  if (name.size() > 16 && (uint8_t(name[16]) & 0xC0) == 0x80) return std::nullopt;
  return parse_hex_digits_u64(name.substr(0, 16));
}

struct PrepareJob {
  std::filesystem::path input;
  std::filesystem::path output;
  std::optional<EsrganChoice> choice;
  uint64_t size = 0;
};

}  // namespace

Status upscale_textures(FsState& fs, const std::filesystem::path& build,
                        const std::optional<std::filesystem::path>& realesrgan) {
  return prepare_textures(fs, build, realesrgan, texture_facts().kind_table);
}

Status prepare_textures(FsState& fs, const std::filesystem::path& build,
                        const std::optional<std::filesystem::path>& realesrgan, std::string_view kind_table) {
  const std::filesystem::path textures = build / "textures";
  const std::filesystem::path load = textures / "load";
  const std::filesystem::path marker = textures / "upscaled.txt";

  // A run that does not finish must leave no marker.
  (void)platform::remove_file(marker);
  if (auto made = platform::create_folders(load); !made) return with_context(load.string(), made.error());

  print_progress(0, "Reading the game's images");
  // A folder of this run's own: textures/dump holds the player's dumps,
  // which are neither jobs nor ours to delete. What an interrupted run left
  // there goes first.
  const std::filesystem::path extracted = textures / EXTRACTED_FOLDER;
  (void)platform::remove_tree(extracted);
  if (auto made = platform::create_folders(extracted); !made) return with_context(extracted.string(), made.error());
  const uint64_t saved = extract_textures(fs, extracted);
  fmt::print("textures: saved {} images from the .ipa\n", saved);

  const auto choices = read_kind_file(kind_table);
  auto names = platform::list_folder(extracted);
  if (!names) {
    (void)platform::remove_tree(extracted);
    return std::move(names).error();
  }
  std::set<TextureHash> found;
  std::vector<PrepareJob> jobs;
  for (const std::string& stored : *names) {
    const std::string name = utf8_lossy(stored);
    auto hash = leading_hash(name);
    if (!hash) continue;
    auto choice = choices.find(*hash);
    if (choice == choices.end()) continue;
    found.insert(*hash);
    std::filesystem::path output = load / esrgan_output_name(name, choice->second);
    if (platform::path_metadata(output)) continue;
    const std::filesystem::path input = extracted / stored;
    auto size = platform::file_size(input);
    jobs.push_back({input, std::move(output), choice->second, size ? *size : 0});
  }
  std::stable_sort(jobs.begin(), jobs.end(), [](const PrepareJob& a, const PrepareJob& b) { return a.size < b.size; });

  std::optional<std::string> off_reason;
  auto program = find_realesrgan(realesrgan);
  if (!program) {
    off_reason = std::string(NOT_FOUND);
  } else {
    fmt::print("textures: Real-ESRGAN {}\n", program->string());
  }

  uint64_t done = 0;
  uint64_t failed = 0;
  const size_t count = jobs.size();
  for (size_t i = 0; i < count; ++i) {
    const PrepareJob& job = jobs[i];
    print_progress(std::min(1.0, (double(i) * 0.95) / double(count) + 0.05),
                   fmt::format("Upscaling the game's images ({} of {})", i + 1, count));
    const std::string input_name = job.input.filename().string();
    Status result = Status::success();
    if (!job.choice) {
      // Moved in whole: a cut copy would stand in for the image at every
      // start and block its enlargement for good.
      result = platform::rename_file(job.input, job.output);
    } else if (program && !off_reason) {
      result = run_realesrgan(*program, job.input, job.output, job.choice->model, false);
      if (!result && done == 0) off_reason = fmt::format("Real-ESRGAN could not run ({})", result.error().message);
    } else {
      continue;
    }
    if (result) {
      ++done;
    } else {
      fmt::print("textures: {}: {}\n", input_name, result.error().message);
      ++failed;
    }
  }

  std::string text = fmt::format(
      "# Made by {} --prepare-textures. Delete this file to have setup upscale again.\n"
      "upscaled {}, failed {}, already there {}, made at run time {}\n",
      RUNTIME_VERSION, done, failed, found.size() - jobs.size(), choices.size() - found.size());
  if (off_reason) {
    text += fmt::format("real-esrgan: off: {}\n", *off_reason);
    fmt::print("textures: {}: the port's own upscaler is used for the 2D images\n", *off_reason);
  }
  if (auto written = platform::write_whole_file(marker, as_bytes(text)); !written) {
    (void)platform::remove_tree(extracted);
    return with_context(marker.string(), written.error());
  }
  (void)platform::remove_tree(extracted);
  fmt::print("textures: {}", text);
  print_progress(1, "Images upscaled");
  return Status::success();
}

}  // namespace zuk::run
