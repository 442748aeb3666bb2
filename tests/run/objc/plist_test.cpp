// Property lists through the adapter, from files written by python3's
// plistlib at test-build time, and the interface orientation setting read
// from a game's Info.plist.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "deep_lists.h"
#include "support/ipa_builder.h"
#include "objc/plist.h"

namespace zuk::run {
namespace {

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector, which
// parse_plist refuses as "no bytes" and game_with_info takes to mean an archive without an
// Info.plist.
std::vector<uint8_t> plist_file(const std::string& name) {
  std::ifstream in(std::string(ZUK_TEST_PLIST_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keys in stored order, not sorted, so that callers can check the order. std::get throws when the
// value is not a dictionary.
std::vector<std::string> keys(const PlistValue& value) {
  std::vector<std::string> names;
  for (const auto& entry : std::get<PlistDictionary>(value.value)) names.push_back(entry.key);
  return names;
}

// The tree make_plists.py writes into both containers.
void expect_sample(const PlistValue& root) {
  EXPECT_EQ(keys(root).at(0), "zeta");
  EXPECT_EQ(*root.find("zeta")->text(), "last first");
  // find gives null for a missing key, so the sample has to hold each key dereferenced here; a
  // missing one would crash the test rather than fail it.
  const PlistValue& alpha = *root.find("Alpha");
  EXPECT_EQ(keys(alpha), (std::vector<std::string>{"m", "b", "a"}));
  EXPECT_EQ(std::get<int64_t>(alpha.find("m")->value), 1);
  const auto& list = std::get<PlistArray>(alpha.find("b")->value);
  // list[0] to list[3] are indexed below without a range check, so a wrong size leaves this helper
  // here. The calling test still carries on.
  ASSERT_EQ(list.size(), 4u);
  // Booleans have an alternative of their own in the value: std::get<bool> would throw if true had
  // arrived as the integer 1.
  EXPECT_EQ(std::get<bool>(list[0].value), true);
  EXPECT_EQ(std::get<bool>(list[1].value), false);
  EXPECT_EQ(*list[2].text(), "two");
  EXPECT_EQ(std::get<double>(list[3].value), 3.25);
  EXPECT_EQ(std::get<int64_t>(alpha.find("a")->find("inner")->value), -7);
  // Past the 53 bits a double holds.
  EXPECT_EQ(std::get<int64_t>(root.find("count")->value), int64_t(9007199254740993));
  EXPECT_EQ(std::get<int64_t>(root.find("negative")->value), -42);
  EXPECT_EQ(std::get<double>(root.find("ratio")->value), -0.5);
  // Bytes 0 and 255 show that the blob is not handled as text. The date after it counts seconds
  // from 1 January 2001 UTC: 3379 days of 86400 seconds plus 45015 for 12:30:15 make 291990615.
  EXPECT_EQ(std::get<PlistData>(root.find("blob")->value).bytes, (std::vector<uint8_t>{0, 1, 2, 255}));
  // 2010-04-03 12:30:15 UTC.
  EXPECT_EQ(std::get<PlistDate>(root.find("when")->value).seconds, 291990615.0);
  // Text comes out as UTF-8 from both containers, although a binary list stores non-ASCII strings
  // as UTF-16.
  EXPECT_EQ(*root.find("text")->text(), "caf\xc3\xa9 \xe2\x98\x83");
  EXPECT_EQ(root.find("missing"), nullptr);
  // Looking up a key in a value that is no dictionary, here a string, gives null just like a
  // missing key.
  EXPECT_EQ(root.find("zeta")->find("zeta"), nullptr);
}

TEST(Plist, XmlListKeepsTreeAndKeyOrder) {
  auto root = parse_plist(plist_file("sample.xml.plist"));
  ASSERT_TRUE(root) << root.error().message;
  // "zeta" before "Alpha" rules out sorting. The full list is compared only here, since the binary
  // sample carries "$objects" as an additional last key.
  EXPECT_EQ(keys(*root), (std::vector<std::string>{"zeta", "Alpha", "count", "negative", "ratio", "blob", "when",
                                                   "text"}));
  expect_sample(*root);
}

TEST(Plist, BinaryListKeepsTreeKeyOrderAndUids) {
  auto root = parse_plist(plist_file("sample.bin.plist"));
  ASSERT_TRUE(root) << root.error().message;
  expect_sample(*root);
  EXPECT_EQ(keys(*root).back(), "$objects");
  const auto& objects = std::get<PlistArray>(root->find("$objects")->value);
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(*objects[0].text(), "$null");
  EXPECT_EQ(std::get<PlistUid>(objects[1].value).value, 1u);
  // 300 does not fit in one byte, so this entry checks that a wider UID is read whole, where the 1
  // before it would pass with a single byte.
  EXPECT_EQ(std::get<PlistUid>(objects[2].value).value, 300u);
}

TEST(Plist, BytesThatAreNoListGiveOurErrorText) {
  std::vector<uint8_t> binary = plist_file("sample.bin.plist");
  ASSERT_GT(binary.size(), 64u);
  std::vector<uint8_t> random(512);
  // The standard fixes the output of mt19937 for a given seed, so the same 512 bytes are tried on
  // each run and cannot start with a list's magic by chance on one of them.
  std::mt19937 generator(25);
  for (auto& byte : random) byte = uint8_t(generator());
  auto text = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string expected;
  };
  // The first bytes decide the text: whatever starts with the binary magic is called damaged or
  // cut short, even the eight magic bytes alone, while broken XML gets the same answer as random
  // bytes.
  const Case cases[] = {
      {"empty", {}, "not a property list: no bytes"},
      {"random bytes", random, "not a property list: neither XML nor binary"},
      {"binary cut in half", std::vector<uint8_t>(binary.begin(), binary.begin() + binary.size() / 2),
       "not a property list: the binary list is damaged or cut short"},
      {"binary without its trailer's last byte", std::vector<uint8_t>(binary.begin(), binary.end() - 1),
       "not a property list: the binary list is damaged or cut short"},
      {"binary magic only", text("bplist00"), "not a property list: the binary list is damaged or cut short"},
      {"unclosed XML", text("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"),
       "not a property list: neither XML nor binary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = parse_plist(c.bytes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.expected);
  }
  // The trailer is at the end, so every shorter prefix must be refused.
  for (size_t length = 1; length < binary.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(parse_plist(std::span(binary).first(length)));
  }
}

// Binary lists that would abort libplist or expand without bound: each is
// read or refused with a text, never a crash.
TEST(Plist, BinaryListsAreReadWithinBounds) {
  auto nul_key = parse_plist(plist_file("nul_key.bin.plist"));
  ASSERT_TRUE(nul_key) << nul_key.error().message;
  // Both views are built with a length of 3. Without it the literal would end at the nul, and the
  // lookup would be for "a".
  EXPECT_EQ(*nul_key->find(std::string_view("a\0b", 3))->text(), std::string("c\0d", 3));

  // One array holding itself: header, the array (one reference, to object
  // 0), the offset table, and the trailer (1-byte offsets and references,
  // one object, top 0, table at 10).
  std::vector<uint8_t> cycle = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xA1, 0x00, 0x08};
  const uint8_t trailer[32] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10};
  cycle.insert(cycle.end(), std::begin(trailer), std::end(trailer));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string expected;
  };
  // Each bound has a text of its own, so a list turned away by the wrong check fails the
  // comparison. The shared array is small as a file and grows only when each reference is
  // expanded.
  const Case cases[] = {
      {"an array holding itself", cycle, "not a property list: the binary list is damaged or cut short"},
      {"one array shared 2^40 times", plist_file("shared.bin.plist"),
       "not a property list: the binary list refers to its objects too often"},
      {"binary nested 600 deep", plist_file("deep.bin.plist"), "not a property list: nested deeper than 512"},
      {"XML nested 600 deep", plist_file("deep.xml.plist"), "not a property list: nested deeper than 512"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = parse_plist(c.bytes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.expected);
  }
}

std::vector<uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Reserves the full size first, since some callers ask for 200,000 repeats.
std::string repeated(std::string_view part, size_t times) {
  std::string all;
  all.reserve(part.size() * times);
  for (size_t k = 0; k < times; ++k) all += part;
  return all;
}

// XML with `body` as its plist element's content.
std::vector<uint8_t> xml_list(const std::string& body) {
  // The body goes in unescaped, so a case can hold unclosed elements, comments and raw markup.
  return text_bytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" + body + "</plist>");
}

// libplist frees its tree by recursion, so a list 200,000 deep would take
// the process down inside it; such lists are refused before it reads them,
// also where closing tags hide in comments or quoted values.
TEST(Plist, ListsNestedPastTheLimitAreRefusedBeforeTheyAreBuilt) {
  const std::string too_deep = "not a property list: nested deeper than 512";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // A depth counter that took the hidden closing tags as real would return to zero after each
  // opening tag and let the list through. Several cases never close their arrays, yet still expect
  // the depth text: the refusal comes before the XML is judged as a whole. The last case reaches
  // 600 only if both 300 arrays written with a blank and 300 dictionaries with attributes are
  // counted.
  const Case cases[] = {
      {"XML arrays 200,000 deep", test::deep_xml_list(200000)},
      {"XML dictionaries 200,000 deep",
       xml_list(repeated("<dict><key>k</key>", 200000) + "<true/>" + repeated("</dict>", 200000))},
      {"binary arrays 200,000 deep", test::deep_binary_list(200000)},
      {"XML 513 deep", test::deep_xml_list(513)},
      {"closing tags in comments",
       xml_list(repeated("<array><!-- </array> -->", 200000) + repeated("</array>", 200000))},
      {"closing tags in quoted values",
       xml_list(repeated("<array x=\"</array>\">", 200000) + repeated("</array>", 200000))},
      {"closing tags in CDATA", xml_list(repeated("<array><![CDATA[</array>]]>", 600))},
      {"closing tags in quoted processing instructions",
       xml_list(repeated("<array><?x \"?></array>\"?>", 600))},
      {"closing tags in a doctype's subset",
       xml_list(repeated("<array><!DOCTYPE x [ ]x> </array> ]>", 600))},
      {"opening tags with blanks and attributes",
       xml_list(repeated("<array >", 300) + repeated("<dict\tx=\"1\">", 300))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = parse_plist(c.bytes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, too_deep);
  }
  // What the limit lets through is read whole.
  auto deepest = parse_plist(test::deep_xml_list(511));
  ASSERT_TRUE(deepest) << deepest.error().message;
  const PlistValue* at = &*deepest;
  // Goes one array inwards per step; after 511 steps it stands on the string inside the innermost
  // array. Together with the case of 513 above, this fixes the limit from both sides.
  for (int k = 0; k < 511; ++k) at = &std::get<PlistArray>(at->value).at(0);
  EXPECT_EQ(*at->text(), "leaf");
  // The keyed form puts its nested list under "$objects", so the binary depth check is passed both
  // with and without that key.
  for (bool keyed : {false, true}) {
    auto binary = parse_plist(test::deep_binary_list(400, keyed));
    ASSERT_TRUE(binary) << binary.error().message;
    if (keyed) {
      EXPECT_EQ(std::get<PlistArray>(binary->find("$objects")->value).size(), 2u);
    }
  }
  // Empty containers, and tags inside comments and texts, open nothing.
  const std::string siblings = "<array>" + repeated("<array/><dict /><array></array>", 1000) +
                               "<!-- " + repeated("</array>", 50) + " --><string>" + repeated("&lt;array&gt;", 1000) +
                               "</string></array>";
  auto wide = parse_plist(xml_list(siblings));
  ASSERT_TRUE(wide) << wide.error().message;
  // 1000 rounds of three empty containers and one string make 3001 elements; the comment adds
  // none. If an empty container raised the depth for good, these siblings would pass 512 and be
  // refused.
  EXPECT_EQ(std::get<PlistArray>(wide->value).size(), 3001u);
}

// Builds a zip with Info.plist as its last entry, which the code relies on: back() is the entry
// replaced, or dropped when info is empty. An empty Info.plist can therefore not be made with this
// helper.
std::filesystem::path game_with_info(const std::string& folder, std::vector<uint8_t> info) {
  auto dir = test::fresh_temp_folder(folder);
  EXPECT_TRUE(dir);
  auto entries = test::ipa_entries("Game.app", "Game", {0xfe, 0xed});
  if (!info.empty()) {
    entries.back().data = std::move(info);
  } else {
    entries.pop_back();
  }
  auto path = *dir / "Game.ipa";
  std::vector<uint8_t> zip = test::build_zip(entries);
  // The stream is a temporary, so the archive is flushed and closed at the end of this statement,
  // before the caller opens the path.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));
  return path;
}

TEST(InterfaceOrientation, ReadFromInfoPlistOrEmpty) {
  struct Case {
    const char* name;
    std::vector<uint8_t> info;
    std::string expected;
  };
  // Whatever goes wrong, be it a missing file, a missing key, a value of another type or a refused
  // list, the answer is the empty string and not an error.
  const Case cases[] = {
      {"binary list with the key", plist_file("info_landscape.plist"), "UIInterfaceOrientationLandscapeRight"},
      {"XML list without the key", plist_file("info_portrait.plist"), ""},
      {"the key holding a number", plist_file("info_number.plist"), ""},
      {"no Info.plist", {}, ""},
      {"Info.plist no list", {'n', 'o', 'p', 'e'}, ""},
      {"Info.plist 200,000 deep", test::deep_xml_list(200000), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // c refers into the array, so &c - cases is its index and gives each case a folder of its own.
    EXPECT_EQ(read_interface_orientation(game_with_info("orientation_" + std::to_string(&c - cases), c.info)), c.expected);
  }
  EXPECT_EQ(read_interface_orientation("/nonexistent/Game.ipa"), "");
}

TEST(InterfaceOrientation, SettingKeepsTheFirstAnswer) {
  auto landscape = game_with_info("orientation_first", plist_file("info_landscape.plist"));
  auto portrait = game_with_info("orientation_second", plist_file("info_portrait.plist"));
  // The first answer is kept for the whole process, so this has to be the first call of
  // interface_orientation_setting in it. Read directly, the portrait list would give an empty
  // string; here it gives the answer already kept.
  EXPECT_EQ(interface_orientation_setting(landscape), "UIInterfaceOrientationLandscapeRight");
  EXPECT_EQ(interface_orientation_setting(portrait), "UIInterfaceOrientationLandscapeRight");
}

}  // namespace
}  // namespace zuk::run
