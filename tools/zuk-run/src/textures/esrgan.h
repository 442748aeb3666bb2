#pragma once

// Real-ESRGAN, the outside upscaler: finding it, one run on one image, the
// name its output gets, and the background worker that enlarges, during
// play, the images a preparation run did not reach. Every output lands in
// textures/load and is first used at the next start.
//
// Threads: `esrgan_queue_texture` runs on the game thread while it holds the
// TextureState lock, and takes the queue lock after it; nothing takes the
// two the other way round. The worker thread owns the receiving end of the
// queue and shares nothing else but the folders it writes. The queue and its
// lock are made once and never destroyed, as the detached worker may still
// run while the process ends.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "textures/textures_kinds.h"

namespace zuk::run {

inline constexpr std::string_view REALESRGAN_PROGRAM = "realesrgan-ncnn-vulkan";

// The program in `folder`, else in the folder ZUK_REALESRGAN names, else in
// "realesrgan" next to this program's own file; none unless it is a file.
std::optional<std::filesystem::path> find_realesrgan(const std::optional<std::filesystem::path>& folder);

// Enlarges `input` four times into `output` with the model. The program runs
// in its own folder and writes "<output's stem>.part.png" beside `input`
// first, which is then renamed to `output`: a failed or stopped run leaves
// no partial file under the output's name nor in its folder. The input's
// folder must be the caller's own and on the output's file system. On failure: "exit
// Some(code): line" (or "exit None: ..." for a program ended by a signal)
// with the last line of its error output that is not progress, or the
// system's text for a path or a program that can't be used.
Status run_realesrgan(const std::filesystem::path& program, const std::filesystem::path& input,
                      const std::filesystem::path& output, std::string_view model, bool below_normal);

// The file name an enlargement of `name` gets in textures/load: ui and photo
// images keep it, fonts end in ".font.png", images without a model (sharp)
// in ".sharp.png".
std::string esrgan_output_name(std::string_view name, const std::optional<EsrganChoice>& choice);

// One image for the worker: "<hash>_<w>x<h>.png", its PNG bytes, and how it
// is enlarged (none: copied for the sharp upscaler).
struct EsrganJob {
  std::string name;
  std::vector<uint8_t> png;
  std::optional<EsrganChoice> choice;
};

// First in, first out; the worker ends once it is closed and empty.
struct EsrganChannel {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<EsrganJob> jobs;
  bool closed = false;
};

// The name start of the worker's folders under textures.
inline constexpr std::string_view WORKER_FOLDER_PREFIX = ".esrgan-";

// Removes the worker folders under `textures_dir`; start-up runs it, as a
// run that ended while its worker was busy leaves its folder behind.
void remove_worker_folders(const std::filesystem::path& textures_dir);

// Does one job: the message line it prints.
std::string run_esrgan_job(const EsrganJob& job, const std::filesystem::path& program,
                           const std::filesystem::path& textures_dir);

// The worker thread's body: one job after the other, until the channel is
// closed and empty. Each input is written into a folder of its own under
// `textures_dir`, removed after the job; the output is moved from there
// into textures/load whole.
void esrgan_worker(std::shared_ptr<EsrganChannel> receiver, const std::filesystem::path& program,
                   const std::filesystem::path& textures_dir);

}  // namespace zuk::run
