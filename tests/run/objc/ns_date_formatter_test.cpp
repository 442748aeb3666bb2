// NSLocale, NSTimeZone and NSDateFormatter: fixed answers of a US phone in
// UTC, and dates formatted by pattern across the whole 64-bit range.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "foundation_fixture.h"
#include "objc/foundation.h"

namespace zuk::run {
namespace {

// 2010-03-05 07:08:09 UTC, counted from 2001.
constexpr double MARCH_2010 = 1267772889.0 - 978307200.0;

// Wraps the shared fixture with helpers that build guest dates and formatters. Each format() call
// makes a new formatter, so no pattern carries over from one row to the next.
struct DateFixture : FoundationFixture {
  uint32_t date(double seconds) { return new_collection_object(state, "NSDate", HostDate{seconds}); }
  // An absent pattern means setDateFormat: is not sent at all, which leaves the default pattern in
  // place. That differs from sending nil, which sets an empty pattern.
  uint32_t formatter(std::optional<std::string> pattern) {
    const uint32_t made = send(send(cls("NSDateFormatter"), "alloc"), "init");
    if (pattern) {
      EXPECT_EQ(send(made, "setDateFormat:", {str(*pattern)}), 0u);
    }
    return made;
  }
  std::optional<std::string> format(std::optional<std::string> pattern, uint32_t date_object) {
    return text(send(formatter(std::move(pattern)), "stringFromDate:", {date_object}));
  }
};

TEST(DateFormatter, PatternsAndDates) {
  DateFixture f;
  const double two63 = 9223372036854775808.0;
  struct Row {
    const char* name;
    std::optional<std::string> pattern;
    std::optional<double> seconds;
    std::string expected;
  };
  // Seconds count from 2001 and round down, so -1.5 becomes -2 and shows 23:59:58. The leap day is
  // 4 * 365 - 306 = 1154 days on: 1095 days reach 2004-01-01 and 59 more reach 02-29. The far
  // future stops at second 2^63 - 1 counted from 1970. The far past is -2^63 counted from 2001,
  // which still fits after the shift to 1970. Two-digit years use a floored remainder, so a year
  // ending in -26 gives 74. Year 0000 comes directly before year 0001.
  const Row rows[] = {
      {"the default pattern", std::nullopt, 0.0, "2001-01-01 00:00:00"},
      {"short fields", "yy/M/d H:m", MARCH_2010, "10/3/5 7:8"},
      {"long fields", "yyyy.MM.dd HH:mm:ss", MARCH_2010, "2010.03.05 07:08:09"},
      {"three letters", "yyy MMM ddd sss", MARCH_2010, "2010 03 05 09"},
      {"one y", "y", MARCH_2010, "2010"},
      {"quoted letters are pattern letters", "dd 'at' HH", MARCH_2010, "05 at 07"},
      {"other characters copied", "[HH]--é", MARCH_2010, "[07]--é"},
      {"a nil date", "yyyy-MM-dd HH:mm:ss", std::nullopt, "2001-01-01 00:00:00"},
      {"rounded down", std::nullopt, -1.5, "2000-12-31 23:59:58"},
      {"NaN is the reference date", std::nullopt, std::nan(""), "2001-01-01 00:00:00"},
      {"a leap day", "yyyy-MM-dd", 4 * 365 * 86400.0 - 306 * 86400.0, "2004-02-29"},
      {"the far future saturates", std::nullopt, two63, "292277026596-12-04 15:30:07"},
      {"and beyond", std::nullopt, std::numeric_limits<double>::infinity(), "292277026596-12-04 15:30:07"},
      {"the far past saturates", std::nullopt, -two63, "-292277022626-01-27 08:29:52"},
      {"two-digit years of the far past", "yy", -two63, "74"},
      {"an early year", "yyyy-MM-dd", -63113904000.0, "0001-01-01"},
      {"the year before it", "yyyy-MM-dd", -63113904000.0 - 1, "0000-12-31"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A row without seconds passes object 0, which is nil to the guest.
    EXPECT_EQ(f.format(row.pattern, row.seconds ? f.date(*row.seconds) : 0u), row.expected);
  }
  // Objects that are no dates count as nil.
  EXPECT_EQ(f.format("yyyy", f.str("2010")), "2001");
  // A later pattern replaces the first; nil records an empty one.
  const uint32_t formatter = f.formatter("yyyy");
  f.send(formatter, "setDateFormat:", {f.str("HH")});
  EXPECT_EQ(f.text(f.send(formatter, "stringFromDate:", {f.date(MARCH_2010)})), "07");
  // The empty pattern gives empty text, not the default pattern a fresh formatter would use.
  f.send(formatter, "setDateFormat:", {0});
  EXPECT_EQ(f.text(f.send(formatter, "stringFromDate:", {f.date(MARCH_2010)})), "");
}

TEST(Locale, FixedAnswersOfAUsPhoneInUtc) {
  DateFixture f;
  const uint32_t ns_locale = f.cls("NSLocale");
  const uint32_t locale = f.send(ns_locale, "currentLocale");
  ASSERT_NE(locale, 0u);
  // The class methods hand out one shared object, so the handles themselves must be equal, not
  // just their contents.
  EXPECT_EQ(f.send(ns_locale, "systemLocale"), locale);
  EXPECT_EQ(f.send(ns_locale, "autoupdatingCurrentLocale"), locale);
  EXPECT_EQ(f.texts(f.send(ns_locale, "preferredLanguages")), (std::vector<std::string>{"en"}));
  EXPECT_EQ(f.text(f.send(locale, "localeIdentifier")), "en_US");
  EXPECT_EQ(f.text(f.send(locale, "objectForKey:", {f.str("kCFLocaleCountryCodeKey")})), "US");
  EXPECT_EQ(f.text(f.send(locale, "objectForKey:", {f.str("kCFLocaleLanguageCodeKey")})), "en");
  // The currency key gets nil instead of a made-up value, and so does a nil key.
  EXPECT_EQ(f.send(locale, "objectForKey:", {f.str("kCFLocaleCurrencyCodeKey")}), 0u);
  EXPECT_EQ(f.send(locale, "objectForKey:", {0}), 0u);

  const uint32_t ns_time_zone = f.cls("NSTimeZone");
  const uint32_t zone = f.send(ns_time_zone, "localTimeZone");
  ASSERT_NE(zone, 0u);
  EXPECT_NE(zone, locale);
  for (std::string_view selector : {"systemTimeZone", "defaultTimeZone"}) EXPECT_EQ(f.send(ns_time_zone, selector), zone);
  // The requested name has no effect: asking for Paris returns the same UTC zone object.
  EXPECT_EQ(f.send(ns_time_zone, "timeZoneWithName:", {f.str("Europe/Paris")}), zone);

  // Neither changes the text.
  const uint32_t formatter = f.formatter("HH");
  f.send(formatter, "setTimeZone:", {zone});
  f.send(formatter, "setLocale:", {locale});
  EXPECT_EQ(f.text(f.send(formatter, "stringFromDate:", {f.date(MARCH_2010)})), "07");
}

}  // namespace
}  // namespace zuk::run
