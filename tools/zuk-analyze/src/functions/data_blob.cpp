// The unnamed code behind "_g_s3e_code" symbols: mixed ARM and Thumb
// functions with literal pools, pointer tables and offset tables between
// them, and no symbols inside.

#include <algorithm>

#include "functions/code_impl.h"
#include "functions/data.h"

namespace zuk {

namespace {

constexpr uint32_t MAX_SWEEPS = 8;
constexpr uint32_t MAX_OFFSET_TABLE = 0x3FFF;

constexpr uint32_t BX_LR = 0xE12FFF1Eu;

bool is_push_half(uint16_t h) { return (h & 0xFF00) == 0xB500; }
bool is_pop_pc_half(uint16_t h) { return (h & 0xFF00) == 0xBD00; }

// NOP, B, BX or POP {..., PC}: what Thumb code before a new function ends with.
bool thumb_ends_with(uint16_t h) {
  return h == 0x46C0 || h == 0xBF00 || (h & 0xF800) == 0xE000 || (h & 0xFF87) == 0x4700 || is_pop_pc_half(h);
}

// BX LR, 0, LDMFD SP!, {..., PC} or B.
bool arm_ends_with(uint32_t w) {
  return w == BX_LR || w == 0 || (w & 0xFFFF8000u) == 0xE8BD8000u || (w & 0xFF000000u) == 0xEA000000u;
}

// The blob's own end words: zero is padding here, not a return.
bool blob_arm_end_word(uint32_t w) {
  return (w & 0xFF000000u) == 0xEA000000u || w == BX_LR || (w & 0xFFFF8000u) == 0xE8BD8000u;
}

bool blob_thumb_end_half(uint16_t h) {
  return (h & 0xF800) == 0xE000 || is_pop_pc_half(h) || (h & 0xFF87) == 0x4700 || h == 0 || h == 0x46C0;
}

// MOV with high registers, MOVS immediate or LDR literal before a push.
bool is_lead_in_half(uint16_t h) {
  if (blob_thumb_end_half(h) || is_push_half(h)) return false;
  return (h & 0xFF00) == 0x4600 || (h & 0xF800) == 0x2000 || (h & 0xF800) == 0x4800;
}

struct Blob {
  uint32_t start = 0;
  uint32_t end = 0;
};

// From the symbol to the next code symbol above it, or to the end of __text.
Blob blob_of(const MachoImage& image, const GuestReader& reader, const S3eSymbol& symbol) {
  uint32_t end = reader.text_end();
  for (const auto& other : image.code_symbols) {
    if (other.addr > symbol.addr && other.addr < end) end = other.addr;
  }
  return {symbol.addr, end};
}

class BlobScan {
 public:
  BlobScan(const GuestReader& reader, Blob blob, FunctionMap& map) : reader_(reader), blob_(blob), map_(map) {}

  void scan_starts() {
    for (uint64_t a = blob_.start; a + 4 <= blob_.end; a += 2) {
      scan_position(uint32_t(a));
    }
  }

 private:
  bool word_inside(int64_t at) const { return at >= int64_t(blob_.start) && at + 4 <= int64_t(blob_.end); }

  bool al_at(uint32_t at) const {
    auto w = reader_.u32(at);
    return w && is_al_word(*w);
  }

  bool arm_end_at(uint32_t at) const {
    auto w = reader_.u32(at);
    return w && blob_arm_end_word(*w);
  }

  bool thumb_end_at(int64_t at) const {
    if (at < 0) return false;
    auto h = reader_.u16(uint32_t(at));
    return h && blob_thumb_end_half(*h);
  }

  uint32_t al_words(int64_t from, int count) const {
    uint32_t n = 0;
    for (int i = 0; i < count; ++i) {
      int64_t at = from + 4 * i;
      if (word_inside(at) && al_at(uint32_t(at))) ++n;
    }
    return n;
  }

