// -[NSString ...] path, file and comparison methods. Paths are UTF-8 texts
// with "/" as the only separator; only the read and write methods reach the
// file system. Every answer is a new object.

#include <unicode/ustring.h>

#include <cstring>

#include "common/text.h"
#include "core/cpu.h"
#include "core/runtime_state.h"
#include "objc/foundation.h"
#include "objc/host_call.h"
#include "objc/objc.h"
#include "objc/objc_text.h"
#include "system/fs.h"
#include "system/os_heap.h"

namespace zuk::run {

namespace {

// A text of slashes alone comes back empty, the same as an empty text, so a caller that must tell
// them apart looks at its original text. The result is a view into the caller's text, which has to
// outlive it.
std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// The Unicode lower-case mapping of the root locale; the text itself when
// ICU refuses it.
std::string lower_case(std::string_view text) {
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = 0;
  // One UTF-16 unit per byte is always enough: sequences of one to three bytes give one unit and
  // those of four give two. The extra unit leaves room for the terminator.
  std::u16string units(text.size() + 1, u'\0');
  // Malformed UTF-8 turns into U+FFFD here instead of failing the call.
  u_strFromUTF8WithSub(units.data(), int32_t(units.size()), &length, text.data(), int32_t(text.size()), 0xFFFD,
                       nullptr, &error);
  if (U_FAILURE(error)) return std::string(text);
  units.resize(size_t(length));
  // Lower-casing can lengthen a text (İ becomes i and a combining dot).
  std::u16string lowered(units.size() * 3 + 1, u'\0');
  // Clears any warning the first call left, so the next check judges the lower-casing alone.
  error = U_ZERO_ERROR;
  const int32_t lowered_length =
      u_strToLower(lowered.data(), int32_t(lowered.size()), units.data(), int32_t(units.size()), "", &error);
  if (U_FAILURE(error)) return std::string(text);
  lowered.resize(size_t(lowered_length));
  return utf16_lossy(lowered);
}

// A receiver without a text counts as the empty text, so the methods below need no failure path of
// their own.
std::string receiver_text(const RuntimeState& state, const HostCall& call) {
  return string_of_object(state, call.receiver).value_or("");
}

uint32_t new_text(RuntimeState& state, std::string text) { return new_string_object(state, std::move(text)); }

uint32_t last_path_component_method(RuntimeState& state, Cpu&, const HostCall& call) {
  return new_text(state, last_path_component(receiver_text(state, call)));
}

uint32_t path_extension_method(RuntimeState& state, Cpu&, const HostCall& call) {
  return new_text(state, path_extension(receiver_text(state, call)));
}

// Both path_extension and the trimming ignore trailing slashes, so the extension found is the very
// end of the trimmed text. For "a/b.txt/" the extension is "txt", the trimmed text "a/b.txt", and
// the answer "a/b".
uint32_t deleting_path_extension(RuntimeState& state, Cpu&, const HostCall& call) {
  const std::string text = receiver_text(state, call);
  const std::string extension = path_extension(text);
  std::string_view trimmed = without_trailing_slashes(text);
  // The extra byte is the dot. An empty extension must skip this, or a name without a dot would
  // lose its last byte.
  if (!extension.empty()) trimmed.remove_suffix(extension.size() + 1);
  return new_text(state, std::string(trimmed));
}

// "/a/b/" is trimmed to "/a/b" and cut at its last slash to "/a"; a lone "a" has no slash and
// gives the empty text.
uint32_t deleting_last_path_component(RuntimeState& state, Cpu&, const HostCall& call) {
  const std::string text = receiver_text(state, call);
  const std::string_view trimmed = without_trailing_slashes(text);
  const size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return new_text(state, "");
  // For "/a" the slash is at 0 and the cut would leave nothing, so the root is answered instead.
  return new_text(state, slash == 0 ? "/" : std::string(trimmed.substr(0, slash)));
}

uint32_t appending_path_component(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return new_text(state, join_path_text(receiver_text(state, call), argument_text(state, cpu, call, 0)));
}

// Slashes go first so that the extension joins the name: "a/b/" with "txt" gives "a/b.txt".
uint32_t appending_path_extension(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const std::string text = receiver_text(state, call);
  return new_text(state, std::string(without_trailing_slashes(text)) + "." + argument_text(state, cpu, call, 0));
}

// The answer is the guest address of a C string in a newly allocated block, not a string object.
uint32_t file_system_representation(RuntimeState& state, Cpu&, const HostCall& call) {
  const std::string text = receiver_text(state, call);
  // Zero-filled, so the copy ends in a NUL.
  const uint32_t buffer = guest_malloc(state, uint32_t(text.size()) + 1);
  std::memcpy(state.core.memory.host(buffer), text.data(), text.size());
  return buffer;
}

uint32_t expanding_tilde(RuntimeState& state, Cpu&, const HostCall& call) {
  const std::string text = receiver_text(state, call);
  if (!text.starts_with('~')) return new_text(state, text);
  return new_text(state, std::string(SANDBOX_PATH) + text.substr(1));
}

// The receiver plays no part in the answer, which is why this one function serves both the init
// methods and the class methods. A file that cannot be read gives 0, which is nil.
uint32_t contents_of_file(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return read_text_file(state, argument_text(state, cpu, call, 0));
}

// An argument that holds no data bytes gives an empty string object, not nil. NULs are dropped at
// the end only: "a", NUL, "b", NUL keeps its inner one.
uint32_t init_with_data(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto bytes = data_bytes_of_object(state, call_argument(cpu, call, 0)).value_or(std::vector<uint8_t>{});
  std::string text = utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return new_text(state, std::move(text));
}

uint32_t write_to_file(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const std::string text = receiver_text(state, call);
  // The span borrows the bytes of the local text, which therefore has to live until the write
  // returns.
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return write_guest_file(state.system.fs, argument_text(state, cpu, call, 0), bytes);
}

// Three selectors share this function, and the name of the one being sent decides whether case
// counts.
uint32_t compare(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const std::string selector = call_selector_name(state, call);
  // Bit 0 of the options is NSCaseInsensitiveSearch, so options of 3 ignore case too. The options
  // are read for compare:options: alone, since the other selectors pass no second argument.
  const bool ignore_case =
      selector == "caseInsensitiveCompare:" || (selector == "compare:options:" && (call_argument(cpu, call, 1) & 1) != 0);
  // Descending and equal go out as 1 and 0; ascending, -1, becomes 0xFFFFFFFF, which 32-bit guest
  // code reads back as -1.
  return uint32_t(compare_texts(receiver_text(state, call), argument_text(state, cpu, call, 0), ignore_case));
}

constexpr InlineMethodRow NS_STRING_PATH_METHODS[] = {
    {"NSString", INSTANCE_SIDE, "compare:", compare},
    {"NSString", INSTANCE_SIDE, "compare:options:", compare},
    {"NSString", INSTANCE_SIDE, "caseInsensitiveCompare:", compare},
    {"NSString", INSTANCE_SIDE, "pathExtension", path_extension_method},
    {"NSString", INSTANCE_SIDE, "lastPathComponent", last_path_component_method},
    {"NSString", INSTANCE_SIDE, "stringByDeletingPathExtension", deleting_path_extension},
    {"NSString", INSTANCE_SIDE, "stringByDeletingLastPathComponent", deleting_last_path_component},
    {"NSString", INSTANCE_SIDE, "stringByAppendingPathComponent:", appending_path_component},
    {"NSString", INSTANCE_SIDE, "stringByAppendingPathExtension:", appending_path_extension},
    {"NSString", INSTANCE_SIDE, "fileSystemRepresentation", file_system_representation},
    {"NSString", INSTANCE_SIDE, "stringByStandardizingPath", expanding_tilde},
    {"NSString", INSTANCE_SIDE, "stringByExpandingTildeInPath", expanding_tilde},
    {"NSString", INSTANCE_SIDE, "initWithContentsOfFile:", contents_of_file},
    {"NSString", INSTANCE_SIDE, "initWithContentsOfFile:encoding:error:", contents_of_file},
    {"NSString", INSTANCE_SIDE, "initWithData:encoding:", init_with_data},
    {"NSString", INSTANCE_SIDE, "writeToFile:atomically:", write_to_file},
    {"NSString", INSTANCE_SIDE, "writeToFile:atomically:encoding:error:", write_to_file},
    {"NSString", CLASS_SIDE, "stringWithContentsOfFile:", contents_of_file},
    {"NSString", CLASS_SIDE, "stringWithContentsOfFile:encoding:error:", contents_of_file},
};

}  // namespace

std::span<const InlineMethodRow> ns_string_path_methods() { return NS_STRING_PATH_METHODS; }

// "/a/b/" gives "b" and "a" gives itself. A text of slashes alone gives "/", while the empty text
// stays empty.
std::string last_path_component(std::string_view text) {
  const std::string_view trimmed = without_trailing_slashes(text);
  if (trimmed.empty()) return text.empty() ? "" : "/";
  const size_t slash = trimmed.rfind('/');
  return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

// The search is limited to the last component, so the dot in "a.b/c" does not count. The last dot
// wins, "x.tar.gz" giving "gz", and a leading dot marks no extension, so ".profile" gives the
// empty text.
std::string path_extension(std::string_view text) {
  const std::string component = last_path_component(text);
  const size_t dot = component.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return component.substr(dot + 1);
}

uint32_t read_text_file(RuntimeState& state, std::string_view path) {
  const auto bytes = read_guest_file(state.system.fs, path);
  // Only a failed read gives nil; a file read as zero bytes still becomes an empty string object.
  if (!bytes) return 0;
  return new_text(state, utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
}

// With "ab" and "abc" the two shared bytes are equal, so the lengths 2 and 3 decide and the result
// is -1.
int32_t compare_texts(std::string_view a, std::string_view b, bool ignore_case) {
  const std::string left = ignore_case ? lower_case(a) : std::string(a);
  const std::string right = ignore_case ? lower_case(b) : std::string(b);
  // Unsigned bytes, as memcmp orders them; a proper prefix first.
  const int order = std::memcmp(left.data(), right.data(), std::min(left.size(), right.size()));
  // memcmp promises only the sign of its result, so it is reduced to the -1 and 1 that callers
  // hand to the guest.
  if (order != 0) return order < 0 ? -1 : 1;
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

}  // namespace zuk::run
