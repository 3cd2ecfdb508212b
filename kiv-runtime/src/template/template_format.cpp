// Python's printf-style "%" formatting, which the "format" filter applies:
// positional arguments in order, or keyword arguments named by "%(name)s".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "template/template_engine.hpp"
#include "text/utf8.hpp"

namespace kiv::rt::tmpl {
namespace {

using json::Doc;
using json::Kind;

// Hands over to render_fail and must never return: select() and the last branch of conversion()
// end in a call to it with no return value after it.
[[noreturn]] void fail(const std::string& what) { render_fail("filter 'format': " + what); }

// One conversion: "%" [ "(" key ")" ] flags [ width ] [ "." precision ] [ length ] type.
struct Spec {
  bool left = false, plus = false, space = false, alternate = false, zero = false;
  // Signed because "*" may supply a negative width. conversion() turns that into the left flag, so
  // the converters see the width as a count of columns.
  std::int64_t width = 0;
  std::int64_t precision = -1;  // -1: none
  char32_t type = 0;
};

// The arguments as Python hands them out: the items of the positional tuple
// in turn, or, with keyword arguments, the mapping itself once and then the
// value of each "(key)" once.
class Arguments {
 public:
  // Keeps references to both vectors, so they must outlive this object. With keywords, current_
  // starts as the whole mapping, which lets a bare "%s" print it.
  Arguments(const std::vector<Value>& positional, const std::vector<KwArg>& keywords)
      : positional_(positional), keywords_(keywords) {
    if (keywords.empty()) return;
    Doc mapping = Doc::make_object();
    // A keyword value that isn't a Doc appears in the mapping as a default Doc. Only the mapping
    // is affected, since select() hands out the original value.
    for (const KwArg& k : keywords) mapping.set(k.name, k.value.kind == Value::Kind::Doc ? k.value.d() : Doc{});
    current_ = Value::of(std::move(mapping));
  }

  // Loads current_ for the following next() and replaces whatever was there. "%(a)s %(a)s" works
  // because each key selects again, while "%(a)s %s" fails at the second conversion, with current_
  // already spent.
  void select(const std::string& key) {
    if (keywords_.empty()) fail("format requires a mapping");
    for (const KwArg& k : keywords_)
      if (k.name == key) {
        current_ = k.value;
        return;
      }
    fail("no keyword argument '" + key + "'");
  }

  // With keywords, one selected value serves one request. In "%(a)*d" the star takes the value of
  // a, and the conversion itself then finds nothing left.
  Value next() {
    if (!keywords_.empty()) {
      if (!current_) fail("not enough arguments for format string");
      Value v = std::move(*current_);
      current_.reset();
      return v;
    }
    if (used_ == positional_.size()) fail("not enough arguments for format string");
    return positional_[used_++];
  }

  // Surplus positional arguments count as an error in run(), but keywords may stay unused.
  bool all_used() const { return !keywords_.empty() || used_ == positional_.size(); }

