// The NIBArchive container: a 50-byte header, then objects, keys, values and
// class names, each part starting exactly where its header offset says.
// Every count and length is checked against the bytes left before anything
// is reserved or looped over.

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/byte_reader.h"
#include "common/text.h"
#include "objc/nib.h"

namespace zuk::run {

namespace {

// These 10 bytes and the ten header words of 4 bytes each make up the 50-byte header.
constexpr std::string_view MAGIC = "NIBArchive";

// Offsets count from the first byte of the file, magic included. They are compared with the cursor
// and never used to seek. read_header fills the fields by position, so their order must stay that
// of the words in the file.
struct Header {
  uint32_t object_count = 0;
  uint32_t objects_offset = 0;
  uint32_t key_count = 0;
  uint32_t keys_offset = 0;
  uint32_t value_count = 0;
  uint32_t values_offset = 0;
  uint32_t class_count = 0;
  uint32_t class_names_offset = 0;
};

// An object owns the run of file-wide values from first_value on: first 4 with count 3 owns values
// 4, 5 and 6.
struct ArchivedObject {
  uint64_t class_index = 0;
  uint64_t first_value = 0;
  uint64_t value_count = 0;
};

// The key stays an index until read_nib_archive swaps it for the text.
struct ArchivedValue {
  uint64_t key_index = 0;
  NibValue value;
};

// The cursor with the failure texts of this container.
class ArchiveReader {
 public:
  explicit ArchiveReader(std::span<const uint8_t> bytes) : in_(bytes) {}

  size_t offset() const { return in_.offset(); }

  // The number in the message is the size of the whole input, not the cursor's position.
  Error past_end(std::string_view what) const {
    return Error{fmt::format("Data ends at {} while reading {}", in_.size(), what)};
  }

  // A run of 7-bit groups, least significant first, whose last byte is the
  // one with the high bit set.
  Result<uint64_t> varint(std::string_view what) {
    // The bytes 0x05 0x81 give 5 + (1 << 7) = 133: the first has its high bit clear, so another
    // group follows, and the second ends the run.
    uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
      auto byte = in_.u8();
      if (!byte) return past_end(what);
      const uint64_t group = *byte & 0x7F;
      // The tenth byte lands at shift 63, where one bit is left, so a group of 2 or more would
      // lose bits. An eleventh byte would shift by 70, which is undefined for 64 bits, so it is
      // refused even when its group is zero.
      if (shift > 63 || (shift == 63 && group > 1)) {
        return Error{fmt::format("Varint beyond 64 bits while reading {} at {}", what, offset() - 1)};
      }
      value |= group << shift;
      if (*byte & 0x80) return value;
    }
  }

  Result<uint8_t> u8(std::string_view what) {
    auto v = in_.u8();
    if (!v) return past_end(what);
    return *v;
  }

  Result<uint32_t> u32(std::string_view what) {
    auto v = in_.u32();
    if (!v) return past_end(what);
    return *v;
  }

  Result<uint64_t> u64(std::string_view what) {
    auto v = in_.u64();
    if (!v) return past_end(what);
    return *v;
  }

  // The count is compared in 64 bits before it is narrowed to size_t, so a huge length cannot wrap
  // into a small one. The span does not own its bytes; callers that keep them make a copy.
  Result<std::span<const uint8_t>> bytes(uint64_t count, std::string_view what) {
    if (count > in_.remaining()) return past_end(what);
    return *in_.bytes(size_t(count));
  }

  Result<std::string> text(uint64_t length, std::string_view what) {
    auto raw = bytes(length, what);
    if (!raw) return std::move(raw).error();
    std::string out(reinterpret_cast<const char*>(raw->data()), raw->size());
    // Valid text comes back unchanged; anything else gains a replacement.
    if (utf8_lossy(out) != out) return Error{fmt::format("{} is not UTF-8", what)};
    return out;
  }

  // Refuses a count of items of at least `least` bytes each that the bytes
  // left cannot hold, before anything is reserved for them.
  Status fits(uint64_t count, uint64_t least, std::string_view what) const {
    // Dividing the bytes left, rather than multiplying the count, keeps a huge count from
    // overflowing. With 10 bytes left and a least size of 3, a count of 3 passes and 4 is refused.
    if (count > in_.remaining() / least) {
      return Error{fmt::format("Data ends at {}: {} {} cannot follow offset {}", in_.size(), count, what, offset())};
    }
    return {};
  }

  // The cursor must already stand at the stated offset, so a gap or an overlap between two parts
  // is an error.
  Status at_offset(uint32_t expected, std::string_view part) const {
    if (offset() != expected) return Error{fmt::format("Expected {} at {} - got {}", part, expected, offset())};
    return {};
  }

