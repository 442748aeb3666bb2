#pragma once

// Which game images the port enlarges itself, and how: the built-in table
// from texture hash to kind, and its two readers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zuk::run {

// FNV-1a 64 over the upload's format, size and bytes; names every dumped,
// replacement, extracted and enlarged image.
using TextureHash = uint64_t;

enum class TextureKind : uint8_t {
  Ui = 0,
  Photo = 1,
  Font = 2,
  Sharp = 3,
};

// The built-in table: two comment lines, then one row per image, CR LF ends.
extern const std::string_view KIND_TABLE;

// Rows "<hash> <kind> ..." with the kinds "ui", "photo", "font" and "sharp";
// lines beginning with "#" and rows that don't read are skipped, and a later
// row for a hash wins.
std::unordered_map<TextureHash, TextureKind> parse_kind_table(std::string_view text);

// The Real-ESRGAN model for a kind and the suffix its output name gets.
struct EsrganChoice {
  std::string model;
  std::string suffix;

  bool operator==(const EsrganChoice&) const = default;
};

// How images of a kind are enlarged by Real-ESRGAN; none for sharp.
std::optional<EsrganChoice> esrgan_choice(TextureKind kind);

// The same rows read for the preparation run: "#" starts a comment anywhere,
// "model" stands for "photo", and "sharp" gives no model (nothing to run).
std::unordered_map<TextureHash, std::optional<EsrganChoice>> read_kind_file(std::string_view text);

}  // namespace zuk::run