 private:
  const std::vector<Value>& positional_;
  const std::vector<KwArg>& keywords_;
  std::optional<Value> current_;
  std::size_t used_ = 0;
};

// Returns a pointer into v, or null when v isn't numeric, so v must stay alive while the result is
// in use.
const Doc* number_doc(const Value& v) { return v.kind == Value::Kind::Doc && is_numeric(v.d()) ? &v.d() : nullptr; }

std::string python_type(const Value& v) {
  if (v.kind != Value::Kind::Doc) return type_name(v);
  switch (v.d().kind) {
    case Kind::Null: return "NoneType";
    case Kind::Boolean: return "bool";
    case Kind::Unsigned:
    case Kind::Signed: return "int";
    case Kind::Double: return "float";
    case Kind::String: return "str";
    case Kind::Array: return "list";
    case Kind::Object: return "dict";
  }
  return "object";
}

// Pads to the width in code points: left-justified with "-", else on the left.
std::string pad(std::string text, const Spec& s) {
  std::size_t n = utf8_length(text);
  if (s.width <= 0 || n >= static_cast<std::size_t>(s.width)) return text;
  std::string fill(static_cast<std::size_t>(s.width) - n, ' ');
  return s.left ? text + fill : fill + text;
}

// Python's ascii(): its repr with every non-ASCII code point escaped.
std::string ascii_repr(const std::string& repr) {
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(repr.data());
  for (std::size_t i = 0; i < repr.size();) {
    char32_t c = utf8::next(bytes, repr.size(), i);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // The longest escape is a backslash, "U" and eight hex digits, which with the terminator takes
    // 11 bytes.
    char buf[12];
    if (c <= 0xFF) std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
    else if (c <= 0xFFFF) std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
    else std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

std::string text_conversion(const Value& v, const Spec& s) {
  std::string text = s.type == 's' ? str_of(v) : v.kind == Value::Kind::Doc ? repr_of(v.d()) : str_of(v);
  if (s.type == 'a') text = ascii_repr(text);
  // Precision limits the text in code points and is applied before padding, so "%5.2s" of "abc"
  // gives three spaces and "ab". For "a" the cut comes after escaping, so it can split an escape
  // such as "\xe9".
  if (s.precision >= 0) {
    std::vector<std::string> cs = utf8_chars(text);
    if (cs.size() > static_cast<std::size_t>(s.precision)) {
      text.clear();
      for (std::size_t i = 0; i < static_cast<std::size_t>(s.precision); ++i) text += cs[i];
    }
  }
  return pad(std::move(text), s);
}

// Digits of the magnitude in the conversion's radix; floats (for "d", "i" and
// "u" only) are cut toward zero first, however large.
std::string magnitude_digits(const Doc& d, const Spec& s, bool& negative) {
  std::int64_t i;
  if (d.kind == Kind::Double) {
    // Truncating before the sign test makes -0.5 print as "0": it becomes negative zero, which
    // isn't less than zero.
    double t = std::trunc(d.num);
    negative = t < 0;
    // The largest finite double has 309 integer digits, so "%.0f" fits.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", std::fabs(t));
    return buf;
  }
  std::uint64_t m;
  // Unsigned values are read directly, since those above the signed 64-bit maximum have no
  // std::int64_t form.
  if (d.kind == Kind::Unsigned) {
    m = d.uint;
    negative = false;
  } else {
    int_of(d, i);
    negative = i < 0;
    // Negating in unsigned arithmetic keeps the smallest std::int64_t defined, as its magnitude
    // doesn't fit the signed type.
    m = negative ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
  }
  char buf[32];
  const char* pattern = s.type == 'x' ? "%llx" : s.type == 'X' ? "%llX" : s.type == 'o' ? "%llo" : "%llu";
  std::snprintf(buf, sizeof buf, pattern, static_cast<unsigned long long>(m));
  return buf;
}

std::string integer_conversion(const Value& v, const Spec& s) {
  const Doc* d = number_doc(v);
  bool decimal = s.type == 'd' || s.type == 'i' || s.type == 'u';
  if (d == nullptr) {
    fail("%" + std::string(1, static_cast<char>(s.type)) +
         " format: " + (decimal ? "a real number is required, not " : "an integer is required, not ") + python_type(v));
  }
  // Floats are accepted for decimal output only: "%d" of 3.9 gives "3", while "%x" of 3.0 fails.
  if (!decimal && d->kind == Kind::Double)
    fail("%" + std::string(1, static_cast<char>(s.type)) + " format: an integer is required, not float");
  bool negative = false;
  std::string digits = magnitude_digits(*d, s, negative);
  // Precision sets a minimum digit count, without sign or prefix, so it has to be applied before
  // the width is measured.
  if (s.precision > static_cast<std::int64_t>(digits.size()))
    digits.insert(0, static_cast<std::size_t>(s.precision) - digits.size(), '0');
  std::string sign = negative ? "-" : s.plus ? "+" : s.space ? " " : "";
  std::string prefix;
  // Octal gets Python's "0o" here, where C's own "#" flag would give a bare "0".
  if (s.alternate && s.type == 'o') prefix = "0o";
  if (s.alternate && (s.type == 'x' || s.type == 'X')) prefix = s.type == 'x' ? "0x" : "0X";
  std::size_t used = sign.size() + prefix.size() + digits.size();
  // Zero fill goes between prefix and digits: "%#06x" of 255 has "0x" and "ff", four characters,
  // so two zeros make "0x00ff". With "-" this step is skipped and pad() adds spaces on the right.
  if (s.zero && !s.left && s.width > 0 && used < static_cast<std::size_t>(s.width))
    digits.insert(0, static_cast<std::size_t>(s.width) - used, '0');
  return pad(sign + prefix + digits, s);
}

std::string float_conversion(const Value& v, const Spec& s) {
  const Doc* d = number_doc(v);
  if (d == nullptr) fail("must be real number, not " + python_type(v));
  // Rebuilds the flags as a C format and leaves sign, padding and rounding to snprintf. The type
  // is appended unchecked, so callers must pass only e, E, f, F, g or G, as conversion() does.
  std::string pattern = "%";
  if (s.left) pattern += '-';
  if (s.plus) pattern += '+';
  if (s.space) pattern += ' ';
  if (s.alternate) pattern += '#';
  if (s.zero) pattern += '0';
  pattern += "*.*";
  pattern += static_cast<char>(s.type);
  // The caps keep both values within int for the "*" arguments and bound the size of the output.
  int width = static_cast<int>(std::min<std::int64_t>(s.width, 1 << 20));
  int precision = static_cast<int>(s.precision < 0 ? 6 : std::min<std::int64_t>(s.precision, 1 << 20));
  // The first call only measures. The buffer then needs one extra byte for the terminator, which
  // pop_back() removes.
  int n = std::snprintf(nullptr, 0, pattern.c_str(), width, precision, number_of(*d));
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), pattern.c_str(), width, precision, number_of(*d));
  out.pop_back();
  return out;
}

std::string char_conversion(const Value& v, const Spec& s) {
  std::int64_t code;
  // A string must be exactly one code point, however many bytes it takes. Anything else has to be
  // an integer code point, so 8364 yields the three bytes of the euro sign.
  if (v.is(Kind::String) && utf8_length(v.d().text) == 1) return pad(v.d().text, s);
  if (v.kind != Value::Kind::Doc || v.d().kind == Kind::Double || !int_of(v.d(), code)) fail("%c requires int or char");
  if (code < 0 || code > 0x10FFFF) fail("%c arg not in range(0x110000)");
  std::uint8_t bytes[4];
  std::size_t n = utf8::encode(static_cast<char32_t>(code), bytes);
  return pad(std::string(reinterpret_cast<const char*>(bytes), n), s);
}

// Scans the format once, with pos_ as the cursor that run(), key(), number() and conversion() all
// advance. Each helper leaves it just past what it consumed, and arguments are drawn in the order
// the format asks for them.
class Formatter {
 public:
  Formatter(const std::string& fmt, Arguments& args) : fmt_(fmt), args_(args) {}

