#pragma once

// Property lists nested far deeper than any reader should recurse, written
// here because plistlib's writers recurse themselves. Each holds a chain of
// one-element arrays ending in the text "leaf"; the keyed forms put that
// chain at "$objects" entry 1 of a keyed archive with an empty "$top".

#include <cstdint>
#include <string>
#include <vector>

namespace zuk::test {

inline std::vector<uint8_t> deep_xml_list(size_t depth, bool keyed = false) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
  if (keyed) text += "<dict><key>$objects</key><array><string>$null</string>";
  text.reserve(text.size() + 16 * depth + 200);
  for (size_t k = 0; k < depth; ++k) text += "<array>";
  text += "<string>leaf</string>";
  for (size_t k = 0; k < depth; ++k) text += "</array>";
  if (keyed) text += "</array><key>$top</key><dict/></dict>";
  text += "</plist>";
  return {text.begin(), text.end()};
}

// A binary list with 4-byte offsets and references, objects in order.
class BinaryListWriter {
 public:
  // Adds an object of the given marker byte and payload; gives its index.
  uint32_t add(std::vector<uint8_t> bytes) {
    objects_.push_back(std::move(bytes));
    return uint32_t(objects_.size() - 1);
  }
  uint32_t text(const std::string& ascii) {
    std::vector<uint8_t> bytes = {uint8_t(0x50 | ascii.size())};
    bytes.insert(bytes.end(), ascii.begin(), ascii.end());
    return add(bytes);
  }
  // Arrays and dictionaries of up to 14 entries; references are filled in
  // by index.
  static std::vector<uint8_t> container(uint8_t kind, const std::vector<uint32_t>& refs, size_t entries) {
    std::vector<uint8_t> bytes = {uint8_t(kind << 4 | entries)};
    for (uint32_t ref : refs) append_be(bytes, ref, 4);
    return bytes;
  }

  std::vector<uint8_t> finish(uint32_t top) const {
    std::vector<uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint64_t> offsets;
    for (const auto& object : objects_) {
      offsets.push_back(out.size());
      out.insert(out.end(), object.begin(), object.end());
    }
    const uint64_t table = out.size();
    for (uint64_t offset : offsets) append_be(out, offset, 4);
    out.insert(out.end(), 6, 0);
    out.push_back(4);
    out.push_back(4);
    append_be(out, objects_.size(), 8);
    append_be(out, top, 8);
    append_be(out, table, 8);
    return out;
  }

 private:
  static void append_be(std::vector<uint8_t>& out, uint64_t value, unsigned width) {
    for (unsigned k = width; k-- > 0;) out.push_back(uint8_t(value >> (8 * k)));
  }
  std::vector<std::vector<uint8_t>> objects_;
};

inline std::vector<uint8_t> deep_binary_list(uint32_t depth, bool keyed = false) {
  BinaryListWriter list;
  const uint32_t first = keyed ? 6 : 0;
  if (keyed) {
    list.add(BinaryListWriter::container(0xD, {1, 2, 3, 4}, 2));  // {"$objects": 3, "$top": 4}
    list.text("$objects");
    list.text("$top");
    list.add(BinaryListWriter::container(0xA, {5, first}, 2));  // ["$null", the chain]
    list.add(BinaryListWriter::container(0xD, {}, 0));
    list.text("$null");
  }
  // Array k holds array k + 1; the last one holds the leaf.
  for (uint32_t k = 0; k < depth; ++k) list.add(BinaryListWriter::container(0xA, {first + k + 1}, 1));
  list.text("leaf");
  return list.finish(0);
}

}  // namespace zuk::test
