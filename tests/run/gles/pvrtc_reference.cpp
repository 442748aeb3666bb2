// The reference PVRTC decoder: every pixel blends the colours of its four
// nearest words, found by floor division and wrapping, with its own weight.

#include "pvrtc_reference.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zuk::run::test {

namespace {

// Channels of one low-resolution colour: alpha 4 bits, red, green, blue 5.
struct Colour {
  int32_t a = 0, r = 0, g = 0, b = 0;
};

// One eight-byte block, unpacked. The first four bytes are the modulation bits. The last four hold
// colour a in their low half and colour b in their high half, with the mode flag in the lowest
// bit.
struct Word {
  uint32_t modulation = 0;
  Colour a;
  Colour b;
  // Punch-through (4 bpp) or interpolated modulation (2 bpp).
  bool mode = false;
};

// Widens 4 bits to 5 by repeating the top bit below, so that full scale stays full scale: 15
// becomes 31 and 8 becomes 17.
int32_t replicate4(uint32_t c) { return int32_t((c << 1) | (c >> 3)); }
// The same for 3 bits, repeating the top two: 7 becomes 31 and 4 becomes 18.
int32_t replicate3(uint32_t c) { return int32_t((c << 2) | (c >> 1)); }

// Bit 15 marks an opaque colour with 5 bits per channel. Without it, three bits go to alpha, which
// doubles to an even value of at most 14, and the channels shrink to 4 bits.
Colour colour_b(uint32_t bits) {
  if (bits & 0x8000) return {15, int32_t((bits >> 10) & 31), int32_t((bits >> 5) & 31), int32_t(bits & 31)};
  return {int32_t(((bits >> 12) & 7) << 1), replicate4((bits >> 8) & 15), replicate4((bits >> 4) & 15),
          replicate4(bits & 15)};
}

// Blue has one bit fewer here than in colour_b, because bit 0 of this half is the word's mode flag
// and must not leak into the colour.
Colour colour_a(uint32_t bits) {
  if (bits & 0x8000) {
    return {15, int32_t((bits >> 10) & 31), int32_t((bits >> 5) & 31), replicate4((bits >> 1) & 15)};
  }
  return {int32_t(((bits >> 12) & 7) << 1), replicate4((bits >> 8) & 15), replicate4((bits >> 4) & 15),
          replicate3((bits >> 1) & 7)};
}

// The reflected Morton offset of word (x, y) in a grid of power-of-two
// sides.
uint32_t morton_offset(uint32_t x, uint32_t y, uint32_t grid_w, uint32_t grid_h) {
  const uint32_t min_side = std::min(grid_w, grid_h);
  uint32_t offset = 0;
  uint32_t shift = 0;
  // Interleaves the low bits of both coordinates, y in the even places and x in the odd ones: (2,
  // 1) in a 4 x 4 grid gives 1 + 8 = 9.
  for (uint32_t mask = 1; mask < min_side; mask <<= 1) {
    offset |= ((y & mask) | ((x & mask) << 1)) << shift;
    ++shift;
  }
  // Above the shorter side only the longer coordinate has bits left, so the OR picks it out. In an
  // 8 x 2 grid (5, 1) gives 3 from the loop and 2 << 2 from here, 11 in all.
  return offset | (((x | y) >> shift) << (shift * 2));
}

// Plain division rounds towards zero, which would put pixels left of or above the first word
// centre in the wrong cell: -2 / 4 must give -1, not 0. The divisor must be positive.
int32_t floor_div(int32_t value, int32_t divisor) {
  const int32_t q = value / divisor;
  return (value % divisor != 0 && value < 0) ? q - 1 : q;
}

// Brings an index from either side back into 0..size-1, so -1 of 4 becomes 3. The remainder of a
// negative value is negative, hence the correction.
uint32_t wrap(int32_t value, uint32_t size) {
  const int32_t m = value % int32_t(size);
  return uint32_t(m < 0 ? m + int32_t(size) : m);
}

constexpr int8_t STANDARD_WEIGHTS[4] = {0, 3, 5, 8};
// Codes 1 and 2 both blend half and half. Code 2 differs only in the flag that clears its alpha.
constexpr int8_t PUNCH_WEIGHTS[4] = {0, 4, 4, 8};
// Weights still to be interpolated from their neighbours (2 bpp).
constexpr int8_t FROM_NEIGHBOURS_HV = -1;
constexpr int8_t FROM_NEIGHBOURS_H = -2;
constexpr int8_t FROM_NEIGHBOURS_V = -3;

// The constructor unpacks every word and then every pixel's weight; decode only reads them,
// blending colours per pixel.
class Decoder {
 public:
  Decoder(const uint8_t* data, uint32_t length, bool two_bit, uint32_t padded_w, uint32_t padded_h)
      : two_bit_(two_bit),
        word_w_(two_bit ? 8 : 4),
        padded_w_(padded_w),
        padded_h_(padded_h),
        words_x_((padded_w + word_w_ - 1) / word_w_),
        words_y_((padded_h + 3) / 4) {
    // Morton offsets need power-of-two sides, but only words inside the real grid are kept: 3
    // words across are addressed as if there were 4.
    const uint32_t grid_w = std::bit_ceil(words_x_);
    const uint32_t grid_h = std::bit_ceil(words_y_);
    words_.resize(size_t(words_x_) * words_y_);
    for (uint32_t y = 0; y < words_y_; ++y) {
      for (uint32_t x = 0; x < words_x_; ++x) {
        const uint64_t at = uint64_t(morton_offset(x, y, grid_w, grid_h)) * 8;
        uint8_t raw[8] = {};
        // A word that is only partly inside the data also stays zero as a whole.
        if (at + 8 <= length) std::memcpy(raw, data + at, 8);
        uint32_t modulation = 0;
        uint32_t colours = 0;
        std::memcpy(&modulation, raw, 4);
        std::memcpy(&colours, raw + 4, 4);
        words_[size_t(y) * words_x_ + x] = {modulation, colour_a(colours & 0xFFFF), colour_b(colours >> 16),
                                            (colours & 1) != 0};
      }
    }
    // Reads words_, so it has to come after the loop has filled them.
    unpack_weights();
  }

