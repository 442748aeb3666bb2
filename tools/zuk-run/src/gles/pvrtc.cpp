// PVRTC version 1, after the public format description: every 64-bit word
// holds a colour of each of two quarter-resolution images A and B and the
// modulation of 4 x 4 (8 x 4 at two bits per pixel) pixels; A and B are
// upscaled bilinearly around the words' centres, wrapping at the edges, and
// each pixel blends them by its modulation weight out of 8. A stored 2-bit
// sample weighs 0, 3, 5 or 8, except in a 4 bpp word with the mode bit set
// (punch-through: 0, 4, 4 with alpha 0, 8).
//
// The decoder works a row at a time: the two word rows a pixel row lies
// between are blended once per word, and along the row the pixels between
// two word centres step from one word's colours to the next by adding
// their difference. The four channels of A and of B travel together as
// eight 16-bit lanes of one vector (a GCC and Clang extension, which
// compiles to SIMD where the target has it); every sum stays below 2^11
// and every 8-bit value below 2^8, so each lane holds the exact integer a
// channel computed on its own would, and so does every 16-bit field of the
// 64-bit halves the blend reads them as.

#include "gles/pvrtc.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "common/fatal.h"

namespace zuk::run {

namespace {

// Lanes of a colour packed in 64 bits, in the order that packs into RGBA
// bytes with one shift: red, blue, green, alpha. Alpha (4 bits against the
// others' 5) is kept times 4, so that it turns into 8 bits by the colours'
// shifts plus one (see `to_8_bits`).
constexpr uint32_t RED_LANE = 0;
constexpr uint32_t BLUE_LANE = 16;
constexpr uint32_t GREEN_LANE = 32;
constexpr uint32_t ALPHA_LANE = 48;
constexpr uint64_t ALL_BYTES = 0x00FF00FF00FF00FFull;

static_assert(std::endian::native == std::endian::little, "a vector's lane 0 is the low bits of its first half");

// Colour A in lanes 0 to 3, colour B in lanes 4 to 7.
using Lanes = uint16_t __attribute__((vector_size(16)));

struct Halves {
  uint64_t a;
  uint64_t b;
};

Lanes to_lanes(Halves halves) {
  Lanes lanes;
  std::memcpy(&lanes, &halves, sizeof lanes);
  return lanes;
}

Halves to_halves(Lanes lanes) {
  Halves halves;
  std::memcpy(&halves, &lanes, sizeof halves);
  return halves;
}

uint64_t pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return (uint64_t(r) << RED_LANE) | (uint64_t(b) << BLUE_LANE) | (uint64_t(g) << GREEN_LANE) |
         (uint64_t(a * 4) << ALPHA_LANE);
}

uint32_t replicate4(uint32_t c) { return (c << 1) | (c >> 3); }
uint32_t replicate3(uint32_t c) { return (c << 2) | (c >> 1); }

uint64_t colour_b(uint32_t bits) {
  if (bits & 0x8000) return pack((bits >> 10) & 31, (bits >> 5) & 31, bits & 31, 15);
  return pack(replicate4((bits >> 8) & 15), replicate4((bits >> 4) & 15), replicate4(bits & 15),
              ((bits >> 12) & 7) << 1);
}

uint64_t colour_a(uint32_t bits) {
  if (bits & 0x8000) return pack((bits >> 10) & 31, (bits >> 5) & 31, replicate4((bits >> 1) & 15), 15);
  return pack(replicate4((bits >> 8) & 15), replicate4((bits >> 4) & 15), replicate3((bits >> 1) & 7),
              ((bits >> 12) & 7) << 1);
}

// Bit j of v moves to bit 2j.
uint32_t spread_bits(uint32_t v) {
  uint32_t out = 0;
  for (uint32_t j = 0; v >> j != 0; ++j) out |= ((v >> j) & 1) << (2 * j);
  return out;
}

int32_t floor_div(int32_t value, int32_t divisor) {
  const int32_t q = value / divisor;
  return (value % divisor != 0 && value < 0) ? q - 1 : q;
}

uint32_t wrap(int32_t value, uint32_t size) {
  const int32_t m = value % int32_t(size);
  return uint32_t(m < 0 ? m + int32_t(size) : m);
}

constexpr int8_t STANDARD_WEIGHTS[4] = {0, 3, 5, 8};
constexpr int8_t PUNCH_WEIGHTS[4] = {0, 4, 4, 8};
// Weights still to be interpolated from their neighbours (2 bpp).
constexpr int8_t FROM_NEIGHBOURS_HV = -1;
constexpr int8_t FROM_NEIGHBOURS_H = -2;
constexpr int8_t FROM_NEIGHBOURS_V = -3;

// The words in grid order (row by row), their colours packed.
struct Words {
  uint32_t across = 0;
  uint32_t down = 0;
  std::vector<uint32_t> modulation;
  std::vector<uint8_t> mode;
  std::vector<Lanes> colours;
};

// Words are stored in the reflected Morton order of the grid rounded up to
// powers of two: a word's offset is its column's bits and its row's bits
// interleaved as far as the shorter side reaches, the longer side's
// remaining bits above them, so it is one part from the column OR one from
// the row.
Words read_words(const uint8_t* data, uint32_t length, uint32_t across, uint32_t down) {
  const uint32_t grid_w = std::bit_ceil(across);
  const uint32_t grid_h = std::bit_ceil(down);
  const uint32_t min_side = std::min(grid_w, grid_h);
  const uint32_t shift = uint32_t(std::countr_zero(min_side));
  std::vector<uint32_t> column_part(across);
  std::vector<uint32_t> row_part(down);
  for (uint32_t x = 0; x < across; ++x) {
    column_part[x] = (spread_bits(x & (min_side - 1)) << 1) | ((x >> shift) << (shift * 2));
  }
  for (uint32_t y = 0; y < down; ++y) row_part[y] = spread_bits(y & (min_side - 1)) | ((y >> shift) << (shift * 2));

  Words words;
  words.across = across;
  words.down = down;
  const size_t count = size_t(across) * down;
  words.modulation.resize(count);
  words.mode.resize(count);
  words.colours.resize(count);
  for (uint32_t y = 0; y < down; ++y) {
    for (uint32_t x = 0; x < across; ++x) {
      const uint64_t at = uint64_t(column_part[x] | row_part[y]) * 8;
      uint8_t raw[8] = {};
      if (at + 8 <= length) std::memcpy(raw, data + at, 8);
      uint32_t modulation = 0;
      uint32_t colours = 0;
      std::memcpy(&modulation, raw, 4);
      std::memcpy(&colours, raw + 4, 4);
      const size_t i = size_t(y) * across + x;
      words.modulation[i] = modulation;
      words.mode[i] = uint8_t(colours & 1);
      words.colours[i] = to_lanes({colour_a(colours & 0xFFFF), colour_b(colours >> 16)});
    }
  }
  return words;
}

// A 4 bpp pixel's code: its weight (0..8), plus PUNCH_CODE where it is
// punch-through (alpha 0).
constexpr uint8_t PUNCH_CODE = 16;

// The codes of the four pixels of one row of a 4 bpp word, by its mode bit
// and the row's byte of modulation.
using FourCodes = std::array<uint8_t, 4>;
constexpr std::array<std::array<FourCodes, 256>, 2> FOUR_BIT_ROW_CODES = [] {
  std::array<std::array<FourCodes, 256>, 2> codes{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    for (uint32_t ox = 0; ox < 4; ++ox) {
      const uint32_t sample = (byte >> (2 * ox)) & 3;
      codes[0][byte][ox] = uint8_t(STANDARD_WEIGHTS[sample]);
      codes[1][byte][ox] = uint8_t(PUNCH_WEIGHTS[sample] | (sample == 2 ? PUNCH_CODE : 0));
    }
  }
  return codes;
}();

// The codes of pixel row y, word by word; `codes` has room for every word
// of the row.
void four_bit_row_codes(const Words& words, uint32_t y, uint8_t* codes) {
  const size_t first = size_t(y / 4) * words.across;
  const uint32_t shift = 8 * (y % 4);
  for (uint32_t wx = 0; wx < words.across; ++wx) {
    const uint32_t byte = (words.modulation[first + wx] >> shift) & 0xFF;
    std::memcpy(codes + 4 * wx, FOUR_BIT_ROW_CODES[words.mode[first + wx]][byte].data(), 4);
  }
}

// The eight weights of one row of a 2 bpp word, as bytes of a 64-bit
// value (pixel 0 lowest), by the row's byte of modulation. Without the
// mode bit each pixel has a bit: 0 or 8.
constexpr std::array<uint64_t, 256> BIT_ROW_WEIGHTS = [] {
  std::array<uint64_t, 256> rows{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    for (uint32_t ox = 0; ox < 8; ++ox) rows[byte] |= uint64_t((byte >> ox) & 1 ? 8 : 0) << (8 * ox);
  }
  return rows;
}();

// With the mode bit, the byte holds four 2-bit samples of the pixels whose
// (x + y) is even, and the others are left 0 here. The two samples that
// give a bit to the mode flags hold one bit, read as 00 or 11: sample 0
// (bit 1) always, sample 10 (bit 21, in the third row) when the word is
// flagged (modulation bit 0).
enum SampleRow : size_t { EVEN_ROW, ODD_ROW, FIRST_ROW, FLAGGED_THIRD_ROW, SAMPLE_ROWS };
constexpr std::array<std::array<uint64_t, 256>, SAMPLE_ROWS> SAMPLE_ROW_WEIGHTS = [] {
  std::array<std::array<uint64_t, 256>, SAMPLE_ROWS> rows{};
  for (size_t kind = 0; kind < SAMPLE_ROWS; ++kind) {
    for (uint32_t byte = 0; byte < 256; ++byte) {
      for (uint32_t j = 0; j < 4; ++j) {
        uint32_t bits = (byte >> (2 * j)) & 3;
        if (kind == FIRST_ROW && j == 0) bits = (byte & 2) ? 3 : 0;
        if (kind == FLAGGED_THIRD_ROW && j == 2) bits = (byte & 0x20) ? 3 : 0;
        const uint32_t ox = 2 * j + (kind == ODD_ROW ? 1 : 0);
        // Punch-through belongs to 4 bpp alone.
        rows[kind][byte] |= uint64_t(uint8_t(STANDARD_WEIGHTS[bits])) << (8 * ox);
      }
    }
  }
  return rows;
}();

// The bytes of the unstored pixels of an even row and of an odd row.
constexpr uint64_t ODD_PIXELS = 0xFF00FF00FF00FF00ull;
constexpr uint64_t EVEN_PIXELS = 0x00FF00FF00FF00FFull;

// The weight of every padded pixel at 2 bpp, filled word by word; the
// pixels whose weight comes from their neighbours' follow row by row.
std::vector<int8_t> two_bit_weights(const Words& words, uint32_t padded_w, uint32_t padded_h) {
  std::vector<int8_t> weights(size_t(padded_w) * padded_h);
  for (uint32_t wy = 0; wy < words.down; ++wy) {
    for (uint32_t oy = 0; oy < 4 && wy * 4 + oy < padded_h; ++oy) {
      int8_t* row = &weights[size_t(wy * 4 + oy) * padded_w];
      for (uint32_t wx = 0; wx < words.across; ++wx) {
        const size_t i = size_t(wy) * words.across + wx;
        const uint32_t modulation = words.modulation[i];
        const uint32_t byte = (modulation >> (8 * oy)) & 0xFF;
        uint64_t eight = 0;
        if (words.mode[i] == 0) {
          eight = BIT_ROW_WEIGHTS[byte];
        } else {
          const bool flagged = (modulation & 1) != 0;
          const SampleRow kind = oy == 0              ? FIRST_ROW
                                 : oy == 2 && flagged ? FLAGGED_THIRD_ROW
                                 : oy % 2 != 0        ? ODD_ROW
                                                      : EVEN_ROW;
          const int8_t unstored = !flagged                    ? FROM_NEIGHBOURS_HV
                                  : (modulation & (1u << 20)) ? FROM_NEIGHBOURS_V
                                                              : FROM_NEIGHBOURS_H;
          const uint64_t markers = uint64_t(uint8_t(unstored)) * 0x0101010101010101ull;
          eight = SAMPLE_ROW_WEIGHTS[kind][byte] | (markers & (oy % 2 != 0 ? EVEN_PIXELS : ODD_PIXELS));
        }
        const uint32_t x0 = wx * 8;
        std::memcpy(row + x0, &eight, std::min<uint32_t>(8, padded_w - x0));
      }
    }
  }
  // In place, row by row: an unstored pixel's neighbours are stored ones,
  // already final, except across the wrap of an odd padded side, where the
  // neighbour is read as it stands.
  for (uint32_t y = 0; y < padded_h; ++y) {
    int8_t* row = &weights[size_t(y) * padded_w];
    const int8_t* up = &weights[size_t(y == 0 ? padded_h - 1 : y - 1) * padded_w];
    const int8_t* down = &weights[size_t(y + 1 == padded_h ? 0 : y + 1) * padded_w];
    for (uint32_t x = 0; x < padded_w; ++x) {
      const int8_t weight = row[x];
      if (weight >= 0) continue;
      const int32_t left = row[x == 0 ? padded_w - 1 : x - 1];
      const int32_t right = row[x + 1 == padded_w ? 0 : x + 1];
      if (weight == FROM_NEIGHBOURS_HV) {
        row[x] = int8_t((left + right + up[x] + down[x] + 2) / 4);
      } else if (weight == FROM_NEIGHBOURS_H) {
        row[x] = int8_t((left + right + 1) / 2);
      } else {
        row[x] = int8_t((int32_t(up[x]) + down[x] + 1) / 2);
      }
    }
  }
  return weights;
}

// A channel's 8-bit value from its bilinear sum S (weights totalling 16 at
// 4 bpp, 32 at 2 bpp): colours S/2 + S/64 (S/4 + S/128), alpha, held four
// times over, S/4 + S/64 (S/8 + S/128).
template <bool TWO_BIT>
Lanes to_8_bits(Lanes sum) {
  constexpr uint32_t k = TWO_BIT ? 2 : 1;
  const Lanes colour = {0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0};
  const Lanes alpha = {0, 0, 0, 0xFF, 0, 0, 0, 0xFF};
  return ((sum >> k) & colour) + ((sum >> (k + 1)) & alpha) + (sum >> (k + 5));
}

// By pixel code (a 4 bpp code or a 2 bpp weight of 0..8): what A's lanes
// and B's lanes are multiplied by before they are added, 8 - w and w; 0
// for both alphas of a punch-through pixel.
struct MixFactors {
  Lanes by_code[2 * PUNCH_CODE];
};

constexpr MixFactors MIX_FACTORS = [] {
  MixFactors factors{};
  for (uint32_t code = 0; code < 2 * PUNCH_CODE; ++code) {
    const auto w = uint16_t(code % PUNCH_CODE);
    if (w > 8) continue;
    const auto a = uint16_t(8 - w);
    const bool punch = code >= PUNCH_CODE;
    factors.by_code[code] = Lanes{a, a, a, punch ? uint16_t(0) : a, w, w, w, punch ? uint16_t(0) : w};
  }
  return factors;
}();

uint32_t lane(uint64_t packed, uint32_t at) { return uint32_t(packed >> at) & 0xFF; }

// The lanes of a blended colour as RGBA bytes.
void put_pixel(uint8_t* pixel, uint64_t rgba_lanes) {
  const auto bytes = uint32_t(rgba_lanes | (rgba_lanes >> 24));
  std::memcpy(pixel, &bytes, 4);
}

// The blend of a negative weight, which only the wrap of an odd padded
// side gives (2 bpp): channel by channel in signed arithmetic, kept to its
// low 8 bits.
void put_odd_pixel(uint8_t* pixel, Halves colours, int32_t weight) {
  const auto mix = [&](uint32_t at) {
    return uint8_t((int32_t(lane(colours.a, at)) * (8 - weight) + int32_t(lane(colours.b, at)) * weight) / 8);
  };
  pixel[0] = mix(RED_LANE);
  pixel[1] = mix(GREEN_LANE);
  pixel[2] = mix(BLUE_LANE);
  pixel[3] = mix(ALPHA_LANE);
}

// Rows from the top; at 2 bpp `weights` holds every padded pixel's weight,
// at 4 bpp each row's codes are read from the words as it is reached.
template <bool TWO_BIT>
void decode_rows(const Words& words, const std::vector<int8_t>& weights, uint32_t padded_w, uint32_t width,
                 uint32_t height, uint8_t* out) {
  constexpr uint32_t word_w = TWO_BIT ? 8 : 4;
  const uint32_t across = words.across;
  // Images A and B of the current pixel row at each word column.
  std::vector<Lanes> column(across);
  std::vector<uint8_t> row_codes(TWO_BIT ? 0 : size_t(across) * 4);
  for (uint32_t y = 0; y < height; ++y) {
    const int32_t low_y = floor_div(int32_t(y) - 2, 4);
    const auto ry = uint16_t(int32_t(y) - 2 - 4 * low_y);
    const Lanes* upper = &words.colours[size_t(wrap(low_y, words.down)) * across];
    const Lanes* lower = &words.colours[size_t(wrap(low_y + 1, words.down)) * across];
    for (uint32_t i = 0; i < across; ++i) column[i] = upper[i] * uint16_t(4 - ry) + lower[i] * ry;
    // A 2 bpp weight below 0 reads as a code above 8.
    const uint8_t* codes = nullptr;
    if constexpr (TWO_BIT) {
      codes = reinterpret_cast<const uint8_t*>(&weights[size_t(y) * padded_w]);
    } else {
      four_bit_row_codes(words, y, row_codes.data());
      codes = row_codes.data();
    }
    uint8_t* pixels = out + size_t(y) * width * 4;
    const auto put = [&](uint32_t x, Lanes sum) {
      const Lanes colours = to_8_bits<TWO_BIT>(sum);
      const uint8_t code = codes[x];
      if (TWO_BIT && code > 8) {
        put_odd_pixel(pixels + 4 * size_t(x), to_halves(colours), int8_t(code));
        return;
      }
      const Halves mixed = to_halves(colours * MIX_FACTORS.by_code[code]);
      put_pixel(pixels + 4 * size_t(x), ((mixed.a + mixed.b) >> 3) & ALL_BYTES);
    };
    // Pixel 0 lies half a word past the centre of the last column's word;
    // from there the pixels run from one word centre to the next.
    uint32_t left = across - 1;
    uint32_t right = 0;
    uint32_t rx = word_w / 2;
    for (uint32_t x = 0; x < width;) {
      const Lanes from = column[left];
      const Lanes to = column[right];
      const Lanes step = to - from;
      if (rx == 0 && width - x >= word_w) {
        Lanes sum = from * uint16_t(word_w);
        for (uint32_t i = 0; i < word_w; ++i, sum += step) put(x + i, sum);
        x += word_w;
      } else {
        Lanes sum = from * uint16_t(word_w - rx) + to * uint16_t(rx);
        for (; rx < word_w && x < width; ++rx, ++x, sum += step) put(x, sum);
      }
      rx = 0;
      left = right;
      right = right + 1 == across ? 0 : right + 1;
    }
  }
}

}  // namespace

