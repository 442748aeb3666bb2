#include "textures/textures_png.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "common/byte_reader.h"
#include "common/fatal.h"

namespace zuk::run {

namespace {

constexpr std::array<uint8_t, 8> PNG_SIGNATURE = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int COMPRESSION_LEVEL = 6;
constexpr uint8_t COLOUR_RGB = 2;
constexpr uint8_t COLOUR_RGBA = 6;
// Inflated bytes past what the image needs land here and are dropped.
constexpr size_t INFLATE_SCRATCH = 64 * 1024;

void append_u32_be(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(uint8_t(value >> 24));
  out.push_back(uint8_t(value >> 16));
  out.push_back(uint8_t(value >> 8));
  out.push_back(uint8_t(value));
}

struct Header {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t depth = 0;
  uint8_t colour_type = 0;
  uint8_t interlace = 0;
};

// zlib takes at most UINT_MAX bytes per call.
uInt zlib_length(uint64_t length) { return uInt(std::min<uint64_t>(length, UINT_MAX)); }

// zlib leaves its message empty for some errors; a cut stream is the usual one.
std::string inflate_error_text(const z_stream& stream, int code) {
  if (stream.msg) return stream.msg;
  if (code == Z_BUF_ERROR) return "compressed data cut short";
  return zError(code);
}

class Inflater {
 public:
  Inflater() { ready_ = inflateInit(&stream_) == Z_OK; }
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// Inflates the whole stream, so that an error anywhere in it is reported, but
// keeps only its first `needed` bytes: a small stream can expand a thousand
// times over, and the image never uses more.
Result<std::vector<uint8_t>> inflate_prefix(std::span<const uint8_t> input, uint64_t needed) {
  Inflater inflater;
  z_stream& stream = inflater.stream();
  if (!inflater.ready()) return Error{inflate_error_text(stream, Z_MEM_ERROR)};
  std::vector<uint8_t> kept;
  size_t kept_length = 0;
  std::vector<uint8_t> scratch;
  size_t input_at = 0;
  for (;;) {
    if (stream.avail_in == 0 && input_at < input.size()) {
      stream.next_in = const_cast<Bytef*>(input.data() + input_at);
      stream.avail_in = zlib_length(input.size() - input_at);
      input_at += stream.avail_in;
    }
    const bool into_kept = kept_length < needed;
    if (into_kept) {
      if (kept_length == kept.size()) {
        // Grown with the data rather than at once, so a header that claims a
        // huge image costs only what the stream really holds.
        size_t size = size_t(std::min<uint64_t>(needed, std::max<uint64_t>(kept.size() * 2, INFLATE_SCRATCH)));
        kept.reserve(size);
        kept.resize(size);
      }
      stream.next_out = kept.data() + kept_length;
      stream.avail_out = zlib_length(kept.size() - kept_length);
    } else {
      if (scratch.empty()) scratch.resize(INFLATE_SCRATCH);
      stream.next_out = scratch.data();
      stream.avail_out = uInt(scratch.size());
    }
    const uInt room = stream.avail_out;
    int code = inflate(&stream, Z_NO_FLUSH);
    if (into_kept) kept_length += room - stream.avail_out;
    if (code == Z_STREAM_END) break;
    if (code != Z_OK) return Error{inflate_error_text(stream, code)};
  }
  kept.resize(kept_length);
  return kept;
}

// The filters undone in place: output row y lies at y x row_size, before its
// raw bytes at y x (row_size + 1) + 1, so every byte written has been read.
void unfilter_in_place(uint8_t* data, size_t row_size, uint32_t height, size_t bpp) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t filter = data[y * (row_size + 1)];
    const uint8_t* raw = data + y * (row_size + 1) + 1;
    uint8_t* out = data + y * row_size;
    const uint8_t* up = y > 0 ? data + (y - 1) * row_size : nullptr;
    for (size_t x = 0; x < row_size; ++x) {
      const unsigned a = x >= bpp ? out[x - bpp] : 0;
      const unsigned b = up ? up[x] : 0;
      const unsigned c = up && x >= bpp ? up[x - bpp] : 0;
      unsigned add = 0;
      switch (filter) {
        case 1: add = a; break;
        case 2: add = b; break;
        case 3: add = (a + b) / 2; break;
        case 4: {
          const int p = int(a) + int(b) - int(c);
          const int pa = std::abs(p - int(a));
          const int pb = std::abs(p - int(b));
          const int pc = std::abs(p - int(c));
          add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: break;
      }
      out[x] = uint8_t(raw[x] + add);
    }
  }
}

// RGB to RGBA from the last pixel back, so no pixel is overwritten unread.
void widen_rgb_in_place(std::vector<uint8_t>& data, size_t pixel_count) {
  data.resize(pixel_count * 4);
  for (size_t i = pixel_count; i-- > 0;) {
    const uint8_t r = data[i * 3], g = data[i * 3 + 1], b = data[i * 3 + 2];
    data[i * 4] = r;
    data[i * 4 + 1] = g;
    data[i * 4 + 2] = b;
    data[i * 4 + 3] = 255;
  }
}

std::optional<uint64_t> checked_multiply(uint64_t a, uint64_t b) {
  uint64_t product;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

}  // namespace

void write_png_chunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data) {
  assert(type.size() == 4);
  append_u32_be(out, uint32_t(data.size()));
  const size_t type_at = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32_z(0, out.data() + type_at, 4 + data.size());
  append_u32_be(out, uint32_t(crc));
}

std::vector<uint8_t> encode_png(uint32_t width, uint32_t height, std::span<const uint8_t> pixels) {
  const size_t row_size = size_t(width) * 4;
  assert(pixels.size() >= row_size * height);
  std::vector<uint8_t> filtered;
  filtered.reserve((row_size + 1) * height);
  for (uint32_t y = 0; y < height; ++y) {
    filtered.push_back(0);
    auto row = pixels.subspan(y * row_size, row_size);
    filtered.insert(filtered.end(), row.begin(), row.end());
  }
  uLongf compressed_size = compressBound(filtered.size());
  std::vector<uint8_t> compressed(compressed_size);
  // With a buffer of compressBound bytes only a failed allocation can fail.
  if (compress2(compressed.data(), &compressed_size, filtered.data(), filtered.size(), COMPRESSION_LEVEL) != Z_OK) {
    fatal("PNG writer: out of memory");
  }
  compressed.resize(compressed_size);

  std::vector<uint8_t> ihdr;
  append_u32_be(ihdr, width);
  append_u32_be(ihdr, height);
  ihdr.insert(ihdr.end(), {8, COLOUR_RGBA, 0, 0, 0});

  std::vector<uint8_t> out(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end());
  out.reserve(out.size() + 3 * 12 + ihdr.size() + compressed.size());
  write_png_chunk(out, "IHDR", ihdr);
  write_png_chunk(out, "IDAT", compressed);
  write_png_chunk(out, "IEND", {});
  return out;
}

Result<RgbaImage> decode_png(std::span<const uint8_t> file) {
  if (file.size() < PNG_SIGNATURE.size() || !std::equal(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), file.begin())) {
    return Error{"not a PNG"};
  }
  std::optional<Header> header;
  std::vector<uint8_t> idat;
  ByteReader reader(file);
  reader.seek(PNG_SIGNATURE.size());
  // The last chunk may lack its CRC, so only length and type must be there.
  while (reader.remaining() >= 8) {
    const uint32_t length = *reader.u32_be();
    auto type = *reader.bytes(4);
    auto data = reader.bytes(length);
    if (!data) return Error{"cut short"};
    if (std::memcmp(type.data(), "IHDR", 4) == 0) {
      if (length < 13) return Error{fmt::format("IHDR too short ({} bytes)", length)};
      ByteReader fields(*data);
      header = Header{*fields.u32_be(), *fields.u32_be(), (*data)[8], (*data)[9], (*data)[12]};
    } else if (std::memcmp(type.data(), "IDAT", 4) == 0) {
      idat.insert(idat.end(), data->begin(), data->end());
    }
    if (!reader.skip(4)) break;
  }
  if (!header) return Error{"no IHDR"};
  if (header->depth != 8 || (header->colour_type != COLOUR_RGBA && header->colour_type != COLOUR_RGB) ||
      header->interlace != 0) {
    return Error{fmt::format("unsupported PNG (depth {}, colour type {}, interlace {})", header->depth,
                             header->colour_type, header->interlace)};
  }
  const size_t bpp = header->colour_type == COLOUR_RGBA ? 4 : 3;
  const uint64_t row_size = uint64_t(header->width) * bpp;
  const uint64_t pixel_count = uint64_t(header->width) * header->height;
  auto needed = checked_multiply(row_size + 1, header->height);
  if (!needed || !checked_multiply(pixel_count, 4)) {
    return Error{fmt::format("image too large ({}x{})", header->width, header->height)};
  }
  auto data = inflate_prefix(idat, *needed);
  if (!data) return std::move(data).error();
  if (data->size() < *needed) return Error{"image data cut short"};
  unfilter_in_place(data->data(), row_size, header->height, bpp);
  if (bpp == 3) {
    widen_rgb_in_place(*data, pixel_count);
  } else {
    data->resize(pixel_count * 4);
  }
  return RgbaImage{header->width, header->height, std::move(*data)};
}

