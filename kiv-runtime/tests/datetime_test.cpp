/*
 * Checks the exported time functions: ISO text, calendar components, the clock, and formatting and
 * parsing by pattern. Timestamps are signed milliseconds from 1970-01-01 UTC, so many cases sit
 * just below zero or at the ends of the 64-bit range. Small helpers own the strings passed in and
 * turn each boxed result into a number or an error message, so that one table can expect either.
 * Fixed tables are backed by round trips over generated timestamps and by a comparison with
 * Python's strftime.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <variant>

#include "kiv/runtime.h"
#include "rt/map.hpp"
#include "rt/string.hpp"

namespace {

using kiv::rt::OwnedString;

// An Int64 result, or the message of an error value; the box is released.
std::variant<int64_t, std::string> take(TaggedVal* v) {
  // Equality of the variant compares the kind as well as the content, so an error message can
  // never match an expected number.
  std::variant<int64_t, std::string> out;
  if (kiv::rt::is_error_value(v)) {
    // An error value is a map with its text under "message", a key of 7 bytes. The slot points
    // into v, so the text is copied out before v is released.
    const TaggedVal* slot =
        kiv_map_get_bytes(static_cast<const KivMap*>(kiv_unbox_ptr(v)), reinterpret_cast<const uint8_t*>("message"), 7);
    out = std::string(kiv::rt::string_view_of(reinterpret_cast<const KivString*>(slot->payload)));
  } else {
    out = kiv_unbox_int64(v);
  }
  kiv_tagged_release(v);
  return out;
}

std::variant<int64_t, std::string> from_iso(const std::string& text) {
  OwnedString s(text);
  return take(kiv_time_from_iso(s.get()));
}

std::string to_iso(int64_t ms) { return std::string(OwnedString(kiv_time_to_iso(ms)).view()); }

std::string format(int64_t ms, const std::string& pattern) {
  OwnedString p(pattern);
  return std::string(OwnedString(kiv_time_format(ms, p.get())).view());
}

std::variant<int64_t, std::string> parse(const std::string& input, const std::string& pattern) {
  OwnedString in(input), p(pattern);
  return take(kiv_time_parse(in.get(), p.get()));
}

using Result = std::variant<int64_t, std::string>;

TEST(TimeIso, ToIso) {
  // Times before 1970 round down: -1 is the last millisecond of 1969, not a negative fraction. The
  // sign counts towards the four places of the year, so year -1 prints as -001, and larger years
  // simply take more digits.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1705314600000, "2024-01-15T10:30:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},
      {-62167219200000, "0000-01-01T00:00:00.000Z"},
      {-62198755200000, "-001-01-01T00:00:00.000Z"},
      {253402300799999, "9999-12-31T23:59:59.999Z"},
      {INT64_MAX, "292278994-08-17T07:12:55.807Z"},
      {INT64_MIN, "-292275055-05-16T16:47:04.192Z"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(to_iso(ms), text) << ms;
}

TEST(TimeIso, FromIso) {
  // The offset is subtracted to reach UTC: 10:30:00.5+01:00 is 09:30:00.5Z, or 1705314600000 -
  // 3600000 + 500. Fractions are cut to milliseconds, not rounded, and short ones are filled up,
  // so .12 means 120. Surrounding spaces are ignored when reading, but an error message quotes the
  // input with them untrimmed and with quotes, backslashes and control characters escaped.
  const std::pair<const char*, Result> cases[] = {
      {"2024-01-15T10:30:00Z", int64_t{1705314600000}},
      {"2024-01-15", int64_t{1705276800000}},
      {"  2024-01-15 10:30:00.5+01:00 ", int64_t{1705311000500}},
      {"2024-01-15T10:30:00-0800", int64_t{1705343400000}},
      {"2024-01-15T18:30:00Z", int64_t{1705343400000}},
      {"2024-01-15T10:30+01", int64_t{1705311000000}},
      {"2024-01-15T10:30:00+05:30", int64_t{1705314600000 - 19800000}},
      {"2024-01-15T10:30:00.123456z", int64_t{1705314600123}},
      {"2024-01-15T10:30:00.12345x", int64_t{1705314600123}},
      {"2024-01-15T10:30:00.12", int64_t{1705314600120}},
      {"+001-01-01", int64_t{-62135596800000}},
      // Offsets of any size are read; the arithmetic wraps in 64 bits.
      {"2024-01-15T10:30:00+3199999999230000:00", int64_t{9215050545784360000}},
      {"2024-01-15T10:30:00.5-999999999999999999:999999999999999999", int64_t{-44918933115638444}},
      {"2024-02-30", std::string("invalid ISO 8601 datetime: \"2024-02-30\"")},
      {"2024-1-15", std::string("invalid ISO 8601 datetime: \"2024-1-15\"")},
      {"2024-01-15X10:00:00", std::string("invalid ISO 8601 datetime: \"2024-01-15X10:00:00\"")},
      {"-001-01-01", std::string("invalid ISO 8601 datetime: \"-001-01-01\"")},
      {"2024-01-15T10:30:00.1x", std::string("invalid ISO 8601 datetime: \"2024-01-15T10:30:00.1x\"")},
      {"2024-01-15T10:30:00+123", std::string("invalid ISO 8601 datetime: \"2024-01-15T10:30:00+123\"")},
      {"2024-01-15T24:00:00", std::string("invalid ISO 8601 datetime: \"2024-01-15T24:00:00\"")},
      {"", std::string("invalid ISO 8601 datetime: \"\"")},
      {"a\"b\\\t\x01", std::string("invalid ISO 8601 datetime: \"a\\\"b\\\\\\t\\u{1}\"")},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(from_iso(text), expected) << text;
  // Null and text that is not valid UTF-8 share a fixed message, which does not quote the input.
  EXPECT_EQ(take(kiv_time_from_iso(nullptr)), Result(std::string("fromIso: invalid string")));
  EXPECT_EQ(from_iso("\xff"), Result(std::string("fromIso: invalid string")));
}

// Reads one entry of a components map and leaves the map with the caller. The key must exist,
// because the slot is dereferenced at once.
int32_t component(TaggedVal* map, const char* key) {
  const TaggedVal* slot = kiv_map_get_bytes(static_cast<const KivMap*>(kiv_unbox_ptr(map)),
                                            reinterpret_cast<const uint8_t*>(key), std::strlen(key));
  EXPECT_EQ(slot->tag, KIV_TAG_INT32) << key;
  return static_cast<int32_t>(slot->payload);
}

TEST(TimeComponents, OfTimestamps) {
  TaggedVal* m = kiv_time_components(-1);
  // Weekdays count from Sunday as 0: 1969-12-31 was a Wednesday, 3, and the first day of 1970 a
  // Thursday, 4. Months, days and yearDay start at 1, so yearDay is 365 here.
  const std::pair<const char*, int32_t> expected[] = {{"year", 1969},  {"month", 12},  {"day", 31},
                                                      {"hour", 23},    {"minute", 59}, {"second", 59},
                                                      {"millis", 999}, {"weekday", 3}, {"yearDay", 365}};
  for (const auto& [key, value] : expected) EXPECT_EQ(component(m, key), value) << key;
  kiv_tagged_release(m);
  m = kiv_time_components(0);
  EXPECT_EQ(component(m, "weekday"), 4);
  kiv_tagged_release(m);
}

TEST(TimeComponents, FromComponentsChecksRanges) {
  EXPECT_EQ(take(kiv_time_from_components(2024, 2, 29, 0, 0, 0, 0)), Result(int64_t{1709164800000}));
  // Extreme years wrap in 64 bits.
  EXPECT_EQ(take(kiv_time_from_components(INT64_MAX, 12, 31, 23, 59, 59, 999)), Result(int64_t{-62167257216001}));
  EXPECT_EQ(take(kiv_time_from_components(INT64_MIN, 3, 1, 0, 0, 0, 0)), Result(int64_t{-62161997184000}));
  // Each case has one component out of range, so the table says nothing about which is checked
  // first. A bad day names month and year too, since its limit depends on both: 29 is accepted for
  // February 2024 and refused for 2023.
  const std::pair<Result, const char*> failures[] = {
      {take(kiv_time_from_components(2023, 2, 29, 0, 0, 0, 0)), "day 29 out of range for month 2 of 2023"},
      {take(kiv_time_from_components(2024, 1, 1, 0, 0, 0, 1000)), "millis 1000 out of range"},
      {take(kiv_time_from_components(2024, 1, 1, -1, 0, 0, 0)), "hour -1 out of range"},
      {take(kiv_time_from_components(2024, 13, 1, 0, 0, 0, 0)), "month 13 out of range"},
      {take(kiv_time_from_components(2024, 1, 1, 0, 60, 0, 0)), "minute 60 out of range"},
      {take(kiv_time_from_components(2024, 1, 1, 0, 0, 60, 0)), "second 60 out of range"},
  };
  for (const auto& [got, message] : failures) EXPECT_EQ(got, Result(std::string(message)));
}

TEST(TimeComponents, RoundTripOverGeneratedTimestamps) {
  std::mt19937_64 rng(7);
  // Outside these years the ISO round trip would not hold: year -1 prints as -001, which from_iso
  // refuses.
  std::uniform_int_distribution<int64_t> dist(-62135596800000, 253402300799999);  // years 1 to 9999
  for (int i = 0; i < 2000; ++i) {
    int64_t ms = dist(rng);
    TaggedVal* m = kiv_time_components(ms);
    // The components are read while the map is alive; it is released only after the timestamp has
    // been rebuilt.
    Result back = take(kiv_time_from_components(component(m, "year"), component(m, "month"), component(m, "day"),
                                                component(m, "hour"), component(m, "minute"), component(m, "second"),
                                                component(m, "millis")));
    kiv_tagged_release(m);
    ASSERT_EQ(back, Result(ms));
    ASSERT_EQ(from_iso(to_iso(ms)), Result(ms));
  }
}

TEST(TimeClock, NowElapsedAndSleep) {
  int64_t timer = kiv_time_start_timer();
  // The bound lies in November 2023, so the machine's clock has to be set later than that.
  EXPECT_GT(kiv_time_now(), 1700000000000);
  kiv_time_sleep(5);
  kiv_time_sleep_micros(1000);
  int64_t elapsed = kiv_time_elapsed(timer);
  // The two sleeps add up to 5 ms + 1000 µs = 6 ms. The upper bound is wide, because a loaded
  // machine may wake the thread late.
  EXPECT_GE(elapsed, 6);
  EXPECT_LT(elapsed, 10000);
  kiv_time_sleep(-5);  // a negative duration returns at once
}

TEST(TimeFormat, Directives) {
  const struct {
    int64_t ms;
    const char* pattern;
    const char* expected;
  } cases[] = {
      {0, "%Y-%m-%d %H:%M:%S", "1970-01-01 00:00:00"},
      {0, "%a %b %e %I%p %j", "Thu Jan  1 12AM 001"},
      {-1, "%Y-%m-%dT%H:%M:%S", "1969-12-31T23:59:59"},
      {1705314600000, "%A %B %h %y %I:%M %p", "Monday January Jan 24 10:30 AM"},
      {1705343400000, "%I%p", "06PM"},
      {-62198755200000, "%Y %y", "-001 99"},
      {0, "%Q%", "%Q%"},
      {0, "100%%", "100%"},
      {0, "%é", "%é"},
      {0, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(format(c.ms, c.pattern), c.expected) << c.pattern;
  EXPECT_EQ(std::string(OwnedString(kiv_time_format(0, nullptr)).view()), "");
}

TEST(TimeParse, PatternsAndReasons) {
  // Fields the pattern does not mention keep their 1970-01-01 00:00 values: "10:30" gives 10.5
  // hours, 37800000 ms. Two-digit years fall on both sides of 2000, with 24 read as 2024 and 69 as
  // 1969. Input left over after the pattern is ignored. Positions in messages count from 0, and %e
  // does not skip the space that formatting would write.
  const struct {
    const char* input;
    const char* pattern;
    Result expected;
  } cases[] = {
      {"2024-01-15", "%Y-%m-%d", int64_t{1705276800000}},
      {"24-1-5", "%y-%m-%d", int64_t{1704412800000}},
      {"69", "%y", int64_t{-31536000000}},
      {"10:30", "%H:%M", int64_t{37800000}},
      {"2024-01-15T10:30:00Z", "%Y-%m-%d", int64_t{1705276800000}},
      {"100%", "100%%", int64_t{0}},
      {"2024/01/15", "%Y-%m-%d", std::string("parse '2024/01/15' with '%Y-%m-%d': expected '-' at position 4")},
      {"2024-02-30", "%Y-%m-%d",
       std::string("parse '2024-02-30' with '%Y-%m-%d': day 30 out of range 1..=29 for 2024-02")},
      {" 5", "%e", std::string("parse ' 5' with '%e': expected a number for day at position 0")},
      {"x", "%B", std::string("parse 'x' with '%B': unsupported parse specifier %B")},
      {"2024", "%Y%", std::string("parse '2024' with '%Y%': trailing '%' in pattern")},
      {"1", "%%", std::string("parse '1' with '%%': expected '%'")},
      {"2024-13", "%Y-%m", std::string("parse '2024-13' with '%Y-%m': month 13 out of range 1..=12")},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.input, c.pattern), c.expected) << c.input << " / " << c.pattern;
  OwnedString pattern("%Y");
  EXPECT_EQ(take(kiv_time_parse(nullptr, pattern.get())), Result(std::string("parse: invalid string")));
  OwnedString input("2024");
  EXPECT_EQ(take(kiv_time_parse(input.get(), nullptr)), Result(std::string("parse: invalid pattern")));
}

// Python's datetime and strftime as an independent reference, when present.
TEST(TimeFormat, AgreesWithPythonStrftime) {
  std::mt19937_64 rng(11);
  // Python's datetime covers the years 1 to 9999, so the drawn timestamps stay within them.
  std::uniform_int_distribution<int64_t> dist(-62135596800000, 253402300799999);
  // The year is padded by the f-string and not by %Y, whose padding of years below 1000 depends on
  // the platform.
  std::string script =
      "import sys, datetime\n"
      "e = datetime.datetime(1970, 1, 1)\n"
      "for line in sys.stdin:\n"
      "    ms = int(line)\n"
      "    t = e + datetime.timedelta(milliseconds=ms)\n"
      "    print(f'{t.year:04d}' + t.strftime('-%m-%d %H:%M:%S %j %a %A %b %B %I %p %e %%'))\n";
  // The process id keeps test processes that run at the same time from overwriting each other's
  // files.
  std::string path = testing::TempDir() + "kiv_time_ref.py." + std::to_string(getpid());
  std::string input_path = testing::TempDir() + "kiv_time_ref.in." + std::to_string(getpid());
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(script.c_str(), f);
  std::fclose(f);
  std::vector<int64_t> values;
  f = std::fopen(input_path.c_str(), "w");
  for (int i = 0; i < 500; ++i) {
    values.push_back(dist(rng));
    std::fprintf(f, "%lld\n", static_cast<long long>(values.back()));
  }
  std::fclose(f);
  // The C locale fixes English day and month names. Since stderr is discarded, a missing python3
  // shows up as empty output.
  std::string cmd = "LC_ALL=C python3 " + path + " < " + input_path + " 2>/dev/null";
  std::FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[512];
  size_t i = 0;
  // Output lines pair with values by position, and i counts the pairs for the checks below.
  while (std::fgets(line, sizeof line, p) != nullptr && i < values.size()) {
    std::string expected(line);
    expected.pop_back();
    EXPECT_EQ(format(values[i], "%Y-%m-%d %H:%M:%S %j %a %A %b %B %I %p %e %%"), expected) << values[i];
    ++i;
  }
  pclose(p);
  // The files are removed first, because GTEST_SKIP leaves the function.
  std::remove(path.c_str());
  std::remove(input_path.c_str());
  if (i == 0) GTEST_SKIP() << "python3 is not available";
  // Fewer lines than values means that the script stopped partway.
  EXPECT_EQ(i, values.size());
}

}  // namespace
