/*
 * Pins the mapping from texture hashes to kinds and upscaler choices by running one text through
 * two readers: parse_kind_table, which gives a TextureKind per hash, and read_kind_file, which
 * gives an optional EsrganChoice per hash. The built-in KIND_TABLE is checked first as raw text
 * and then through both readers. Small handwritten rows then show where the readers agree, where
 * they differ, and which row wins when a hash repeats.
 */
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text_ops.h"
#include "textures/textures_kinds.h"

namespace zuk::run {
namespace {

const EsrganChoice ANIME{"realesrgan-x4plus-anime", ""};
const EsrganChoice PHOTO{"realesrgan-x4plus", ""};
// Same model name as PHOTO; only the second field differs, so comparing whole choices is what
// tells a font row from a photo row.
const EsrganChoice FONT{"realesrgan-x4plus", ".font"};

TEST(KindTableTest, BuiltInTableTextAndCounts) {
  EXPECT_EQ(KIND_TABLE.size(), 1895u);
  std::vector<std::string_view> lines = split(KIND_TABLE, '\n');
  // 40 lines that each end in a newline split into 41 pieces, the last one empty. It is popped
  // before the check that every line still carries its carriage return.
  ASSERT_EQ(lines.size(), 41u);
  EXPECT_EQ(lines.back(), "");
  lines.pop_back();
  for (std::string_view line : lines) EXPECT_TRUE(line.ends_with('\r')) << line;
  EXPECT_EQ(lines[0], "# Texture hash -> kind (ui, photo, font, sharp): HM:Q images the port enlarges\r");
  EXPECT_EQ(lines[1], "# by itself with --upscale. Hashes only, no game content.\r");
  EXPECT_EQ(lines[2], "93334f7e46ba0015 ui    # 512x256 HUD and menu icons\r");
  EXPECT_EQ(lines[36], "326b8346dde9809e photo # 256x64 publisher logo\r");

  const auto kinds = parse_kind_table(KIND_TABLE);
  // The 40 lines less the two heading comments leave 38 rows, and 38 map entries mean that no hash
  // occurs twice. The counts below add up to the same number: 29 + 7 + 2.
  EXPECT_EQ(kinds.size(), 38u);
  std::map<TextureKind, int> counts;
  for (const auto& [hash, kind] : kinds) ++counts[kind];
  EXPECT_EQ(counts[TextureKind::Font], 29);
  EXPECT_EQ(counts[TextureKind::Ui], 7);
  EXPECT_EQ(counts[TextureKind::Photo], 2);
  EXPECT_EQ(counts[TextureKind::Sharp], 0);
  EXPECT_EQ(kinds.at(0x93334f7e46ba0015), TextureKind::Ui);
  EXPECT_EQ(kinds.at(0x003e9b33b15b947f), TextureKind::Font);
  EXPECT_EQ(kinds.at(0x31fd42f5c1e71514), TextureKind::Photo);

  const auto choices = read_kind_file(KIND_TABLE);
  EXPECT_EQ(choices.size(), 38u);
  for (const auto& [hash, kind] : kinds) {
    // Sharp has no branch here because the table holds no such row; one added later would be
    // compared with PHOTO and fail.
    const EsrganChoice& expected = kind == TextureKind::Ui ? ANIME : kind == TextureKind::Font ? FONT : PHOTO;
    EXPECT_EQ(choices.at(hash), expected) << std::hex << hash;
  }
}

// One line each; both readers over the same text.
TEST(KindTableTest, RowsEachReaderTakesOrSkips) {
  constexpr TextureHash HASH = 0x0123456789abcdef;
  struct Case {
    std::string name;
    std::string line;
    std::optional<TextureKind> kind;                    // parse_kind_table
    // The outer optional says whether the row is taken, the inner one whether a model runs. A
    // sharp row is therefore present with an empty inner value, while a skipped row leaves the map
    // empty.
    std::optional<std::optional<EsrganChoice>> choice;  // read_kind_file
  };
  const std::vector<Case> cases = {
      {"ui", "0123456789abcdef ui    # 512x256 icons", TextureKind::Ui, ANIME},
      {"photo", "0123456789abcdef photo # logo", TextureKind::Photo, PHOTO},
      {"font", "0123456789abcdef font  # text sheet", TextureKind::Font, FONT},
      {"sharp runs no model", "0123456789abcdef sharp", TextureKind::Sharp, std::optional<EsrganChoice>()},
      {"model only for the file reader", "0123456789abcdef model", std::nullopt, PHOTO},
      {"kind words are case-sensitive", "0123456789abcdef UI", std::nullopt, std::nullopt},
      {"Font in capitals", "0123456789abcdef Font", std::nullopt, std::nullopt},
      {"hash in capitals", "0123456789ABCDEF font", TextureKind::Font, FONT},
      {"leading zeros are not significant", "000123456789abcdef ui", TextureKind::Ui, ANIME},
      {"plus sign", "+0123456789abcdef ui", TextureKind::Ui, ANIME},
      {"tabs, blanks and a CR", " \t0123456789abcdef\tui  extra words\r", TextureKind::Ui, ANIME},
      {"comment line", "# 0123456789abcdef ui", std::nullopt, std::nullopt},
      {"comment after blanks", "   #0123456789abcdef ui", std::nullopt, std::nullopt},
      {"a # glued to the kind", "0123456789abcdef ui#icons", std::nullopt, ANIME},
      {"no kind", "0123456789abcdef", std::nullopt, std::nullopt},
      {"unknown kind", "0123456789abcdef model3d", std::nullopt, std::nullopt},
      {"0x prefix", "0x0123456789abcdef ui", std::nullopt, std::nullopt},
      {"not hex", "0123456789abcdeg ui", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto kinds = parse_kind_table(c.line);
    const auto choices = read_kind_file(c.line);
    if (c.kind) {
      ASSERT_EQ(kinds.size(), 1u);
      EXPECT_EQ(kinds.at(HASH), *c.kind);
    } else {
      EXPECT_TRUE(kinds.empty());
    }
    if (c.choice) {
      ASSERT_EQ(choices.size(), 1u);
      EXPECT_EQ(choices.at(HASH), *c.choice);
    } else {
      EXPECT_TRUE(choices.empty());
    }
  }
}

// A 1 before sixteen digits needs 65 bits, one more than a hash holds. The limit is on significant
// digits, since the row with 18 digits and leading zeros above is accepted.
TEST(KindTableTest, SeventeenSignificantDigitsAreNoHash) {
  EXPECT_TRUE(parse_kind_table("10123456789abcdef ui").empty());
  EXPECT_TRUE(read_kind_file("10123456789abcdef ui").empty());
}

TEST(KindTableTest, LaterRowsWinAndLineEndsMayBeBare) {
  const std::string text = "00000000000000aa ui\n00000000000000bb font\r\n00000000000000aa sharp\n\n";
  const auto kinds = parse_kind_table(text);
  EXPECT_EQ(kinds.size(), 2u);
  EXPECT_EQ(kinds.at(0xaa), TextureKind::Sharp);
  EXPECT_EQ(kinds.at(0xbb), TextureKind::Font);
  const auto choices = read_kind_file(text);
  EXPECT_EQ(choices.size(), 2u);
  // The later sharp row replaces the ui choice with "no model" and keeps the key; had it removed
  // the entry, at() would throw.
  EXPECT_EQ(choices.at(0xaa), std::nullopt);
  EXPECT_EQ(choices.at(0xbb), FONT);
}

}  // namespace
}  // namespace zuk::run