uint64_t pvrtc_data_size(bool two_bit, uint32_t width, uint32_t height) {
  const uint64_t padded_w = std::max<uint64_t>(width, two_bit ? 16 : 8);
  const uint64_t padded_h = std::max<uint64_t>(height, 8);
  const uint64_t area = padded_w * padded_h;
  const uint64_t per_byte = two_bit ? 4 : 2;
  return area / per_byte + (area % per_byte != 0 ? 1 : 0);
}

std::vector<uint8_t> decode_pvrtc(const uint8_t* data, uint32_t length, bool two_bit, uint32_t width,
                                  uint32_t height) {
  const uint64_t expected = pvrtc_data_size(two_bit, width, height);
  if (length != expected) fatal(fmt::format("PVRTC data size: {} bytes given, {} expected", length, expected));
  std::vector<uint8_t> out(size_t(width) * height * 4, 0);
  if (width == 0 || height == 0) return out;
  const uint32_t padded_w = std::max<uint32_t>(width, two_bit ? 16 : 8);
  const uint32_t padded_h = std::max<uint32_t>(height, 8);
  const uint32_t word_w = two_bit ? 8 : 4;
  const Words words = read_words(data, length, (padded_w + word_w - 1) / word_w, (padded_h + 3) / 4);
  if (two_bit) {
    decode_rows<true>(words, two_bit_weights(words, padded_w, padded_h), padded_w, width, height, out.data());
  } else {
    decode_rows<false>(words, {}, padded_w, width, height, out.data());
  }
  return out;
}

}  // namespace zuk::run