  std::string run() {
    std::string out;
    while (pos_ < fmt_.size()) {
      std::size_t percent = fmt_.find('%', pos_);
      if (percent == std::string::npos) percent = fmt_.size();
      out.append(fmt_, pos_, percent - pos_);
      pos_ = percent;
      if (pos_ == fmt_.size()) break;
      ++pos_;
      // Only an immediately following "%" is a literal percent, and it takes no argument. A lone
      // "%" at the end falls through to conversion(), which reports an incomplete format.
      if (pos_ < fmt_.size() && fmt_[pos_] == '%') {
        out += '%';
        ++pos_;
        continue;
      }
      out += conversion();
    }
    if (!args_.all_used()) fail("not all arguments converted during string formatting");
    return out;
  }

 private:
  const std::string& fmt_;
  Arguments& args_;
  std::size_t pos_ = 0;

  bool at(char c) const { return pos_ < fmt_.size() && fmt_[pos_] == c; }

  // Expects pos_ on the opening parenthesis. Nested parentheses belong to the key, so "%(a(b))s"
  // looks up "a(b)".
  void key() {
    std::size_t start = ++pos_;
    for (int depth = 1; depth > 0; ++pos_) {
      if (pos_ == fmt_.size()) fail("incomplete format key");
      if (fmt_[pos_] == '(') ++depth;
      if (fmt_[pos_] == ')') --depth;
    }
    // The loop also steps past the closing parenthesis, hence the 1. In "%(ab)s" start is 2 and
    // pos_ ends at 5, giving length 2.
    args_.select(fmt_.substr(start, pos_ - 1 - start));
  }

