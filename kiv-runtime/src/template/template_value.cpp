// Truth, equality, order and printing of template values.
#include "template/template_value.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kiv::rt::tmpl {

using json::Doc;
using json::Kind;

void render_fail(const std::string& what) { throw TemplateError{what}; }

bool is_integer(const Doc& d) { return d.kind == Kind::Unsigned || d.kind == Kind::Signed; }
bool is_numeric(const Doc& d) { return is_integer(d) || d.kind == Kind::Double || d.kind == Kind::Boolean; }

// A double is refused even when it holds a whole number, which is how compare_numbers tells that
// it must compare as doubles. On false, out keeps its old content.
bool int_of(const Doc& d, std::int64_t& out) {
  switch (d.kind) {
    case Kind::Boolean: out = d.boolean ? 1 : 0; return true;
    case Kind::Signed: out = d.sint; return true;
    case Kind::Unsigned:
      if (d.uint > std::uint64_t(INT64_MAX)) return false;
      out = static_cast<std::int64_t>(d.uint);
      return true;
    default: return false;
  }
}

// Anything that is not numeric reads as 0, so callers check is_numeric first.
double number_of(const Doc& d) {
  switch (d.kind) {
    case Kind::Boolean: return d.boolean ? 1 : 0;
    case Kind::Signed: return static_cast<double>(d.sint);
    case Kind::Unsigned: return static_cast<double>(d.uint);
    case Kind::Double: return d.num;
    default: return 0;
  }
}

bool truthy(const Value& v) {
  // These kinds carry no document, so they must be settled before v.d() dereferences the pointer.
  if (v.kind == Value::Kind::Macro || v.kind == Value::Kind::Loop || v.kind == Value::Kind::Module) return true;
  if (v.is_undefined()) return false;
  const Doc& d = v.d();
  switch (d.kind) {
    case Kind::Null: return false;
    case Kind::Boolean: return d.boolean;
    case Kind::Unsigned: return d.uint != 0;
    case Kind::Signed: return d.sint != 0;
    case Kind::Double: return d.num != 0;
    case Kind::String: return !d.text.empty();
    case Kind::Array: return !d.items.empty();
    case Kind::Object: return !d.members.empty();
  }
  return false;
}

namespace {

void check_depth(int depth) {
  if (depth > kMaxValueDepth) render_fail("value nested too deeply");
}

int compare_numbers(const Doc& a, const Doc& b) {
  std::int64_t x, y;
  // Integers are compared as integers first, because doubles cannot tell 9007199254740992 from
  // 9007199254740993. A double, or an unsigned value above INT64_MAX, sends both sides to the
  // double comparison.
  if (int_of(a, x) && int_of(b, y)) return x < y ? -1 : (x > y ? 1 : 0);
  double p = number_of(a), q = number_of(b);
  return p < q ? -1 : (p > q ? 1 : 0);
}

}  // namespace

bool docs_equal(const Doc& a, const Doc& b, int depth) {
  check_depth(depth);
  // This comes before the kind check so that true, 1 and 1.0 are all equal to one another.
  if (is_numeric(a) && is_numeric(b)) return compare_numbers(a, b) == 0;
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::Null: return true;
    case Kind::String: return a.text == b.text;
    case Kind::Array:
      if (a.items.size() != b.items.size()) return false;
      for (std::size_t i = 0; i < a.items.size(); ++i)
        if (!docs_equal(a.items[i], b.items[i], depth + 1)) return false;
      return true;
    case Kind::Object:
      if (a.members.size() != b.members.size()) return false;
      // Members are compared pairwise by position, so the result depends on both objects holding
      // their keys in the same order.
      for (std::size_t i = 0; i < a.members.size(); ++i)
        if (a.members[i].key != b.members[i].key || !docs_equal(a.members[i].value, b.members[i].value, depth + 1))
          return false;
      return true;
    default: return false;
  }
}

bool values_equal(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  // Two undefined values are equal whatever names were looked up to get them.
  if (a.is_undefined()) return true;
  // Macro identity is the defining statement, so copies of a macro value stay equal.
  if (a.kind == Value::Kind::Macro) return a.macro.stmt == b.macro.stmt;
  if (a.kind == Value::Kind::Loop) return a.loop == b.loop;
  if (a.kind == Value::Kind::Module) return a.module == b.module;
  return docs_equal(a.d(), b.d());
}

int compare_values(const Value& a, const Value& b, const char* op) {
  if (a.kind == Value::Kind::Doc && b.kind == Value::Kind::Doc) {
    const Doc &x = a.d(), &y = b.d();
    if (is_numeric(x) && is_numeric(y)) return compare_numbers(x, y);
    if (x.kind == Kind::String && y.kind == Kind::String)
      return x.text.compare(y.text) < 0 ? -1 : (x.text == y.text ? 0 : 1);
    if (x.kind == Kind::Array && y.kind == Kind::Array) {
      // The first unequal pair decides, so [1, 5] sorts after [1, 3]. Equal elements are skipped
      // and need no order of their own. When one list is a prefix of the other, the shorter one
      // comes first.
      for (std::size_t i = 0; i < x.items.size() && i < y.items.size(); ++i) {
        Value p = Value::part(a.doc, &x.items[i]), q = Value::part(b.doc, &y.items[i]);
        if (!docs_equal(x.items[i], y.items[i])) return compare_values(p, q, op);
      }
      return x.items.size() < y.items.size() ? -1 : (x.items.size() > y.items.size() ? 1 : 0);
    }
  }
  // For lists this names the innermost pair that could not be ordered: comparing [1] with ["a"]
  // reports integer and string.
  render_fail(std::string("'") + op + "' not supported between " + type_name(a) + " and " + type_name(b));
}

