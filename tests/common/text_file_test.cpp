/*
 * Checks that writing a text file replaces the old content exactly, and that a failure carries the
 * system's message.
 */
#include "common/text_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "common/text_ops.h"
#include "platform/files.h"
#include "support/ipa_builder.h"

namespace zuk {
namespace {

TEST(TextFileTest, EachWriteReplacesTheWholeFileByteForByte) {
  auto folder = test::fresh_temp_folder("text-file");
  ASSERT_TRUE(folder);
  const std::filesystem::path path = *folder / "out.txt";
  // Each text is shorter than the one before, so a tail left behind shows.
  const std::vector<std::string> texts = {"a much longer first text\n", std::string("v1\0\xff\r\n", 6), ""};
  // The second text holds a NUL, a byte that is not valid UTF-8 and a CR LF; all must come back
  // unchanged, so the write may not stop at the NUL or translate line ends.
  for (const std::string& text : texts) {
    SCOPED_TRACE(debug_quoted(text));
    ASSERT_TRUE(write_text_file(path, text).ok());
    auto bytes = platform::read_whole_file(path);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    EXPECT_EQ(as_text(*bytes), text);
  }
}

TEST(TextFileTest, TheErrorIsTheSystemsText) {
  auto folder = test::fresh_temp_folder("text-file-missing");
  ASSERT_TRUE(folder);
  // The temporary folder exists but the one below it does not, so opening the file fails.
  Status status = write_text_file(*folder / "no-such-folder" / "out.txt", "x");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "No such file or directory");
}

}  // namespace
}  // namespace zuk
