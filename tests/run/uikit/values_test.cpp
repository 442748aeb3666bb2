// Numbers, dictionaries, dates, URLs and notifications.

#include <chrono>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "objc/objc_text.h"
#include "uikit/ns_notification_center.h"
#include "uikit/uikit_methods.h"
#include "uikit/uikit_objects.h"
#include "uikit_fixture.h"

namespace zuk::run {
namespace {

// A double argument travels as two words, low word first, matching how as_f64 joins r0 and r1
// again. For 1.0 these are 0x00000000 and 0x3FF00000.
uint32_t low(double value) { return uint32_t(std::bit_cast<uint64_t>(value)); }
uint32_t high(double value) { return uint32_t(std::bit_cast<uint64_t>(value) >> 32); }

TEST(UikitValues, NumbersConvertAsTheTableSays) {
  UikitFixture f;
  const uint32_t number = class_for_name(f.state, "NSNumber");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // One row is a maker with its raw argument words and what the readers must give back. The signed
  // and unsigned integer readers share the one as_int column, since they return the same 32 bits.
  struct Case {
    const char* name;
    const char* maker;
    std::vector<uint32_t> args;
    double as_double;
    uint32_t as_int;
    uint32_t as_bool;
  };
  // The makers for small types look at the low byte only: 0x1FF is 0xFF, so -1 as a char and 255
  // as an unsigned char, and 0x100 is a false bool. Integer readers cut toward zero to 64 bits and
  // answer the low word. 1e20 becomes 0x7FFFFFFFFFFFFFFF and reads 0xFFFFFFFF, while -1e20 becomes
  // 0x8000000000000000 and reads 0. boolValue tests the number itself, not that integer, so 0.5,
  // NaN and -1e20 are true although they read as 0.
  const Case cases[] = {
      {"-5", "numberWithInt:", {uint32_t(-5)}, -5.0, uint32_t(-5), 1},
      {"all 32 bits unsigned", "numberWithUnsignedInt:", {0xFFFFFFFF}, 4294967295.0, 0xFFFFFFFF, 1},
      {"all 32 bits signed", "numberWithInteger:", {0xFFFFFFFF}, -1.0, 0xFFFFFFFF, 1},
      {"char 0xFF", "numberWithChar:", {0x1FF}, -1.0, 0xFFFFFFFF, 1},
      {"unsigned char 0xFF", "numberWithUnsignedChar:", {0x1FF}, 255.0, 255, 1},
      {"bool's low byte", "numberWithBool:", {0x100}, 0.0, 0, 0},
      {"2.9", "numberWithDouble:", {low(2.9), high(2.9)}, 2.9, 2, 1},
      {"-2.9", "numberWithDouble:", {low(-2.9), high(-2.9)}, -2.9, uint32_t(-2), 1},
      {"0.5", "numberWithFloat:", {f32(0.5f)}, 0.5, 0, 1},
      {"NaN", "numberWithDouble:", {low(nan), high(nan)}, nan, 0, 1},
      {"1e20 saturates to the 64-bit top", "numberWithDouble:", {low(1e20), high(1e20)}, 1e20, 0xFFFFFFFF, 1},
      {"-1e20 saturates to the 64-bit bottom", "numberWithDouble:", {low(-1e20), high(-1e20)}, -1e20, 0, 1},
      {"2^32 + 7 keeps its low word", "numberWithDouble:", {low(4294967303.0), high(4294967303.0)}, 4294967303.0, 7,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = f.call(number, c.maker, c.args);
    const double value = f.call_f64(object, "doubleValue");
    // NaN is unequal to itself, so EXPECT_EQ could never pass for that row.
    if (std::isnan(c.as_double)) {
      EXPECT_TRUE(std::isnan(value));
    } else {
      EXPECT_EQ(value, c.as_double);
    }
    for (const char* reader : {"intValue", "longValue", "integerValue", "unsignedIntValue", "unsignedIntegerValue"}) {
      EXPECT_EQ(f.call(object, reader), c.as_int) << reader;
    }
    EXPECT_EQ(f.call(object, "boolValue"), c.as_bool);
  }
  EXPECT_EQ(number_integer(1e20), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(number_integer(-1e20), std::numeric_limits<int64_t>::min());
  // This literal has no exact double and rounds up to 2^63, one past the largest int64_t.
  // Converting such a value directly is undefined in C++, so the limit itself must saturate as
  // well.
  EXPECT_EQ(number_integer(9223372036854775807.0), std::numeric_limits<int64_t>::max());
  // floatValue narrows the stored double to a float and answers its bits in r0 alone, unlike
  // doubleValue, which needs r0 and r1.
  const uint32_t tenth = f.call(number, "numberWithDouble:", {low(0.1), high(0.1)});
  EXPECT_EQ(as_f32(f.call(tenth, "floatValue")), 0.1f);
  // Not a number: zeros.
  const uint32_t text = new_collection_object(f.state, "NSNumber", HostString{"12"});
  f.cpu.r[1] = 0x5555;
  // The text "12" is not parsed: a number object whose contents are a string reads as 0. Since r1
  // held the selector during the send, 0.0 also means that both words were cleared.
  EXPECT_EQ(f.call_f64(text, "doubleValue"), 0.0);
  EXPECT_EQ(f.call(f.host_object("NSNumber"), "intValue"), 0u);
}

TEST(UikitValues, DictionaryKeysCompareByTextNotByValue) {
  UikitFixture f;
  const uint32_t mutable_class = class_for_name(f.state, "NSMutableDictionary");
  const uint32_t number = class_for_name(f.state, "NSNumber");
  const uint32_t dictionary = f.call(mutable_class, "dictionaryWithCapacity:", {4});
  EXPECT_EQ(f.state.core.memory.read_u32(dictionary), mutable_class);
  // Two pairs of equal keys in separate objects: the strings must be found through each other, the
  // numbers only through the same object. The stored values such as 0xA1 are plain words that are
  // handed back unchanged.
  const uint32_t key = new_string_object(f.state, "score");
  const uint32_t same_text = new_string_object(f.state, "score");
  const uint32_t seven = f.call(number, "numberWithInt:", {7});
  const uint32_t other_seven = f.call(number, "numberWithInt:", {7});
  f.call(dictionary, "setObject:forKey:", {0xA1, key});
  f.call(dictionary, "setObject:forKey:", {0xB2, seven});
  EXPECT_EQ(f.call(dictionary, "objectForKey:", {same_text}), 0xA1u);
  EXPECT_EQ(f.call(dictionary, "objectForKey:", {seven}), 0xB2u);
  EXPECT_EQ(f.call(dictionary, "objectForKey:", {other_seven}), 0u);
  // The same key again: one pair, now the last.
  f.call(dictionary, "setObject:forKey:", {0xC3, same_text});
  // This is a reference into the dictionary's own contents, so it is compared right here, before
  // the sends below change the pairs.
  const auto& pairs = std::get<HostDictionary>(*f.state.objc.host_objects.find(dictionary)).pairs;
  EXPECT_EQ(pairs, (std::vector<std::pair<uint32_t, uint32_t>>{{seven, 0xB2}, {same_text, 0xC3}}));
  // The pair is now stored under same_text, and removing it with key shows that removal compares
  // by text too.
  f.call(dictionary, "removeObjectForKey:", {key});
  EXPECT_EQ(f.call(dictionary, "count"), 1u);
  // init on a filled dictionary returns the same object and empties it.
  EXPECT_EQ(f.call(dictionary, "init"), dictionary);
  EXPECT_EQ(f.call(dictionary, "count"), 0u);
  // A dictionary object with other contents becomes one of that one pair.
  const uint32_t odd = new_collection_object(f.state, "NSMutableDictionary", HostString{"odd"});
  f.call(odd, "setObject:forKey:", {0xD4, seven});
  EXPECT_EQ(f.call(odd, "objectForKey:", {seven}), 0xD4u);
  EXPECT_EQ(f.call(odd, "count"), 1u);
  EXPECT_EQ(f.call(f.host_object("NSDictionary"), "count"), 0u);
}

TEST(UikitValues, DictionaryWithObjectsAndKeysStopsAtTheFirstNilObject) {
  UikitFixture f;
  const uint32_t cls = class_for_name(f.state, "NSDictionary");
  const uint32_t k1 = new_string_object(f.state, "k1");
  const uint32_t k2 = new_string_object(f.state, "k2");
  using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
  auto pairs_of = [&](uint32_t d) { return std::get<HostDictionary>(*f.state.objc.host_objects.find(d)).pairs; };
  // The arguments alternate object, key. The 0 stands where the second object would be, so the
  // pair after it is never read.
  EXPECT_EQ(pairs_of(f.call(cls, "dictionaryWithObjectsAndKeys:", {0xA, k1, 0, 0xB, k2})), (Pairs{{k1, 0xA}}));
  // This maker appends without looking for the key, so k1 appears twice. setObject:forKey: would
  // have kept one pair.
  EXPECT_EQ(pairs_of(f.call(cls, "dictionaryWithObjectsAndKeys:", {0xA, k1, 0xB, k1, 0})),
            (Pairs{{k1, 0xA}, {k1, 0xB}}));
  EXPECT_EQ(pairs_of(f.call(cls, "dictionaryWithObject:forKey:", {0xC, k2})), (Pairs{{k2, 0xC}}));
  // No nil within 101 pairs: the reading stops there.
  std::vector<uint32_t> args;
  // 110 pairs make 220 words: the first two go in r2 and r3, the other 218 in the words at sp.
  // None of them is nil, so only the limit on pairs can end the reading.
  for (uint32_t i = 0; i < 110; ++i) args.insert(args.end(), {0x100 + i, k1});
  EXPECT_EQ(pairs_of(f.call(cls, "dictionaryWithObjectsAndKeys:", args)).size(), 101u);
  const uint32_t empty = f.call(cls, "dictionary");
  // The message went to NSDictionary, yet the object made is an NSMutableDictionary.
  EXPECT_EQ(f.state.core.memory.read_u32(empty), class_for_name(f.state, "NSMutableDictionary"));
}

TEST(UikitValues, DatesComeFromTheHostsClockAndUrlsAreStrings) {
  UikitFixture f;
  const uint32_t date_class = class_for_name(f.state, "NSDate");
  // The clock is read here and again by each message that makes or compares a date, so the checks
  // allow two seconds between the readings.
  const double unix_now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const uint32_t date = f.call(date_class, "date");
  EXPECT_NEAR(f.call_f64(date, "timeIntervalSince1970"), unix_now, 2.0);
  // 978307200 is the number of seconds from the start of 1970 to the start of 2001, the reference
  // date, both in UTC.
  EXPECT_NEAR(f.call_f64(date, "timeIntervalSinceReferenceDate"), unix_now - 978307200.0, 2.0);
  EXPECT_NEAR(f.call_f64(date_class, "timeIntervalSinceReferenceDate"), unix_now - 978307200.0, 2.0);
  EXPECT_NEAR(f.call_f64(date, "timeIntervalSinceNow"), 0.0, 2.0);
  EXPECT_NEAR(f.call_f64(date, "timeIntervalSinceDate:", {f.call(date_class, "date")}), 0.0, 2.0);
  // A nil date counts as the reference date itself, so the answer is the whole time since 2001.
  EXPECT_NEAR(f.call_f64(date, "timeIntervalSinceDate:", {0}), unix_now - 978307200.0, 2.0);
  EXPECT_EQ(f.call_f64(f.host_object("NSDate"), "timeIntervalSinceReferenceDate"), 0.0);

  const uint32_t url = class_for_name(f.state, "NSURL");
  EXPECT_EQ(string_of_object(f.state, f.call(url, "URLWithString:", {new_string_object(f.state, "http://x")})),
            "http://x");
  EXPECT_EQ(string_of_object(f.state, f.call(url, "fileURLWithPath:", {0})), "");
}

TEST(UikitValues, NotificationsReachTheirObserversInOrder) {
  UikitFixture f;
  std::vector<std::pair<std::string, uint32_t>> delivered;
  uint32_t late_observer = 0;
  // This function stands for the compiled seen: method, and r2 holds its first argument, the
  // notification. It sends messages of its own while the post is still going through the
  // observers.
  f.code.add(0x7801, [&](Cpu& cpu) {
    const uint32_t name = f.send(cpu.r[2], "name");
    delivered.emplace_back("all " + string_of_object(f.state, name).value_or("?"), f.send(cpu.r[2], "object"));
    // Added during a delivery: counts from the next post.
    if (late_observer) {
      const uint32_t center = f.send(class_for_name(f.state, "NSNotificationCenter"), "defaultCenter");
      f.call(center, "addObserver:selector:name:object:", {late_observer, f.selector("seen:"), 0, 0});
      // Clearing the variable makes the registration happen once. Otherwise each later delivery
      // would add the observer again and the list below would grow.
      late_observer = 0;
    }
  });
  f.code.add(0x7811, [&](Cpu& cpu) { delivered.emplace_back("named", f.send(cpu.r[2], "object")); });
  const uint32_t cls = f.build.game_class("Watcher", class_for_name(f.state, "NSObject"),
                                          f.build.method_list({{"seen:", 0x7801}, {"named:", 0x7811}}));
  f.build.load({cls});
  const uint32_t all = f.build.object(cls);
  const uint32_t named = f.build.object(cls);
  const uint32_t center = f.call(class_for_name(f.state, "NSNotificationCenter"), "defaultCenter");
  const uint32_t ready = new_string_object(f.state, "Ready");
  // A name and an object of 0 match everything, so this observer hears each post. The next one
  // wants both the name Ready and the object 0x99.
  f.call(center, "addObserver:selector:name:object:", {all, f.selector("seen:"), 0, 0});
  f.call(center, "addObserver:selector:name:object:", {named, f.selector("named:"), ready, 0x99});
  late_observer = f.build.object(cls);

  const size_t objects_before = f.state.objc.host_objects.values.size();
  // The first post reaches only the observer of everything, which then adds the late one. The
  // second fails the named observer's object test, 0x98 against 0x99, and reaches the other two.
  // The third reaches all three in the order they were added. The names are new string objects
  // each time, so they match by text.
  f.call(center, "postNotificationName:object:", {new_string_object(f.state, "Other"), 0x99});
  f.call(center, "postNotificationName:object:", {new_string_object(f.state, "Ready"), 0x98});
  f.call(center, "postNotificationName:object:", {new_string_object(f.state, "Ready"), 0x99});
  using Delivered = std::vector<std::pair<std::string, uint32_t>>;
  // The observer added in the first delivery, last in the list, hears the
  // second post on.
  EXPECT_EQ(delivered, (Delivered{{"all Other", 0x99},
                                  {"all Ready", 0x98},
                                  {"all Ready", 0x98},
                                  {"all Ready", 0x99},
                                  {"named", 0x99},
                                  {"all Ready", 0x99}}));
  // Removing ignores the name: every entry of the observer goes.
  delivered.clear();
  // The first observer registered with no name, and the name given here was never used, but its
  // entry still goes. After the second removal only the late observer is left.
  f.call(center, "removeObserver:name:object:", {all, new_string_object(f.state, "Unrelated"), 0});
  f.call(center, "removeObserver:", {named});
  EXPECT_EQ(f.state.uikit.observers.size(), 1u);
  f.state.uikit.observers.clear();
  // Nobody observes: no notification object is made.
  const size_t objects = f.state.objc.host_objects.values.size();
  post_notification(f.state, f.cpu, "Ready", 0);
  EXPECT_EQ(f.state.objc.host_objects.values.size(), objects);
  // The posts above did add host objects, so the unchanged count for the post without observers
  // means something.
  EXPECT_GT(objects, objects_before);
  EXPECT_TRUE(delivered.empty());
  // A notification object made without contents answers nil for its name.
  EXPECT_EQ(f.call(f.host_object("NSNotification"), "name"), 0u);
}

}  // namespace
}  // namespace zuk::run