  bool arm_like(uint32_t a) const {
    uint32_t aligned = a & ~3u;
    if (al_words(aligned, 4) > 2) return true;
    if (al_words(int64_t(aligned) - 16, 8) > 4) return true;
    return a % 4 == 0 && al_at(a) && al_at(a + 4);
  }

  bool thumb_candidate(uint32_t a, uint16_t h) const {
    if (!is_push_half(h)) return false;
    bool like = arm_like(a);
    if (al_at(a & ~3u)) return !like;
    bool arm_end_before = false;
    for (uint32_t d : {0u, 2u, 4u}) {
      if (uint64_t(a) >= uint64_t(blob_.start) + 4 + d && (a - d) % 4 == 0 && arm_end_at(a - d - 4)) {
        arm_end_before = true;
        break;
      }
    }
    return !like || arm_end_before;
  }

  // The previous function, then a literal pool of up to 8 words with or
  // without one alignment halfword.
  bool code_ends_close_before(uint32_t c) const {
    if (thumb_end_at(int64_t(c) - 2)) return true;
    if (c % 4 != 0) return false;
    for (int64_t back = 6; back <= 36; back += 2) {
      int64_t at = int64_t(c) - back;
      if (at >= int64_t(blob_.start) && thumb_end_at(at)) return true;
    }
    return arm_end_at(c - 4);
  }

  // The push may follow up to three lead-in instructions.
  void add_thumb_start(uint32_t a) {
    for (uint32_t d : {6u, 4u, 2u, 0u}) {
      if (uint64_t(a) < uint64_t(blob_.start) + 2 + d) continue;
      uint32_t c = a - d;
      bool lead_in = true;
      for (uint32_t at = a - 2; d > 0 && at >= c; at -= 2) {
        auto h = reader_.u16(at);
        if (!h || !is_lead_in_half(*h)) {
          lead_in = false;
          break;
        }
        if (at == c) break;
      }
      if (!lead_in || uint64_t(c) <= uint64_t(blob_.start) + 2 || !code_ends_close_before(c)) continue;
      if (!map_.contains(c)) add_function_start(map_, c, true, FoundBy::Prologue, std::nullopt);
      return;
    }
  }

  bool thumb_return_before(uint32_t c) const {
    auto ends = [&](uint32_t at) {
      auto h = reader_.u16(at);
      return h && (*h == 0x4770 || is_pop_pc_half(*h));
    };
    return ends(c - 2) || (ends(c - 4) && reader_.u16(c - 2) == uint16_t(0));
  }

  void add_arm_start(uint32_t a) {
    if (!map_.contains(a) && al_at(a) && al_at(a + 4) && al_at(a + 8) && al_at(a + 12)) {
      // Thumb code returning just before, perhaps before a literal pool of i words.
      for (uint32_t i = 0; i <= 8; ++i) {
        if (uint64_t(a) < uint64_t(blob_.start) + 4 + 4 * i) break;
        if (i > 0 && al_at(a - 4 * i)) break;
        if (thumb_return_before(a - 4 * i)) {
          add_function_start(map_, a, false, FoundBy::Prologue, std::nullopt);
          break;
        }
      }
    }
    auto w = reader_.u32(a);
    auto before = reader_.u32(a - 4);
    bool after_push = before && (*before >> 16) == 0xE92D;
    if (w && (*w & 0xFFFF4000u) == 0xE92D4000u && !after_push && !map_.contains(a)) {
      add_function_start(map_, a, false, FoundBy::Prologue, std::nullopt);
    }
  }

  void scan_position(uint32_t a) {
    uint16_t h = reader_.u16(a).value_or(0);
    if (thumb_candidate(a, h)) add_thumb_start(a);
    if (a % 4 == 0) add_arm_start(a);
  }

