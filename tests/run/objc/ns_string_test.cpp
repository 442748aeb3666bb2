// The core methods of NSString and NSArray as message sending reaches them:
// number parsing, UTF-16 length and characters, hashing, C strings, making
// strings with formats, and the basic array operations.

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "objc/objc.h"
#include "objc/objc_text.h"
#include "objc_fixture.h"
#include "runtime_fixture.h"

namespace zuk::run {
namespace {

// Messages go to NSString and NSArray objects held by a test runtime, and the answers are checked
// in the registers, in guest memory or as host text. StringFixture adds to ObjcFixture a sender
// that lays arguments out as a guest call does, for formats and for answers wider than one word;
// the inherited send covers one-word answers. C strings for the guest go through one buffer at
// TEXTS, which each new text overwrites. The tests build their own fixture, so no string, array or
// register carries over between them.
constexpr uint32_t STACK = 0x28000000;
// Lies 1 MiB above STACK, so argument words written upward from sp cannot run into the text.
constexpr uint32_t TEXTS = 0x28100000;

struct StringFixture : ObjcFixture {
  // objc_msgSend with r2, r3 and stack words as given; the answer stays in
  // the record.
  void message(uint32_t receiver, std::string_view name, std::vector<uint32_t> args = {}) {
    // sp is set for each message because the words past r3 are written relative to STACK and must
    // be found at sp.
    cpu.r[13] = STACK;
    cpu.r[0] = receiver;
    cpu.r[1] = selector(name);
    for (size_t i = 0; i < args.size(); ++i) {
      if (i < 2) {
        cpu.r[2 + i] = args[i];
      } else {
        // args[2] lands at STACK itself and args[3] at STACK + 4.
        state.core.memory.write_u32(STACK + 4 * uint32_t(i - 2), args[i]);
      }
    }
    objc_send(state, cpu, SendKind::Plain);
  }
  // Joins a 64-bit answer from r0 (low half) and r1 (high half). It needs message rather than
  // send, which hands back one word only. Both halves are widened before the shift, as shifting a
  // 32-bit value by 32 is undefined.
  uint64_t wide(uint32_t receiver, std::string_view name) {
    message(receiver, name);
    return uint64_t(cpu.r[0]) | uint64_t(cpu.r[1]) << 32;
  }
  std::string text(uint32_t object) { return string_of_object(state, object).value_or("<none>"); }
  // Copies the bytes up to the NUL, so later guest writes do not change the result. The address
  // must point at terminated text.
  std::string guest_cstring(uint32_t address) { return reinterpret_cast<const char*>(state.core.memory.host(address)); }
  // Places the text at TEXTS with a NUL behind it. The address is the same for each call, so a
  // text must be used before the next one is written.
  uint32_t c_text(std::string_view value) {
    std::memcpy(state.core.memory.host(TEXTS), value.data(), value.size());
    state.core.memory.write_u8(TEXTS + uint32_t(value.size()), 0);
    return TEXTS;
  }
};

TEST(NsString, IntegerParsing) {
  StringFixture f;
  struct Row {
    const char* text;
    int32_t int_value;
    int64_t long_long_value;
  };
  // The two parsers differ on signs: intValue gives 0 for "+5" and "1-2", where longLongValue
  // gives 5 and 1. A number too large for the answer becomes 0, not the nearest limit, so
  // 99999999999 is 0 as an int and 9223372036854775808 is 0 even as a long long. White space
  // before the number is skipped, U+00A0 and U+3000 included.
  const Row rows[] = {
      {" 42abc", 42, 42},
      {"-7", -7, -7},
      {"+5", 0, 5},
      {"1-2", 0, 1},
      {"--3", 0, 0},
      {"99999999999", 0, 99999999999},
      {"-2147483648", std::numeric_limits<int32_t>::min(), -2147483648},
      {"", 0, 0},
      {"0x10", 0, 0},
      {"\u00A0\t12 \u3000", 12, 12},
      {"-12x", -12, -12},
      {"9223372036854775807", 0, std::numeric_limits<int64_t>::max()},
      {"9223372036854775808", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const uint32_t string = new_string_object(f.state, row.text);
    // The answer is an unsigned word; the cast turns 0xFFFFFFF9 back into -7.
    EXPECT_EQ(int32_t(f.send(string, "intValue")), row.int_value);
    EXPECT_EQ(int32_t(f.send(string, "integerValue")), row.int_value);
    EXPECT_EQ(int64_t(f.wide(string, "longLongValue")), row.long_long_value);
  }
}

TEST(NsString, FloatParsing) {
  StringFixture f;
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* text;
    double value;
  };
  // The longest valid start of the text counts: "1.5e" drops the exponent without digits, and
  // "0x10" stops at the x and leaves 0. Overflow gives infinity and underflow 0, while a zero
  // mantissa stays 0 whatever its exponent. The finite values are exact in both float and double,
  // so plain equality works for both.
  const Row rows[] = {
      {"1.5e", 1.5},       {".5", 0.5},        {"x1", 0.0},           {"0x10", 0.0},    {"  -2.5E2xyz", -250.0},
      {"+3.", 3.0},        {"1e+2", 100.0},    {"1e400", inf},        {"-1e400", -inf}, {"1e-400", 0.0},
      {"0.000e999", 0.0},  {"Infinity!", inf}, {"-inf", -inf},        {"", 0.0},        {"-", 0.0},
      {"2", 2.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const uint32_t string = new_string_object(f.state, row.text);
    // The registers hold the bits of the double, so they are reinterpreted; a numeric cast would
    // convert the integer instead.
    EXPECT_EQ(std::bit_cast<double>(f.wide(string, "doubleValue")), row.value);
    EXPECT_EQ(std::bit_cast<float>(f.send(string, "floatValue")), float(row.value));
  }
  // NaN is unequal to itself and so cannot be a row of the table.
  EXPECT_TRUE(std::isnan(std::bit_cast<double>(f.wide(new_string_object(f.state, "NaN"), "doubleValue"))));
  // Pins the word order without the help of wide: 2.0 is 0x4000000000000000, so r0 is 0 and r1 is
  // 0x40000000.
  f.message(new_string_object(f.state, "2"), "doubleValue");
  EXPECT_EQ(f.cpu.r[0], 0u);
  EXPECT_EQ(f.cpu.r[1], 0x40000000u);
}

TEST(NsString, LengthCharactersHashAndEquality) {
  StringFixture f;
  // U+1F600 lies above U+FFFF and takes two UTF-16 units, 0xD83D and 0xDE00; with the "a" the
  // length is 3, though the text has two characters and five UTF-8 bytes.
  const uint32_t face = new_string_object(f.state, "\U0001F600a");
  EXPECT_EQ(f.send(face, "length"), 3u);
  // The last two entries are for indexes 3 and 4, past the end, which answer 0.
  const uint32_t units[] = {0xD83D, 0xDE00, 'a', 0, 0};
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    f.message(face, "characterAtIndex:", {i});
    EXPECT_EQ(f.cpu.r[0], units[i]);
  }
  const uint32_t ab = new_string_object(f.state, "ab");
  // 3105 is 97 * 31 + 98, from the units of "a" and "b".
  EXPECT_EQ(f.send(ab, "hash"), 3105u);
  EXPECT_EQ(f.send(new_string_object(f.state, ""), "hash"), 0u);

  const uint32_t number = f.send(class_for_name(f.state, "NSNumber"), "alloc");
  // Gives the object a number as its host value, so isEqual: meets an argument that is a real
  // object but holds no text.
  f.state.objc.host_objects.insert(number, HostNumber{1.0});
  EXPECT_EQ(f.send(ab, "isEqual:", {number}), 0u);
  EXPECT_EQ(f.send(ab, "isEqual:", {new_string_object(f.state, "ab")}), 1u);
  EXPECT_EQ(f.send(ab, "isEqualToString:", {new_string_object(f.state, "aB")}), 0u);
  EXPECT_EQ(f.send(ab, "isEqual:", {0}), 0u);
  // Without a text the receiver answers as an empty string.
  const uint32_t bare = f.send(class_for_name(f.state, "NSString"), "alloc");
  EXPECT_EQ(f.send(bare, "length"), 0u);
  EXPECT_EQ(f.send(bare, "hash"), 0u);
}

TEST(NsString, Utf8StringKeepsItsAddressWhileTheTextStaysTheSame) {
  StringFixture f;
  const uint32_t string = new_string_object(f.state, "first");
  // The C string belongs to the text, not to the call: asking again, by whichever of these
  // selectors, gives the same address until the text changes.
  const uint32_t copy = f.send(string, "UTF8String");
  EXPECT_EQ(f.guest_cstring(copy), "first");
  EXPECT_EQ(f.send(string, "UTF8String"), copy);
  EXPECT_EQ(f.send(string, "cStringUsingEncoding:", {4}), copy);
  // Replaces the text inside the same object, so the next request has to make a new copy.
  EXPECT_EQ(f.send(string, "initWithString:", {new_string_object(f.state, "second")}), string);
  const uint32_t fresh = f.send(string, "cString");
  EXPECT_NE(fresh, copy);
  EXPECT_EQ(f.guest_cstring(fresh), "second");
  // The earlier copy keeps its bytes, as a guest may still hold the pointer.
  EXPECT_EQ(f.guest_cstring(copy), "first");
  EXPECT_EQ(f.send(string, "UTF8String"), fresh);
  EXPECT_EQ(f.guest_cstring(f.send(f.send(class_for_name(f.state, "NSString"), "alloc"), "UTF8String")), "");
}

TEST(NsString, MakingStrings) {
  StringFixture f;
  const uint32_t cls = class_for_name(f.state, "NSString");
  const uint32_t mutable_class = class_for_name(f.state, "NSMutableString");
  const uint32_t hello = new_string_object(f.state, "hello");
  EXPECT_EQ(f.text(f.send(cls, "string")), "");
  EXPECT_EQ(f.text(f.send(mutable_class, "stringWithString:", {hello})), "hello");
  // The byte 0xFF cannot occur in UTF-8 and is replaced by U+FFFD; the text after it is kept.
  const uint32_t made = f.send(mutable_class, "stringWithUTF8String:", {f.c_text("c\xFFtext")});
  EXPECT_EQ(f.text(made), "c\uFFFDtext");
  // The first word of an object is its class: a string asked of NSMutableString is still an
  // NSString.
  EXPECT_EQ(f.state.core.memory.read_u32(made), cls);
  EXPECT_EQ(f.text(f.send(cls, "stringWithCString:encoding:", {f.c_text("enc"), 4})), "enc");
  EXPECT_EQ(f.text(f.send(hello, "stringByAppendingString:", {new_string_object(f.state, " you")})), "hello you");
  EXPECT_EQ(f.text(f.send(hello, "stringByAppendingString:", {0})), "hello");
  // Both answers are the receiver's own address, not a new string with equal text.
  EXPECT_EQ(f.send(hello, "copy"), hello);
  EXPECT_EQ(f.send(hello, "description"), hello);

  // stringWithFormat: with a double after the format: r3 and the word at
  // sp, as clang passes it.
  const auto bits = std::bit_cast<uint64_t>(2.25);
  // The format is in r2, the low half of 2.25 in r3, the high half at sp and hello at sp + 4. The
  // double is not moved to an even register.
  f.message(cls, "stringWithFormat:", {new_string_object(f.state, "%f|%@"), uint32_t(bits), uint32_t(bits >> 32), hello});
  EXPECT_EQ(f.text(f.cpu.r[0]), "2.250000|hello");
  const uint32_t target = f.send(cls, "alloc");
  f.message(target, "initWithFormat:", {new_string_object(f.state, "%d-%d"), 4, 5});
  EXPECT_EQ(f.cpu.r[0], target);
  EXPECT_EQ(f.text(target), "4-5");
  // A second init on the same object replaces the text that the first one set.
  EXPECT_EQ(f.text(f.send(target, "initWithUTF8String:", {f.c_text("again")})), "again");
}

// Every C-string maker reads to the NUL, however long the text, and stops
// at the top of guest memory rather than wrapping to guest 0.
TEST(NsString, CStringMakersReadTheWholeText) {
  StringFixture f;
  const uint32_t cls = class_for_name(f.state, "NSString");
  // The two bytes of the last character sit at offsets 4999 and 5000, so a reader that stopped
  // after 5000 bytes would split it.
  const std::string long_text = std::string(4999, 'x') + "\xC3\xA9";
  const uint32_t top = 0xFFFFFFF8;
  // Fills the last eight bytes of the address space with "a" to "h" and no NUL, so only the end of
  // memory can end the text.
  for (uint32_t k = 0; k < 8; ++k) f.state.core.memory.write_u8(top + k, uint8_t('a' + k));
  // If reading went on at guest 0, these letters would show up in the result.
  for (uint32_t k = 0; k < 4; ++k) f.state.core.memory.write_u8(k, 'Z');
  struct Row {
    const char* selector;
    bool init;
    uint32_t address;
    std::string expected;
    uint32_t length;
  };
  // 5001 bytes, 5000 UTF-16 units.
  const Row rows[] = {
      {"stringWithUTF8String:", false, f.c_text(long_text), long_text, 5000},
      {"stringWithCString:", false, f.c_text(long_text), long_text, 5000},
      {"stringWithCString:encoding:", false, f.c_text(long_text), long_text, 5000},
      {"initWithUTF8String:", true, f.c_text(long_text), long_text, 5000},
      {"initWithCString:", true, f.c_text(long_text), long_text, 5000},
      {"initWithCString:encoding:", true, f.c_text(long_text), long_text, 5000},
      {"stringWithUTF8String:", false, top, "abcdefgh", 8},
      {"initWithUTF8String:", true, top + 7, "h", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.selector);
    // The init selectors go to a newly allocated instance, the others to the class.
    const uint32_t receiver = row.init ? f.send(cls, "alloc") : cls;
    // The 4 is the encoding argument; selectors without one get it too, as a spare word in r3,
    // which keeps one call for all rows.
    const uint32_t made = f.send(receiver, row.selector, {row.address, 4});
    EXPECT_EQ(f.text(made), row.expected);
    f.message(made, "length");
    EXPECT_EQ(f.cpu.r[0], row.length);
  }
}

TEST(NsArray, ArrayAddCountIndexAndRemove) {
  StringFixture f;
  const uint32_t mutable_class = class_for_name(f.state, "NSMutableArray");
  const uint32_t array = f.send(class_for_name(f.state, "NSArray"), "array");
  // Asking NSArray gives an object whose class word is NSMutableArray.
  EXPECT_EQ(f.state.core.memory.read_u32(array), mutable_class);
  EXPECT_EQ(f.send(array, "count"), 0u);
  // The elements are plain words rather than objects. The 0 among them is stored and counted like
  // the others.
  for (uint32_t element : {0x10u, 0u, 0x30u, 0x40u, 0x50u}) EXPECT_EQ(f.send(array, "addObject:", {element}), 0u);
  EXPECT_EQ(f.send(array, "count"), 5u);
  EXPECT_EQ(f.send(array, "objectAtIndex:", {2}), 0x30u);
  EXPECT_EQ(f.send(array, "objectAtIndex:", {1}), 0u);
  // An index past the end answers 0, the same as the stored 0 at index 1, so only count tells them
  // apart. 0xFFFFFFFF, which is -1 as a signed word, counts as past the end too.
  EXPECT_EQ(f.send(array, "objectAtIndex:", {5}), 0u);
  EXPECT_EQ(f.send(array, "objectAtIndex:", {0xFFFFFFFF}), 0u);
  // Every array takes the mutating rows.
  const uint32_t fixed = new_array_object(f.state, {0x70});
  f.send(fixed, "addObject:", {0x80});
  EXPECT_EQ(f.send(fixed, "count"), 2u);
  EXPECT_EQ(f.send(array, "removeAllObjects"), 0u);
  EXPECT_EQ(f.send(array, "count"), 0u);
  // Each call of array makes a new object, even after the first one was emptied.
  EXPECT_NE(f.send(mutable_class, "array"), array);
  // Without an Array value nothing is held.
  const uint32_t bare = f.send(mutable_class, "alloc");
  // The add is dropped without an error, and the array goes on answering as an empty one.
  f.send(bare, "addObject:", {0x10});
  EXPECT_EQ(f.send(bare, "count"), 0u);
  EXPECT_EQ(f.send(bare, "objectAtIndex:", {0}), 0u);
}

}  // namespace
}  // namespace zuk::run
