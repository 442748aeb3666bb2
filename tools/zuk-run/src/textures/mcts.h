#pragma once

// The game's texture archives and their extraction into PNG files named by
// the hash the upload of the same texture gets. The readers take the file's
// bytes and never read outside them: offsets and lengths are summed in 64
// bits, a table field past the end reads as 0, and a range that leaves the
// file is skipped.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "textures/textures_kinds.h"

namespace zuk::run {

// The bundle files, in the order they are extracted; the last holds its
// textures directly, the others in ".mcts" sets.
inline constexpr std::string_view MCTS_ARCHIVES[] = {"Acv_3DBase.bin", "Acv_3DChar.bin", "Acv_3DStg01.bin",
                                                     "Acv_3DStg02.bin", "Acv_3DStg03.bin"};
inline constexpr std::string_view TEX_ARCHIVE = "Acv_Tex.bin";

inline constexpr std::string_view INDEX_HEADER = "# hash            size       file               slot  format";

// One entry of a texture archive; `data` views the archive's bytes.
struct TextureArchiveEntry {
  std::string name;
  std::span<const uint8_t> data;
};

// The entries whose name and data lie inside the file, in table order:
// u32 count, name base, data base, then a table of (offset, length) name
// pairs and one of data pairs.
std::vector<TextureArchiveEntry> read_texture_archive(std::span<const uint8_t> file);

// The records of a ".mcts" set kept, in order (the slot is the position): a
// u32 count, then count + 1 offsets; a record ending past the set or before
// its start is left out.
std::vector<std::span<const uint8_t>> read_mcts_set(std::span<const uint8_t> set);

// Where a record was found: its payload runs to 2 bytes before the end in a
// set, to the end in Acv_Tex.bin.
enum class MctContainer { Set, TexArchive };

inline constexpr uint64_t MCT_PAYLOAD_OFFSET = 42;

// The GL format the record's length gives for its size, none when no layout
// fits. A PVRTC layout fits only when the payload is as long as the decoder
// needs for the size.
std::optional<uint32_t> mct_format(MctContainer container, uint64_t length, uint32_t width, uint32_t height);

// What one extraction has written so far, over every archive.
struct ExtractContext {
  std::filesystem::path out_dir;
  std::string index;
  std::unordered_set<TextureHash> written;
};

// Lists the record in the index and writes its image once per hash.
void decode_mcts_entry(ExtractContext& context, std::string_view name, uint64_t slot, uint32_t format, uint32_t width,
                       uint32_t height, std::span<const uint8_t> payload);

// RGBA8 pixels of 256-entry palette images; `entry_size` is 2 (R5G6B5),
// 3 (RGB8) or 4 (RGBA8). An index past the palette gives transparent black.
std::vector<uint8_t> expand_palette(std::span<const uint8_t> indices, std::span<const uint8_t> palette,
                                    uint32_t entry_size);

}  // namespace zuk::run
