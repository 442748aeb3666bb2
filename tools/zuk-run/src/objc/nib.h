#pragma once

// Compiled interface files: the one model both containers are read into,
// the readers, and what the decoder methods ask of the file being loaded.
//
// A file is either a NIBArchive or a keyed archive (a property list). Both
// readers are bounded by the bytes they are given: a count or a length is
// checked against what is left before anything is reserved or looped over.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;
struct PlistValue;

struct NibBool {
  bool value = false;
  bool operator==(const NibBool&) const = default;
};
struct NibData {
  std::vector<uint8_t> bytes;
  bool operator==(const NibData&) const = default;
};
struct NibNil {
  bool operator==(const NibNil&) const = default;
};
// Another object of the same file, by index.
struct NibObjectRef {
  uint32_t index = 0;
  bool operator==(const NibObjectRef&) const = default;
};

using NibValue = std::variant<int8_t, int16_t, int32_t, int64_t, NibBool, float, double, NibData, NibNil, NibObjectRef>;

struct NibEntry {
  std::string key;
  NibValue value;
  bool operator==(const NibEntry&) const = default;
};

// One archived object. A key may occur more than once; an array's members
// are its entries keyed "UINibEncoderEmptyKey", in order.
struct NibObject {
  std::string class_name;
  std::vector<NibEntry> entries;
  bool operator==(const NibObject&) const = default;
};

inline constexpr std::string_view NIB_EMPTY_KEY = "UINibEncoderEmptyKey";

// ---- Readers: bytes to objects; object 0 is the root ----

// A NIBArchive container. The error is the format failure's own text
// ("Magic bytes don't match", "Key index out of bounds", ...) or that of a
// read past the end.
Result<std::vector<NibObject>> read_nib_archive(std::span<const uint8_t> bytes);

// A keyed archive already read as a property list. The error is "not a
// dictionary", "no $objects" or "no $top".
Result<std::vector<NibObject>> read_keyed_archive(const PlistValue& root);

// The file `name`.nib in either container: the NIBArchive first, then the
// keyed archive; the error texts name the file.
Result<std::vector<NibObject>> parse_nib_file(std::string_view name, std::span<const uint8_t> bytes);

// The members of an array object: the object indices of its
// "UINibEncoderEmptyKey" entries that are references, in order.
std::vector<uint32_t> nib_empty_key_integers(const std::vector<NibEntry>& entries);

// ---- The file being loaded (ObjcState.nib); nothing or empty without one ----

// A copy of the first value of `key` in object `index`.
std::optional<NibValue> nib_value_for_key(const RuntimeState& state, uint32_t index, std::string_view key);

// n little-endian floats after the one type byte of the current object's
// Data value of `key`; nothing unless the data is longer than 4 * n bytes.
std::optional<std::vector<float>> nib_floats_for_key(const RuntimeState& state, std::string_view key, uint32_t n);

// The text of a string object of the file: its "NS.bytes" data as UTF-8.
std::string nib_object_text(const RuntimeState& state, uint32_t index);

// The text of the object that `key` refers to; empty unless it is a
// reference.
std::string nib_text_for_key(const RuntimeState& state, uint32_t index, std::string_view key);

// ---- Loading ----

// Reads `name`.nib from the game's bundle, makes its objects with `owner`
// as the file's owner, wires its outlets and logs the load. Gives the
// failure's text; nothing of a failed file is made.
Status decode_nib(RuntimeState& state, Cpu& cpu, std::string_view name, uint32_t owner);

// The guest object of object `index` of the open file, made on first use;
// 0 for an index past the file's objects.
uint32_t instantiate_nib(RuntimeState& state, Cpu& cpu, uint32_t index);

// Records object `index` as made.
void set_nib_object(RuntimeState& state, uint32_t index, uint32_t object);

}  // namespace zuk::run
