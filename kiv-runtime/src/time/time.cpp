// Time values: the wall clock, sleeping, calendar arithmetic, ISO 8601 text
// and calendar components.
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "time/calendar.hpp"
#include "kiv/runtime/datetime.h"
#include "kiv/runtime/maps.h"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "text/text_arg.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace kiv::rt {

// C++ division truncates toward zero, so the quotient is lowered by one when there is a remainder
// and the signs differ: -1 / 1000 gives 0 and becomes -1. b must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// From the remainder, not a - floor_div(a, b) * b: that product leaves the i64
// range for the earliest times.
std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  std::int64_t r = a % b;
  // The result takes the sign of b: -1 modulo 1000 is 999.
  return r != 0 && (r < 0) != (b < 0) ? r + b : r;
}

// Days since 1970-01-01, negative before it. Years are counted from March, which puts the leap day
// at the very end of a year; January and February therefore belong to the year before.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  std::int64_t y = month <= 2 ? wrap_sub(year, 1) : year;
  std::int64_t era = floor_div(y, 400);
  std::int64_t yoe = floor_mod(y, 400);
  std::int64_t mp = month > 2 ? month - 3 : month + 9;
  // The first term is the number of days before month mp, where March is 0: 0, 31, 61, 92 and so
  // on.
  std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01 itself, era is 4 and doe is 135080, so 584388 + 135080 - 719468 gives 0.
  return wrap_add(wrap_mul(era, 146097), doe - 719468);
}

// The inverse of days_from_civil, using the same March-based years. The plain addition cannot
// overflow for break_down, whose day counts stay within about 107 billion of zero.
void civil_from_days(std::int64_t days, std::int64_t& year, std::int64_t& month, std::int64_t& day) {
  std::int64_t z = days + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. On the last day of an era, doe is 146096 and
  // the sum 146096 - 100 + 4 - 1 = 145999 gives year 399, where a bare division would give 400.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// Does not check the fields; parse_iso runs validate_civil before calling this.
std::int64_t CivilDateTime::to_unix_secs() const {
  return wrap_add(wrap_add(wrap_add(wrap_mul(days_from_civil(year, month, day), 86400), wrap_mul(hour, 3600)),
                           wrap_mul(minute, 60)),
                  second);
}

namespace {
bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
}  // namespace

// month must be 1 to 12, since it indexes the table directly. Both validators test it before they
// call.
std::int64_t days_in_month(std::int64_t year, std::int64_t month) {
  static const std::int64_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return lengths[month - 1];
}

// Floor division keeps every time-of-day part non-negative before 1970 too: -1 gives second -1
// with millis 999, then day -1 with second_of_day 86399, which is 1969-12-31 23:59:59.999.
BrokenDownTime break_down(std::int64_t millis) {
  BrokenDownTime t;
  std::int64_t seconds = floor_div(millis, 1000);
  t.millis = floor_mod(millis, 1000);
  std::int64_t days = floor_div(seconds, 86400);
  t.second_of_day = seconds - days * 86400;
  civil_from_days(days, t.civil.year, t.civil.month, t.civil.day);
  t.civil.hour = t.second_of_day / 3600;
  t.civil.minute = t.second_of_day / 60 % 60;
  t.civil.second = t.second_of_day % 60;
  // Day 0 was a Thursday, number 4 when Sunday is 0.
  t.weekday = floor_mod(days + 4, 7);
  t.year_day = days - days_from_civil(t.civil.year, 1, 1) + 1;
  return t;
}

// Reports the first failing field only. The month comes first because the day limit is looked up
// by it.
std::optional<std::string> validate_civil(const CivilDateTime& t) {
  using std::to_string;
  if (t.month < 1 || t.month > 12) return "month " + to_string(t.month) + " out of range 1..=12";
  std::int64_t length = days_in_month(t.year, t.month);
  if (t.day < 1 || t.day > length) {
    return "day " + to_string(t.day) + " out of range 1..=" + to_string(length) + " for " + zero_padded(t.year, 4) +
           "-" + zero_padded(t.month, 2);
  }
  if (t.hour < 0 || t.hour > 23) return "hour " + to_string(t.hour) + " out of range 0..=23";
  if (t.minute < 0 || t.minute > 59) return "minute " + to_string(t.minute) + " out of range 0..=59";
  if (t.second < 0 || t.second > 59) return "second " + to_string(t.second) + " out of range 0..=59";
  return std::nullopt;
}

std::string zero_padded(std::int64_t v, int width) {
  // The sign is cut from the text instead of negating v, which would overflow for the smallest
  // i64. With width 4, -5 becomes "-005"; a number longer than the width is kept whole.
  std::string digits = v < 0 ? std::to_string(v).substr(1) : std::to_string(v);
  int pad = width - static_cast<int>(digits.size()) - (v < 0 ? 1 : 0);
  return (v < 0 ? "-" : "") + std::string(pad > 0 ? pad : 0, '0') + digits;
}

std::string space_padded(std::int64_t v, int width) {
  std::string text = std::to_string(v);
  int pad = width - static_cast<int>(text.size());
  return std::string(pad > 0 ? pad : 0, ' ') + text;
}

namespace {

void sleep_for(std::int64_t secs, std::int64_t nanos) {
  if (secs < 0 || nanos < 0) return;  // a negative duration does not sleep
  timespec want{static_cast<time_t>(secs), static_cast<long>(nanos)};
  // Receives the time still to sleep when a signal interrupts the call, so the loop continues with
  // the remainder instead of starting over.
  timespec left{};
  while (nanosleep(&want, &left) != 0 && errno == EINTR) want = left;
}

// begin and end move only after a whole code point has proved to be white space, so both stay on
// character boundaries. Text of nothing but spaces gives an empty view.
std::string_view trim_unicode_space(std::string_view s) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  std::size_t begin = 0, end = s.size();
  while (begin < end) {
    std::size_t i = begin;
    if (!unicode::is_white_space(utf8::next(bytes, end, i))) break;
    begin = i;
  }
  while (end > begin) {
    std::size_t i = end;
    if (!unicode::is_white_space(utf8::prev(bytes, i))) break;
    end = i;
  }
  return s.substr(begin, end - begin);
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = utf8::next(bytes, s.size(), i);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case 0: out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          utf8::append(out, c);
        }
    }
  }
  return out + "\"";
}

