/*
 * Decodes integers, strings and sub-ranges from a byte span through a cursor. A failed read leaves
 * the cursor where it was, so it never passes the end and remaining() cannot wrap. The 32-bit
 * reads delegate to the free functions at the end, which hold the range check and the byte order.
 */
#include "common/byte_reader.h"

#include "common/text_ops.h"

namespace zuk {

bool ByteReader::seek(size_t offset) {
  // An offset equal to the size is accepted and leaves the reader at its end.
  if (offset > bytes_.size()) return false;
  pos_ = offset;
  return true;
}

bool ByteReader::skip(size_t count) {
  // Comparing with remaining() avoids the overflow that pos_ + count could hit.
  if (count > remaining()) return false;
  pos_ += count;
  return true;
}

std::optional<uint8_t> ByteReader::u8() {
  if (remaining() < 1) return std::nullopt;
  return bytes_[pos_++];
}

std::optional<uint16_t> ByteReader::u16() {
  if (remaining() < 2) return std::nullopt;
  uint16_t v = uint16_t(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
  pos_ += 2;
  return v;
}

std::optional<uint32_t> ByteReader::u32() {
  auto v = read_u32_at(bytes_, pos_);
  if (v) pos_ += 4;
  return v;
}

std::optional<uint64_t> ByteReader::u64() {
  // Checking all 8 bytes up front makes both dereferences valid and keeps a failure from consuming
  // the first half.
  if (remaining() < 8) return std::nullopt;
  uint64_t lo = *u32();
  uint64_t hi = *u32();
  return lo | (hi << 32);
}

std::optional<uint32_t> ByteReader::u32_be() {
  auto v = read_u32_be_at(bytes_, pos_);
  if (v) pos_ += 4;
  return v;
}

std::optional<uint64_t> ByteReader::uleb128() {
  uint64_t value = 0;
  unsigned shift = 0;
  // Works on a copy of the cursor, stored back only on success. E5 8E 26 decodes as 101 + (14 <<
  // 7) + (38 << 14) = 624485.
  size_t p = pos_;
  while (true) {
    if (p >= bytes_.size()) return std::nullopt;
    uint8_t byte = bytes_[p++];
    uint64_t group = byte & 0x7F;
    if (shift < 64) {
      // Nine groups fill 63 bits, so the tenth may add just one more.
      if (shift == 63 && group > 1) return std::nullopt;
      value |= group << shift;
      shift += 7;
    } else if (group != 0) {
      // Padding groups beyond 64 bits are tolerated only when they are empty.
      return std::nullopt;
    }
    if (!(byte & 0x80)) break;
  }
  pos_ = p;
  return value;
}

std::optional<int64_t> ByteReader::sleb128() {
  int64_t value = 0;
  unsigned shift = 0;
  size_t p = pos_;
  uint8_t byte = 0;
  do {
    if (p >= bytes_.size()) return std::nullopt;
    byte = bytes_[p++];
    // An eleventh byte is refused here even if it is mere padding, unlike in uleb128.
    if (shift >= 64) return std::nullopt;
    // The tenth group holds only bit 63: it must be a pure sign extension.
    if (shift == 63 && (byte & 0x7F) != 0 && (byte & 0x7F) != 0x7F) return std::nullopt;
    value = int64_t(uint64_t(value) | (uint64_t(byte & 0x7F) << shift));
    shift += 7;
  } while (byte & 0x80);
  // Bit 6 of the last byte is the sign: 7E gives 126, and filling from bit 7 up makes it -2. After
  // ten groups shift is 70, and shifting by that much would be undefined.
  if (shift < 64 && (byte & 0x40)) value |= int64_t(~uint64_t(0) << shift);
  pos_ = p;
  return value;
}

std::optional<std::string> ByteReader::cstring(size_t max) {
  // The limit counts the NUL too: "abc" needs a max of at least 4.
  size_t limit = remaining() < max ? remaining() : max;
  for (size_t i = 0; i < limit; ++i) {
    if (bytes_[pos_ + i] == 0) {
      std::string text(as_text(bytes_.subspan(pos_, i)));
      pos_ += i + 1;
      return text;
    }
  }
  return std::nullopt;
}

std::optional<std::span<const uint8_t>> ByteReader::bytes(size_t count) {
  if (count > remaining()) return std::nullopt;
  // The view shares the reader's memory and is valid only as long as that memory is.
  auto view = bytes_.subspan(pos_, count);
  pos_ += count;
  return view;
}

std::optional<ByteReader> ByteReader::sub(uint64_t offset, uint64_t size) const {
  // The check runs in 64 bits before the casts, so nothing is lost in narrowing to size_t.
  if (!range_fits(offset, size, bytes_.size())) return std::nullopt;
  return ByteReader(bytes_.subspan(size_t(offset), size_t(size)));
}

std::optional<uint32_t> read_u32_at(std::span<const uint8_t> bytes, uint64_t offset) {
  if (!range_fits(offset, 4, bytes.size())) return std::nullopt;
  const uint8_t* p = bytes.data() + offset;
  // Each byte is widened first; as a plain int, a high byte of 0x80 or more would be shifted into
  // the sign bit.
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::optional<uint16_t> read_u16_at(std::span<const uint8_t> bytes, uint64_t offset) {
  if (!range_fits(offset, 2, bytes.size())) return std::nullopt;
  const uint8_t* p = bytes.data() + offset;
  return uint16_t(p[0] | (p[1] << 8));
}

std::optional<uint32_t> read_u32_be_at(std::span<const uint8_t> bytes, uint64_t offset) {
  if (!range_fits(offset, 4, bytes.size())) return std::nullopt;
  const uint8_t* p = bytes.data() + offset;
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace zuk
