/*
 * Gives the guest its wall clock, its calendar fields and its monotonic tick count. Wall time
 * comes from guest_wall_clock, which follows either the epoch setting plus the time since process
 * start or the host's system clock. The tick count uses the same process origin, read from the
 * steady clock.
 */
#include <array>
#include <chrono>

#include "core/settings.h"
#include "system/os.h"
#include "system/os_impl.h"

namespace zuk::run {

namespace {

using std::chrono::nanoseconds;

// The duration must not be negative, since the cast would make it huge; guest_wall_clock sorts
// that case out first. 1,500,000,000 ns gives 1 s and 500,000,000 ns.
GuestTime split(nanoseconds since) {
  const auto total = uint64_t(since.count());
  return {total / 1'000'000'000, uint32_t(total % 1'000'000'000)};
}

nanoseconds since_process_start() {
  // The origin first: made on its first use, it must not come after now.
  const auto origin = process_time_origin();
  return std::chrono::steady_clock::now() - origin;
}

// The eleven words of the phone's struct tm.
struct GuestTm {
  // Months count from 0, years from 1900 and weekdays from Sunday as 0; the remaining three words
  // are written as zeros by serve_gmtime_r.
  int32_t sec, min, hour, mday, mon, year, wday, yday;
};

bool is_leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// UTC fields of a signed 32-bit time, in the proleptic Gregorian calendar.
GuestTm utc_fields(int32_t t) {
  constexpr int64_t DAY = 86400;
  int64_t days = t / DAY;
  int64_t secs = t % DAY;
  // Division rounds toward zero, so times before 1970 need a borrowed day: -1 becomes day -1,
  // second 86399, which is 23:59:59 on 31 December 1969.
  if (secs < 0) {
    secs += DAY;
    days -= 1;
  }
  GuestTm tm{};
  tm.hour = int32_t(secs / 3600);
  tm.min = int32_t(secs / 60 % 60);
  tm.sec = int32_t(secs % 60);
  // Day 0 was a Thursday, hence the 4; the second % 7 brings negative remainders back into range,
  // so day -1 gives 3, Wednesday.
  tm.wday = int32_t(((days + 4) % 7 + 7) % 7);
  // Days since 0000-03-01, in eras of 400 years.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // Years start in March here, which puts the leap day at their very end.
  const int64_t doy_march = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy_march + 2) / 153;
  const int64_t mday = doy_march - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 2 : mp - 10;
  // January and February belong to the next calendar year. Day 0 has yoe 369, era 4 and month 0,
  // which makes 369 + 1600 + 1 = 1970.
  const int64_t year = yoe + era * 400 + (month <= 1 ? 1 : 0);
  constexpr std::array<int32_t, 12> BEFORE = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  tm.mday = int32_t(mday);
  tm.mon = int32_t(month);
  tm.year = int32_t(year - 1900);
  tm.yday = BEFORE[size_t(month)] + tm.mday - 1 + (month > 1 && is_leap(year) ? 1 : 0);
  return tm;
}

void serve_time(RuntimeState& state, Cpu& cpu) {
  const auto seconds = uint32_t(guest_wall_clock().seconds);
  if (cpu.r[0] != 0) state.core.memory.write_u32(cpu.r[0], seconds);
  cpu.r[0] = seconds;
}

void serve_gettimeofday(RuntimeState& state, Cpu& cpu) {
  if (cpu.r[0] != 0) {
    const GuestTime now = guest_wall_clock();
    state.core.memory.write_u32(cpu.r[0], uint32_t(now.seconds));
    state.core.memory.write_u32(cpu.r[0] + 4, now.nanoseconds / 1000);
  }
  cpu.r[0] = 0;
}

// Both as UTC: the phone is presented in the UTC zone.
void serve_gmtime_r(RuntimeState& state, Cpu& cpu) {
  const GuestMemory& memory = state.core.memory;
  const GuestTm tm = utc_fields(int32_t(memory.read_u32(cpu.r[0])));
  const std::array<int32_t, 11> words = {tm.sec, tm.min, tm.hour, tm.mday, tm.mon, tm.year, tm.wday, tm.yday, 0, 0, 0};
  for (uint32_t i = 0; i < words.size(); ++i) memory.write_u32(cpu.r[1] + 4 * i, uint32_t(words[i]));
  cpu.r[0] = cpu.r[1];
}

void serve_tzset(RuntimeState&, Cpu& cpu) { cpu.r[0] = 0; }

void serve_mach_timebase_info(RuntimeState& state, Cpu& cpu) {
  state.core.memory.write_u32(cpu.r[0], 1);
  // A ratio of 1/1 says that ticks are nanoseconds, which is what serve_mach_absolute_time
  // returns; the two must change together.
  state.core.memory.write_u32(cpu.r[0] + 4, 1);
  cpu.r[0] = 0;
}

void serve_mach_absolute_time(RuntimeState&, Cpu& cpu) {
  set_result_pair(cpu, uint64_t(since_process_start().count()));
}

constexpr OsFunctionRow TIME_FUNCTIONS[] = {
    {"time", serve_time},
    {"gettimeofday", serve_gettimeofday},
    {"localtime_r", serve_gmtime_r},
    {"gmtime_r", serve_gmtime_r},
    {"tzset", serve_tzset},
    {"mach_timebase_info", serve_mach_timebase_info},
    {"mach_absolute_time", serve_mach_absolute_time},
};

}  // namespace

GuestTime guest_wall_clock() {
  if (auto epoch = epoch_setting()) {
    // Elapsed time is monotonic, so changes to the host's clock do not move a guest clock set this
    // way.
    GuestTime elapsed = split(since_process_start());
    return {*epoch + elapsed.seconds, elapsed.nanoseconds};
  }
  const auto since = std::chrono::duration_cast<nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  if (since.count() < 0) return {};
  return split(since);
}

std::span<const OsFunctionRow> time_functions() { return TIME_FUNCTIONS; }

}  // namespace zuk::run