// A decimal integer with an optional leading "+", digits only.
std::optional<std::int64_t> read_int(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  // At most 18 digits keep v below 10^18, so the loop needs no overflow test.
  if (s.empty() || s.size() > 18) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Succeeds only for exactly n parts, empty ones included. The count is tested before each store,
// so parts is not written past n; after a failure it may be partly filled.
bool split_exact(std::string_view s, char sep, std::string_view* parts, std::size_t n) {
  std::size_t count = 0;
  while (true) {
    std::size_t at = s.find(sep);
    if (count == n) return false;
    parts[count++] = s.substr(0, at);
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 1);
  }
  return count == n;
}

// Checks the shape only, four, two and two characters; parse_iso leaves the ranges to
// validate_civil. On failure t is unchanged.
bool parse_date(std::string_view date, CivilDateTime& t) {
  std::string_view parts[3];
  if (!split_exact(date, '-', parts, 3)) return false;
  if (parts[0].size() != 4 || parts[1].size() != 2 || parts[2].size() != 2) return false;
  auto y = read_int(parts[0]), m = read_int(parts[1]), d = read_int(parts[2]);
  if (!y || !m || !d) return false;
  t.year = *y;
  t.month = *m;
  t.day = *d;
  return true;
}

// Takes hours and minutes with a colon, four digits, or two digits for hours alone. Any other
// length without a colon leaves both values empty and fails. "0530" with sign -1 gives -19800.
bool parse_offset(std::string_view text, std::int64_t sign, std::int64_t& offset_secs) {
  std::optional<std::int64_t> hours, minutes;
  if (std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    hours = read_int(text.substr(0, colon));
    minutes = read_int(text.substr(colon + 1));
  } else if (text.size() == 4) {
    hours = read_int(text.substr(0, 2));
    minutes = read_int(text.substr(2));
  } else if (text.size() == 2) {
    hours = read_int(text);
    minutes = 0;
  }
  if (!hours || !minutes) return false;
  offset_secs = wrap_mul(sign, wrap_add(wrap_mul(*hours, 3600), wrap_mul(*minutes, 60)));
  return true;
}

bool parse_clock(std::string_view time, CivilDateTime& t, std::int64_t& millis) {
  std::string_view clock = time, fraction;
  if (std::size_t dot = time.find('.'); dot != std::string_view::npos) {
    clock = time.substr(0, dot);
    fraction = time.substr(dot + 1);
  }
  std::string_view parts[3];
  bool three = split_exact(clock, ':', parts, 3);
  // The second attempt overwrites the parts left by the first. With two parts the seconds are
  // taken as 0 and parts[2] is not read.
  if (!three && !split_exact(clock, ':', parts, 2)) return false;
  auto h = read_int(parts[0]), m = read_int(parts[1]);
  auto s = three ? read_int(parts[2]) : std::optional<std::int64_t>(0);
  if (!h || !m || !s) return false;
  t.hour = *h;
  t.minute = *m;
  t.second = *s;
  millis = 0;
  if (!fraction.empty()) {
    // Cuts to milliseconds without rounding and pads on the right: ".5" is 500 and ".1239" is 123.
    std::string digits(fraction.substr(0, 3));
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
    }
    digits.resize(3, '0');
    millis = std::stoll(digits);
  }
  return true;
}

