// Interface files read into objects: the NIBArchive container from the
// test writer and from hand-written bytes, the keyed archive from plistlib's
// files and from trees made here, and every failure text.

#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "deep_lists.h"
#include "nib_fixtures.h"
#include "objc/nib.h"
#include "objc/plist.h"
#include "support/nib_writer.h"

namespace zuk::run {
namespace {

using test::NibArchiveKnobs;
using test::write_nib_archive;

// Binary mode keeps each byte as stored. A path that does not open gives an empty vector, with no
// error from here.
std::vector<uint8_t> file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Two digits make one byte, so byte n of the result comes from digits 2n and 2n + 1. The loop
// condition leaves out a single digit at the end.
std::vector<uint8_t> hex_bytes(std::string_view hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string repeat(std::string_view hex, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += hex;
  return out;
}

// Builds the form a converted geometry string takes: the type byte 6, then four bytes for each
// float, low byte first. 1.5f is 0x3FC00000, so floats({1.5f}) holds 06 00 00 c0 3f. With no
// numbers the type byte stands alone.
NibData floats(std::vector<float> numbers) {
  NibData data{{6}};
  for (float number : numbers) {
    const auto word = std::bit_cast<uint32_t>(number);
    for (int k = 0; k < 4; ++k) data.bytes.push_back(uint8_t(word >> (8 * k)));
  }
  return data;
}

// Declared ahead because the two functions call each other: object_text prints its entries through
// value_text, which goes back to object_text for a reference.
std::string value_text(const std::vector<NibObject>& objects, const NibValue& value, int depth);

// An object with every reference replaced by what it refers to, so that two
// files of one graph compare equal whatever their object numbers; strings
// show as their text.
std::string object_text(const std::vector<NibObject>& objects, uint32_t index, int depth) {
  // A reference past the last object prints as text, so a wrong number shows up in the comparison
  // instead of reading outside the vector.
  if (index >= objects.size()) return fmt::format("<missing {}>", index);
  // Objects may refer back to each other, so this bound is what ends the recursion. Depth grows by
  // one for each reference followed: levels 0 to 8 print, the ninth step gives "<deep>".
  if (depth > 8) return "<deep>";
  const NibObject& object = objects[index];
  // Just the plain form of a string, one NS.bytes entry and nothing else, is shortened to its
  // text. std::get throws if that entry holds something other than data, which fails the test.
  if (object.class_name == "NSString" && object.entries.size() == 1 && object.entries[0].key == "NS.bytes") {
    const auto& bytes = std::get<NibData>(object.entries[0].value).bytes;
    return fmt::format("\"{}\"", std::string(bytes.begin(), bytes.end()));
  }
  std::string out = object.class_name + "{";
  for (const auto& entry : object.entries) {
    // Entries print in file order, each with a space after it, so two graphs with the same entries
    // in another order do not compare equal. The long empty key is shown as "_" to keep array
    // members readable.
    out += fmt::format("{}={} ", entry.key == NIB_EMPTY_KEY ? "_" : entry.key, value_text(objects, entry.value, depth));
  }
  return out + "}";
}

std::string value_text(const std::vector<NibObject>& objects, const NibValue& value, int depth) {
  // The one place where depth grows. The entries of one object share its depth, so long lists do
  // not use up the limit.
  if (const auto* ref = std::get_if<NibObjectRef>(&value)) return object_text(objects, ref->index, depth + 1);
  if (const auto* data = std::get_if<NibData>(&value)) return fmt::format("<{:02x}>", fmt::join(data->bytes, ""));
  // Numbers, booleans and nil print alike, so the text cannot tell them apart. A test that cares
  // about such values has to compare the NibObjects themselves.
  return "?";
}

// The graph both main-window files describe: {{0, 0}, {320, 480}} and
// {160, 240} as the type byte and little-endian floats.
std::string main_window_text() {
  // The space before each closing brace is the one object_text writes after an entry, so it
  // belongs to the expected text.
  const std::string owner = "UIProxyObject{UIProxiedObjectIdentifier=\"IBFilesOwner\" }";
  const std::string responder = "UIProxyObject{UIProxiedObjectIdentifier=\"IBFirstResponder\" }";
  const std::string delegate = "UICustomObject{UIClassName=\"GameDelegate\" }";
  // The words are floats with the low byte first: 0000a043 is 0x43A00000, or 320, and 0000f043 is
  // 480. In the same way 00002043 is 160 and 00007043 is 240.
  const std::string window =
      "UIWindow{UIBounds=<06" "00000000" "00000000" "0000a043" "0000f043> UICenter=<06" "00002043" "00007043> }";
  auto connection = [](const std::string& cls, const std::string& label, const std::string& source,
                       const std::string& destination) {
    // Source and destination are put in as their whole text, since object_text follows references.
    // The window and the delegate therefore appear again inside each connection that names them.
    return fmt::format("_={}{{UILabel=\"{}\" UISource={} UIDestination={} }} ", cls, label, source, destination);
  };
  return "NSObject{UINibObjectsKey=NSArray{_=" + owner + " _=" + responder + " _=" + delegate + " _=" + window +
         " } UINibConnectionsKey=NSArray{" +
         connection("UIRuntimeOutletConnection", "delegate", owner, delegate) +
         connection("UIRuntimeOutletConnection", "window", delegate, window) +
         connection("UIRuntimeOutletConnection", "missingOutlet", delegate, window) +
         connection("UIRuntimeEventConnection", "buttonPressed:", window, delegate) + "} }";
}

TEST(NibRead, BothContainersOfTheMainWindowHoldOneGraph) {
  const auto archive_bytes = file_bytes(fixtures::NIB_ARCHIVE_MAIN_WINDOW);
  const auto keyed_bytes = file_bytes(fixtures::NIB_KEYED_MAIN_WINDOW);
  // Checks that the two fixtures really are of different containers. With two files of one kind
  // the comparison below would pass without trying the other reader.
  ASSERT_EQ(std::string(archive_bytes.begin(), archive_bytes.begin() + 10), "NIBArchive");
  // plistlib's binary list, read through the keyed path once the magic
  // test fails.
  ASSERT_EQ(std::string(keyed_bytes.begin(), keyed_bytes.begin() + 8), "bplist00");
  auto archive = parse_nib_file("MainWindow", archive_bytes);
  ASSERT_TRUE(archive) << archive.error().message;
  auto keyed = parse_nib_file("MainWindow", keyed_bytes);
  ASSERT_TRUE(keyed) << keyed.error().message;
  // The text form is used here because the two containers may number their objects differently.
  // The structural comparison further down does include the numbers, as both of its sides have the
  // same numbering.
  EXPECT_EQ(object_text(*archive, 0, 0), main_window_text());
  EXPECT_EQ(object_text(*keyed, 0, 0), main_window_text());
  // The writer's input comes back unchanged.
  EXPECT_EQ(*archive, test::main_window_objects());
  // The delegate's class is the writer's parameter.
  auto other = read_nib_archive(write_nib_archive(test::main_window_objects("OtherDelegate")).bytes);
  ASSERT_TRUE(other);
  EXPECT_NE(object_text(*other, 0, 0).find("UIClassName=\"OtherDelegate\""), std::string::npos);
}

TEST(NibRead, ArrayMembersAreTheEmptyKeyReferences) {
  // Three of the five entries count. The reference 9 has another key and the 5 is a number, not a
  // reference. The repeated 4 must stay twice and in place, and 70000 shows that an index wider
  // than 16 bits comes through whole.
  const std::vector<NibEntry> entries = {
      {"UINibEncoderEmptyKey", NibObjectRef{4}}, {"other", NibObjectRef{9}},
      {"UINibEncoderEmptyKey", int32_t(5)},      {"UINibEncoderEmptyKey", NibObjectRef{4}},
      {"UINibEncoderEmptyKey", NibObjectRef{70000}},
  };
  EXPECT_EQ(nib_empty_key_integers(entries), (std::vector<uint32_t>{4, 4, 70000}));
}

// Two objects with a 130-byte key and 200 bytes of data, whose lengths take
// two varint bytes each (low group first, the last byte marked), a repeated
// key, and one value of each payload width.
std::string hand_archive_hex() {
  // The offsets follow from the sizes. The header is 10 bytes of magic and ten 32-bit words, so
  // objects start at 50; two objects of 3 bytes lead to 56; the keys take 2 + 132 bytes, to 190;
  // the values take 6 + 204 + 2 + 6 + 6 + 4, to 418. In a varint the low seven bits count: 02 81
  // is 2 + 1 * 128 = 130, and 48 81 is 72 + 128 = 200. A change of length in one section moves
  // each offset after it.
  return std::string("4e494241726368697665") +  // NIBArchive
         "01000000" "09000000" +                // format and coder version
         "02000000" "32000000" +                // 2 objects at 50
         "02000000" "38000000" +                // 2 keys at 56
         "06000000" "be000000" +                // 6 values at 190
         "02000000" "a2010000" +                // 2 class names at 418
         // objects: class 0, values 0..4; class 1, values 4..6
         "808084" "818482" +
         // keys: "k"; 130 times "b"
         "816b" + "0281" + repeat("62", 130) +
         // values: k int32, b data of 200 bytes, k true, k ref 1, k float 1.5,
         // b int16 -2
         "800278563412" + "81084881" + repeat("ab", 200) + "8004" + "800a01000000" + "80060000c03f" +
         "8101feff" +
         // class names: length with the NUL, no fallbacks, the name
         "8980" "4e534f626a65637400" + "8780" "55495669657700";
}

std::vector<NibObject> hand_archive_objects() {
  const std::string long_key(130, 'b');
  // The three entries under "k" in the first object stay separate and in file order; the reader
  // does not merge repeated keys. In the file the key itself is stored once and named by index.
  return {
      {"NSObject",
       {{"k", int32_t(0x12345678)},
        {long_key, NibData{std::vector<uint8_t>(200, 0xab)}},
        {"k", NibBool{true}},
        {"k", NibObjectRef{1}}}},
      {"UIView", {{"k", 1.5f}, {long_key, int16_t(-2)}}},
  };
}

TEST(NibRead, HandWrittenArchiveMatchesReaderAndWriter) {
  const auto bytes = hex_bytes(hand_archive_hex());
  // The class names take 11 + 9 bytes after offset 418, which gives 438. This catches a slip in
  // the hex above before the reader is blamed for it.
  ASSERT_EQ(bytes.size(), 438u);
  auto objects = read_nib_archive(bytes);
  ASSERT_TRUE(objects) << objects.error().message;
  EXPECT_EQ(*objects, hand_archive_objects());
  // The writer has to give the same bytes as the hand-written file, not just a readable one. That
  // ties it to an independent source, since a round trip alone would miss a mistake shared by
  // reader and writer.
  EXPECT_EQ(write_nib_archive(hand_archive_objects()).bytes, bytes);
}

TEST(NibRead, EveryValueTypeRoundTrips) {
  // The numbers are negative or need their full width: -5000000000 does not fit 32 bits, for
  // instance. The reference 0xFFFFFFFF points past both objects and still has to come back, so the
  // archive reader does not check reference targets. The last object has an empty class name and
  // no entries.
  const std::vector<NibObject> objects = {
      {"All",
       {{"i8", int8_t(-128)},
        {"i16", int16_t(-300)},
        {"i32", int32_t(-70000)},
        {"i64", int64_t(-5000000000)},
        {"yes", NibBool{true}},
        {"no", NibBool{false}},
        {"f", -0.25f},
        {"d", 1e300},
        {"empty", NibData{}},
        {"nil", NibNil{}},
        {"ref", NibObjectRef{0xFFFFFFFF}}}},
      {"", {}},
  };
  auto read = read_nib_archive(write_nib_archive(objects).bytes);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, objects);
}

// The main window with one more object whose data length takes two varint
// bytes.
std::vector<NibObject> failure_base() {
  // The added object goes last, so its value is the last in the file and its class name the last
  // in the name table. The failure rows count on both: they find the value with
  // value_offsets.back() and expect class name 8.
  auto objects = test::main_window_objects();
  objects.push_back({"Blob", {{"blob", NibData{std::vector<uint8_t>(200, 1)}}}});
  return objects;
}

TEST(NibRead, ArchiveFailureTexts) {
  const auto base = write_nib_archive(failure_base());
  const size_t value_count = base.value_offsets.size();
  // Where the last value's record begins: one byte of key index, one of type, two of length, then
  // the 200 data bytes. The cuts in the rows below are measured from here.
  const size_t blob = base.value_offsets.back();
  auto bad_key = failure_base();
  // The literal is in two parts because a hex escape takes every hex digit that follows: "\xffb"
  // would be read as one escape, not as the byte ff and a letter b.
  bad_key.back().entries[0].key = "bl\xff" "b";
  struct Row {
    const char* name;
    NibArchiveKnobs knobs;
    std::string expected;
    // Most rows leave this out and so get the undamaged objects; the row with the bad key passes
    // its own.
    std::vector<NibObject> objects = failure_base();
  };
  // Offsets in the expected texts come from the undamaged file. A cut at blob + 3 keeps the first
  // length byte but not the second; one at blob + 100 leaves 96 of the 200 data bytes. Three
  // values for object 0, which has two, take in value 2 of the next object. The type byte of value
  // 1 sits one past its start, after the key index. The large counts must be refused by comparing
  // them with the file's size, as their texts say.
  const std::vector<Row> rows = {
      {"bad magic", {.magic = "NIBArchivf"}, "Magic bytes don't match"},
      {"under 10 bytes", {.cut = 9}, "Data ends at 9 while reading the magic"},
      {"cut header", {.cut = 49}, "Data ends at 49 while reading the header"},
      {"objects offset", {.objects_offset = 60}, "Expected object offset at 60 - got 50"},
      {"keys offset",
       {.keys_offset = uint32_t(base.keys_offset + 1)},
       fmt::format("Expected keys offset at {} - got {}", base.keys_offset + 1, base.keys_offset)},
      {"values offset",
       {.values_offset = uint32_t(base.values_offset - 2)},
       fmt::format("Expected values offset at {} - got {}", base.values_offset - 2, base.values_offset)},
      {"class names offset",
       {.class_names_offset = 0},
       fmt::format("Expected class names' offset at 0 - got {}", base.class_names_offset)},
      {"class name index", {.class_index = {{3, 99}}}, "Class name index out of bounds"},
      {"value range past the count", {.object_value_count = {{5, 100}}}, "Value index out of bounds"},
      {"values shared by two objects", {.object_value_count = {{0, 3}}}, "Value 2 belongs to more than one object"},
      {"key index", {.key_index = {{7, 99}}}, "Key index out of bounds"},
      {"fallback class index", {.fallback_classes = {0, 99}}, "Class name (fallback class) index out of bounds"},
      {"unknown type byte", {.type_byte = {{1, 11}}}, fmt::format("Unknown value type 11 at {}", base.value_offsets[1] + 1)},
      {"cut data varint",
       {.cut = blob + 3},
       fmt::format("Data ends at {} while reading value {}", blob + 3, value_count - 1)},
      {"cut data bytes",
       {.cut = blob + 100},
       fmt::format("Data ends at {} while reading value {}", blob + 100, value_count - 1)},
      {"cut class names",
       {.cut = base.bytes.size() - 1},
       fmt::format("Data ends at {} while reading class name 8", base.bytes.size() - 1)},
      {"object count beyond the file",
       {.object_count = 0x40000000},
       fmt::format("Data ends at {}: 1073741824 objects cannot follow offset 50", base.bytes.size())},
      {"value count beyond the file",
       {.value_count = 0xFFFFFFFF},
       fmt::format("Data ends at {}: 4294967295 values cannot follow offset 50", base.bytes.size())},
      {"key count beyond the file",
       {.key_count = 100000},
       fmt::format("Data ends at {}: 100000 keys cannot follow offset {}", base.bytes.size(), base.keys_offset)},
      {"key not UTF-8", {}, "key 11 is not UTF-8", bad_key},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto read = read_nib_archive(write_nib_archive(row.objects, row.knobs).bytes);
    // ASSERT leaves the whole test at the first row that reads without an error, since error() has
    // no meaning then. The trace above names the row.
    ASSERT_FALSE(read);
    // The text is compared whole, offsets included, so a change of wording or of the order of
    // checks in the reader shows up here.
    EXPECT_EQ(read.error().message, row.expected);
  }
}

TEST(NibRead, ArchiveFailuresInHandWrittenBytes) {
  // Two digits stand for one byte, so byte 50 is digits 100 and 101, and substr(102) goes on after
  // it. Inserting bytes moves the later sections, which does not matter: the reader stops at the
  // object record first.
  const std::string good = hand_archive_hex();
  // Offsets in hex digits: the first object's class index at byte 50, the
  // second class name's first letter at 431.
  struct Row {
    const char* name;
    std::string hex;
    std::string expected;
  };
  // Ten bytes without the end mark push the varint into an eleventh, at 50 + 10 = 60. In the
  // second row nine bytes of 7f fill 63 bits, and the tenth, 82, carries the value 2, which would
  // need bit 64; it sits at 59. The byte c0 cannot occur in UTF-8. Byte 431 follows from the
  // table: 418, plus 11 for the first name, plus 2 for the second one's length bytes.
  const std::vector<Row> rows = {
      {"varint of 11 bytes", good.substr(0, 100) + repeat("00", 10) + "81" + good.substr(102),
       "Varint beyond 64 bits while reading an object's class-name index at 60"},
      {"varint past 64 bits in its tenth byte", good.substr(0, 100) + repeat("7f", 9) + "82" + good.substr(102),
       "Varint beyond 64 bits while reading an object's class-name index at 59"},
      {"class name not UTF-8", good.substr(0, 2 * 431) + "c0" + good.substr(2 * 432),
       "class name 1 is not UTF-8"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto read = read_nib_archive(hex_bytes(row.hex));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, row.expected);
  }
}

TEST(NibRead, FileFailureTexts) {
  // Here the magic is intact and the damage comes later, in the key table. Such a file is still
  // tried as a keyed archive, so its row expects both reasons.
  auto cut_archive = write_nib_archive(test::main_window_objects(), {.cut = 130}).bytes;
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string expected;
  };
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
  // The rows fall into two groups. Bytes that are no property list report the archive error and,
  // in brackets, the property list error. Once the bytes do parse as a list, the text names just
  // what the keyed archive lacks. In the two deep rows the depth limit has to end the parse;
  // recursion through 200,000 levels could exhaust the stack.
  const std::vector<Row> rows = {
      {"neither container", text_bytes("neither of the two containers"),
       "MainWindow.nib: Magic bytes don't match; not a keyed archive either "
       "(not a property list: neither XML nor binary)"},
      {"under 10 bytes", text_bytes("NIBArch"),
       "MainWindow.nib: Data ends at 7 while reading the magic; not a keyed archive either "
       "(not a property list: neither XML nor binary)"},
      {"damaged archive", cut_archive,
       "MainWindow.nib: Data ends at 130 while reading key 1; not a keyed archive either "
       "(not a property list: neither XML nor binary)"},
      {"no dictionary", text_bytes(xml + "<array><string>x</string></array></plist>"), "MainWindow.nib: not a dictionary"},
      {"no $objects", text_bytes(xml + "<dict><key>$top</key><dict/></dict></plist>"), "MainWindow.nib: no $objects"},
      {"$objects no array",
       text_bytes(xml + "<dict><key>$objects</key><dict/><key>$top</key><dict/></dict></plist>"),
       "MainWindow.nib: no $objects"},
      {"no $top", text_bytes(xml + "<dict><key>$objects</key><array/></dict></plist>"), "MainWindow.nib: no $top"},
      {"$top no dictionary",
       text_bytes(xml + "<dict><key>$objects</key><array/><key>$top</key><array/></dict></plist>"),
       "MainWindow.nib: no $top"},
      {"keyed XML nested 200,000 deep", test::deep_xml_list(200000, true),
       "MainWindow.nib: Magic bytes don't match; not a keyed archive either "
       "(not a property list: nested deeper than 512)"},
      {"keyed binary nested 200,000 deep", test::deep_binary_list(200000, true),
       "MainWindow.nib: Magic bytes don't match; not a keyed archive either "
       "(not a property list: nested deeper than 512)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto read = parse_nib_file("MainWindow", row.bytes);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, row.expected);
  }
}

PlistValue dict(std::vector<PlistEntry> entries) { return PlistValue(PlistDictionary(std::move(entries))); }
// A keyed archive refers to its objects this way: the value is an index into $objects.
PlistValue uid(uint64_t value) { return PlistValue(PlistUid{value}); }
PlistValue text(std::string value) { return PlistValue(std::move(value)); }

TEST(NibRead, KeyedArchiveConversion) {
  // The index of each $objects entry matters, as $class, NS.objects and $top refer to them by
  // position: 1 to 3, 8 and 10 are strings in braces, 4 and 7 objects, 5 plain text, 6 a class
  // record, 9 a bare number. Insert new entries at the end, or renumber the references.
  const PlistValue root = dict({
      {"$objects",
       PlistValue(PlistArray{
           text("$null"),
           text("{1.5, 2}"),
           text("{x}"),
           text("{1-2}"),
           dict({{"k", PlistValue(int64_t(1))},
                 {"$class", uid(6)},
                 {"NS.objects", PlistValue(PlistArray{uid(3), PlistValue(int64_t(7))})},
                 {"tail", PlistValue(true)}}),
           text("caf\xc3\xa9"),
           dict({{"$classname", text("Thing")}}),
           dict({{"$class", uid(5)}, {"NS.objects", text("not a list")}}),
           text("{{-1.5e2, .5}, {1e50, 0}}"),
           PlistValue(int64_t(3)),
           text("{}"),
       })},
      {"$top",
       dict({
           {"rect", uid(1)},
           {"none", uid(2)},
           {"dash", uid(3)},
           {"object", uid(4)},
           {"string", uid(5)},
           {"nil", uid(0)},
           {"past", uid(99)},
           {"huge", uid(uint64_t(1) << 40)},
           {"range", uid(8)},
           {"empty", uid(10)},
           {"int", PlistValue(int64_t(-9))},
           {"real", PlistValue(0.5)},
           {"flag", PlistValue(false)},
           {"bytes", PlistValue(PlistData{{1, 2}})},
           {"inline", text("{1, 2}")},
           {"date", PlistValue(PlistDate{3})},
           {"list", PlistValue(PlistArray{uid(1)})},
           {"map", dict({})},
       })},
  });
  auto read = read_keyed_archive(root);
  ASSERT_TRUE(read) << read.error().message;
  const auto& objects = *read;
  // One object for each $objects entry, so references keep their numbers. The root takes place 0,
  // which "$null" held; that is free because a reference to 0 becomes nil.
  ASSERT_EQ(objects.size(), 11u);
  // A string in braces becomes floats where it is referred to: "{x}" and "{}" hold no numbers and
  // give the type byte alone, while "{1-2}" is not accepted as geometry and stays a reference. A
  // reference past the end is kept as it is, and 1 << 40 is held at 0xFFFFFFFF rather than cut to
  // its low 32 bits, which would be 0, or nil. Dates, lists and dictionaries placed inline become
  // nil.
  const std::vector<NibEntry> top = {
      {"rect", floats({1.5f, 2.0f})},
      {"none", floats({})},
      {"dash", NibObjectRef{3}},
      {"object", NibObjectRef{4}},
      {"string", NibObjectRef{5}},
      {"nil", NibNil{}},
      {"past", NibObjectRef{99}},
      {"huge", NibObjectRef{0xFFFFFFFF}},
      // A run out of f32's range reads as no number.
      {"range", NibObjectRef{8}},
      {"empty", floats({})},
      {"int", int64_t(-9)},
      {"real", 0.5},
      {"flag", NibBool{false}},
      {"bytes", NibData{{1, 2}}},
      // Only references are geometry.
      {"inline", NibData{{'{', '1', ',', ' ', '2', '}'}}},
      {"date", NibNil{}},
      {"list", NibNil{}},
      {"map", NibNil{}},
  };
  EXPECT_EQ(objects[0], (NibObject{"NSObject", top}));
  // One type byte and two floats of four bytes each.
  EXPECT_EQ(floats({1.5f, 2.0f}).bytes.size(), 9u);
  // $class is used up to find the name "Thing" through record 6 and does not stay as an entry.
  // NS.objects is spread out in its own place, between "k" and "tail", one empty-key entry for
  // each member, whether reference or number.
  EXPECT_EQ(objects[4], (NibObject{"Thing",
                                   {{"k", int64_t(1)},
                                    {"UINibEncoderEmptyKey", NibObjectRef{3}},
                                    {"UINibEncoderEmptyKey", int64_t(7)},
                                    {"tail", NibBool{true}}}}));
  EXPECT_EQ(objects[5], (NibObject{"NSString", {{"NS.bytes", NibData{{'c', 'a', 'f', 0xc3, 0xa9}}}}}));
  // A $class that is no class record gives the empty name; NS.objects that
  // is no list stays as it is.
  EXPECT_EQ(objects[7], (NibObject{"", {{"NS.objects", NibData{{'n', 'o', 't', ' ', 'a', ' ', 'l', 'i', 's', 't'}}}}}));
  // The class record is converted like other dictionaries. It has no $class of its own, so its
  // name is empty.
  EXPECT_EQ(objects[6], (NibObject{"", {{"$classname", NibData{{'T', 'h', 'i', 'n', 'g'}}}}}));
  // The bare number 3 gives an object without entries, which keeps the place so that later indexes
  // stay right.
  EXPECT_EQ(objects[9], (NibObject{"NSObject", {}}));
}

TEST(NibRead, KeyedArchiveGeometryWithSignsAndFractions) {
  const PlistValue root = dict({
      {"$objects", PlistValue(PlistArray{text("$null"), text("{{-1.5e2, .5}, {-0, 7.}}")})},
      {"$top", dict({{"frame", uid(1)}})},
  });
  auto read = read_keyed_archive(root);
  ASSERT_TRUE(read) << read.error().message;
  // The comparison is of bytes, so the sign of zero counts: -0.0f ends in 80 where 0.0f ends in
  // 00. A comparison as floats would treat the two as equal.
  EXPECT_EQ((*read)[0].entries.at(0).value, NibValue(floats({-150.0f, 0.5f, -0.0f, 7.0f})));
}

}  // namespace
}  // namespace zuk::run
