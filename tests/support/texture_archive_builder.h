#pragma once

// The game's texture containers, built for tests: single texture records,
// ".mcts" sets of them, and the archive files that hold named entries.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zuk::test {

// "MCT_", the format byte at 11, width and height at 34 and 36, the payload
// from 42, then `tail` zero bytes (2 in a set).
std::vector<uint8_t> mct_record(uint8_t format_byte, uint16_t width, uint16_t height, std::span<const uint8_t> payload,
                                size_t tail);

// A count, then count + 1 offsets, then the records back to back.
std::vector<uint8_t> mcts_set(const std::vector<std::vector<uint8_t>>& records);

struct TextureArchiveFile {
  std::string name;
  std::vector<uint8_t> data;
};

// Count, name base and data base, the name table and the data table, then
// the names and the data, each entry's bytes after the one before.
std::vector<uint8_t> texture_archive(const std::vector<TextureArchiveFile>& entries);

// The synthetic game's Acv_Tex.bin: an 8 x 8 RGBA tile "tile.mct" and a
// 4 x 4 RGB8 palette image "badge.mct".
std::vector<uint8_t> fixture_tex_archive();

}  // namespace zuk::test
