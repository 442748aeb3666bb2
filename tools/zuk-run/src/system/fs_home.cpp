// Connecting the file layer to the game and the player's home folder, and
// settling the game's pair of save files.

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <zlib.h>

#include "platform/files.h"
#include "system/fs.h"

namespace zuk::run {

namespace {

constexpr std::array<std::string_view, 4> HOME_FOLDERS = {"Documents", "Library/Caches", "Library/Preferences",
                                                          "tmp"};
constexpr std::string_view SAVE_1 = "savedata1.i3d";
constexpr std::string_view SAVE_2 = "savedata2.i3d";
constexpr uint8_t SAVE_VERSION = 1;
constexpr uint32_t SAVE_RECORDS = 22;
// A record with an empty name takes this many bytes, its closing zero included; each character of
// the name makes the record one byte longer.
constexpr uint64_t RECORD_FIXED_BYTES = 825;
constexpr uint64_t RECORD_NAME_OFFSET = 13;
constexpr uint64_t RECORD_NAME_FIELD = 32;
constexpr uint32_t LAST_CANDIDATE = 999;
// savedata1 wins a tie only when it is clearly newer.
constexpr int64_t NEWER_BY_SECONDS = 10;

// Works out the checksum that check_save_file compares. The first call, with a null buffer, yields
// zlib's starting value, and empty input returns that value unchanged.
uint32_t adler32_of(std::span<const uint8_t> bytes) {
  uLong sum = adler32(0, nullptr, 0);
  // zlib takes at most a uInt at a time.
  constexpr size_t CHUNK = size_t(1) << 30;
  for (size_t at = 0; at < bytes.size(); at += CHUNK) {
    sum = adler32(sum, bytes.data() + at, uInt(std::min(CHUNK, bytes.size() - at)));
  }
  return uint32_t(sum);
}

std::optional<int64_t> modified_nanos(const std::filesystem::path& path) {
  auto metadata = platform::path_metadata(path);
  if (!metadata) return std::nullopt;
  return metadata->modified_nanos;
}

// The name of the two that the game goes on reading; none leaves both.
std::optional<std::string_view> kept_save(const std::filesystem::path& documents, SaveCheck first,
                                          SaveCheck second) {
  // Validity is judged before content, and content before time, so the clock matters only between
  // two files of the same standing.
  if (first == SaveCheck::Invalid && second == SaveCheck::Invalid) return std::nullopt;
  if (first == SaveCheck::Invalid) return SAVE_2;
  if (second == SaveCheck::Invalid) return SAVE_1;
  // Invalid is ruled out by now, so unequal results mean one file has a record in use and the
  // other has none.
  if (first != second) return first == SaveCheck::ValidWithData ? SAVE_1 : SAVE_2;
  // With 9.9 seconds between them the division gives 9 and savedata2 is kept; at exactly 10
  // seconds savedata1 is. A time that can't be read also leaves savedata2.
  auto time_1 = modified_nanos(documents / std::string(SAVE_1));
  auto time_2 = modified_nanos(documents / std::string(SAVE_2));
  // Far-apart times differ by more than an int64_t holds; the difference of
  // a later savedata1 is taken without sign.
  if (time_1 && time_2 && *time_1 >= *time_2 &&
      (uint64_t(*time_1) - uint64_t(*time_2)) / 1000000000 >= uint64_t(NEWER_BY_SECONDS)) {
    return SAVE_1;
  }
  return SAVE_2;
}

// Tries savedata1.i3d.old, then .old2, .old3 and so on up to .old999, and takes the first name
// without metadata. With none left it returns nothing, and the pair stays as it is.
std::optional<std::string> free_candidate(const std::filesystem::path& documents, std::string_view name) {
  for (uint32_t n = 1; n <= LAST_CANDIDATE; ++n) {
    std::string candidate = n == 1 ? fmt::format("{}.old", name) : fmt::format("{}.old{}", name, n);
    if (!platform::path_metadata(documents / candidate)) return candidate;
  }
  return std::nullopt;
}

// Silent whatever fails: the game then reads whichever file it reads.
void settle_save_pair(const std::filesystem::path& documents) {
  auto first = read_save_file(documents, SAVE_1);
  auto second = read_save_file(documents, SAVE_2);
  // A single file, or two with the same bytes, leaves nothing to choose.
  if (!first || !second || *first == *second) return;
  auto kept = kept_save(documents, check_save_file(*first), check_save_file(*second));
  if (!kept) return;
  const std::string_view aside = *kept == SAVE_1 ? SAVE_2 : SAVE_1;
  auto candidate = free_candidate(documents, aside);
  if (!candidate) return;
  // The other file is renamed, not deleted, so its contents stay in the folder under the new name.
  if (!platform::rename_file(documents / std::string(aside), documents / *candidate)) return;
  fmt::print("save: two save files; {} put aside as {}, the game reads {}\n", aside, *candidate, *kept);
}

}  // namespace

// The bundle is opened first, so a failure there leaves the state untouched. A folder that can't
// be made returns an error when the bundle is already replaced but state.home is not yet set.
Status open_bundle_and_home(FsState& state, const std::filesystem::path& game_path,
                            const std::filesystem::path& home) {
  auto source = open_bundle_source(game_path);
  if (!source) return std::move(source).error();
  // The name is read before the next line moves the source away.
  state.bundle_path = fmt::format("{}/{}", SANDBOX_PATH, source->app_name);
  state.bundle = std::move(*source);
  // Entries cached from an earlier bundle must not answer for this one.
  state.bundle_cache.clear();
  for (std::string_view folder : HOME_FOLDERS) {
    const std::filesystem::path path = home / std::string(folder);
    if (auto made = platform::create_folders(path); !made) return with_context(path.string(), made.error());
  }
  // Has to follow the loop, which makes sure that Documents exists.
  settle_save_pair(home / "Documents");
  state.home = home;
  return Status::success();
}

SaveCheck check_save_file(std::span<const uint8_t> bytes) {
  const uint64_t length = bytes.size();
  // The length test comes first: it guards the read of the first byte and keeps the subtraction
  // below from wrapping.
  if (length < 5 || bytes[0] != SAVE_VERSION) return SaveCheck::Invalid;
  // In a file of 20000 bytes the little-endian sum stands at 19995 to 19998 and covers the bytes
  // before it.
  const size_t sum_at = size_t(length - 5);
  const uint32_t stored = uint32_t(bytes[sum_at]) | uint32_t(bytes[sum_at + 1]) << 8 |
                          uint32_t(bytes[sum_at + 2]) << 16 | uint32_t(bytes[sum_at + 3]) << 24;
  if (adler32_of(bytes.first(sum_at)) != stored) return SaveCheck::Invalid;
  uint64_t at = 1;
  bool in_use = false;
  for (uint32_t record = 0; record < SAVE_RECORDS; ++record) {
    // This bound covers the flag byte and the whole name field, which ends 45 bytes into the
    // record.
    if (at + RECORD_FIXED_BYTES > length) return SaveCheck::Invalid;
    auto name = bytes.subspan(size_t(at + RECORD_NAME_OFFSET), size_t(RECORD_NAME_FIELD));
    const auto nul = std::find(name.begin(), name.end(), uint8_t(0));
    if (nul == name.end()) return SaveCheck::Invalid;
    if (bytes[size_t(at)] != 0) in_use = true;
    // Records vary in length: a name of three characters makes this one 828 bytes, and the next
    // starts right after it.
    at += RECORD_FIXED_BYTES + uint64_t(nul - name.begin());
  }
  return in_use ? SaveCheck::ValidWithData : SaveCheck::ValidEmpty;
}

std::optional<std::vector<uint8_t>> read_save_file(const std::filesystem::path& documents, std::string_view name) {
  auto bytes = platform::read_whole_file(documents / std::string(name));
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace zuk::run