std::string float_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double.
  // They are then laid out by hand: 1234.5 arrives as 1.2345e+03, which splits into digits 12345
  // and exponent 3.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  // to_chars writes no terminator, so the text is copied into a string before atoi reads the
  // exponent from it.
  std::string sci(buf, r.ptr);
  std::size_t epos = sci.find('e');
  int exp = std::atoi(sci.c_str() + epos + 1);
  std::string mant = sci.substr(0, epos);
  bool neg = mant[0] == '-';
  if (neg) mant.erase(0, 1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  std::string out = neg ? "-" : "";
  // Exponents from -4 to 15 are written in full, others in scientific form: 0.0001 stays as it is,
  // 0.00001 becomes 1e-05 and 1e16 becomes 1e+16.
  if (exp < -4 || exp >= 16) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    char e[16];
    std::snprintf(e, sizeof e, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    return out + e;
  }
  if (exp < 0) {
    out += "0.";
    // For 0.05 the exponent is -2, so one zero goes between the point and the digit 5.
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    return out.append(digits);
  }
  std::size_t int_len = static_cast<std::size_t>(exp) + 1;
  // Too few digits for the integer part are padded with zeros, and ".0" keeps the number
  // recognisable as a float: 100 has the single digit 1 and int_len 3, giving 100.0.
  if (digits.size() <= int_len) {
    out.append(digits).append(int_len - digits.size(), '0');
    return out.append(".0");
  }
  out.append(digits, 0, int_len);
  out += '.';
  return out.append(digits, int_len, std::string::npos);
}

namespace {

std::string repr_string(const std::string& s) {
  // Single quotes are the default. Double quotes are used only when the text has a single quote
  // and no double one, so at most one quote character ever needs a backslash.
  char quote = (s.find('\'') != std::string::npos && s.find('"') == std::string::npos) ? '"' : '\'';
  std::string out(1, quote);
  // Reading bytes as unsigned keeps those of multi-byte UTF-8 characters out of the control range,
  // so they pass through unchanged.
  for (unsigned char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == static_cast<unsigned char>(quote)) out += std::string("\\") + quote;
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    } else out += static_cast<char>(c);
  }
  return out + quote;
}

std::string scalar_text(const Doc& d) {
  switch (d.kind) {
    case Kind::Null: return "None";
    case Kind::Boolean: return d.boolean ? "True" : "False";
    case Kind::Unsigned: return std::to_string(d.uint);
    case Kind::Signed: return std::to_string(d.sint);
    case Kind::Double: return float_text(d.num);
    default: return d.text;
  }
}

}  // namespace

// Containers recurse with depth + 1 and fail past kMaxValueDepth. Strings and keys are quoted
// here, unlike a string that str_of prints directly.
std::string repr_of(const Doc& d, int depth) {
  check_depth(depth);
  switch (d.kind) {
    case Kind::String: return repr_string(d.text);
    case Kind::Array: {
      std::string out = "[";
      for (std::size_t i = 0; i < d.items.size(); ++i) out += (i ? ", " : "") + repr_of(d.items[i], depth + 1);
      return out + "]";
    }
    case Kind::Object: {
      std::string out = "{";
      for (std::size_t i = 0; i < d.members.size(); ++i)
        out += (i ? ", " : "") + repr_string(d.members[i].key) + ": " + repr_of(d.members[i].value, depth + 1);
      return out + "}";
    }
    default: return scalar_text(d);
  }
}

std::string str_of(const Value& v) {
  if (v.is_undefined()) return "";
  if (v.kind == Value::Kind::Macro) {
    // The caller of a call block gets a fixed text and its name index is not read.
    if (v.macro.stmt->kind == StmtKind::CallBlock) return "<macro caller>";
    return "<macro " + std::string(v.macro.prog->name_of(v.macro.stmt->name)) + ">";
  }
  if (v.kind == Value::Kind::Loop)
    return "<LoopContext " + std::to_string(v.loop->index + 1) + "/" + std::to_string(v.loop->items->size()) + ">";
  if (v.kind == Value::Kind::Module) return v.module->text;
  const Doc& d = v.d();
  // A string on its own prints raw, while one inside a list goes through repr_of: "a" prints as a,
  // but ["a"] prints as ['a'].
  if (d.kind == Kind::String) return d.text;
  return repr_of(d);
}

std::string type_name(const Value& v) {
  if (v.is_undefined()) return "undefined";
  if (v.kind == Value::Kind::Macro) return "macro";
  if (v.kind == Value::Kind::Loop) return "loop";
  if (v.kind == Value::Kind::Module) return "module";
  switch (v.d().kind) {
    case Kind::Null: return "none";
    case Kind::Boolean: return "boolean";
    case Kind::Unsigned:
    case Kind::Signed: return "integer";
    case Kind::Double: return "float";
    case Kind::String: return "string";
    case Kind::Array: return "list";
    case Kind::Object: return "mapping";
  }
  return "value";
}

// Counts the bytes that are not continuation bytes, so no decoding is needed. C3 A9 21 counts as
// 2.
std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::vector<std::string> utf8_chars(std::string_view s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    // Starting at i + 1 takes at least one byte per piece, so the loop also ends on malformed
    // text.
    std::size_t j = i + 1;
    while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
    out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace kiv::rt::tmpl
