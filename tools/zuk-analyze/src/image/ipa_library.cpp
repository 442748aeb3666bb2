// Loading a system library: its armv7 slice, moved to a guest base by its
// rebase information.

#include <fmt/format.h>

#include "common/byte_reader.h"
#include "common/hex.h"
#include "common/hex_parse.h"
#include "ipa.h"
#include "macho_file.h"

namespace zuk {

namespace {

constexpr uint32_t FAT_ENTRIES_OFFSET = 8;
constexpr uint32_t FAT_ENTRY_SIZE = 20;
constexpr uint32_t CPU_SUBTYPE_ARM_V7 = 9;
constexpr uint32_t POINTER_SIZE = 4;

Result<MachoImage> parse_armv7_slice(std::span<const uint8_t> bytes) {
  auto magic = read_u32_at(bytes, 0);
  if (!magic || *magic != FAT_MAGIC_LE) return parse_macho_slice(std::vector<uint8_t>(bytes.begin(), bytes.end()), 1);
  auto count = read_u32_be_at(bytes, 4);
  if (!count) return Error{"fat header extends past the end of the file"};
  // Entries are looked at in order until the armv7 one, so the count is
  // bounded by the bytes that hold the table.
  for (uint32_t i = 0; i < *count; ++i) {
    uint64_t entry = FAT_ENTRIES_OFFSET + uint64_t(i) * FAT_ENTRY_SIZE;
    if (!range_fits(entry, FAT_ENTRY_SIZE, bytes.size())) return Error{"fat table extends past the end of the file"};
    if (*read_u32_be_at(bytes, entry + 4) != CPU_SUBTYPE_ARM_V7) continue;
    uint32_t offset = *read_u32_be_at(bytes, entry + 8);
    uint32_t size = *read_u32_be_at(bytes, entry + 12);
    if (!range_fits(offset, size, bytes.size())) return Error{"armv7 slice extends past the end of the file"};
    auto slice = bytes.subspan(offset, size);
    return parse_macho_slice(std::vector<uint8_t>(slice.begin(), slice.end()), *count);
  }
  return Error{"no armv7 slice"};
}

struct RebaseRange {
  uint32_t offset = 0;
  uint32_t size = 0;
};

// The last LC_DYLD_INFO or LC_DYLD_INFO_ONLY command's rebase range.
std::optional<RebaseRange> find_rebase_range(std::span<const uint8_t> slice) {
  std::optional<RebaseRange> found;
  uint32_t ncmds = read_u32_at(slice, 16).value_or(0);
  uint64_t offset = MACH_HEADER_SIZE;
  for (uint32_t i = 0; i < ncmds; ++i) {
    auto cmd = read_u32_at(slice, offset);
    auto cmdsize = read_u32_at(slice, offset + 4);
    if (!cmd || !cmdsize || *cmdsize == 0) break;
    if ((*cmd | 0x80000000u) == LC_DYLD_INFO_ONLY) {
      auto rebase_off = read_u32_at(slice, offset + 8);
      auto rebase_size = read_u32_at(slice, offset + 12);
      if (rebase_off && rebase_size) found = RebaseRange{*rebase_off, *rebase_size};
    }
    offset += *cmdsize;
  }
  return found;
}

// Applies the fixups of a rebase stream as they are recorded. Recording and
// applying in one pass is safe because any failure drops the whole image.
// The first fixup that cannot be applied is kept as the pending error and
// nothing after it is recorded; the rest of the stream is still read, so that
// an opcode or number error later in it wins, as it would if every fixup
// were collected before any was applied.
class Rebaser {
 public:
  Rebaser(MachoImage& image, uint32_t delta) : image_(image), delta_(delta), limit_(image.data.size() / POINTER_SIZE) {}

  Status run(ByteReader stream) {
    while (!stream.at_end()) {
      uint8_t byte = *stream.u8();
      uint8_t imm = byte & 0x0F;
      switch (byte & 0xF0) {
        case 0x00:  // done
          return finish();
        case 0x10:  // set type: every fixup is a 32-bit pointer
          break;
        case 0x20: {  // set segment and offset (ULEB)
          auto value = uleb(stream);
          if (!value) return truncated();
          segment_ = imm;
          offset_ = *value;
          break;
        }
        case 0x30: {  // add address (ULEB)
          auto value = uleb(stream);
          if (!value) return truncated();
          offset_ += *value;
          break;
        }
        case 0x40:  // add address (immediate scaled)
          offset_ += uint32_t(imm) * POINTER_SIZE;
          break;
        case 0x50:  // rebase immediate times
          repeat(imm, 0);
          break;
        case 0x60: {  // rebase ULEB times
          auto count = uleb(stream);
          if (!count) return truncated();
          repeat(*count, 0);
          break;
        }
        case 0x70: {  // rebase, add address (ULEB)
          auto value = uleb(stream);
          if (!value) return truncated();
          repeat(1, *value);
          break;
        }
        case 0x80: {  // rebase ULEB times, skipping ULEB
          auto count = uleb(stream);
          auto skip = count ? uleb(stream) : std::nullopt;
          if (!skip) return truncated();
          repeat(*count, *skip);
          break;
        }
        default:
          return Error{fmt::format("unknown rebase opcode {:#x}", byte)};
      }
    }
    return finish();
  }

