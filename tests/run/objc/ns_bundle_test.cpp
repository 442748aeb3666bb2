// NSBundle over a fixture bundle, from an archive and unpacked: resource
// paths, the missing-path list and Info.plist as guest objects.

#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "foundation_fixture.h"
#include "objc/foundation.h"

namespace zuk::run {
namespace {

// Reads the whole fixture through stream iterators. A file that cannot be opened gives an empty
// vector and no error, so a wrong name shows only when a test compares the result.
std::vector<uint8_t> plist_file(const std::string& name) {
  std::ifstream in(std::string(ZUK_TEST_PLIST_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The object tree as text: strings quoted, numbers, (arrays), {key=value;}
// dictionaries, <hex> data and nil.
std::string describe(const RuntimeState& state, uint32_t object) {
  // Nil is answered before the lookup, so it stays apart from "?", which means an address with no
  // host value or a value of a kind not printed here.
  if (object == 0) return "nil";
  const HostValue* value = state.objc.host_objects.find(object);
  if (!value) return "?";
  // The first guest word of an object leads to its class name. Numbers, data and dictionaries
  // print the name; strings and arrays leave it out, so a test that needs their class must check
  // it separately.
  const std::string cls = class_name_of(state, state.core.memory.read_u32(object));
  if (const auto* text = std::get_if<HostString>(value)) return "\"" + text->text + "\"";
  if (const auto* number = std::get_if<HostNumber>(value)) return fmt::format("{}:{}", cls, number->value);
  if (const auto* data = std::get_if<HostData>(value)) {
    std::string hex;
    // A data value is only an address and a length, so the range may not exist in guest memory.
    // The result is tested before it is dereferenced.
    const auto bytes = state.core.memory.bytes(data->bytes, data->length);
    if (!bytes) return cls + "<past the end>";
    for (uint8_t byte : *bytes) hex += fmt::format("{:02x}", byte);
    return cls + "<" + hex + ">";
  }
  if (const auto* array = std::get_if<HostArray>(value)) {
    std::string out = "(";
    // Each element is followed by a comma, the last one too, so a two-element array ends in ",)".
    // The recursion has no depth limit, and a container that held itself would never finish.
    for (uint32_t element : array->objects) out += describe(state, element) + ",";
    return out + ")";
  }
  if (const auto* dictionary = std::get_if<HostDictionary>(value)) {
    std::string out = cls + "{";
    // Pairs are printed in the order the dictionary yields them, so comparing this text also fixes
    // the order of the keys.
    for (auto [key, entry] : dictionary->pairs) out += describe(state, key) + "=" + describe(state, entry) + ";";
    return out + "}";
  }
  return "?";
}

class Bundle : public testing::TestWithParam<BundleForm> {
 protected:
  FoundationFixture f;

  // The form is part of the game name, so the archive and unpacked runs of one test do not share a
  // name.
  void open(const std::string& name, std::vector<test::ArchiveEntry> entries) {
    f.open_game(name + (GetParam() == BundleForm::Archive ? "-archive" : "-unpacked"), std::move(entries), GetParam());
  }
  uint32_t bundle() { return f.send(f.cls("NSBundle"), "mainBundle"); }
};

TEST_P(Bundle, ResourcePathsAndMisses) {
  open("resources", {app_file("sound.caf", bytes_of("caf")), app_file("img/a.png", bytes_of("png"))});
  const uint32_t main = bundle();
  // A second mainBundle must return the same guest object, not an equal one.
  EXPECT_EQ(main, bundle());
  EXPECT_EQ(f.text(f.send(main, "bundlePath")), BUNDLE);
  EXPECT_EQ(f.text(f.send(main, "resourcePath")), BUNDLE);
  EXPECT_EQ(f.text(f.send(main, "executablePath")), BUNDLE + "/hollowmere");

  struct Row {
    const char* name;
    std::optional<std::string> resource;
    std::optional<std::string> type;
    std::optional<std::string> directory;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"name and type", "sound", "caf", std::nullopt, BUNDLE + "/sound.caf"},
      {"the whole name, nil type", "sound.caf", std::nullopt, std::nullopt, BUNDLE + "/sound.caf"},
      {"the whole name, empty type", "sound.caf", "", std::nullopt, BUNDLE + "/sound.caf"},
      {"in a directory", "a", "png", "/img/", BUNDLE + "/img/a.png"},
      {"an empty directory", "sound", "caf", "", BUNDLE + "/sound.caf"},
      {"a folder counts", "img", std::nullopt, std::nullopt, BUNDLE + "/img"},
      {"out of the bundle", "../../../etc/passwd", std::nullopt, std::nullopt, std::nullopt},
      {"a nil name", std::nullopt, "caf", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An absent text becomes address 0, which is nil, while an empty text becomes a real string
    // object. The rows with a nil type and an empty type differ only in this.
    auto object = [&](const std::optional<std::string>& text) { return text ? f.str(*text) : 0u; };
    // Only an absent directory picks the two-argument selector; an empty one still goes through
    // inDirectory:.
    const uint32_t path = row.directory ? f.send(main, "pathForResource:ofType:inDirectory:",
                                                 {object(row.resource), object(row.type), object(row.directory)})
                                        : f.send(main, "pathForResource:ofType:", {object(row.resource), object(row.type)});
    // A row without an expected path passes only when the answer has no text.
    EXPECT_EQ(f.text(path), row.expected);
  }
  // The nil name added nothing.
  EXPECT_EQ(f.missing_paths(), (std::vector<std::string>{BUNDLE + "/../../../etc/passwd 2"}));

  // Every miss is added again.
  f.fs().missing_paths.clear();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(f.send(main, "pathForResource:ofType:", {f.str("gone"), f.str("png")}), 0u);
  EXPECT_EQ(f.missing_paths(), (std::vector<std::string>{BUNDLE + "/gone.png 2", BUNDLE + "/gone.png 2"}));
  // The capture covers just the report, and it ends before the check so that a failure message is
  // not swallowed. The search needs one exact line and leaves the rest of the layout free.
  testing::internal::CaptureStdout();
  print_file_report(f.state);
  const std::string report = testing::internal::GetCapturedStdout();
  EXPECT_NE(report.find("    " + BUNDLE + "/gone.png (No such file or directory)\n"), std::string::npos) << report;
}

TEST_P(Bundle, MissesStopAtTwoHundred) {
  open("miss-limit", {});
  // The same path is missed every time, so repeats count towards the limit: 205 misses leave 200
  // entries and the last five are dropped.
  for (int i = 0; i < 205; ++i) f.send(bundle(), "pathForResource:ofType:", {f.str("gone"), 0});
  EXPECT_EQ(f.fs().missing_paths.size(), 200u);
}

TEST_P(Bundle, InfoPlistInXmlAndBinaryGivesTheSameObjects) {
  // Released keeps its key although its value is nil, so an entry without a usable value is not
  // left out of the dictionary.
  const std::string expected =
      "NSDictionary{\"CFBundleIdentifier\"=\"com.example.hollow\";\"Count\"=NSNumber:3;\"Flag\"=NSNumber:1;"
      "\"Off\"=NSNumber:0;\"Ratio\"=NSNumber:-0.25;\"Released\"=nil;"
      "\"Blob\"=NSData<0001ff>;\"Nested\"=NSDictionary{\"Levels\"=(\"one\",NSNumber:2,);};}";
  for (const char* form : {"xml", "bin"}) {
    SCOPED_TRACE(form);
    // Each form opens its own game in a new fixture, because the main bundle and its dictionary
    // are kept for the run. The member f stays unopened here.
    FoundationFixture g;
    g.open_game(fmt::format("info-{}-{}", form, int(GetParam())),
                {app_file("Info.plist", plist_file(fmt::format("game_info.{}.plist", form)))}, GetParam());
    const uint32_t main = g.send(g.cls("NSBundle"), "mainBundle");
    const uint32_t info = g.send(main, "infoDictionary");
    EXPECT_EQ(describe(g.state, info), expected);
    // The dictionary is made once; asking again gives the same object.
    EXPECT_EQ(g.send(main, "infoDictionary"), info);
    EXPECT_EQ(g.text(g.send(main, "bundleIdentifier")), "com.example.hollow");
    EXPECT_EQ(describe(g.state, g.send(main, "objectForInfoDictionaryKey:", {g.str("Count")})), "NSNumber:3");
    // Keys match by case, so "count" does not find "Count".
    EXPECT_EQ(g.send(main, "objectForInfoDictionaryKey:", {g.str("count")}), 0u);
    EXPECT_EQ(g.send(main, "objectForInfoDictionaryKey:", {0}), 0u);
  }
}

TEST_P(Bundle, WithoutInfoPlistEveryLookupIsNilForTheWholeRun) {
  open("no-info", {});
  const uint32_t main = bundle();
  // This lookup has to come before the file is written below, since it is the one that settles the
  // answer as nil.
  EXPECT_EQ(f.send(main, "infoDictionary"), 0u);
  EXPECT_EQ(f.send(main, "bundleIdentifier"), 0u);
  // Only the unpacked form has a folder on disk where a file can be added afterwards.
  if (GetParam() == BundleForm::Unpacked) {
    // A list that appears later is never read.
    ASSERT_TRUE(platform::write_whole_file(f.game / "Payload" / "G.app" / "Info.plist",
                                           plist_file("game_info.xml.plist")));
  }
  // In the unpacked form the file on disk now holds this key, so a second read would give a string
  // here.
  EXPECT_EQ(f.send(main, "objectForInfoDictionaryKey:", {f.str("CFBundleIdentifier")}), 0u);
  EXPECT_EQ(f.send(main, "infoDictionary"), 0u);
}

TEST_P(Bundle, AnUnreadableInfoPlistIsNil) {
  // The plist element is never closed. A file that is present but cannot be parsed answers like a
  // missing one.
  open("bad-info", {app_file("Info.plist", bytes_of("<plist>broken"))});
  EXPECT_EQ(f.send(bundle(), "infoDictionary"), 0u);
}

// Without this line the TEST_P bodies above would have no parameters to run with. The last
// argument names each run after its form.
INSTANTIATE_TEST_SUITE_P(Forms, Bundle, testing::Values(BundleForm::Archive, BundleForm::Unpacked), bundle_form_name);

// Slashes on both sides of the join shrink to one: "/b/" and "/a" give "/b/a", and "///" and "//a"
// give "/a". An empty component still gets the slash, so "b" becomes "b/".
TEST(JoinPathText, OneSlashBetween) {
  struct Row {
    std::string_view base, component, expected;
  };
  const Row rows[] = {
      {"", "/a", "/a"}, {"/b/", "/a", "/b/a"}, {"/", "a", "/a"}, {"///", "//a", "/a"}, {"b", "", "b/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.base) + " + " + std::string(row.component));
    EXPECT_EQ(join_path_text(row.base, row.component), row.expected);
  }
}

}  // namespace
}  // namespace zuk::run
