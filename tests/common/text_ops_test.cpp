/*
 * Runs the text helpers over tables of cases and compares their results with literal text. The
 * cases use EXPECT checks, so a failed case doesn't stop the ones after it, and SCOPED_TRACE says
 * which one failed. Expected views point into string literals, so they stay valid as long as the
 * program runs.
 */
#include "common/text_ops.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/text.h"

namespace zuk {
namespace {

using Views = std::vector<std::string_view>;

// A text with n separators gives n + 1 fields: ",a,,b," has four commas and so gives five fields,
// three of them empty.
TEST(TextOpsTest, SplitKeepsEveryEmptyField) {
  struct Case {
    std::string name;
    std::string text;
    char separator;
    Views expected;
  };
  const std::vector<Case> cases = {
      {"plain list", "1,2,3", ',', {"1", "2", "3"}},
      {"no separator", "0x1000", ',', {"0x1000"}},
      {"empty text is one empty field", "", ',', {""}},
      {"separator alone", ",", ',', {"", ""}},
      {"empty between and at both ends", ",a,,b,", ',', {"", "a", "", "b", ""}},
      {"other separators are plain bytes", "a:1,2;b:3", ';', {"a:1,2", "b:3"}},
      {"blanks are kept", " a , b ", ',', {" a ", " b "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split(c.text, c.separator), c.expected);
  }
}

TEST(TextOpsTest, TrimAndWordsShareTheAsciiWhitespace) {
  struct Case {
    std::string name;
    std::string text;
    std::string_view trimmed;
    // Words end at runs of blanks, so blank-only text gives no words at all, whereas split gives
    // one empty field for empty text.
    Views words;
  };
  const std::vector<Case> cases = {
      {"nothing to remove", "quit", "quit", {"quit"}},
      {"all six blanks", " \t\n\v\f\rkey 1\t2\r\n", "key 1\t2", {"key", "1", "2"}},
      {"runs of blanks inside", "peek   0x40  \t 8", "peek   0x40  \t 8", {"peek", "0x40", "8"}},
      {"empty", "", "", {}},
      {"blank only", " \t\r\n ", "", {}},
      // Bytes outside ASCII are never whitespace, whatever a locale says.
      {"no-break space and UTF-8 stay", "\xa0x\xc2\xa0y\xa0", "\xa0x\xc2\xa0y\xa0", {"\xa0x\xc2\xa0y\xa0"}},
      {"NUL is no blank", std::string("\0a \0", 4), std::string_view("\0a \0", 4),
       {std::string_view("\0a", 2), std::string_view("\0", 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim(c.text), c.trimmed);
    EXPECT_EQ(words(c.text), c.words);
  }
}

TEST(TextOpsTest, AsciiLowerChangesOnlyCapitals) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"GAME.IPA", "game.ipa"},
      {"MiXeD 09", "mixed 09"},
      // The neighbours of A and Z, and UTF-8 capitals, are left alone.
      {"@AZ[`az{", "@az[`az{"},
      {"\xc3\x84rger", "\xc3\x84rger"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Quoting the text keeps the trace readable for the empty case.
    SCOPED_TRACE(debug_quoted(c.text));
    EXPECT_EQ(ascii_lower(c.text), c.expected);
  }
}

TEST(TextOpsTest, BytesAndTextAreTheSameMemory) {
  // The explicit length keeps the NUL; without it the string would end after "a".
  const std::string text("a\0\xff\x80z", 5);
  const std::span<const uint8_t> bytes = as_bytes(text);
  ASSERT_EQ(bytes.size(), 5u);
  EXPECT_EQ(bytes[1], 0x00);
  EXPECT_EQ(bytes[2], 0xFF);
  EXPECT_EQ(bytes[3], 0x80);
  // Equal addresses prove that nothing is copied, so the text must outlive the views made from it.
  EXPECT_EQ(static_cast<const void*>(bytes.data()), static_cast<const void*>(text.data()));
  const std::string_view back = as_text(bytes);
  EXPECT_EQ(back, text);
  EXPECT_EQ(back.data(), text.data());

  // A default string_view has a null data pointer and an empty vector may have one, so both
  // conversions must accept that.
  const std::vector<uint8_t> none;
  EXPECT_TRUE(as_text(none).empty());
  EXPECT_TRUE(as_bytes(std::string_view()).empty());
}

}  // namespace
}  // namespace zuk
