#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zuk {

// A cursor over untrusted bytes. Every read checks that it lies inside the
// span and gives nothing otherwise; nothing is ever read outside it.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t offset() const { return pos_; }
  size_t size() const { return bytes_.size(); }
  size_t remaining() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ >= bytes_.size(); }
  // Moves the cursor; false (and no move) past the end.
  bool seek(size_t offset);
  bool skip(size_t count);

  std::optional<uint8_t> u8();
  std::optional<uint16_t> u16();
  std::optional<uint32_t> u32();
  std::optional<uint64_t> u64();
  std::optional<uint32_t> u32_be();
  // Fails at the end of the span or when the value needs more than 64 bits.
  std::optional<uint64_t> uleb128();
  std::optional<int64_t> sleb128();
  // The bytes up to a NUL (which is consumed); fails when no NUL lies within
  // `max` bytes or the span.
  std::optional<std::string> cstring(size_t max);
  std::optional<std::span<const uint8_t>> bytes(size_t count);
  // A reader over [offset, offset + size) of this span, independent of the cursor.
  std::optional<ByteReader> sub(uint64_t offset, uint64_t size) const;

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// Little-endian values at an offset of a span; nothing when they don't fit.
std::optional<uint32_t> read_u32_at(std::span<const uint8_t> bytes, uint64_t offset);
std::optional<uint16_t> read_u16_at(std::span<const uint8_t> bytes, uint64_t offset);
std::optional<uint32_t> read_u32_be_at(std::span<const uint8_t> bytes, uint64_t offset);

// Whether [offset, offset + size) lies within a buffer of `total` bytes,
// computed without overflow.
inline bool range_fits(uint64_t offset, uint64_t size, uint64_t total) {
  return offset <= total && size <= total - offset;
}

}  // namespace zuk