  void decode(uint32_t width, uint32_t height, std::vector<uint8_t>& out) const {
    const int32_t half = int32_t(word_w_ / 2);
    for (uint32_t y = 0; y < height; ++y) {
      // A word's colour sits at its centre, two rows down, so row 0 lies between the last word row
      // (low_y = -1, wrapped) and the first, with ry = 2. Columns work alike with half a word's
      // width.
      const int32_t low_y = floor_div(int32_t(y) - 2, 4);
      const int32_t ry = int32_t(y) - 2 - 4 * low_y;
      const uint32_t y0 = wrap(low_y, words_y_);
      const uint32_t y1 = wrap(low_y + 1, words_y_);
      for (uint32_t x = 0; x < width; ++x) {
        const int32_t low_x = floor_div(int32_t(x) - half, int32_t(word_w_));
        const int32_t rx = int32_t(x) - half - int32_t(word_w_) * low_x;
        const uint32_t x0 = wrap(low_x, words_x_);
        const uint32_t x1 = wrap(low_x + 1, words_x_);
        // The four bilinear weights add up to word_w_ * 4, which is 16 for 4 bpp and 32 for 2 bpp.
        // The scaling below depends on these sums.
        const int32_t w00 = (int32_t(word_w_) - rx) * (4 - ry);
        const int32_t w10 = rx * (4 - ry);
        const int32_t w01 = (int32_t(word_w_) - rx) * ry;
        const int32_t w11 = rx * ry;
        const Word& p = word(x0, y0);
        const Word& q = word(x1, y0);
        const Word& r = word(x0, y1);
        const Word& s = word(x1, y1);
        const auto blend = [&](int32_t Colour::*channel, bool of_b) {
          const auto c = [&](const Word& w) { return of_b ? w.b.*channel : w.a.*channel; };
          return c(p) * w00 + c(q) * w10 + c(r) * w01 + c(s) * w11;
        };
        // Takes the 5-bit channel times the weight sum to 0..255. Full scale is 31 * 16 = 496,
        // giving 248 + 7 = 255; for 2 bpp it is 31 * 32 = 992, again 248 + 7.
        const auto colour8 = [&](bool of_b, int32_t Colour::*channel) {
          const int32_t sum = blend(channel, of_b);
          return two_bit_ ? sum / 4 + sum / 128 : sum / 2 + sum / 64;
        };
        // Alpha has 4 bits and so its own divisors: 15 * 16 = 240 gives 240 + 15 = 255.
        const auto alpha8 = [&](bool of_b) {
          const int32_t sum = blend(&Colour::a, of_b);
          return two_bit_ ? sum / 2 + sum / 32 : sum + sum / 16;
        };
        // Weights are laid out with the padded width as stride, whereas the output rows use the
        // requested width.
        const int32_t weight = weights_[size_t(y) * padded_w_ + x];
        const bool punch = punch_[size_t(y) * padded_w_ + x] != 0;
        // The weight is b's share in eighths, rounded down: a = 0, b = 255 and weight 3 give 765 /
        // 8 = 95.
        const auto mix = [&](int32_t a, int32_t b) { return uint8_t((a * (8 - weight) + b * weight) / 8); };
        uint8_t* pixel = &out[(size_t(y) * width + x) * 4];
        pixel[0] = mix(colour8(false, &Colour::r), colour8(true, &Colour::r));
        pixel[1] = mix(colour8(false, &Colour::g), colour8(true, &Colour::g));
        pixel[2] = mix(colour8(false, &Colour::b), colour8(true, &Colour::b));
        pixel[3] = punch ? 0 : mix(alpha8(false), alpha8(true));
      }
    }
  }

