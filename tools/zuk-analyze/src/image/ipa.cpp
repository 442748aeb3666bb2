/*
 * Turns a path into a parsed Mach-O image, and the game's executable into a 64-bit fingerprint of
 * its code. A game path goes through read_ipa_executable, which finds the first application in a
 * folder or a zip archive and returns its executable's bytes; parse_macho_file then picks the
 * slice and parses it. Other paths are read whole and handed to load_library_image. The
 * fingerprint and the game check build on the same two steps, so they hash the slice that
 * load_image gives for a game. No state is kept between calls, and failures come back as Result,
 * Status or an empty optional.
 */
#include "ipa.h"

#include <fmt/format.h>

#include "common/byte_reader.h"
#include "common/hex.h"
#include "common/hex_parse.h"
#include "common/json_writer.h"
#include "common/text_ops.h"
#include "ipa_zip.h"
#include "macho_file.h"
#include "platform/files.h"

namespace zuk {

namespace {

constexpr std::string_view PAYLOAD_PREFIX = "Payload/";
constexpr std::string_view APP_SUFFIX = ".app";
// Reaches to the end of the first entry's size field, the last one read here: it starts at byte 20
// and takes 4, so 24 bytes are enough.
constexpr uint32_t FAT_HEADER_AND_FIRST_ENTRY = 24;
constexpr uint64_t FNV_OFFSET_BASIS = 0xCBF29CE484222325ull;
constexpr uint64_t FNV_PRIME = 0x100000001B3ull;

bool has_ipa_extension(const std::filesystem::path& path) {
  return ascii_lower(path.extension().string()) == ".ipa";
}

Result<IpaExecutable> read_folder_executable(const std::filesystem::path& folder) {
  std::filesystem::path payload = folder / "Payload";
  // Without a Payload folder inside, the given folder itself is searched for the application.
  if (!platform::is_folder(payload)) payload = folder;
  auto names = platform::list_folder(payload);
  if (!names) return with_context(payload.string(), names.error());
  for (const auto& entry : *names) {
    // "X.app.app" names the application "X.app": only the last extension goes.
    std::filesystem::path app(entry);
    // A path of just ".app" has no extension by the rules of std::filesystem, so such a folder is
    // passed over here, while app_component accepts it.
    if (app.extension() != APP_SUFFIX) continue;
    std::filesystem::path executable = payload / app / app.stem();
    auto bytes = platform::read_whole_file(executable);
    if (!bytes) return with_context(executable.string(), bytes.error());
    return IpaExecutable{app.stem().string(), std::move(*bytes)};
  }
  return Error{"no *.app in the Payload folder"};
}

// The application folder an entry lies in: the first path component after
// "Payload/", kept when it ends with ".app" and is longer than 3 characters,
// so a folder named just ".app" counts, with an empty application name.
std::optional<std::string_view> app_component(std::string_view entry) {
  if (!entry.starts_with(PAYLOAD_PREFIX)) return std::nullopt;
  std::string_view rest = entry.substr(PAYLOAD_PREFIX.size());
  std::string_view component = rest.substr(0, rest.find('/'));
  if (component.size() <= 3 || !component.ends_with(APP_SUFFIX)) return std::nullopt;
  return component;
}

Result<IpaExecutable> read_archive_executable(const std::filesystem::path& path) {
  auto archive = ZipArchive::open(path);
  if (!archive) return std::move(archive).error();
  const uint64_t count = archive->entry_count();
  for (uint64_t i = 0; i < count; ++i) {
    // An entry that can't be opened never decides the application. The handle is a temporary and
    // is closed again at once; only the executable is opened for reading, further down.
    if (!archive->open_entry(i)) continue;
    auto entry = archive->entry_name(i);
    if (!entry) continue;
    auto component = app_component(*entry);
    if (!component) continue;
    // The first application folder decides, even when its executable is missing.
    std::string_view name = *component;
    while (name.ends_with(APP_SUFFIX)) name.remove_suffix(APP_SUFFIX.size());
    std::string executable = fmt::format("{}{}/{}", PAYLOAD_PREFIX, *component, name);
    auto index = archive->find(executable);
    if (!index) return with_context(executable, index.error());
    auto file = archive->open_entry(*index);
    if (!file) return with_context(executable, file.error());
    auto bytes = file->read_all();
    if (!bytes) return std::move(bytes).error();
    // The name is a view into this iteration's entry string, so it has to be copied before
    // returning.
    return IpaExecutable{std::string(name), std::move(*bytes)};
  }
  return Error{"no Payload/*.app in the ipa"};
}

// The XOR has to come before the multiplication, or every fingerprint changes. The product wraps
// modulo 2^64, and empty input gives the offset basis.
uint64_t fnv1a_64(std::span<const uint8_t> bytes) {
  uint64_t hash = FNV_OFFSET_BASIS;
  for (uint8_t b : bytes) {
    hash ^= b;
    hash *= FNV_PRIME;
  }
  return hash;
}

}  // namespace

Result<MachoImage> load_image(const std::filesystem::path& path, std::optional<uint32_t> base) {
  if (platform::is_folder(path) || has_ipa_extension(path)) {
    auto executable = read_ipa_executable(path);
    if (!executable) return std::move(executable).error();
    // The parser gets its own copy of the slice, so the image doesn't depend on these bytes, which
    // go away on return.
    return parse_macho_file(executable->bytes);
  }
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return with_context(path.string(), bytes.error());
  return load_library_image(*bytes, base);
}

Result<IpaExecutable> read_ipa_executable(const std::filesystem::path& path) {
  if (platform::is_folder(path)) return read_folder_executable(path);
  return read_archive_executable(path);
}

Result<MachoImage> parse_macho_file(std::span<const uint8_t> bytes) {
  auto magic = read_u32_at(bytes, 0);
  // A file too short to hold a magic number also takes this way, leaving parse_macho_slice to
  // judge it.
  if (!magic || *magic != FAT_MAGIC_LE) return parse_macho_slice(std::vector<uint8_t>(bytes.begin(), bytes.end()), 1);
  if (bytes.size() < FAT_HEADER_AND_FIRST_ENTRY) return Error{"fat header extends past the end of the file"};
  // The game's executable is always its first slice, whatever its CPU.
  uint32_t count = *read_u32_be_at(bytes, 4);
  // Fat header fields are big-endian. The first entry starts at byte 8, with its offset 8 bytes in
  // (16) and its size 12 bytes in (20). The length check above is what lets these reads be
  // dereferenced without a test.
  uint32_t offset = *read_u32_be_at(bytes, 16);
  uint32_t size = *read_u32_be_at(bytes, 20);
  // Has to precede subspan, whose behaviour is undefined for a range outside the span.
  if (!range_fits(offset, size, bytes.size())) return Error{"fat slice extends past the end of the file"};
  auto slice = bytes.subspan(offset, size);
  return parse_macho_slice(std::vector<uint8_t>(slice.begin(), slice.end()), count);
}

std::optional<ImageInfo> read_image_info(const std::filesystem::path& folder) {
  auto bytes = platform::read_whole_file(folder / "image.json");
  if (!bytes) return std::nullopt;
  auto json = parse_json(as_text(*bytes));
  if (!json || !json->is_object()) return std::nullopt;
  auto path = json->find("path");
  if (path == json->end() || !path->is_string()) return std::nullopt;
  ImageInfo info{path->get<std::string>(), std::nullopt};
  auto base = json->find("base");
  // The base is hex text; a JSON number is ignored as if the key were absent.
  if (base != json->end() && base->is_string()) info.base = parse_hex_u32(base->get<std::string>());
  return info;
}

Result<uint64_t> game_code_fingerprint(const std::filesystem::path& path) {
  // Wraps failures to find or parse the executable, keeping the underlying reason in brackets.
  auto not_a_game = [](const Error& e) { return Error{fmt::format("not an iOS game .ipa ({})", e.message)}; };
  auto executable = read_ipa_executable(path);
  if (!executable) return not_a_game(executable.error());
  auto image = parse_macho_file(executable->bytes);
  if (!image) return not_a_game(image.error());
  auto code = image_bytes_at(*image, image->text_addr, image->text_size);
  if (!code) return Error{"the game's code section is unreadable"};
  return fnv1a_64(*code);
}

// A fingerprint that can't be computed returns its own error; only a computed one that differs
// gives the message below, which shows the value found.
Status check_game(const std::filesystem::path& path, uint64_t expected_fingerprint) {
  auto fingerprint = game_code_fingerprint(path);
  if (!fingerprint) return std::move(fingerprint).error();
  if (*fingerprint == expected_fingerprint) return Status::success();
  return Error{
      fmt::format("this isn't the unedited game the port needs (version {}, Hollowmere: Quellfire for iOS): its code "
                  "doesn't match (fingerprint {}).",
                  SUPPORTED_GAME_VERSION, hex16(*fingerprint))};
}

}  // namespace zuk
