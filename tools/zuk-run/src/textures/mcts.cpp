/*
 * Unpacks the game's texture archives into PNG files and a text listing. extract_textures goes
 * through the bundle archives, splits each into entries and, for the set archives, the entries
 * into records. A record's length together with its stored width and height decides its GL format.
 * decode_mcts_entry then hashes the payload, adds a listing line, and decodes and writes the image
 * unless that hash was seen before. One ExtractContext passes through all archives, so an image
 * repeated in a later one is listed again but written once.
 */
#include "textures/mcts.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/byte_reader.h"
#include "common/text.h"
#include "common/text_ops.h"
#include "gles/pvrtc.h"
#include "platform/files.h"
#include "system/fs.h"
#include "textures/texture_hash.h"
#include "textures/textures.h"
#include "textures/textures_png.h"

namespace zuk::run {

namespace {

// These values go into texture_hash as the format, so changing one would change the hashes and
// with them the file names.
constexpr uint32_t GL_RGB = 0x1907;
constexpr uint32_t GL_RGBA = 0x1908;
constexpr uint32_t GL_PALETTE8_RGB8 = 0x8B95;
constexpr uint32_t GL_PALETTE8_RGBA8 = 0x8B96;
constexpr uint32_t GL_PALETTE8_R5_G6_B5 = 0x8B97;
constexpr uint32_t GL_RGBA_PVRTC_4BPP = 0x8C02;
constexpr uint32_t GL_RGBA_PVRTC_2BPP = 0x8C03;

constexpr std::string_view MCT_MAGIC = "MCT_";
// Read for the message about an unknown layout; the format itself is worked out from the record's
// length.
constexpr uint64_t MCT_FORMAT_BYTE = 11;
constexpr uint64_t MCT_WIDTH = 34;
constexpr uint64_t MCT_HEIGHT = 36;
// Set records carry 2 more bytes after their payload.
constexpr uint64_t MCT_SET_HEADER = 44;

uint32_t u32_or_zero(std::span<const uint8_t> bytes, uint64_t offset) {
  return read_u32_at(bytes, offset).value_or(0);
}

// Compares the length with what remains after the start instead of adding the two, so nothing can
// wrap. A start equal to the size with length 0 gives an empty range, not none.
std::optional<std::span<const uint8_t>> range_in(std::span<const uint8_t> bytes, uint64_t start, uint64_t length) {
  if (start > bytes.size() || length > bytes.size() - start) return std::nullopt;
  return bytes.subspan(size_t(start), size_t(length));
}

// The size test comes first because std::equal reads four bytes of the record unchecked.
bool has_magic(std::span<const uint8_t> record) {
  return record.size() >= MCT_MAGIC.size() &&
         std::equal(MCT_MAGIC.begin(), MCT_MAGIC.end(), record.begin(),
                    [](char a, uint8_t b) { return uint8_t(a) == b; });
}

struct PaletteLayout {
  uint32_t format;
  uint32_t entry_size;
};

// Bytes per palette entry: with 256 entries the palettes take 512, 768 and 1024 bytes, which
// mct_format's length rules count in.
constexpr PaletteLayout PALETTES[] = {
    {GL_PALETTE8_R5_G6_B5, 2},
    {GL_PALETTE8_RGB8, 3},
    {GL_PALETTE8_RGBA8, 4},
};

std::optional<PaletteLayout> palette_of(uint32_t format) {
  for (const PaletteLayout& layout : PALETTES) {
    if (layout.format == format) return layout;
  }
  return std::nullopt;
}

bool is_pvrtc(uint32_t format) { return format == GL_RGBA_PVRTC_4BPP || format == GL_RGBA_PVRTC_2BPP; }

// Expects a format that mct_format gave for this payload: the palette branch cuts off 256 entries
// without a length check. A format outside the branches leaves the pixels empty.
RgbaImage decode_record(uint32_t format, uint32_t width, uint32_t height, std::span<const uint8_t> payload) {
  RgbaImage image{width, height, {}};
  const uint64_t pixels = uint64_t(width) * height;
  if (is_pvrtc(format)) {
    image.pixels = decode_pvrtc(payload.data(), uint32_t(payload.size()), format == GL_RGBA_PVRTC_2BPP, width, height);
  } else if (format == GL_RGB) {
    image.pixels.reserve(size_t(pixels) * 4);
    for (size_t i = 0; i + 3 <= payload.size(); i += 3) {
      image.pixels.insert(image.pixels.end(), {payload[i], payload[i + 1], payload[i + 2], 0xFF});
    }
  } else if (format == GL_RGBA) {
    image.pixels.assign(payload.begin(), payload.end());
  } else if (auto palette = palette_of(format)) {
    // The palette lies in front of the indices: an RGB8 payload for 64 x 64 is 768 + 4096 bytes,
    // one index per pixel.
    const size_t palette_bytes = size_t(palette->entry_size) * 256;
    image.pixels = expand_palette(payload.subspan(palette_bytes), payload.first(palette_bytes), palette->entry_size);
  }
  return image;
}

void extract_set_archive(ExtractContext& context, std::span<const uint8_t> file) {
  for (const TextureArchiveEntry& entry : read_texture_archive(file)) {
    if (!entry.name.ends_with(".mcts")) continue;
    uint64_t slot = 0;
    for (std::span<const uint8_t> record : read_mcts_set(entry.data)) {
      // Counted before the skips below, so a record that isn't decoded still uses up its slot
      // number.
      const uint64_t this_slot = slot++;
      // Keeps the format byte access and the subtraction of the header size below in range.
      if (record.size() < MCT_SET_HEADER) continue;
      const uint32_t width = read_u16_at(record, MCT_WIDTH).value_or(0);
      const uint32_t height = read_u16_at(record, MCT_HEIGHT).value_or(0);
      std::optional<uint32_t> format;
      if (has_magic(record)) format = mct_format(MctContainer::Set, record.size(), width, height);
      if (!format) {
        fmt::print("textures: {} #{}: unknown layout (format byte {})\n", entry.name, this_slot,
                   record[MCT_FORMAT_BYTE]);
        continue;
      }
      // Neither the 42 bytes in front nor the 2 behind reach the hash: a record of 4908 bytes
      // gives a payload of 4864.
      decode_mcts_entry(context, entry.name, this_slot, *format, width, height,
                        record.subspan(MCT_PAYLOAD_OFFSET, record.size() - MCT_SET_HEADER));
    }
  }
}

void extract_tex_archive(ExtractContext& context, std::span<const uint8_t> file) {
  for (const TextureArchiveEntry& entry : read_texture_archive(file)) {
    const std::span<const uint8_t> record = entry.data;
    // Leaves a payload of at least 2 bytes. Entries turned away here or for their layout get no
    // message, unlike the records of a set.
    if (record.size() <= MCT_PAYLOAD_OFFSET + 1 || !has_magic(record)) continue;
    const uint32_t width = read_u16_at(record, MCT_WIDTH).value_or(0);
    const uint32_t height = read_u16_at(record, MCT_HEIGHT).value_or(0);
    auto format = mct_format(MctContainer::TexArchive, record.size(), width, height);
    if (!format) continue;
    // The entry is itself one record, so its slot is 0 and the payload runs to its end.
    decode_mcts_entry(context, entry.name, 0, *format, width, height, record.subspan(MCT_PAYLOAD_OFFSET));
  }
}

}  // namespace

std::vector<TextureArchiveEntry> read_texture_archive(std::span<const uint8_t> file) {
  std::vector<TextureArchiveEntry> entries;
  const uint64_t count = u32_or_zero(file, 0);
  const uint64_t name_base = u32_or_zero(file, 4);
  const uint64_t data_base = u32_or_zero(file, 8);
  // With a count of 2 the name rows lie at 12 and 20, the data rows at 28 and 36. Eight times a
  // u32 count can't overflow 64 bits.
  const uint64_t data_table = 12 + 8 * count;
  // Past the file's end both table rows read as zeros: every further entry
  // would be nameless and empty, which no reader takes.
  for (uint64_t i = 0; i < count && 12 + 8 * i < file.size(); ++i) {
    const uint64_t name_offset = u32_or_zero(file, 12 + 8 * i);
    const uint64_t name_length = u32_or_zero(file, 12 + 8 * i + 4);
    const uint64_t data_offset = u32_or_zero(file, data_table + 8 * i);
    const uint64_t data_length = u32_or_zero(file, data_table + 8 * i + 4);
    auto name = range_in(file, name_base + name_offset, name_length);
    auto data = range_in(file, data_base + data_offset, data_length);
    // One bad range drops this entry alone, since later rows are found by index and not by what
    // came before.
    if (!name || !data) continue;
    entries.push_back({utf8_lossy(as_text(*name)), *data});
  }
  return entries;
}

std::vector<std::span<const uint8_t>> read_mcts_set(std::span<const uint8_t> set) {
  std::vector<std::span<const uint8_t>> records;
  const uint64_t count = u32_or_zero(set, 0);
  // Once a record's start lies past the set, every later offset reads as 0:
  // only empty records would follow, and no reader takes those.
  for (uint64_t k = 0; k < count && 4 + 4 * k < set.size(); ++k) {
    // A record ends where the next begins: offsets 16, 116 and 316 after a count of 2 give records
    // of 100 and 200 bytes.
    const uint64_t start = u32_or_zero(set, 4 + 4 * k);
    const uint64_t end = u32_or_zero(set, 4 + 4 * (k + 1));
    // With the end inside the set and not before the start, the start is in range too, so
    // subspan's precondition holds.
    if (end > set.size() || end < start) continue;
    records.push_back(set.subspan(size_t(start), size_t(end - start)));
  }
  return records;
}

std::optional<uint32_t> mct_format(MctContainer container, uint64_t length, uint32_t width, uint32_t height) {
  // The callers here read both sizes as u16, so even 65535 * 65535 fits in 32 bits.
  const uint64_t q = uint32_t(width * height);
  if (container == MctContainer::Set) {
    if (length < MCT_SET_HEADER) return std::nullopt;
    const uint64_t payload = length - MCT_SET_HEADER;
    // The decoder needs the whole padded image: a small image can pass the
    // length rule with less.
    if (payload == q / 2) {
      if (payload != pvrtc_data_size(false, width, height)) return std::nullopt;
      return GL_RGBA_PVRTC_4BPP;
    }
    if (payload == q / 4) {
      if (payload != pvrtc_data_size(true, width, height)) return std::nullopt;
      return GL_RGBA_PVRTC_2BPP;
    }
    // The 44 bytes around the payload, the palette, then one byte per pixel: 44 + 512 = 556, 44 +
    // 768 = 812, 44 + 1024 = 1068.
    if (length == q + 556) return GL_PALETTE8_R5_G6_B5;
    if (length == q + 812) return GL_PALETTE8_RGB8;
    if (length == q + 1068) return GL_PALETTE8_RGBA8;
    return std::nullopt;
  }
  // Without the 2 trailing bytes the palette sums start from 42. The order decides ties: a 16 x 16
  // record of 810 bytes fits both 256 + 554 and 3 * 256 + 42, and is taken as a palette image.
  if (length == q + 554) return GL_PALETTE8_R5_G6_B5;
  if (length == q + 810) return GL_PALETTE8_RGB8;
  if (length == q + 1066) return GL_PALETTE8_RGBA8;
  if (length == 4 * q + 42) return GL_RGBA;
  if (length == 3 * q + 42) return GL_RGB;
  return std::nullopt;
}

void decode_mcts_entry(ExtractContext& context, std::string_view name, uint64_t slot, uint32_t format, uint32_t width,
                       uint32_t height, std::span<const uint8_t> payload) {
  const TextureHash hash = texture_hash(format, width, height, payload);
  context.index += fmt::format("{:016x}  {:<9}  {:<18} {:>4}  {:#x}\n", hash, fmt::format("{}x{}", width, height),
                               name, slot, format);
  // The listing line is already added, so a repeated image still shows each place it occurs.
  if (!context.written.insert(hash).second) return;
  RgbaImage image = decode_record(format, width, height, payload);
  // The hash was taken from the payload, so changing the decoded pixels here leaves the name as it
  // is.
  bleed_alpha(width, height, image.pixels);
  const std::string file =
      fmt::format("{:016x}_{}x{}{}.png", hash, width, height, is_pvrtc(format) ? "_pvrtc" : "");
  // An image that can't be written still counts: the index lists it.
  (void)platform::write_whole_file(context.out_dir / file, encode_png(width, height, image.pixels));
}

std::vector<uint8_t> expand_palette(std::span<const uint8_t> indices, std::span<const uint8_t> palette,
                                    uint32_t entry_size) {
  std::vector<uint8_t> pixels;
  pixels.reserve(indices.size() * 4);
  for (uint8_t index : indices) {
    const size_t at = size_t(index) * entry_size;
    // Index 255 with 2-byte entries ends at 510 + 2 = 512, just inside a full palette, so this
    // needs a shorter one.
    if (at + entry_size > palette.size()) {
      pixels.insert(pixels.end(), {0, 0, 0, 0});
      continue;
    }
    const uint8_t* entry = palette.data() + at;
    if (entry_size == 2) {
      // Little-endian 5-6-5 bits, widened so that the largest value reaches 255: bytes 1F F8 give
      // 0xF81F, so r = 31, g = 0, b = 31, and 31 * 8 + 31 / 4 = 255.
      const uint32_t v = uint32_t(entry[0]) | uint32_t(entry[1]) << 8;
      const uint32_t r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
      pixels.insert(pixels.end(), {uint8_t(r * 8 + r / 4), uint8_t(g * 4 + g / 16), uint8_t(b * 8 + b / 4), 0xFF});
    } else if (entry_size == 3) {
      pixels.insert(pixels.end(), {entry[0], entry[1], entry[2], 0xFF});
    } else {
      pixels.insert(pixels.end(), {entry[0], entry[1], entry[2], entry[3]});
    }
  }
  return pixels;
}

uint64_t extract_textures(FsState& fs, const std::filesystem::path& out) {
  (void)platform::create_folders(out);
  // The heading goes in first, as decode_mcts_entry appends its lines to this same string.
  ExtractContext context{out, std::string(INDEX_HEADER) + "\n", {}};
  for (std::string_view name : MCTS_ARCHIVES) {
    auto file = read_bundle_file_cached(fs, name);
    if (!file) {
      fmt::print("textures: {} not in the .ipa\n", name);
      continue;
    }
    extract_set_archive(context, **file);
  }
  if (auto file = read_bundle_file_cached(fs, TEX_ARCHIVE)) {
    extract_tex_archive(context, **file);
  } else {
    fmt::print("textures: {} not in the .ipa\n", TEX_ARCHIVE);
  }
  // A listing that can't be written leaves the images as they are.
  (void)platform::write_whole_file(out / "index.txt", as_bytes(context.index));
  // Counts distinct hashes, not listing lines, and includes images whose file could not be
  // written.
  return context.written.size();
}

}  // namespace zuk::run
