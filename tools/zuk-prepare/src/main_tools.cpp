/*
 * Runs child tools and turns what they print into log lines, progress lines and one-line errors.
 * run_tool waits for the whole output and then logs it, while run_texture_step reads its child's
 * output as it arrives, cuts it into lines with LineSplitter and passes each through
 * runtime_progress. Both count a signal or a nonzero exit code as failure and take the message
 * from the end of the error output. The line helpers return views, so the text they were given
 * must outlive the result.
 */
#include <fmt/format.h>

#include "common/decimal_parse.h"
#include "common/text.h"
#include "main_setup.h"

namespace zuk {

namespace {

constexpr size_t ERROR_TAIL_LINES = 8;

// The lossy conversion replaces malformed bytes, so only text that was valid to begin with comes
// back equal.
bool is_utf8(std::string_view text) { return utf8_lossy(text) == text; }

// Splits a stream into lines as it arrives; a last line without a line feed
// comes out at the end.
class LineSplitter {
 public:
  template <typename Consume>
  void add(std::string_view data, Consume&& consume) {
    // A chunk may end in the middle of a line, so the rest waits in pending_ for the next call.
    // The views handed to consume point into pending_ and hold only during that call; the erase
    // comes after the loop for that reason.
    pending_.append(data);
    size_t start = 0;
    while (true) {
      size_t feed = pending_.find('\n', start);
      if (feed == std::string::npos) break;
      consume(strip_return(std::string_view(pending_).substr(start, feed - start)));
      start = feed + 1;
    }
    pending_.erase(0, start);
  }

  template <typename Consume>
  void end(Consume&& consume) {
    if (!pending_.empty()) consume(strip_return(pending_));
    pending_.clear();
  }

 private:
  static std::string_view strip_return(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }

  std::string pending_;
};

}  // namespace

std::string command_text(const platform::ChildCommand& command) {
  std::string text = debug_quoted(command.program.string());
  for (const std::string& arg : command.args) {
    text += ' ';
    text += debug_quoted(arg);
  }
  return text;
}

std::string status_text(const platform::ChildExit& exit) {
  if (exit.signalled) return fmt::format("signal {}", exit.code);
  return fmt::format("exit code: {}", exit.code);
}

// "a\r\nb\n" gives "a" and "b"; an empty text gives no lines at all.
std::vector<std::string_view> output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

std::string error_tail(std::string_view err) {
  std::vector<std::string_view> lines = output_lines(err);
  size_t first = lines.size() > ERROR_TAIL_LINES ? lines.size() - ERROR_TAIL_LINES : 0;
  std::string tail;
  for (size_t i = first; i < lines.size(); ++i) {
    if (i > first) tail += " | ";
    tail += lines[i];
  }
  return tail;
}

Status run_tool(const platform::ChildCommand& command) {
  const std::string text = command_text(command);
  log_line(fmt::format("> {}", text));
  auto run = platform::run_child(command);
  if (!run) return Error{fmt::format("{}: {}", text, run.error().message)};
  const std::string err = utf8_lossy(run->err);
  log_line(utf8_lossy(run->out));
  log_line(err);
  if (run->exit.signalled || run->exit.code != 0) {
    return Error{fmt::format("{} failed ({}): {}", text, status_text(run->exit), error_tail(err))};
  }
  return Status::success();
}

Status run_tool_args(const std::filesystem::path& program, std::vector<std::string> args,
                     const std::filesystem::path& working_folder) {
  return run_tool({program, std::move(args), working_folder, false});
}

std::optional<RuntimeProgress> runtime_progress(std::string_view line) {
  constexpr std::string_view PREFIX = "progress ";
  if (!line.starts_with(PREFIX)) return std::nullopt;
  std::string_view rest = line.substr(PREFIX.size());
  size_t blank = rest.find(' ');
  // A line with no blank after the number isn't taken as progress, so the caller logs it instead.
  if (blank == std::string_view::npos) return std::nullopt;
  auto value = parse_decimal_f64(rest.substr(0, blank));
  // The runtime's 0 to 1 fills the setup's last stretch from 0.82 to 1: "progress 0.5 Icons"
  // becomes 0.91 and "Icons". A number that doesn't parse still shows its text, at 0.82.
  double fraction = value ? 0.82 + 0.18 * *value : 0.82;
  return RuntimeProgress{fraction, std::string(rest.substr(blank + 1))};
}

Status run_texture_step(const std::filesystem::path& release_folder, const std::filesystem::path& game_folder) {
  report_progress(0.82, "Upscaling the game's images");
  const std::filesystem::path program = release_folder / "zuk-run";
  platform::ChildCommand command{program, {game_folder.string(), "--prepare-textures"}, game_folder, true};
  log_line(fmt::format("> {} {} --prepare-textures", program.string(), game_folder.string()));
  auto child = platform::ChildProcess::start(command);
  if (!child) {
    return Error{fmt::format("{}: {} (is the release complete?)", program.string(), child.error().message)};
  }

  // After a line that isn't text the rest is no longer looked at, but still
  // read, so that the runtime never meets a closed pipe.
  bool reading = true;
  auto consume = [&](std::string_view line) {
    if (!reading) return;
    if (!is_utf8(line)) {
      reading = false;
      return;
    }
    if (auto progress = runtime_progress(line)) {
      report_progress(progress->fraction, progress->text);
    } else {
      log_line(line);
    }
  };
  LineSplitter splitter;
  auto run = child->finish([&](std::string_view data) { splitter.add(data, consume); });
  if (!run) return std::move(run).error();
  // Without this, a last line that lacks a line feed would be lost.
  splitter.end(consume);

  // Error output that isn't valid text is dropped whole, and a failing run then reports just
  // "failed".
  std::string err = is_utf8(run->err) ? run->err : std::string();
  log_line(err);
  if (run->exit.signalled || run->exit.code != 0) {
    std::vector<std::string_view> lines = output_lines(err);
    return Error{fmt::format("upscaling the images: {}", lines.empty() ? "failed" : lines.back())};
  }
  return Status::success();
}

}  // namespace zuk
