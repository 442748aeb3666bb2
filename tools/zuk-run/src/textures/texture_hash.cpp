/*
 * Computes the 64-bit FNV-1a hash that identifies a texture, and the byte count an uncompressed
 * upload covers. The size and format are hashed ahead of the pixels, so equal bytes of another
 * shape get a different input.
 */
#include "textures/texture_hash.h"

namespace zuk::run {

namespace {

constexpr uint64_t FNV_OFFSET_BASIS = 0xcbf29ce484222325ull;
constexpr uint64_t FNV_PRIME = 0x100000001b3ull;

uint64_t fnv_byte(uint64_t hash, uint8_t byte) { return (hash ^ byte) * FNV_PRIME; }

// Feeds the low byte first whatever the host's byte order: 0x1908 goes in as 08 19 00 00.
uint64_t fnv_u32(uint64_t hash, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) hash = fnv_byte(hash, static_cast<uint8_t>(value >> shift));
  return hash;
}

// The packed 16-bit types hold a whole pixel in 2 bytes, so the format isn't looked at for them.
uint64_t bytes_per_pixel(uint32_t type, uint32_t format) {
  switch (type) {
    case 0x8033:  // UNSIGNED_SHORT_4_4_4_4
    case 0x8034:  // UNSIGNED_SHORT_5_5_5_1
    case 0x8363:  // UNSIGNED_SHORT_5_6_5
      return 2;
    case 0x1401:  // UNSIGNED_BYTE
      switch (format) {
        case 0x1906: return 1;  // ALPHA
        case 0x1907: return 3;  // RGB
        case 0x1908: return 4;  // RGBA
        case 0x1909: return 1;  // LUMINANCE
        case 0x190A: return 2;  // LUMINANCE_ALPHA
        case 0x80E1: return 4;  // BGRA
        default: return 0;
      }
    default:
      return 0;
  }
}

}  // namespace

TextureHash texture_hash(uint32_t format, uint32_t width, uint32_t height, std::span<const uint8_t> bytes) {
  uint64_t hash = FNV_OFFSET_BASIS;
  hash = fnv_u32(hash, format);
  hash = fnv_u32(hash, width);
  hash = fnv_u32(hash, height);
  for (uint8_t byte : bytes) hash = fnv_byte(hash, byte);
  return hash;
}

uint64_t upload_length(uint32_t type, uint32_t format, uint32_t width, uint32_t height) {
  // The 64-bit first factor keeps the whole product in 64 bits.
  return bytes_per_pixel(type, format) * width * height;
}

}  // namespace zuk::run