 private:
  // Only the low 32 bits of a number count, however long it is.
  static std::optional<uint32_t> uleb(ByteReader& stream) {
    uint32_t value = 0;
    unsigned shift = 0;
    while (true) {
      auto byte = stream.u8();
      if (!byte) return std::nullopt;
      if (shift < 32) {
        value |= uint32_t(*byte & 0x7F) << shift;
        shift += 7;
      }
      if (!(*byte & 0x80)) return value;
    }
  }

  static Status truncated() { return Error{"rebase: a number runs past the end of the rebase info"}; }

  Status finish() const {
    if (pending_) return *pending_;
    return Status::success();
  }

  // A huge count ends at the first fixup that leaves its segment's file
  // bytes or exceeds the image's word count, so it never loops for long.
  void repeat(uint32_t count, uint32_t skip) {
    for (uint32_t i = 0; i < count && !pending_; ++i) {
      record();
      offset_ += skip + POINTER_SIZE;
    }
  }

  void record() {
    if (pending_) return;
    if (segment_ >= image_.segments.size()) {
      pending_ = Error{"rebase: bad segment"};
      return;
    }
    const ImageSegment& seg = image_.segments[segment_];
    uint64_t at = uint32_t(seg.fileoff + offset_);
    if (!range_fits(offset_, POINTER_SIZE, seg.filesize) || !range_fits(at, POINTER_SIZE, image_.data.size())) {
      pending_ = Error{
          fmt::format("rebase: fixup at offset {:#x} of segment {} lies outside its file bytes", offset_, segment_)};
      return;
    }
    // No library rebases a word twice, so more fixups than words is a broken stream.
    if (++recorded_ > limit_) {
      pending_ = Error{"rebase: more fixups than the image has words"};
      return;
    }
    uint32_t word = *read_u32_at(image_.data, at) + delta_;
    for (uint32_t k = 0; k < POINTER_SIZE; ++k) image_.data[size_t(at) + k] = uint8_t(word >> (8 * k));
  }

  MachoImage& image_;
  uint32_t delta_;
  uint64_t limit_;
  uint64_t recorded_ = 0;
  uint32_t segment_ = 0;
  uint32_t offset_ = 0;
  std::optional<Error> pending_;
};

void shift_addresses(MachoImage& image, uint32_t delta) {
  for (auto& seg : image.segments) {
    if (seg.vmsize != 0) seg.vmaddr += delta;
  }
  for (auto& section : image.sections) section.addr += delta;
  image.text_addr += delta;
  for (auto& sym : image.code_symbols) sym.addr += delta;
  for (auto& sym : image.data_symbols) sym.addr += delta;
  for (auto& import : image.imports) import.addr = hex_addr(uint32_t(parse_hex_u32_or_zero(import.addr) + delta));
  std::map<uint32_t, std::string> names;
  for (auto& [addr, name] : image.bound_names) names.emplace(addr + delta, std::move(name));
  image.bound_names = std::move(names);
  std::map<uint32_t, uint32_t> addends;
  for (const auto& [addr, addend] : image.bound_addends) addends.emplace(addr + delta, addend);
  image.bound_addends = std::move(addends);
  for (auto& e : image.exports) e.addr += delta;
}

}  // namespace

Result<MachoImage> load_library_image(std::span<const uint8_t> bytes, std::optional<uint32_t> base) {
  auto image = parse_armv7_slice(bytes);
  if (!image || !base) return image;
  uint32_t linked = 0;
  for (const auto& seg : image->segments) {
    if (seg.filesize != 0) {
      linked = seg.vmaddr;
      break;
    }
  }
  const uint32_t delta = *base - linked;
  if (delta == 0) return image;

  auto range = find_rebase_range(image->data);
  if (!range) return Error{"no dyld info: the image can't be moved"};
  if (!range_fits(range->offset, range->size, image->data.size())) {
    return Error{"rebase info extends past the end of the file"};
  }
  // A copy, so that fixups landing in the stream's own bytes cannot change
  // the opcodes still to be read.
  const auto* start = image->data.data() + range->offset;
  const std::vector<uint8_t> stream(start, start + range->size);
  if (auto s = Rebaser(*image, delta).run(ByteReader(stream)); !s) return s.error();
  shift_addresses(*image, delta);
  return image;
}

}  // namespace zuk