// The instant of ISO 8601 text, or nothing when it is malformed.
std::optional<std::int64_t> parse_iso(std::string_view s) {
  CivilDateTime t;
  // A date alone is accepted and means midnight UTC.
  if (s.size() < 10 || !parse_date(s.substr(0, 10), t)) return std::nullopt;
  std::int64_t millis = 0, offset_secs = 0;
  if (s.size() > 10) {
    if (s[10] != 'T' && s[10] != ' ') return std::nullopt;
    // The sign of an offset is searched for in this part only, so the hyphens of the date cannot
    // be mistaken for one. Without "Z" or an offset the time counts as UTC.
    std::string_view time = s.substr(11);
    if (s.back() == 'Z' || s.back() == 'z') {
      time.remove_suffix(1);
    } else if (std::size_t sign = time.find_last_of("+-"); sign != std::string_view::npos) {
      if (!parse_offset(time.substr(sign + 1), time[sign] == '-' ? -1 : 1, offset_secs)) return std::nullopt;
      time = time.substr(0, sign);
    }
    if (!parse_clock(time, t, millis)) return std::nullopt;
  }
  if (validate_civil(t)) return std::nullopt;
  // The offset is subtracted to reach UTC: 12:00 at +02:00 is 10:00.
  return wrap_add(wrap_mul(wrap_sub(t.to_unix_secs(), offset_secs), 1000), millis);
}

// Unlike validate_civil it also covers millis. The year has no limit, which is why the caller uses
// wrapping arithmetic.
std::optional<std::string> component_error(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                                           std::int64_t minute, std::int64_t second, std::int64_t millis) {
  using std::to_string;
  if (month < 1 || month > 12) return "month " + to_string(month) + " out of range";
  if (day < 1 || day > days_in_month(year, month)) {
    return "day " + to_string(day) + " out of range for month " + to_string(month) + " of " + to_string(year);
  }
  if (hour < 0 || hour > 23) return "hour " + to_string(hour) + " out of range";
  if (minute < 0 || minute > 59) return "minute " + to_string(minute) + " out of range";
  if (second < 0 || second > 59) return "second " + to_string(second) + " out of range";
  if (millis < 0 || millis > 999) return "millis " + to_string(millis) + " out of range";
  return std::nullopt;
}

TaggedVal int32_slot(std::int64_t v) {
  TaggedVal slot{};
  slot.tag = KIV_TAG_INT32;
  // Narrows to 32 bits, then sign-extends, so a negative year fills the upper half of the payload
  // with ones. Years from break_down fit, staying within about 292 million of 1970.
  slot.payload = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v)));
  return slot;
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

int64_t kiv_time_now(void) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // A clock set before 1970 reads as 0.
  if (ts.tv_sec < 0) return 0;
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t kiv_time_start_timer(void) { return kiv_time_now(); }
int64_t kiv_time_elapsed(int64_t timer) { return kiv_time_now() - timer; }
// Quotient and remainder share the sign of millis, so -1 gives 0 seconds and -1000000 nanoseconds,
// and sleep_for returns at once.
void kiv_time_sleep(int64_t millis) { sleep_for(millis / 1000, (millis % 1000) * 1000000); }
void kiv_time_sleep_micros(int64_t micros) { sleep_for(micros / 1000000, (micros % 1000000) * 1000); }

KivString* kiv_time_to_iso(int64_t millis) {
  BrokenDownTime t = break_down(millis);
  const CivilDateTime& c = t.civil;
  std::string text = zero_padded(c.year, 4) + "-" + zero_padded(c.month, 2) + "-" + zero_padded(c.day, 2) + "T" +
                     zero_padded(c.hour, 2) + ":" + zero_padded(c.minute, 2) + ":" + zero_padded(c.second, 2) + "." +
                     zero_padded(t.millis, 3) + "Z";
  return make_string(text);
}

// UTF-8 is checked first because trimming and quoting both decode the text. The error quotes the
// trimmed form.
TaggedVal* kiv_time_from_iso(const void* text) {
  std::optional<std::string_view> arg = valid_text_arg(text);
  if (!arg) return make_error_tagged("fromIso: invalid string");
  std::string_view s = trim_unicode_space(*arg);
  std::optional<std::int64_t> ms = parse_iso(s);
  if (!ms) return make_error_tagged("invalid ISO 8601 datetime: " + quoted(s));
  return kiv_box_int64(*ms);
}

// Weekday and yearDay are derived extras; kiv_time_from_components takes only the other seven.
TaggedVal* kiv_time_components(int64_t millis) {
  BrokenDownTime t = break_down(millis);
  KivMap* m = kiv_map_alloc(0, 0);
  const std::pair<const char*, std::int64_t> entries[] = {
      {"year", t.civil.year}, {"month", t.civil.month},   {"day", t.civil.day},
      {"hour", t.civil.hour}, {"minute", t.civil.minute}, {"second", t.civil.second},
      {"millis", t.millis},   {"weekday", t.weekday},     {"yearDay", t.year_day},
  };
  for (const auto& [key, value] : entries) map_set_owned(m, key, int32_slot(value));
  return kiv_box_map(m);
}

TaggedVal* kiv_time_from_components(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                                    int64_t second, int64_t millis) {
  if (auto err = component_error(year, month, day, hour, minute, second, millis)) return make_error_tagged(*err);
  // The checks above bound the time of day to 86399999 ms, so its plain sum cannot overflow; only
  // the part that depends on the year needs to wrap.
  return kiv_box_int64(wrap_add(wrap_mul(days_from_civil(year, month, day), 86400000),
                                hour * 3600000 + minute * 60000 + second * 1000 + millis));
}

}  // extern "C"
