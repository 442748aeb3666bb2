/*
 * Turns the rows of the unit tests into starting inputs for four fuzzers, each a named byte
 * string. The builders for touch scripts, options and settings flatten argument or entry lists
 * through one NUL-joining helper, while the save builder packs a binary record. Most rows become a
 * seed of their own or part of a combined one, so a fuzzer starts from both single cases and long
 * mixtures. Only the settings builder reads files, and its failure empties the whole result.
 */
#include "run_input_seeds.h"

#include <cstdio>
#include <string_view>

#include "key_script_rows.h"
#include "platform/files.h"
#include "save_file_rows.h"
#include "setting_rows.h"
#include "touch_script_rows.h"

namespace zuk::fuzz {

namespace {

using Bytes = std::vector<uint8_t>;

// Arguments or entries, separated by NUL as the fuzzers read them.
Bytes joined(const std::vector<std::string>& pieces) {
  Bytes bytes;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // The NUL goes between pieces, not after the last: {"a", "b"} gives 61 00 62. A trailing NUL
    // would read back as one more, empty piece.
    if (i > 0) bytes.push_back(0);
    bytes.insert(bytes.end(), pieces[i].begin(), pieces[i].end());
  }
  return bytes;
}

std::string key_argument(uint64_t from, uint64_t to, std::string_view script) {
  return "--key=" + std::to_string(from) + "-" + std::to_string(to) + ":" + std::string(script);
}

FuzzerSeeds touch_script_seeds() {
  FuzzerSeeds set{"fuzz_touch_script", {}};
  std::vector<std::string> all;
  for (const auto& row : test::touch_script_rows()) {
    // The size is taken before the seed is added, so names count from row_0.
    set.seeds.emplace_back("row_" + std::to_string(set.seeds.size()), joined(row.args));
    all.insert(all.end(), row.args.begin(), row.args.end());
  }
  const auto skipped = test::skipped_touch_arguments();
  set.seeds.emplace_back("skipped", joined(skipped));
  all.insert(all.end(), skipped.begin(), skipped.end());
  set.seeds.emplace_back("all", joined(all));
  return set;
}

FuzzerSeeds option_seeds() {
  FuzzerSeeds set{"fuzz_run_options", {}};
  std::vector<std::string> queued, refused, touches;
  for (const auto& row : test::key_script_rows()) queued.push_back(key_argument(row.from, row.to, row.script));
  for (const auto& row : test::refused_key_script_rows()) refused.push_back(key_argument(0, row.to, row.script));
  for (const auto& row : test::touch_script_rows()) touches.insert(touches.end(), row.args.begin(), row.args.end());
  set.seeds.emplace_back("key_scripts", joined(queued));
  set.seeds.emplace_back("refused_key_scripts", joined(refused));
  set.seeds.emplace_back("malformed_key_options", joined(test::key_options_with_malformed_ones()));
  set.seeds.emplace_back("touch_scripts", joined(touches));
  std::vector<std::string> mixed = {"build", "--frames=100", "--player=2", "--dump=1,2:out.bin"};
  // Needs at least four key rows, and the next line three touch arguments; with fewer, the
  // iterators run past the end.
  mixed.insert(mixed.end(), queued.begin(), queued.begin() + 4);
  mixed.insert(mixed.end(), touches.begin(), touches.begin() + 3);
  set.seeds.emplace_back("mixed", joined(mixed));
  return set;
}

FuzzerSeeds setting_seeds(std::string& error) {
  FuzzerSeeds set{"fuzz_settings", {}};
  std::vector<std::string> all;
  for (const auto& row : test::setting_rows()) {
    std::vector<std::string> entries;
    // A row with neither value adds no entry and yields an empty seed.
    if (row.raw) entries.push_back(std::string(row.variable) + "=" + *row.raw);
    if (row.frame_rate) entries.push_back("--fps=" + std::to_string(*row.frame_rate));
    set.seeds.emplace_back("row_" + std::to_string(set.seeds.size()), joined(entries));
    all.insert(all.end(), entries.begin(), entries.end());
  }
  set.seeds.emplace_back("all", joined(all));
  for (const char* name : {"info_landscape.plist", "info_portrait.plist", "info_number.plist"}) {
    const std::string path = std::string(ZUK_TEST_PLIST_DIR) + "/" + name;
    auto list = platform::read_whole_file(path);
    if (!list) {
      error = path + ": " + list.error().message;
      return {};
    }
    // The plist entry stays last because the file's bytes are appended straight after its "=",
    // with no separator.
    Bytes seed = joined({"ZUK_DEVICE=xbox", "--fps=60", "Info.plist="});
    seed.insert(seed.end(), list->begin(), list->end());
    set.seeds.emplace_back(name, std::move(seed));
  }
  return set;
}

// Lowest byte first: 0x0102 with a count of 4 gives 02 01 00 00.
void append_little_endian(Bytes& bytes, uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
}

// Flags, the two modification times, savedata1's length and the two files,
// as fuzz_save_check reads them.
Bytes save_pair(uint8_t flags, int64_t first_time, int64_t second_time, const Bytes& first, const Bytes& second) {
  Bytes bytes = {flags};
  append_little_endian(bytes, uint64_t(first_time), 8);
  append_little_endian(bytes, uint64_t(second_time), 8);
  // Only the first file's length is stored; the second is whatever follows it, up to the end of
  // the seed.
  append_little_endian(bytes, first.size(), 4);
  bytes.insert(bytes.end(), first.begin(), first.end());
  bytes.insert(bytes.end(), second.begin(), second.end());
  return bytes;
}

FuzzerSeeds save_seeds() {
  using test::SaveKind;
  FuzzerSeeds set{"fuzz_save_check", {}};
  // Each checked file beside a valid empty one, so the pair is settled.
  for (const auto& row : test::save_check_rows()) {
    set.seeds.emplace_back("check_" + std::to_string(set.seeds.size()),
                           save_pair(0, test::SAVE_PAIR_TIME, test::SAVE_PAIR_TIME, row.bytes,
                                     test::save_of(SaveKind::Empty, 2)));
  }
  for (const auto& row : test::save_pair_rows()) {
    uint8_t flags = 0;
    if (row.first == SaveKind::Missing) flags |= 0x40;
    if (row.second == SaveKind::Missing) flags |= 0x80;
    // Added rather than ORed, so repeats count: two savedata1 names and one other give 2 + 4 = 6.
    // A fourth savedata1 name would carry into the other count.
    for (const std::string& name : row.taken) flags += name.starts_with("savedata1") ? 1 : 4;
    // Numbering continues from the check seeds: after five of those, the first pair is pair_5.
    set.seeds.emplace_back("pair_" + std::to_string(set.seeds.size()),
                           save_pair(flags, test::SAVE_PAIR_TIME + row.second_after + row.seconds,
                                     test::SAVE_PAIR_TIME + row.second_after, test::save_of(row.first, 1),
                                     test::save_of(row.second, 2)));
  }
  return set;
}

}  // namespace

std::vector<FuzzerSeeds> run_input_seeds(std::string& error) {
  // `error` must come in empty, since any text in it counts as a failure here.
  auto settings = setting_seeds(error);
  if (!error.empty()) return {};
  return {touch_script_seeds(), option_seeds(), std::move(settings), save_seeds()};
}

}  // namespace zuk::fuzz
