/*
 * Turns queued textures into enlarged PNG files by running an outside program on a background
 * thread. Start-up clears leftover folders, checks the marker and the program, then starts a
 * detached worker and publishes its channel as the current sender. The game thread encodes each
 * new image and pushes it as a job; the worker pops jobs in order, works in a private folder and
 * renames the result into the load folder. The two threads meet only in the channel, under its own
 * mutex, which is taken after the state mutex when both are needed. Before a start has published a
 * sender, queued images are dropped.
 */
#include "textures/esrgan.h"

#include <fmt/format.h>

#include <unordered_set>

#include "common/fatal.h"
#include "common/text.h"
#include "common/text_ops.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "textures/textures.h"
#include "textures/textures_png.h"

namespace zuk::run {

namespace {

// What the game thread keeps of the worker: the sending end, and the images
// sent during this run. No sender: no worker.
struct EsrganState {
  // Guards both fields below. The worker never takes it, only its channel's mutex.
  std::mutex mutex;
  std::shared_ptr<EsrganChannel> sender;
  // A hash stays here even if its job fails, so a failed image is not tried again until the next
  // start clears the set.
  std::unordered_set<TextureHash> queued;
};

EsrganState& esrgan_state() {
  static EsrganState* state = new EsrganState;
  return *state;
}

// Jobs already queued stay in place. The flag is set under the mutex so that a worker between
// testing its wait condition and going to sleep can't miss the wake-up.
void close_channel(EsrganChannel& channel) {
  {
    std::lock_guard lock(channel.mutex);
    channel.closed = true;
  }
  channel.ready.notify_all();
}

// The child runs in the program's folder, where a relative path from the caller would point
// somewhere else.
Result<std::filesystem::path> absolute_path(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return with_context(path.string(), Error{ec.message()});
  return absolute;
}

// The last line that is neither blank nor progress (progress lines carry a
// "%").
std::string meaningful_error_line(std::string_view err) {
  // The result is picked as a view and copied only at the return, so this text has to live until
  // then. For "loading\nfailed\n50%\n" the answer is "failed".
  const std::string text = utf8_lossy(err);
  std::string_view last;
  for (std::string_view line : split(text, '\n')) {
    line = trim(line);
    if (!line.empty() && line.find('%') == std::string_view::npos) last = line;
  }
  return last.empty() ? std::string("no output") : std::string(last);
}

struct WorkerStart {
  std::shared_ptr<EsrganChannel> receiver;
  std::filesystem::path program;
  std::filesystem::path textures_dir;
};

void worker_body(void* argument) {
  // Takes over the heap object from the starting thread. It lives until the worker returns, which
  // keeps the path references passed below valid.
  std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(argument));
  esrgan_worker(std::move(start->receiver), start->program, start->textures_dir);
}

}  // namespace

std::optional<std::filesystem::path> find_realesrgan(const std::optional<std::filesystem::path>& folder) {
  std::filesystem::path where;
  // Just one place is searched: if the chosen folder lacks the program, the later choices are not
  // tried.
  if (folder) {
    where = *folder;
  } else if (auto named = platform::environment_value("ZUK_REALESRGAN")) {
    where = *named;
  } else {
    auto own = platform::executable_path();
    if (!own || !own->has_parent_path()) return std::nullopt;
    where = own->parent_path() / "realesrgan";
  }
  std::filesystem::path program = where / REALESRGAN_PROGRAM;
  if (!platform::is_file(program)) return std::nullopt;
  return program;
}

Status run_realesrgan(const std::filesystem::path& program, const std::filesystem::path& input,
                      const std::filesystem::path& output, std::string_view model, bool below_normal) {
  auto program_path = absolute_path(program);
  if (!program_path) return std::move(program_path).error();
  auto input_path = absolute_path(input);
  if (!input_path) return std::move(input_path).error();
  auto output_path = absolute_path(output);
  if (!output_path) return std::move(output_path).error();

  // Beside the input, in the caller's own folder: the output's folder is
  // read at start-up, and a run stopped part-way must leave nothing there.
  std::filesystem::path partial = input_path->parent_path() / output_path->filename();
  // Only the last extension is replaced: "a.font.png" becomes "a.font.part.png". An output named
  // like the input still gets a different partial name, so the program doesn't write over what it
  // reads.
  partial.replace_extension("part.png");
  // A leftover of an interrupted run; usually there is none.
  (void)platform::remove_file(partial);

  platform::ChildCommand command{*program_path,
                                 {"-i", input_path->string(), "-o", partial.string(), "-n", std::string(model), "-s",
                                  "4", "-f", "png"},
                                 program_path->parent_path(),
                                 false,
                                 below_normal};
  auto child = platform::ChildProcess::start(command);
  if (!child) return with_context(program_path->string(), child.error());
  auto run = child->finish();
  if (!run) return with_context(program_path->string(), run.error());

  // Exit code 0 without a file counts as failure too, reported as exit 0. Removing the leftover
  // beforehand keeps an old file from passing for this run's result.
  if (!run->exit.signalled && run->exit.code == 0 && platform::is_file(partial)) {
    Status moved = platform::rename_file(partial, *output_path);
    if (!moved) (void)platform::remove_file(partial);
    return moved;
  }
  (void)platform::remove_file(partial);
  const std::optional<int> code = run->exit.signalled ? std::nullopt : std::optional<int>(run->exit.code);
  return Error{fmt::format("exit {}: {}", optional_text(code), meaningful_error_line(run->err))};
}