  const GuestReader& reader_;
  Blob blob_;
  FunctionMap& map_;
};

bool start_in_mode(const FunctionMap& map, uint32_t address, bool thumb) {
  auto it = map.find(address);
  return it != map.end() && it->second.thumb == thumb;
}

// Up to 64 bytes of printable text, or text ended by a NUL.
bool text_like(const GuestReader& reader, uint32_t p) {
  for (uint32_t i = 0; i < 64; ++i) {
    auto byte = reader.u8(p + i);
    if (!byte) return false;
    if (*byte == 0) return true;
    if (*byte < 0x20 || *byte > 0x7E) return false;
  }
  return true;
}

// A Thumb pointer between two pointers to known starts is one itself.
bool between_known_starts(const GuestReader& reader, const FunctionMap& map, uint32_t p) {
  auto wp = reader.u32(p - 4);
  auto wn = reader.u32(p + 4);
  if (!wp || !wn) return false;
  if ((*wp & 1) && start_in_mode(map, *wp & ~1u, true)) {
    return ((*wn & 1) && start_in_mode(map, *wn & ~1u, true)) || (*wn % 4 == 0 && start_in_mode(map, *wn, false));
  }
  return *wp % 4 == 0 && start_in_mode(map, *wp, false) && (*wn & 1) && start_in_mode(map, *wn & ~1u, true);
}

bool thumb_ends_at(const GuestReader& reader, uint32_t at) {
  auto h = reader.u16(at);
  return h && thumb_ends_with(*h);
}

bool arm_pointer_accepted(const GuestReader& reader, const ScanRange& holder, uint32_t t) {
  auto w0 = reader.u32(t);
  auto w1 = reader.u32(t + 4);
  bool al0 = w0 && is_al_word(*w0);
  if (holder.thumb) {
    auto before = reader.u16(t - 2);
    bool code_ends = thumb_ends_at(reader, t - 2) || (before == uint16_t(0) && thumb_ends_at(reader, t - 4));
    bool gate = w0 == BX_LR || (al0 && w1 == BX_LR) ||
                (code_ends && al0 && w1 && (*w1 & 0xFFFF4000u) == 0xE92D4000u);
    if (!gate) return false;
  }
  if (w0 == BX_LR) return true;
  for (uint32_t k = 0; k <= 16; ++k) {
    uint32_t q = t - 4 * k;
    auto prev = reader.u32(q - 4);
    if ((prev && arm_ends_with(*prev)) || thumb_ends_at(reader, q - 2) || thumb_ends_at(reader, q)) return true;
  }
  return false;
}

// One sweep over the blob's words; the starts it finds, in order.
std::vector<CodeStart> sweep_pointers(const GuestReader& reader, const FunctionMap& map, Blob blob, uint32_t limit) {
  auto ranges = collect_scan_ranges(map, reader.text_end());
  std::vector<CodeStart> pending;
  for (uint64_t p64 = blob.start; p64 + 4 <= blob.end; p64 += 4) {
    uint32_t p = uint32_t(p64);
    uint32_t w = reader.u32(p).value_or(0);
    uint32_t t = w & ~1u;
    if (t < blob.start || t >= limit || map.contains(t)) continue;
    auto holder = find_range(ranges, t);
    if (!holder) continue;
    const ScanRange& range = ranges[*holder];
    if (w & 1) {
      auto h0 = reader.u16(t);
      bool bx_near = h0 == uint16_t(0x4770) || (h0 && *h0 < 0xE800 && reader.u16(t + 2) == uint16_t(0x4770));
      bool pair = p64 >= uint64_t(blob.start) + 4 && !text_like(reader, p) && between_known_starts(reader, map, p);
      bool plausible = (range.thumb || bx_near) && plausible_thumb_start(reader.image(), t);
      if (pair || plausible || (bx_near && t % 4 == 0)) pending.push_back({t, true});
    } else if (w % 4 == 0 && arm_pointer_accepted(reader, range, t)) {
      pending.push_back({t, false});
    }
  }
  return pending;
}

// LDR R4, [PC, #i]; ADD R4, PC; LDR R5, [PC, #j]; ADD R5, PC: the two ends of a
// table of self-relative code offsets.
void scan_offset_tables(const GuestReader& reader, Blob blob, FunctionMap& map) {
  for (uint64_t a64 = blob.start; a64 + 8 <= blob.end; a64 += 2) {
    uint32_t a = uint32_t(a64);
    uint16_t h0 = reader.u16(a).value_or(0);
    uint16_t h2 = reader.u16(a + 4).value_or(0);
    if ((h0 & 0xFF00) != 0x4C00 || reader.u16(a + 2) != uint16_t(0x447C) || (h2 & 0xFF00) != 0x4D00 ||
        reader.u16(a + 6) != uint16_t(0x447D)) {
      continue;
    }
    auto first_word = reader.u32((a & ~3u) + 4 + (h0 & 0xFF) * 4);
    auto last_word = reader.u32(((a + 4) & ~3u) + 4 + (h2 & 0xFF) * 4);
    if (!first_word || !last_word) continue;
    uint32_t first = *first_word + a + 6;
    uint32_t last = *last_word + a + 10;
    if (first >= last || last > reader.text_end() || first < reader.text_start() || last - first > MAX_OFFSET_TABLE) {
      continue;
    }
    for (uint32_t x = first; x < last; x += 4) {
      auto offset = reader.u32(x);
      if (!offset) continue;
      uint32_t v = *offset + x;
      if (v >= blob.start && v < blob.end) add_function_start(map, v & ~1u, v & 1, FoundBy::CodePointer, std::nullopt);
    }
  }
}

}  // namespace

bool plausible_thumb_start(const MachoImage& image, uint32_t t) {
  GuestReader reader(image);
  if (thumb_ends_at(reader, t - 2)) return true;
  if (auto h = reader.u16(t); h && (*h == 0xE92D || is_push_half(*h))) return true;
  if (reader.u16(t - 2) == uint16_t(0)) return true;
  if (t % 4 != 0) return false;
  // The previous function ends before a literal pool of up to 15 words.
  for (uint32_t k = 1; k <= 15; ++k) {
    if (thumb_ends_at(reader, t - 4 * k - 2) || thumb_ends_at(reader, t - 4 * k)) return true;
    auto w = reader.u32(t - 4 * k - 4);
    if (w && arm_ends_with(*w)) return true;
  }
  return ends_function_before(image, t - 64, true) || ends_function_before(image, t - 62, true) ||
         ends_function_before(image, t - 64, false);
}

void scan_s3e_blob_starts(const MachoImage& image, const std::vector<S3eSymbol>& symbols, FunctionMap& map) {
  GuestReader reader(image);
  for (const auto& symbol : symbols) BlobScan(reader, blob_of(image, reader, symbol), map).scan_starts();
}

std::vector<ExcludedRange> scan_s3e_blob_pointers(const MachoImage& image, const std::vector<S3eSymbol>& symbols,
                                                  FunctionMap& map) {
  GuestReader reader(image);
  std::vector<ExcludedRange> excluded;
  for (const auto& symbol : symbols) {
    Blob blob = blob_of(image, reader, symbol);
    // Above the last function a prologue found, the blob is data.
    auto ranges = collect_scan_ranges(map, reader.text_end());
    uint32_t limit = blob.end;
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
      if (it->start >= blob.end) continue;
      const auto& sources = map.at(it->start).sources;
      if (std::find(sources.begin(), sources.end(), FoundBy::Prologue) != sources.end()) {
        limit = it->start;
        break;
      }
    }
    excluded.push_back({limit, blob.end});

    for (uint32_t sweep = 0; sweep < MAX_SWEEPS; ++sweep) {
      auto pending = sweep_pointers(reader, map, blob, limit);
      if (pending.empty()) break;
      for (const auto& start : pending) {
        add_function_start(map, start.address, start.thumb, FoundBy::CodePointer, std::nullopt);
      }
    }
    scan_offset_tables(reader, blob, map);
  }
  return excluded;
}

}  // namespace zuk