 private:
  const Word& word(uint32_t x, uint32_t y) const { return words_[size_t(y) * words_x_ + x]; }

  // The weight (0..8) of every padded pixel, and its punch-through flag.
  void unpack_weights() {
    weights_.assign(size_t(padded_w_) * padded_h_, 0);
    punch_.assign(weights_.size(), 0);
    for (uint32_t y = 0; y < padded_h_; ++y) {
      for (uint32_t x = 0; x < padded_w_; ++x) {
        const Word& w = word(x / word_w_, y / 4);
        const uint32_t ox = x % word_w_;
        const uint32_t oy = y % 4;
        const size_t at = size_t(y) * padded_w_ + x;
        if (!two_bit_) {
          // Two bits per pixel, row by row from the lowest: pixel (1, 2) of the word is number 9
          // and takes bits 18 and 19.
          const uint32_t bits = (w.modulation >> (2 * (oy * 4 + ox))) & 3;
          weights_[at] = w.mode ? PUNCH_WEIGHTS[bits] : STANDARD_WEIGHTS[bits];
          punch_[at] = w.mode && bits == 2;
        } else if (!w.mode) {
          // Without the mode flag each of the 32 pixels has a single bit, choosing colour b or
          // colour a outright.
          weights_[at] = ((w.modulation >> (oy * 8 + ox)) & 1) != 0 ? 8 : 0;
        } else if ((ox + oy) % 2 == 0) {
          // With the flag, only the pixels of a checkerboard are stored, two bits each and four to
          // a row: pixel (3, 1) is sample 5, in bits 10 and 11.
          const uint32_t n = oy * 4 + ox / 2;
          uint32_t bits = (w.modulation >> (2 * n)) & 3;
          // The two samples that give a bit to the mode flags hold one bit,
          // read as 00 or 11.
          const bool flagged = (w.modulation & 1) != 0;
          if (n == 0) bits = (w.modulation & 2) ? 3 : 0;
          // Bit 20 is a flag only when bit 0 is set; otherwise sample 10 keeps both its bits.
          if (n == 10 && flagged) bits = (w.modulation & (1u << 21)) ? 3 : 0;
          // Punch-through belongs to 4 bpp alone.
          weights_[at] = STANDARD_WEIGHTS[bits];
        } else if ((w.modulation & 1) == 0) {
          weights_[at] = FROM_NEIGHBOURS_HV;
        } else {
          weights_[at] = (w.modulation & (1u << 20)) ? FROM_NEIGHBOURS_V : FROM_NEIGHBOURS_H;
        }
      }
    }
    // The second pass fills the markers left by 2 bpp words. It needs all stored weights first,
    // since neighbours may lie in words further on or across the wrapped edge.
    if (!two_bit_) return;
    for (uint32_t y = 0; y < padded_h_; ++y) {
      for (uint32_t x = 0; x < padded_w_; ++x) {
        int8_t& weight = weights_[size_t(y) * padded_w_ + x];
        if (weight >= 0) continue;
        const auto at = [&](int32_t dx, int32_t dy) {
          return int32_t(weights_[size_t(wrap(int32_t(y) + dy, padded_h_)) * padded_w_ +
                                  wrap(int32_t(x) + dx, padded_w_)]);
        };
        // Neighbours of an unstored pixel are stored ones, already final.
        if (weight == FROM_NEIGHBOURS_HV) {
          // Rounded to nearest: 8, 8, 5 and 3 give 26 / 4 = 6.
          weight = int8_t((at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1) + 2) / 4);
        } else if (weight == FROM_NEIGHBOURS_H) {
          weight = int8_t((at(-1, 0) + at(1, 0) + 1) / 2);
        } else {
          weight = int8_t((at(0, -1) + at(0, 1) + 1) / 2);
        }
      }
    }
  }

  bool two_bit_;
  // Members are initialised in declaration order, and words_x_ and words_y_ are computed from
  // these, so they must stay ahead of them.
  uint32_t word_w_;
  uint32_t padded_w_;
  uint32_t padded_h_;
  uint32_t words_x_;
  uint32_t words_y_;
  std::vector<Word> words_;
  std::vector<int8_t> weights_;
  std::vector<uint8_t> punch_;
};

}  // namespace

std::vector<uint8_t> reference_decode_pvrtc(const uint8_t* data, uint32_t length, bool two_bit, uint32_t width,
                                            uint32_t height) {
  std::vector<uint8_t> out(size_t(width) * height * 4, 0);
  if (width == 0 || height == 0) return out;
  // At least two words each way are decoded, even for a smaller picture; decode then writes only
  // its top left width x height pixels.
  const uint32_t padded_w = std::max<uint32_t>(width, two_bit ? 16 : 8);
  const uint32_t padded_h = std::max<uint32_t>(height, 8);
  const Decoder decoder(data, length, two_bit, padded_w, padded_h);
  decoder.decode(width, height, out);
  return out;
}

}  // namespace zuk::run::test
