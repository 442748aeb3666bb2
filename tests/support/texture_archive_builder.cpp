/*
 * Builds texture records, record sets and named archives as little-endian byte vectors. The
 * builders nest: mct_record makes one record, while mcts_set and texture_archive place finished
 * byte blobs behind tables of offsets. fixture_tex_archive combines them with computed pixels, so
 * each call gives the same bytes.
 */
#include "support/texture_archive_builder.h"

#include <algorithm>

namespace zuk::test {

namespace {

void put_u32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(value >> (8 * i));
}

void append_u32(std::vector<uint8_t>& out, uint32_t value) {
  // put_u32 only overwrites, so the four bytes must exist first.
  out.resize(out.size() + 4);
  put_u32(out, out.size() - 4, value);
}

}  // namespace

std::vector<uint8_t> mct_record(uint8_t format_byte, uint16_t width, uint16_t height, std::span<const uint8_t> payload,
                                size_t tail) {
  // Zero-filling here supplies the tail and the header bytes that are not set below.
  std::vector<uint8_t> record(42 + payload.size() + tail, 0);
  record[0] = 'M';
  record[1] = 'C';
  record[2] = 'T';
  record[3] = '_';
  record[11] = format_byte;
  record[34] = uint8_t(width);
  record[35] = uint8_t(width >> 8);
  record[36] = uint8_t(height);
  record[37] = uint8_t(height >> 8);
  std::copy(payload.begin(), payload.end(), record.begin() + 42);
  return record;
}

std::vector<uint8_t> mcts_set(const std::vector<std::vector<uint8_t>>& records) {
  std::vector<uint8_t> set;
  append_u32(set, uint32_t(records.size()));
  // Offsets count from the start of the set, past the count and the offset table: with two records
  // the first begins at 4 + 4 * 3 = 16.
  uint32_t offset = uint32_t(4 + 4 * (records.size() + 1));
  for (const auto& record : records) {
    append_u32(set, offset);
    offset += uint32_t(record.size());
  }
  // The extra offset marks the end, so the size of each record, even the last, is the difference
  // of two neighbours.
  append_u32(set, offset);
  for (const auto& record : records) set.insert(set.end(), record.begin(), record.end());
  return set;
}

std::vector<uint8_t> texture_archive(const std::vector<TextureArchiveFile>& entries) {
  const uint32_t count = uint32_t(entries.size());
  // Two tables of 8 bytes per entry follow the 12-byte header, so with two entries the names begin
  // at 44.
  const uint32_t name_base = 12 + 16 * count;
  uint32_t names_size = 0;
  for (const auto& entry : entries) names_size += uint32_t(entry.name.size());
  const uint32_t data_base = name_base + names_size;

  std::vector<uint8_t> file(12 + 16 * size_t(count), 0);
  put_u32(file, 0, count);
  put_u32(file, 4, name_base);
  put_u32(file, 8, data_base);
  uint32_t name_offset = 0;
  uint32_t data_offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Offsets are relative to the name or data base. With two entries, the second has its name
    // pair at 20 and its data pair at 36.
    put_u32(file, 12 + 8 * i, name_offset);
    put_u32(file, 16 + 8 * i, uint32_t(entries[i].name.size()));
    put_u32(file, 12 + 8 * count + 8 * i, data_offset);
    put_u32(file, 16 + 8 * count + 8 * i, uint32_t(entries[i].data.size()));
    name_offset += uint32_t(entries[i].name.size());
    data_offset += uint32_t(entries[i].data.size());
  }
  for (const auto& entry : entries) file.insert(file.end(), entry.name.begin(), entry.name.end());
  for (const auto& entry : entries) file.insert(file.end(), entry.data.begin(), entry.data.end());
  return file;
}

std::vector<uint8_t> fixture_tex_archive() {
  std::vector<uint8_t> tile;
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      // Squares of 2 x 2 pixels alternate, starting dark at the top left; the leftmost column is
      // fully transparent.
      const bool dark = ((x / 2) + (y / 2)) % 2 == 0;
      tile.insert(tile.end(), {uint8_t(dark ? 40 : 220), uint8_t(x * 30), uint8_t(y * 30), uint8_t(x == 0 ? 0 : 255)});
    }
  }
  // 256 palette entries of 3 bytes, then one index byte for each of the 16 pixels.
  std::vector<uint8_t> badge(768 + 16, 0);
  for (uint32_t i = 0; i < 256; ++i) {
    badge[3 * i] = uint8_t(i);
    badge[3 * i + 1] = uint8_t(255 - i);
    // Wraps modulo 256: entry 40 gives 280, stored as 24.
    badge[3 * i + 2] = uint8_t(i * 7);
  }
  for (uint32_t i = 0; i < 16; ++i) badge[768 + i] = uint8_t(i * 16);
  return texture_archive({{"tile.mct", mct_record(0x20, 8, 8, tile, 0)}, {"badge.mct", mct_record(0x11, 4, 4, badge, 0)}});
}

}  // namespace zuk::test
