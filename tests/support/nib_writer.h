#pragma once

// A NIBArchive writer for tests: objects in, container bytes out, with knobs
// that break one thing each for the reader's failure cases.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "objc/nib.h"

namespace zuk::test {

// Each set knob replaces what the writer would write; the rest is written as
// a well-formed archive of the given objects.
struct NibArchiveKnobs {
  std::string magic = "NIBArchive";
  // Header counts and offsets.
  std::optional<uint32_t> object_count{}, key_count{}, value_count{}, class_count{};
  std::optional<uint32_t> objects_offset{}, keys_offset{}, values_offset{}, class_names_offset{};
  // {object, class-name index} and {object, number of values}.
  std::optional<std::pair<size_t, uint64_t>> class_index{}, object_value_count{};
  // {value, key index} and {value, type byte}, values counted over the
  // whole file in object order.
  std::optional<std::pair<size_t, uint64_t>> key_index{};
  std::optional<std::pair<size_t, uint8_t>> type_byte{};
  // Fallback class indices listed with the first class name.
  std::vector<uint32_t> fallback_classes{};
  // Keep only this many bytes.
  std::optional<size_t> cut{};
};

struct NibArchiveFile {
  std::vector<uint8_t> bytes;
  // Where each part and each value begins.
  size_t objects_offset = 0, keys_offset = 0, values_offset = 0, class_names_offset = 0;
  std::vector<size_t> value_offsets;
};

// Keys and class names are listed once each, in order of first use; the
// values follow the objects' order.
NibArchiveFile write_nib_archive(const std::vector<run::NibObject>& objects, const NibArchiveKnobs& knobs = {});

// The reversed varint of the container: the byte with the high bit set is
// the last.
void append_nib_varint(std::vector<uint8_t>& out, uint64_t value);

// The main window as the NIBArchive holds it: the root, its objects array
// (owner proxy, first-responder proxy, the delegate of class `delegate_class`,
// the window) and its connections array (three outlets, one event), with
// strings as NSString objects.
std::vector<run::NibObject> main_window_objects(const std::string& delegate_class = "GameDelegate");

}  // namespace zuk::test
