/*
 * Supplies the built-in texture table and two ways to read such a table. With upscaling on,
 * init_textures gets a kind per hash from parse_kind_table; prepare_textures gets the model to run
 * per hash from read_kind_file. Both readers split lines through table_lines and drop rows they
 * can't read without reporting them. Each has its own word list, so a new kind word has to go into
 * both kind_of_word and esrgan_choice_of_word. No state is kept between calls.
 */
#include "textures/textures_kinds.h"

#include <vector>

#include "common/hex_parse.h"
#include "common/text_ops.h"

namespace zuk::run {

namespace {

// The match is exact and case-sensitive. "model" is not accepted here, so parse_kind_table skips a
// row that read_kind_file would take as a photo.
std::optional<TextureKind> kind_of_word(std::string_view word) {
  if (word == "ui") return TextureKind::Ui;
  if (word == "photo") return TextureKind::Photo;
  if (word == "font") return TextureKind::Font;
  if (word == "sharp") return TextureKind::Sharp;
  return std::nullopt;
}

constexpr std::string_view MODEL_ANIME = "realesrgan-x4plus-anime";
constexpr std::string_view MODEL_PHOTO = "realesrgan-x4plus";
constexpr std::string_view FONT_SUFFIX = ".font";

// Outer empty: the word is no kind. Inner empty: the kind runs no model.
std::optional<std::optional<EsrganChoice>> esrgan_choice_of_word(std::string_view word) {
  if (word == "ui") return EsrganChoice{std::string(MODEL_ANIME), ""};
  if (word == "photo" || word == "model") return EsrganChoice{std::string(MODEL_PHOTO), ""};
  if (word == "font") return EsrganChoice{std::string(MODEL_PHOTO), std::string(FONT_SUFFIX)};
  // Spelled out because a plain std::nullopt would empty the outer optional, and read_kind_file
  // would then drop the row as an unknown word.
  if (word == "sharp") return std::optional<EsrganChoice>();
  return std::nullopt;
}

// Lines end at LF; a CR before it belongs to the line end.
std::vector<std::string_view> table_lines(std::string_view text) {
  // The lines are views into the text, so the text must outlive them.
  std::vector<std::string_view> lines = split(text, '\n');
  for (std::string_view& line : lines) {
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  return lines;
}

}  // namespace

// Adjacent literals join into one string, so each row needs its own line end; without it the next
// row would run into this one and be lost.
const std::string_view KIND_TABLE =
    "# Texture hash -> kind (ui, photo, font, sharp): HM:Q images the port enlarges\r\n"
    "# by itself with --upscale. Hashes only, no game content.\r\n"
    "93334f7e46ba0015 ui    # 512x256 HUD and menu icons\r\n"
    "6bc6fcb755bc6a7c ui    # 128x128 control pad ring\r\n"
    "0d3fbf0b6d4a6de8 font  # 128x256 text sheet\r\n"
    "b0ed3fb09df2a4cf font  # 128x256 text sheet\r\n"
    "9a57ad79f38704bd font  # 128x256 text sheet\r\n"
    "4ab774592cda7681 font  # 128x256 text sheet\r\n"
    "754013118359aef2 ui    # 128x128 control pad centre\r\n"
    "60832c0c152380fc font  # 128x256 text sheet\r\n"
    "0b95a3047991c9d6 font  # 128x256 text sheet\r\n"
    "ca7bd4185fba5f24 font  # 128x256 text sheet\r\n"
    "c17012596db7c666 font  # 128x256 text sheet\r\n"
    "ff841c9b0563f9ae font  # 128x256 text sheet\r\n"
    "4070d90a7c56ad84 font  # 128x256 text sheet\r\n"
    "003e9b33b15b947f font  # 128x256 text sheet\r\n"
    "56f4f3b3cbe79538 font  # 128x256 text sheet\r\n"
    "b02429e6f64e4c79 font  # 128x256 text sheet\r\n"
    "d942b07b9ddf53f1 font  # 128x256 text sheet\r\n"
    "4520e1d2b982895f font  # 128x256 text sheet\r\n"
    "f5552b114824707e font  # 128x256 text sheet\r\n"
    "1d67b430c4964384 font  # 128x256 text sheet\r\n"
    "da07e5cc4f94178a font  # 128x256 Latin font\r\n"
    "3dfaee5764ebf85d font  # 128x256 text sheet\r\n"
    "ec472009965e3383 font  # 128x256 text sheet\r\n"
    "a91ab3eb36778272 font  # 128x256 text sheet\r\n"
    "06623a51204d7135 font  # 128x256 text sheet\r\n"
    "f2a10416b29d553e font  # 256x256 Latin font, accents\r\n"
    "ad5081bcec697244 font  # 128x256 text sheet\r\n"
    "2b253855caceff81 font  # 128x256 text sheet\r\n"
    "ed2826946005905e font  # 128x256 text sheet\r\n"
    "e6f1d667b0b6c623 font  # 128x256 text sheet\r\n"
    "8408d11986f3aef5 font  # 128x256 text sheet\r\n"
    "babfe7f3f026f889 ui    # 256x64 title logo\r\n"
    "52a8bc3ddd8c2ee8 ui    # 256x64 title logo (JP)\r\n"
    "3b1b770a69b98188 ui    # 256x32 title subtitle\r\n"
    "326b8346dde9809e photo # 256x64 publisher logo\r\n"
    "31fd42f5c1e71514 photo # 128x64 engine splash\r\n"
    "3b883cf0a4373ac8 ui    # 128x16 title (JP)\r\n"
    "b40274ca1995eda3 font  # 256x32 small Latin font\r\n";

std::unordered_map<TextureHash, TextureKind> parse_kind_table(std::string_view text) {
  std::unordered_map<TextureHash, TextureKind> kinds;
  for (std::string_view line : table_lines(text)) {
    line = trim(line);
    // Must come before parts[0] is read, since a blank line has no first word.
    if (line.empty() || line.starts_with('#')) continue;
    std::vector<std::string_view> parts = words(line);
    auto hash = parse_hex_digits_u64(parts[0]);
    if (!hash || parts.size() < 2) continue;
    auto kind = kind_of_word(parts[1]);
    if (!kind) continue;
    kinds[*hash] = *kind;
  }
  return kinds;
}

std::optional<EsrganChoice> esrgan_choice(TextureKind kind) {
  switch (kind) {
    case TextureKind::Ui:
      // Dereferencing is sound only while esrgan_choice_of_word knows this literal; the same holds
      // for the two cases below.
      return *esrgan_choice_of_word("ui");
    case TextureKind::Photo:
      return *esrgan_choice_of_word("photo");
    case TextureKind::Font:
      return *esrgan_choice_of_word("font");
    case TextureKind::Sharp:
      break;
  }
  return std::nullopt;
}

std::unordered_map<TextureHash, std::optional<EsrganChoice>> read_kind_file(std::string_view text) {
  std::unordered_map<TextureHash, std::optional<EsrganChoice>> choices;
  for (std::string_view line : table_lines(text)) {
    // Without a "#", find gives npos and substr keeps the whole line. "3b1b770a69b98188 ui    #
    // 256x32 title subtitle" becomes "3b1b770a69b98188 ui"; a pure comment line becomes empty and
    // fails the size check below.
    line = trim(line.substr(0, line.find('#')));
    std::vector<std::string_view> parts = words(line);
    if (parts.size() < 2) continue;
    auto hash = parse_hex_digits_u64(parts[0]);
    if (!hash) continue;
    auto choice = esrgan_choice_of_word(parts[1]);
    if (!choice) continue;
    // An empty choice is stored too: prepare_textures then moves the image across unenlarged,
    // while a hash absent from the map gets no job at all.
    choices[*hash] = std::move(*choice);
  }
  return choices;
}

}  // namespace zuk::run