 private:
  ByteReader in_;
};

Result<Header> read_header(ArchiveReader& in) {
  // Format and coder version are not examined.
  uint32_t words[10] = {};
  for (auto& word : words) {
    auto v = in.u32("the header");
    if (!v) return std::move(v).error();
    word = *v;
  }
  // Words 0 and 1 are the two versions, so the counts and offsets start at word 2.
  return Header{words[2], words[3], words[4], words[5], words[6], words[7], words[8], words[9]};
}

Result<std::vector<ArchivedObject>> read_objects(ArchiveReader& in, const Header& header) {
  // An object is three varints of at least one byte each.
  if (auto s = in.fits(header.object_count, 3, "objects"); !s) return s.error();
  // The values come later in the file, but their count already sizes the ownership bitmap below,
  // so it has to be bounded here.
  if (auto s = in.fits(header.value_count, 2, "values"); !s) return s.error();
  std::vector<ArchivedObject> objects;
  objects.reserve(header.object_count);
  // Every value belongs to one object; shared ranges would let a small file
  // expand without bound.
  std::vector<bool> owned(header.value_count, false);
  for (uint32_t i = 0; i < header.object_count; ++i) {
    auto class_index = in.varint("an object's class-name index");
    if (!class_index) return std::move(class_index).error();
    auto first = in.varint("an object's first value");
    if (!first) return std::move(first).error();
    auto count = in.varint("an object's value count");
    if (!count) return std::move(count).error();
    // The names are not read yet. Checking against the header's count is enough, because
    // read_class_names either gives exactly that many or fails.
    if (*class_index >= header.class_count) return Error{"Class name index out of bounds"};
    // The first test keeps the subtraction from wrapping, and no sum is formed that could
    // overflow. With 10 values, first 8 and count 3 fails as 3 > 2, while first 10 and count 0
    // passes as an empty run.
    if (*first > header.value_count || *count > header.value_count - *first) {
      return Error{"Value index out of bounds"};
    }
    for (uint64_t v = *first; v < *first + *count; ++v) {
      if (owned[v]) return Error{fmt::format("Value {} belongs to more than one object", v)};
      owned[v] = true;
    }
    objects.push_back({*class_index, *first, *count});
  }
  return objects;
}

Result<std::vector<std::string>> read_keys(ArchiveReader& in, const Header& header) {
  // An empty key still takes the one byte of its length.
  if (auto s = in.fits(header.key_count, 1, "keys"); !s) return s.error();
  std::vector<std::string> keys;
  keys.reserve(header.key_count);
  for (uint32_t i = 0; i < header.key_count; ++i) {
    const std::string what = fmt::format("key {}", i);
    auto length = in.varint(what);
    if (!length) return std::move(length).error();
    auto key = in.text(*length, what);
    if (!key) return std::move(key).error();
    keys.push_back(std::move(*key));
  }
  return keys;
}

// The type byte has been consumed by the caller, so this reads only what follows it. The index
// serves the error texts alone.
Result<NibValue> read_payload(ArchiveReader& in, uint8_t type, uint32_t index) {
  const std::string what = fmt::format("value {}", index);
  switch (type) {
    case 0: {
      auto v = in.u8(what);
      if (!v) return std::move(v).error();
      return NibValue(int8_t(*v));
    }
    case 1: {
      auto lo = in.u8(what);
      if (!lo) return std::move(lo).error();
      auto hi = in.u8(what);
      if (!hi) return std::move(hi).error();
      // Low byte first: 0x34 0x12 gives 0x1234. Going through uint16_t keeps the sign bit, so 0xFF
      // 0xFF gives -1.
      return NibValue(int16_t(uint16_t(*lo | *hi << 8)));
    }
    case 2: {
      auto v = in.u32(what);
      if (!v) return std::move(v).error();
      return NibValue(int32_t(*v));
    }
    case 3: {
      auto v = in.u64(what);
      if (!v) return std::move(v).error();
      return NibValue(int64_t(*v));
    }
    case 4:
      // Types 4 and 5 carry the truth value in the type itself and have no payload. Such a value
      // is as short as one gets: one byte of key index and one of type, the 2 that fits() is asked
      // with.
      return NibValue(NibBool{true});
    case 5:
      return NibValue(NibBool{false});
    case 6: {
      auto v = in.u32(what);
      if (!v) return std::move(v).error();
      float f = 0;
      // The bits are copied as they are; a cast would convert the integer's value instead.
      std::memcpy(&f, &*v, sizeof f);
      return NibValue(f);
    }
    case 7: {
      auto v = in.u64(what);
      if (!v) return std::move(v).error();
      double d = 0;
      std::memcpy(&d, &*v, sizeof d);
      return NibValue(d);
    }
    case 8: {
      auto length = in.varint(what);
      if (!length) return std::move(length).error();
      auto data = in.bytes(*length, what);
      if (!data) return std::move(data).error();
      // Copied out, so the value outlives the input bytes.
      return NibValue(NibData{std::vector<uint8_t>(data->begin(), data->end())});
    }
    case 9:
      return NibValue(NibNil{});
    case 10: {
      auto v = in.u32(what);
      if (!v) return std::move(v).error();
      // The index is not compared with the object count here; nib_object does that when the
      // reference is followed.
      return NibValue(NibObjectRef{*v});
    }
    default:
      // The cursor is just past the type byte, so one less is where that byte stands.
      return Error{fmt::format("Unknown value type {} at {}", type, in.offset() - 1)};
  }
}

Result<std::vector<ArchivedValue>> read_values(ArchiveReader& in, const Header& header) {
  // Asked again because objects and keys have used up bytes since read_objects made the same
  // check.
  if (auto s = in.fits(header.value_count, 2, "values"); !s) return s.error();
  std::vector<ArchivedValue> values;
  values.reserve(header.value_count);
  for (uint32_t i = 0; i < header.value_count; ++i) {
    auto key_index = in.varint(fmt::format("value {}", i));
    if (!key_index) return std::move(key_index).error();
    if (*key_index >= header.key_count) return Error{"Key index out of bounds"};
    auto type = in.u8(fmt::format("value {}", i));
    if (!type) return std::move(type).error();
    auto value = read_payload(in, *type, i);
    if (!value) return std::move(value).error();
    values.push_back({*key_index, std::move(*value)});
  }
  return values;
}

Result<std::vector<std::string>> read_class_names(ArchiveReader& in, const Header& header) {
  // Two varints, the length and the fallback count, are the least a class name takes.
  if (auto s = in.fits(header.class_count, 2, "class names"); !s) return s.error();
  std::vector<std::string> names;
  names.reserve(header.class_count);
  for (uint32_t i = 0; i < header.class_count; ++i) {
    const std::string what = fmt::format("class name {}", i);
    auto length = in.varint(what);
    if (!length) return std::move(length).error();
    auto fallbacks = in.varint(what);
    if (!fallbacks) return std::move(fallbacks).error();
    // Each fallback is a 4-byte index. The bound also limits the loop below, whose count comes
    // straight from the file.
    if (auto s = in.fits(*fallbacks, 4, "fallback classes"); !s) return s.error();
    // Checked, then unused.
    for (uint64_t k = 0; k < *fallbacks; ++k) {
      auto fallback = in.u32(what);
      if (!fallback) return std::move(fallback).error();
      if (*fallback >= header.class_count) return Error{"Class name (fallback class) index out of bounds"};
    }
    // The name ends in one NUL, which is not part of it.
    auto raw = in.bytes(*length, what);
    if (!raw) return std::move(raw).error();
    // The stored length counts the NUL: 5 for "View", which leaves 4 characters. A length of 0
    // gives an empty name instead of wrapping to a huge size.
    std::string name(reinterpret_cast<const char*>(raw->data()), raw->empty() ? 0 : raw->size() - 1);
    if (utf8_lossy(name) != name) return Error{fmt::format("{} is not UTF-8", what)};
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

// Objects point forward to values, and values to keys, by index, so all four parts are read in
// file order first and joined at the end. Any failure returns before an object is built.
Result<std::vector<NibObject>> read_nib_archive(std::span<const uint8_t> bytes) {
  ArchiveReader in(bytes);
  auto magic = in.bytes(MAGIC.size(), "the magic");
  if (!magic) return std::move(magic).error();
  if (std::memcmp(magic->data(), MAGIC.data(), MAGIC.size()) != 0) return Error{"Magic bytes don't match"};
  auto header = read_header(in);
  if (!header) return std::move(header).error();

  if (auto s = in.at_offset(header->objects_offset, "object offset"); !s) return s.error();
  auto objects = read_objects(in, *header);
  if (!objects) return std::move(objects).error();
  if (auto s = in.at_offset(header->keys_offset, "keys offset"); !s) return s.error();
  auto keys = read_keys(in, *header);
  if (!keys) return std::move(keys).error();
  if (auto s = in.at_offset(header->values_offset, "values offset"); !s) return s.error();
  auto values = read_values(in, *header);
  if (!values) return std::move(values).error();
  if (auto s = in.at_offset(header->class_names_offset, "class names' offset"); !s) return s.error();
  auto class_names = read_class_names(in, *header);
  if (!class_names) return std::move(class_names).error();

  // Indices were all checked against the header's counts while reading.
  std::vector<NibObject> out;
  out.reserve(objects->size());
  for (const auto& object : *objects) {
    NibObject made;
    made.class_name = (*class_names)[object.class_index];
    made.entries.reserve(object.value_count);
    for (uint64_t v = object.first_value; v < object.first_value + object.value_count; ++v) {
      // Taken by reference so the payload can be moved out. That is sound because read_objects let
      // no value belong to two objects, so each is moved at most once. The key text is copied,
      // since many values may name the same key.
      auto& value = (*values)[v];
      made.entries.push_back(NibEntry{(*keys)[value.key_index], std::move(value.value)});
    }
    out.push_back(std::move(made));
  }
  return out;
}

}  // namespace zuk::run
