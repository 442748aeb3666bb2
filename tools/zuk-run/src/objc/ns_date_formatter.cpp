// -[NSDateFormatter ...]: dates in UTC on the proleptic Gregorian calendar,
// whatever locale or time zone the game sets. The pattern is the
// formatter's String value.

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/cpu.h"
#include "core/runtime_state.h"
#include "objc/foundation.h"
#include "objc/host_call.h"
#include "objc/host_methods.h"
#include "objc/objc.h"

namespace zuk::run {

namespace {

// Applies to a formatter that was never given a pattern; see pattern_of.
constexpr std::string_view DEFAULT_PATTERN = "yyyy-MM-dd HH:mm:ss";
// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr int64_t REFERENCE_EPOCH = 978307200;
// Each day has the same length; leap seconds are not counted.
constexpr int64_t SECONDS_PER_DAY = 86400;

// C++ division truncates toward zero, so 1 is subtracted when there is a remainder and the signs
// differ. One second before 1970 gives floor_div(-1, 86400) = -1 and floor_mod = 86399, which is
// 23:59:59 of the day before; truncation would put it on day 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }
int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// NaN is 0; values beyond the signed 64-bit range take its ends.
int64_t saturated_floor(double seconds) {
  if (std::isnan(seconds)) return 0;
  const double floored = std::floor(seconds);
  // 2^63 is exact as a double while the largest int64_t is not, hence >= here and < for the lower
  // end, which does fit. Both tests must precede the cast, since casting an out-of-range double is
  // undefined.
  if (floored >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (floored < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return int64_t(floored);
}

// A sum can overflow only when both operands have the same sign, so the sign of b tells which end
// was passed.
int64_t saturated_add(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// Month and day count from 1. The year may be 0 or negative.
struct CivilTime {
  int64_t year = 0;
  int64_t month = 0;
  int64_t day = 0;
  int64_t hour = 0;
  int64_t minute = 0;
  int64_t second = 0;
};

// Days since 1970-01-01 to year, month and day, in 400-year eras so that
// every 64-bit instant has its date.
CivilTime civil_time(int64_t instant) {
  const int64_t days = floor_div(instant, SECONDS_PER_DAY);
  const int64_t of_day = floor_mod(instant, SECONDS_PER_DAY);
  // Moves day 0 to 1 March of year 0, so that the leap day falls at the end of a counted year.
  // 1970-01-01 becomes 719468: era 4, day_of_era 135080, year_of_era 369, day_of_year 306,
  // shifted_month 10, which comes out as day 1, month 1, year 369 + 1600 + 1 = 1970.
  const int64_t shifted = days + 719468;
  const int64_t era = floor_div(shifted, 146097);
  const int64_t day_of_era = shifted - era * 146097;
  // Takes out the leap days before dividing by 365, which keeps the year within 0 to 399. The last
  // day of an era, 146096, gives 145999 / 365 = 399.
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;
  CivilTime time;
  time.day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  time.month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  time.year = year_of_era + era * 400 + (time.month <= 2 ? 1 : 0);
  time.hour = of_day / 3600;
  time.minute = of_day / 60 % 60;
  time.second = of_day % 60;
  return time;
}

// The sign is put before the padded digits and not counted among them: -5 in four digits is
// "-0005". A longer number is not cut.
std::string padded(int64_t value, size_t digits) {
  const std::string text = fmt::format("{:0{}}", value < 0 ? -value : value, digits);
  return value < 0 ? "-" + text : text;
}

std::string pattern_of(const RuntimeState& state, uint32_t formatter) {
  const auto* pattern = state.objc.host_objects.find_as<HostString>(formatter);
  return pattern ? pattern->text : std::string(DEFAULT_PATTERN);
}

uint32_t set_date_format(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  state.objc.host_objects.insert(call.receiver, HostString{argument_text(state, cpu, call, 0)});
  return 0;
}

// An argument that is no date is formatted as 0 seconds, which is 2001-01-01 00:00:00.
uint32_t string_from_date(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto* date = state.objc.host_objects.find_as<HostDate>(call_argument(cpu, call, 0));
  return new_string_object(state, format_date(pattern_of(state, call.receiver), date ? date->seconds : 0.0));
}

constexpr InlineMethodRow NS_DATE_FORMATTER_METHODS[] = {
    {"NSDateFormatter", INSTANCE_SIDE, "setDateFormat:", set_date_format},
    {"NSDateFormatter", INSTANCE_SIDE, "stringFromDate:", string_from_date},
    {"NSDateFormatter", INSTANCE_SIDE, "setLocale:", host_method_nil},
    {"NSDateFormatter", INSTANCE_SIDE, "setTimeZone:", host_method_nil},
};

}  // namespace

std::span<const InlineMethodRow> ns_date_formatter_methods() { return NS_DATE_FORMATTER_METHODS; }

// Seconds count from 2001, as NSDate's do, and are floored, so -0.5 shows the last second of 2000.
std::string format_date(std::string_view pattern, double seconds) {
  // The instant saturates too, so the far ends of the range keep their sign.
  const CivilTime time = civil_time(saturated_add(saturated_floor(seconds), REFERENCE_EPOCH));
  // The year is not in this table because its two-letter form cuts digits instead of padding them.
  const std::pair<char, int64_t> fields[] = {
      {'M', time.month}, {'d', time.day}, {'H', time.hour}, {'m', time.minute}, {'s', time.second}};
  std::string text;
  for (size_t at = 0; at < pattern.size();) {
    const char letter = pattern[at];
    size_t run = 1;
    while (at + run < pattern.size() && pattern[at + run] == letter) ++run;
    const auto* field = std::find_if(std::begin(fields), std::end(fields), [&](auto& f) { return f.first == letter; });
    if (letter == 'y') {
      // Exactly two letters give the year within its century; any other run gives at least four
      // digits, so "y" and "yyyy" both show 2024.
      text += run == 2 ? padded(floor_mod(time.year, 100), 2) : padded(time.year, 4);
    } else if (field != std::end(fields)) {
      // Three or more letters still give two digits.
      text += padded(field->second, std::min<size_t>(run, 2));
    } else if (letter != '\'') {
      // Characters that are no field are copied with their repeats; apostrophes are dropped.
      text.append(pattern.substr(at, run));
    }
    at += run;
  }
  return text;
}

}  // namespace zuk::run