// A pixel empty at the start of a pass with a filled neighbour has that
// neighbour from the pass before (else it would have been filled then), so
// each pass looks only around the pixels the previous one filled. Colours
// are read only from pixels filled before the pass, which it never changes,
// so the order within a pass doesn't matter.
void bleed_alpha(uint32_t width, uint32_t height, std::span<uint8_t> pixels) {
  const size_t count = size_t(width) * height;
  std::vector<uint8_t> filled(count);
  std::vector<size_t> frontier;
  for (size_t i = 0; i < count; ++i) {
    filled[i] = pixels[i * 4 + 3] != 0;
    if (filled[i]) frontier.push_back(i);
  }
  std::vector<uint8_t> queued(count);
  std::vector<size_t> reached;
  auto for_each_neighbour = [&](size_t i, auto visit) {
    const uint32_t x = uint32_t(i % width), y = uint32_t(i / width);
    const uint32_t x_first = x > 0 ? x - 1 : 0, x_last = std::min(x + 1, width - 1);
    const uint32_t y_first = y > 0 ? y - 1 : 0, y_last = std::min(y + 1, height - 1);
    for (uint32_t ny = y_first; ny <= y_last; ++ny) {
      for (uint32_t nx = x_first; nx <= x_last; ++nx) visit(size_t(ny) * width + nx);
    }
  };
  for (int pass = 0; pass < 8 && !frontier.empty(); ++pass) {
    reached.clear();
    for (size_t f : frontier) {
      for_each_neighbour(f, [&](size_t j) {
        if (filled[j] || queued[j]) return;
        queued[j] = 1;
        reached.push_back(j);
      });
    }
    for (size_t i : reached) {
      unsigned r = 0, g = 0, b = 0, n = 0;
      for_each_neighbour(i, [&](size_t j) {
        if (!filled[j]) return;
        r += pixels[j * 4];
        g += pixels[j * 4 + 1];
        b += pixels[j * 4 + 2];
        ++n;
      });
      pixels[i * 4] = uint8_t(r / n);
      pixels[i * 4 + 1] = uint8_t(g / n);
      pixels[i * 4 + 2] = uint8_t(b / n);
    }
    for (size_t i : reached) filled[i] = 1;
    frontier.swap(reached);
  }
}

}  // namespace zuk::run
