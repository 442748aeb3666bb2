// NSString's path, file and comparison methods.

#include <gtest/gtest.h>

#include "foundation_fixture.h"
#include "objc/foundation.h"

namespace zuk::run {
namespace {

TEST(NsStringPaths, PathTable) {
  FoundationFixture f;
  struct Row {
    std::string_view selector;
    std::string text;
    std::optional<std::string> argument;
    std::string expected;
  };
  // Trailing slashes are ignored when the last component is sought, and a dot that begins or ends
  // the name starts no extension. Appending joins with a single slash: "/b/" and "/a" give "/b/a".
  // A nil argument counts as empty text but keeps the separator, hence "save." and "Documents/". A
  // tilde is replaced without looking for a user name, so "~x" becomes the sandbox path followed
  // by "x". "." and ".." are not resolved.
  const Row rows[] = {
      {"lastPathComponent", "/a/b.png/", {}, "b.png"},
      {"lastPathComponent", "/", {}, "/"},
      {"lastPathComponent", "///", {}, "/"},
      {"lastPathComponent", "", {}, ""},
      {"lastPathComponent", "name", {}, "name"},
      {"pathExtension", "x/a.b.c", {}, "c"},
      {"pathExtension", ".hidden", {}, ""},
      {"pathExtension", "a.", {}, ""},
      {"pathExtension", "a.d/file", {}, ""},
      {"pathExtension", "dir/a.txt/", {}, "txt"},
      {"stringByDeletingPathExtension", "a.b.c", {}, "a.b"},
      {"stringByDeletingPathExtension", "dir/a.txt/", {}, "dir/a"},
      {"stringByDeletingPathExtension", ".hidden", {}, ".hidden"},
      {"stringByDeletingPathExtension", "a.", {}, "a."},
      {"stringByDeletingLastPathComponent", "/a", {}, "/"},
      {"stringByDeletingLastPathComponent", "a/b/", {}, "a"},
      {"stringByDeletingLastPathComponent", "a", {}, ""},
      {"stringByDeletingLastPathComponent", "/", {}, ""},
      {"stringByDeletingLastPathComponent", "/x/y/z", {}, "/x/y"},
      {"stringByAppendingPathExtension:", "save/", "dat", "save.dat"},
      {"stringByAppendingPathExtension:", "save", std::nullopt, "save."},
      {"stringByAppendingPathComponent:", "/b/", "/a", "/b/a"},
      {"stringByAppendingPathComponent:", "", "a", "a"},
      {"stringByAppendingPathComponent:", "Documents", std::nullopt, "Documents/"},
      {"stringByExpandingTildeInPath", "~/Documents", {}, SANDBOX + "/Documents"},
      {"stringByExpandingTildeInPath", "~x", {}, SANDBOX + "x"},
      {"stringByExpandingTildeInPath", "/a/../b//c", {}, "/a/../b//c"},
      {"stringByStandardizingPath", "~", {}, SANDBOX},
      {"stringByStandardizingPath", "a/./b/..", {}, "a/./b/.."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.selector) + " of " + row.text);
    const uint32_t receiver = f.str(row.text);
    // A selector ending in a colon takes an argument, and a row without one then sends nil. The
    // other selectors are sent with no argument.
    const uint32_t answer =
        row.selector.ends_with(':') ? f.send(receiver, row.selector, {row.argument ? f.str(*row.argument) : 0u})
                                    : f.send(receiver, row.selector);
    // The answer must be a new object even when the text does not change, as for "name".
    EXPECT_NE(answer, receiver);
    EXPECT_EQ(f.text(answer), row.expected);
  }
}

TEST(NsStringPaths, FileSystemRepresentationIsAFreshCString) {
  FoundationFixture f;
  const uint32_t path = f.str("/caf\u00e9");
  const uint32_t first = f.send(path, "fileSystemRepresentation");
  const uint32_t second = f.send(path, "fileSystemRepresentation");
  // Each call hands out its own buffer; a later call does not reuse the first one.
  EXPECT_NE(first, second);
  EXPECT_EQ(read_guest_cstring(f.state, first), "/caf\u00e9");
  // "/caf" is 4 bytes and é takes 2 in UTF-8, so the terminator sits at offset 6.
  EXPECT_EQ(f.state.core.memory.read_u8(first + 6), 0);
}

TEST(NsStringPaths, FilesAndData) {
  FoundationFixture f;
  // A lone 0xFF is not valid UTF-8 and has to be read as U+FFFD; C3 A9 is é.
  f.open_game("string-files", {app_file("ff.txt", {0xFF}), app_file("level.txt", bytes_of("caf\xc3\xa9\n"))},
              BundleForm::Archive);
  const uint32_t ns_string = f.cls("NSString");
  EXPECT_EQ(f.text(f.send(ns_string, "stringWithContentsOfFile:", {f.str(BUNDLE + "/ff.txt")})), "\uFFFD");
  EXPECT_EQ(f.text(f.send(ns_string, "stringWithContentsOfFile:encoding:error:", {f.str(BUNDLE + "/level.txt"), 4, 0})),
            "caf\u00e9\n");
  EXPECT_EQ(f.send(ns_string, "stringWithContentsOfFile:", {f.str(BUNDLE + "/none")}), 0u);
  const uint32_t receiver = f.send(ns_string, "alloc");
  const uint32_t read = f.send(receiver, "initWithContentsOfFile:", {f.str(BUNDLE + "/level.txt")});
  // The init method returns a different object from the one alloc made, so the result has to be
  // taken from its return value.
  EXPECT_NE(read, receiver);
  EXPECT_EQ(f.text(read), "caf\u00e9\n");

  const uint32_t text = f.str("line");
  EXPECT_EQ(f.send(text, "writeToFile:atomically:", {f.str(SANDBOX + "/Documents/t.txt"), 1}), 1u);
  EXPECT_EQ(f.send(text, "writeToFile:atomically:encoding:error:", {f.str(SANDBOX + "/tmp/u.txt"), 1, 4, 0}), 1u);
  // Writing into the bundle fails, while Documents and tmp accept files.
  EXPECT_EQ(f.send(text, "writeToFile:atomically:", {f.str(BUNDLE + "/t.txt"), 1}), 0u);
  EXPECT_EQ(platform::read_whole_file(f.home / "Documents" / "t.txt").value(), bytes_of("line"));
  EXPECT_EQ(platform::read_whole_file(f.home / "tmp" / "u.txt").value(), bytes_of("line"));

  // The explicit length keeps the zeros, where a plain literal would end at the first. Decoding
  // drops zeros at the end, so "AB" remains.
  const std::string ab_zeros("AB\0\0", 4);
  const uint32_t decoded = f.send(f.send(ns_string, "alloc"), "initWithData:encoding:", {f.data_of(ab_zeros), 4});
  EXPECT_EQ(f.text(decoded), "AB");
  // A zero inside the data is kept. The bad byte grows to three bytes, so the result has 1 + 3 + 1
  // + 1 = 6.
  const std::string broken("a\xff\0b", 4);
  EXPECT_EQ(f.text(f.send(f.send(ns_string, "alloc"), "initWithData:encoding:", {f.data_of(broken), 4})),
            std::string("a\uFFFD\0b", 6));
  // Nil data gives an empty string object and not nil.
  EXPECT_EQ(f.text(f.send(f.send(ns_string, "alloc"), "initWithData:encoding:", {0, 4})), "");
}

TEST(NsStringPaths, Comparisons) {
  FoundationFixture f;
  struct Row {
    std::string_view selector;
    std::string text;
    std::optional<std::string> argument;
    uint32_t options;
    int32_t expected;
  };
  // Any string sorts after nil. Option 64 does not compare digits as numbers: "10" comes before
  // "9" because '1' is below '9'. Ignoring case also covers accented letters: É (C3 89) equals é
  // (C3 A9), but sorts before it when case counts. Ignoring case puts Zebra after apple, though
  // the byte for 'Z' is below 'a'.
  const Row rows[] = {
      {"compare:", "b", "a", 0, 1},
      {"compare:", "a", std::nullopt, 0, 1},
      {"compare:", "a", "ab", 0, -1},
      {"compare:", "same", "same", 0, 0},
      {"compare:options:", "A", "a", 1, 0},
      {"compare:options:", "A", "a", 0, -1},
      // Only the lowest option bit counts.
      {"compare:options:", "A", "a", 64, -1},
      {"compare:options:", "10", "9", 64, -1},
      {"caseInsensitiveCompare:", "\u00c9", "\u00e9", 0, 0},
      {"caseInsensitiveCompare:", "\u00c9t\u00e9", "\u00e9T\u00c9", 0, 0},
      {"compare:options:", "\u00c9", "\u00e9", 1, 0},
      {"compare:", "\u00c9", "\u00e9", 0, -1},
      // Bytes compare unsigned: é (C3 A9) after z.
      {"compare:", "\u00e9", "z", 0, 1},
      {"caseInsensitiveCompare:", "Zebra", "apple", 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.selector) + " " + row.text + " " + row.argument.value_or("nil"));
    const uint32_t argument = row.argument ? f.str(*row.argument) : 0u;
    // The guest returns -1 as 0xFFFFFFFF, so the word is read as signed. The options word is
    // passed in every row, also to selectors that take no options.
    EXPECT_EQ(int32_t(f.send(f.str(row.text), row.selector, {argument, row.options})), row.expected);
  }
}

}  // namespace
}  // namespace zuk::run