// For "a_64x32.png", no choice gives "a_64x32.sharp.png", the suffix ".font" gives
// "a_64x32.font.png", and an empty suffix gives the name unchanged. The suffix has to bring its
// own dot.
std::string esrgan_output_name(std::string_view name, const std::optional<EsrganChoice>& choice) {
  std::string_view stem = name;
  if (stem.ends_with(".png")) stem.remove_suffix(4);
  if (!choice) return fmt::format("{}.sharp.png", stem);
  if (choice->suffix.empty()) return std::string(name);
  return fmt::format("{}{}.png", stem, choice->suffix);
}

void remove_worker_folders(const std::filesystem::path& textures_dir) {
  auto names = platform::list_folder(textures_dir);
  if (!names) return;
  for (const std::string& name : *names) {
    // Both the prefix and being a folder are required, so the player's files and other folders
    // stay.
    if (!name.starts_with(WORKER_FOLDER_PREFIX)) continue;
    const std::filesystem::path folder = textures_dir / name;
    if (platform::is_folder(folder)) (void)platform::remove_tree(folder);
  }
}

void start_background_upscale(const std::filesystem::path& build) {
  const std::filesystem::path textures_dir = build / "textures";
  // What a worker stopped with its run left behind: no other run uses them.
  remove_worker_folders(textures_dir);
  // No marker: no preparation run has finished, so no worker either.
  auto marker = platform::read_whole_file(textures_dir / "upscaled.txt");
  if (!marker) return;
  const std::string_view text = as_text(*marker);
  // Text that changes in the lossy conversion was not valid UTF-8; such a marker is treated like a
  // missing one.
  if (utf8_lossy(text) != text) return;
  if (text.find("real-esrgan: off") != std::string_view::npos) return;
  auto program = find_realesrgan(std::nullopt);
  if (!program) return;

  auto channel = std::make_shared<EsrganChannel>();
  // Ownership passes to the worker thread once it starts; only a failed start leaves it to be
  // deleted here.
  auto* start = new WorkerStart{channel, *program, textures_dir};
  if (!platform::start_detached_thread(worker_body, start)) {
    delete start;
    fatal("failed to spawn thread");
  }

  EsrganState& state = esrgan_state();
  std::lock_guard lock(state.mutex);
  // The old worker finishes what it was sent, then ends.
  if (state.sender) close_channel(*state.sender);
  state.sender = std::move(channel);
  // Images sent to the old worker may be sent again to the new one.
  state.queued.clear();
}

void esrgan_queue_texture(TextureHash hash, TextureKind kind, uint32_t width, uint32_t height,
                          std::span<const uint8_t> pixels) {
  EsrganState& state = esrgan_state();
  std::lock_guard lock(state.mutex);
  if (!state.sender) return;
  // Tested before the encoding, so a repeated image costs only a lookup.
  if (!state.queued.insert(hash).second) return;
  // Hash 0x1a2b at 64 by 32 is named "0000000000001a2b_64x32.png". Encoding here means the
  // caller's pixels need not outlive the call.
  EsrganJob job{fmt::format("{:016x}_{}x{}.png", hash, width, height), encode_png(width, height, pixels),
                esrgan_choice(kind)};
  {
    std::lock_guard channel_lock(state.sender->mutex);
    if (state.sender->closed) return;
    state.sender->jobs.push_back(std::move(job));
  }
  state.sender->ready.notify_one();
}

// Failures end up in the returned line instead of stopping the worker, and the private folder is
// removed either way.
std::string run_esrgan_job(const EsrganJob& job, const std::filesystem::path& program,
                           const std::filesystem::path& textures_dir) {
  (void)platform::create_folders(textures_dir);
  // A folder of the worker's own: textures/dump belongs to the player's
  // dumps, which an input of the same name would overwrite and then delete.
  // Every file is made there and moved into textures/load whole, which
  // start-up reads: a run stopped part-way leaves no cut file in it.
  auto folder = platform::create_private_folder(textures_dir, WORKER_FOLDER_PREFIX);
  Status done = Status::success();
  if (!folder) {
    done = std::move(folder).error();
  } else {
    const std::filesystem::path input = *folder / job.name;
    const std::filesystem::path output = textures_dir / "load" / esrgan_output_name(job.name, job.choice);
    done = platform::write_whole_file(input, job.png);
    if (done) {
      // Without a choice the written input itself becomes the output.
      done = job.choice ? run_realesrgan(program, input, output, job.choice->model, true)
                        : platform::rename_file(input, output);
    }
    (void)platform::remove_tree(*folder);
  }
  if (!done) return fmt::format("textures: {}: {}", job.name, done.error().message);
  return fmt::format("textures: upscaled {} for the next start", job.name);
}

void esrgan_worker(std::shared_ptr<EsrganChannel> receiver, const std::filesystem::path& program,
                   const std::filesystem::path& textures_dir) {
  while (true) {
    EsrganJob job;
    {
      std::unique_lock lock(receiver->mutex);
      receiver->ready.wait(lock, [&] { return !receiver->jobs.empty() || receiver->closed; });
      // Empty after the wait means closed; a closed channel with jobs left is still drained.
      if (receiver->jobs.empty()) return;
      job = std::move(receiver->jobs.front());
      receiver->jobs.pop_front();
    }
    // Runs with the channel unlocked, so the game thread can queue more during a long job.
    fmt::print("{}\n", run_esrgan_job(job, program, textures_dir));
    std::fflush(stdout);
  }
}

}  // namespace zuk::run
