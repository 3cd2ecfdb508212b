// "%"-pattern formatting and parsing of time values, in UTC.
#include <string>

#include "time/calendar.hpp"
#include "kiv/runtime/datetime.h"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "text/text_arg.hpp"
#include "text/utf8.hpp"

namespace kiv::rt {
namespace {

// Turns a millisecond count into text under a %-pattern and reads such text back into a
// millisecond count. Both directions walk the pattern one code point at a time: a literal is
// copied or has to match, and a directive selects one field. Formatting takes its fields from
// break_down, while parsing fills a CivilDateTime that validate_civil checks before the entry
// point converts it to seconds and then milliseconds. Parsing knows only numeric directives, so a
// pattern that formats well can still be refused for parsing.
const char* const MONTHS[] = {"January", "February", "March",     "April",   "May",      "June",
                              "July",    "August",   "September", "October", "November", "December"};
const char* const WEEKDAYS[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Reads exactly three bytes without looking for the terminator, so a name must have at least
// three; "May" just fits.
std::string short_name(const char* name) { return std::string(name, 3); }

void format_directive(char32_t d, const BrokenDownTime& t, std::string& out) {
  const CivilDateTime& c = t.civil;
  switch (d) {
    case 'Y': out += zero_padded(c.year, 4); break;
    case 'y': out += zero_padded(floor_mod(c.year, 100), 2); break;
    case 'm': out += zero_padded(c.month, 2); break;
    case 'd': out += zero_padded(c.day, 2); break;
    case 'e': out += space_padded(c.day, 2); break;
    case 'H': out += zero_padded(c.hour, 2); break;
    // On the twelve-hour clock hours 0 and 12 both show as 12, and hour 13 shows as 1.
    case 'I': out += zero_padded(c.hour % 12 == 0 ? 12 : c.hour % 12, 2); break;
    // 43200 seconds is noon: second 43199 is still AM, second 43200 is PM.
    case 'p': out += t.second_of_day < 43200 ? "AM" : "PM"; break;
    case 'M': out += zero_padded(c.minute, 2); break;
    case 'S': out += zero_padded(c.second, 2); break;
    case 'j': out += zero_padded(t.year_day, 3); break;
    case 'a': out += short_name(WEEKDAYS[t.weekday]); break;
    case 'A': out += WEEKDAYS[t.weekday]; break;
    case 'b':
    case 'h': out += short_name(MONTHS[c.month - 1]); break;
    case 'B': out += MONTHS[c.month - 1]; break;
    case '%': out += '%'; break;
    // An unknown directive is put back as written, so %q in the pattern stays %q in the text.
    default: out += '%'; utf8::append(out, d);
  }
}

std::string format_time(std::int64_t millis, std::string_view pattern) {
  BrokenDownTime t = break_down(millis);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(pattern.data());
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    char32_t c = utf8::next(bytes, pattern.size(), i);
    if (c != '%') {
      utf8::append(out, c);
    } else if (i == pattern.size()) {
      // A lone % at the end stands for itself here, whereas parse_fields rejects it.
      out += '%';
    } else {
      format_directive(utf8::next(bytes, pattern.size(), i), t, out);
    }
  }
  return out;
}

// Tells parse_fields how many digits to take at most, what to call the field in an error, and
// which member receives the value.
struct NumericField {
  int max_digits;
  const char* name;
  std::int64_t CivilDateTime::*field;
};

std::optional<NumericField> numeric_field(char32_t d) {
  switch (d) {
    case 'Y': return NumericField{4, "year", &CivilDateTime::year};
    case 'y': return NumericField{2, "year", &CivilDateTime::year};
    case 'm': return NumericField{2, "month", &CivilDateTime::month};
    case 'd':
    case 'e': return NumericField{2, "day", &CivilDateTime::day};
    case 'H': return NumericField{2, "hour", &CivilDateTime::hour};
    case 'M': return NumericField{2, "minute", &CivilDateTime::minute};
    case 'S': return NumericField{2, "second", &CivilDateTime::second};
    default: return std::nullopt;
  }
}

// Reads the fields the pattern names from the input; the reason on failure.
std::optional<std::string> parse_fields(std::string_view input, std::string_view pattern, CivilDateTime& t) {
  const auto* pbytes = reinterpret_cast<const std::uint8_t*>(pattern.data());
  std::size_t pos = 0;
  for (std::size_t i = 0; i < pattern.size();) {
    std::size_t start = i;
    char32_t c = utf8::next(pbytes, pattern.size(), i);
    if (c != '%') {
      std::string_view literal = pattern.substr(start, i - start);
      // pos moves only over input already matched, so it never passes input.size() and substr
      // cannot throw; a remainder that is too short simply compares unequal.
      if (input.substr(pos, literal.size()) != literal) {
        return "expected '" + std::string(literal) + "' at position " + std::to_string(pos);
      }
      pos += literal.size();
      continue;
    }
    if (i == pattern.size()) return std::string("trailing '%' in pattern");
    std::size_t dstart = i;
    char32_t d = utf8::next(pbytes, pattern.size(), i);
    if (d == '%') {
      if (pos >= input.size() || input[pos] != '%') return std::string("expected '%'");
      ++pos;
      continue;
    }
    std::optional<NumericField> f = numeric_field(d);
    if (!f) return "unsupported parse specifier %" + std::string(pattern.substr(dstart, i - dstart));
    std::int64_t value = 0;
    int digits = 0;
    // Takes digits greedily up to the limit, so "20240315" under %Y%m%d splits into 2024, 03 and
    // 15, and a single digit is enough. With at most four digits the value cannot overflow.
    while (digits < f->max_digits && pos < input.size() && input[pos] >= '0' && input[pos] <= '9') {
      value = value * 10 + (input[pos++] - '0');
      ++digits;
    }
    if (digits == 0) return "expected a number for " + std::string(f->name) + " at position " + std::to_string(pos);
    // Two-digit years pivot at 69: 68 becomes 2068 and 69 becomes 1969.
    if (d == 'y') value += value < 69 ? 2000 : 1900;
    t.*(f->field) = value;
  }
  // Validation waits until the whole pattern is read, because fields may come in any order.
  return validate_civil(t);
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

KivString* kiv_time_format(int64_t millis, const void* pattern) {
  std::optional<std::string_view> p = valid_text_arg(pattern);
  // A refused pattern gives an empty string, as this result type has no room for an error.
  return make_string(p ? format_time(millis, *p) : std::string());
}

TaggedVal* kiv_time_parse(const void* input, const void* pattern) {
  std::optional<std::string_view> in = valid_text_arg(input);
  if (!in) return make_error_tagged("parse: invalid string");
  std::optional<std::string_view> p = valid_text_arg(pattern);
  if (!p) return make_error_tagged("parse: invalid pattern");
  CivilDateTime t;
  // A set optional is the failure reason; an empty one means t is filled and valid.
  if (std::optional<std::string> reason = parse_fields(*in, *p, t)) {
    return make_error_tagged("parse '" + std::string(*in) + "' with '" + std::string(*p) + "': " + *reason);
  }
  return kiv_box_int64(wrap_mul(t.to_unix_secs(), 1000));
}

}  // extern "C"