  // A width or precision: digits, or "*" for the next argument.
  std::int64_t number() {
    if (at('*')) {
      ++pos_;
      Value v = args_.next();
      std::int64_t n;
      if (v.kind != Value::Kind::Doc || v.d().kind == Kind::Double || !int_of(v.d(), n)) fail("* wants int");
      return n;
    }
    // Without digits this returns 0 and consumes nothing, so an absent width means no padding and
    // "%.f" means precision 0.
    std::int64_t n = 0;
    while (pos_ < fmt_.size() && fmt_[pos_] >= '0' && fmt_[pos_] <= '9') {
      n = n * 10 + (fmt_[pos_++] - '0');
      // Checking after each digit stops n long before it could overflow 64 bits.
      if (n > INT32_MAX) fail("width too big");
    }
    return n;
  }

  std::string conversion() {
    Spec s;
    if (at('(')) key();
    // Flags may come in any order and repeat. Leading zeros are consumed here, so "%05d" means the
    // zero flag and width 5.
    for (; pos_ < fmt_.size(); ++pos_) {
      char c = fmt_[pos_];
      if (c == '-') s.left = true;
      else if (c == '+') s.plus = true;
      else if (c == ' ') s.space = true;
      else if (c == '#') s.alternate = true;
      else if (c == '0') s.zero = true;
      else break;
    }
    s.width = number();
    if (s.width < 0) s.left = true, s.width = -s.width;
    if (at('.')) {
      ++pos_;
      // A negative precision from "*" becomes 0, since -1 would read as no precision at all.
      s.precision = std::max<std::int64_t>(number(), 0);
    }
    // One length letter is accepted and has no effect.
    if (at('h') || at('l') || at('L')) ++pos_;
    if (pos_ == fmt_.size()) fail("incomplete format");
    std::size_t type_at = pos_;
    s.type = utf8::next(reinterpret_cast<const std::uint8_t*>(fmt_.data()), fmt_.size(), pos_);
    // The value is fetched after any "*" arguments: "%*.*f" with 8, 2 and 3.14159 gives four
    // spaces and "3.14". A missing argument is therefore reported before an unsupported type.
    Value v = args_.next();
    switch (s.type) {
      case 's':
      case 'r':
      case 'a': return text_conversion(v, s);
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o': return integer_conversion(v, s);
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G': return float_conversion(v, s);
      case 'c': return char_conversion(v, s);
      default: {
        char code[16];
        std::snprintf(code, sizeof code, "0x%x", static_cast<unsigned>(s.type));
        // The index counts code points, not bytes: in "é%y" the "y" is at byte 3 but reported at
        // index 2.
        fail("unsupported format character '" + fmt_.substr(type_at, pos_ - type_at) + "' (" + code + ") at index " +
             std::to_string(utf8_length(std::string_view(fmt_).substr(0, type_at))));
      }
    }
  }
};

}  // namespace

// Entry point. Arguments picks its mode from whether keywords are present, so a mix is refused
// first, as the positional values would otherwise be ignored. Both lists may be empty, and "100%%"
// then gives "100%".
std::string percent_format(const std::string& fmt, const std::vector<Value>& args, const std::vector<KwArg>& kwargs) {
  if (!args.empty() && !kwargs.empty()) fail("can't handle positional and keyword arguments at the same time");
  Arguments arguments(args, kwargs);
  return Formatter(fmt, arguments).run();
}

}  // namespace kiv::rt::tmpl
