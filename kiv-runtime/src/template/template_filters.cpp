// Filters and tests of the template engine.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>

#include "template/template_engine.hpp"
#include "text/unicode.hpp"

namespace kiv::rt::tmpl {
namespace {

using json::Doc;
using json::Kind;

using Args = std::vector<Value>;
using Kwargs = std::vector<KwArg>;
using FilterFn = Value (*)(const Value&, const Args&, const Kwargs&);

// Positional argument i, else the keyword of that name, else null.
const Value* arg(const Args& args, const Kwargs& kw, std::size_t i, std::string_view name) {
  // The result points into args or kw, so it is valid only as long as they are.
  if (i < args.size()) return &args[i];
  for (const KwArg& k : kw)
    if (k.name == name) return &k.value;
  return nullptr;
}

// The empty argument list is a temporary, but with no positional entries the result can only point
// into kw or be null.
const Value* keyword(const Kwargs& kw, std::string_view name) { return arg({}, kw, 0, name); }

// Never returns, so the code after a failed check may rely on the condition it tested.
[[noreturn]] void bad(std::string_view filter, const std::string& what) {
  render_fail("filter '" + std::string(filter) + "': " + what);
}

Value str_value(std::string s) { return Value::of(Doc::make_string(s)); }

std::string upper(std::string_view s) {
  std::string out;
  unicode::to_upper(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), out);
  return out;
}
std::string lower(std::string_view s) {
  std::string out;
  unicode::to_lower(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), out);
  return out;
}

// Takes one whole character and knows ASCII white space only; a multi-byte space fails the size
// test.
bool is_space_char(const std::string& c) {
  return c.size() == 1 && std::string_view(" \t\n\r\f\v").find(c[0]) != std::string::npos;
}

// Elements of a sequence-like value as values.
std::vector<Value> elements(const Value& v, std::string_view filter) {
  std::vector<Value> out;
  // An undefined value has no elements, so filters built on this give an empty result for a
  // missing variable instead of failing.
  if (v.is_undefined()) return out;
  if (v.is(Kind::Array)) {
    for (const Doc& d : v.d().items) out.push_back(Value::part(v.doc, &d));
  } else if (v.is(Kind::Object)) {
    // A mapping is visited by its keys; f_items is the way to reach the values too.
    for (const json::Member& m : v.d().members) out.push_back(str_value(m.key));
  } else if (v.is(Kind::String)) {
    for (std::string& c : utf8_chars(v.d().text)) out.push_back(str_value(c));
  } else {
    bad(filter, type_name(v) + " is not iterable");
  }
  return out;
}

Value array_of(const std::vector<Value>& items) {
  Doc d = Doc::make_array();
  // A value that is no document, such as an undefined one, becomes a default Doc, so the count and
  // the positions of the items are kept.
  for (const Value& v : items) d.items.push_back(v.kind == Value::Kind::Doc ? v.d() : Doc{});
  return Value::of(std::move(d));
}

// An element's attribute by a dotted path, as the sort and join filters use it.
Value attribute_path(const Value& v, const std::string& path) {
  // Walks one step per dot: "user.tags.0" looks up "user", then "tags", then element 0 of that
  // array. The first step that fails ends the walk with an undefined value named after that step.
  Value cur = v;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('.', start);
    if (end == std::string::npos) end = path.size();
    std::string key = path.substr(start, end - start);
    const Doc* d = cur.is(Kind::Object) ? cur.d().find(key) : nullptr;
    if (d == nullptr && cur.is(Kind::Array)) {
      char* stop = nullptr;
      unsigned long i = std::strtoul(key.c_str(), &stop, 10);
      // The whole step must be a number. The test for an empty key is needed because strtoul reads
      // it as 0, and "-1" wraps to a huge value that the bounds check turns away.
      if (!key.empty() && *stop == '\0' && i < cur.d().items.size()) d = &cur.d().items[i];
    }
    if (d == nullptr) return Value::undefined(key);
    cur = Value::part(cur.doc, d);
    // After the last step start lies past the end of the path, which ends the loop.
    start = end + 1;
  }
  return cur;
}

// An argument that was not given counts as false.
bool flag(const Value* v) { return v != nullptr && truthy(*v); }

Value f_upper(const Value& v, const Args&, const Kwargs&) { return str_value(upper(str_of(v))); }
Value f_lower(const Value& v, const Args&, const Kwargs&) { return str_value(lower(str_of(v))); }

Value f_capitalize(const Value& v, const Args&, const Kwargs&) {
  std::vector<std::string> cs = utf8_chars(str_of(v));
  // cs[0] is read below, so empty text has to leave here.
  if (cs.empty()) return str_value("");
  std::string rest;
  for (std::size_t i = 1; i < cs.size(); ++i) rest += cs[i];
  return str_value(upper(cs[0]) + lower(rest));
}

// A letter is raised only at the start or after a separator and lowered elsewhere: "foo-bar BAZ"
// becomes "Foo-Bar Baz", and "it's" becomes "It's" because an apostrophe does not separate.
Value f_title(const Value& v, const Args&, const Kwargs&) {
  std::string out;
  bool word_start = true;
  for (const std::string& c : utf8_chars(str_of(v))) {
    bool sep = is_space_char(c) || c == "-" || c == "(" || c == "{" || c == "[" || c == "<";
    out += sep ? c : (word_start ? upper(c) : lower(c));
    word_start = sep;
  }
  return str_value(out);
}

Value f_trim(const Value& v, const Args& a, const Kwargs& kw) {
  const Value* chars = arg(a, kw, 0, "chars");
  std::vector<std::string> cs = utf8_chars(str_of(v));
  auto strip = [&](const std::string& c) {
    // The argument is a set of characters, not a prefix: trimming "xyhiyx" with "yx" leaves "hi".
    // An argument that is no string is ignored and white space is trimmed.
    if (chars && chars->is(Kind::String)) return chars->d().text.find(c) != std::string::npos;
    return is_space_char(c);
  };
  std::size_t b = 0, e = cs.size();
  while (b < e && strip(cs[b])) ++b;
  while (e > b && strip(cs[e - 1])) --e;
  std::string out;
  for (std::size_t i = b; i < e; ++i) out += cs[i];
  return str_value(out);
}

// Text is measured in characters, not bytes, and an undefined value has length 0. The name "count"
// leads here too.
Value f_length(const Value& v, const Args&, const Kwargs&) {
  std::size_t n = 0;
  if (v.is(Kind::String)) n = utf8_length(v.d().text);
  else if (v.is(Kind::Array)) n = v.d().items.size();
  else if (v.is(Kind::Object)) n = v.d().members.size();
  else if (!v.is_undefined()) bad("length", type_name(v) + " has no length");
  return Value::of(Doc::make_uint(n));
}

Value f_default(const Value& v, const Args& a, const Kwargs& kw) {
  const Value* dflt = arg(a, kw, 0, "default_value");
  // Without the second argument only an undefined value is replaced, so null, 0 and false pass
  // through; with it, everything that is not truthy is replaced.
  bool use = v.is_undefined() || (flag(arg(a, kw, 1, "boolean")) && !truthy(v));
  if (!use) return v;
  return dflt ? *dflt : str_value("");
}

// The separator goes before every element but the first, so [1, 2] with ", " gives "1, 2" and a
// single element gets none.
Value f_join(const Value& v, const Args& a, const Kwargs& kw) {
  const Value* sep = arg(a, kw, 0, "d");
  const Value* attr = arg(a, kw, 1, "attribute");
  std::string out, s = sep ? str_of(*sep) : "";
  bool first = true;
  for (const Value& e : elements(v, "join")) {
    out += first ? "" : s;
    out += str_of(attr ? attribute_path(e, str_of(*attr)) : e);
    first = false;
  }
  return str_value(out);
}

// Works on what elements() yields, so text gives its first character and a mapping its first key.
// An empty sequence gives an undefined value, which the default filter can replace.
Value f_first(const Value& v, const Args&, const Kwargs&) {
  std::vector<Value> es = elements(v, "first");
  return es.empty() ? Value::undefined("first") : es.front();
}
Value f_last(const Value& v, const Args&, const Kwargs&) {
  std::vector<Value> es = elements(v, "last");
  return es.empty() ? Value::undefined("last") : es.back();
}

Value f_reverse(const Value& v, const Args&, const Kwargs&) {
  std::vector<Value> es = elements(v, "reverse");
  std::reverse(es.begin(), es.end());
  // Text is put together again as text, so "abc" gives "cba"; a mapping gives an array of its keys
  // in reverse.
  if (v.is(Kind::String)) {
    std::string out;
    for (const Value& e : es) out += e.d().text;
    return str_value(out);
  }
  return array_of(es);
}

// Sort key: strings fold case unless asked not to.
Value sort_key(const Value& v, const Value* attr, bool case_sensitive) {
  // Sorting, min, max and unique all take their keys from here, so they agree on which elements
  // count as equal.
  Value k = attr ? attribute_path(v, str_of(*attr)) : v;
  if (!case_sensitive && k.is(Kind::String)) return str_value(lower(k.d().text));
  return k;
}

std::vector<Value> sorted(const Value& v, bool reverse, bool case_sensitive, const Value* attr, const char* filter) {
  std::vector<Value> es = elements(v, filter);
  std::vector<std::pair<Value, Value>> keyed;
  // The key is worked out once per element and travels with it, not recomputed in each comparison.
  for (Value& e : es) keyed.emplace_back(sort_key(e, attr, case_sensitive), e);
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
    int c = compare_values(x.first, y.first, "<");
    // Reversing the comparison instead of the finished list keeps equal elements in input order
    // both ways: "b", "A", "a" sorts to "A", "a", "b", and in reverse to "b", "A", "a".
    return reverse ? c > 0 : c < 0;
  });
  es.clear();
  for (auto& [k, e] : keyed) es.push_back(e);
  return es;
}

Value f_sort(const Value& v, const Args& a, const Kwargs& kw) {
  return array_of(sorted(v, flag(arg(a, kw, 0, "reverse")), flag(arg(a, kw, 1, "case_sensitive")),
                         arg(a, kw, 2, "attribute"), "sort"));
}

// Sorts, then takes an end of the list. The argument positions differ from those of sort:
// case_sensitive comes first and attribute second.
Value extreme(const Value& v, const Args& a, const Kwargs& kw, bool want_max) {
  std::vector<Value> es =
      sorted(v, false, flag(arg(a, kw, 0, "case_sensitive")), arg(a, kw, 1, "attribute"), want_max ? "max" : "min");
  if (es.empty()) return Value::undefined(want_max ? "max" : "min");
  if (!want_max) return es.front();
  // The first of equal maxima, as a linear scan finds it.
  Value best = es.back();
  // The sort is stable, so the first match from the front is the earliest in the input: "b", "a",
  // "B" sorts to "a", "b", "B", the last is "B", and the scan returns "b".
  for (const Value& e : es)
    if (compare_values(sort_key(e, arg(a, kw, 1, "attribute"), flag(arg(a, kw, 0, "case_sensitive"))),
                       sort_key(best, arg(a, kw, 1, "attribute"), flag(arg(a, kw, 0, "case_sensitive"))), "<") == 0)
      return e;
  return best;
}
Value f_min(const Value& v, const Args& a, const Kwargs& kw) { return extreme(v, a, kw, false); }
Value f_max(const Value& v, const Args& a, const Kwargs& kw) { return extreme(v, a, kw, true); }

Value f_replace(const Value& v, const Args& a, const Kwargs& kw) {
  const Value *from = arg(a, kw, 0, "old"), *to = arg(a, kw, 1, "new"), *count = arg(a, kw, 2, "count");
  if (!from || !to) bad("replace", "needs the old and the new text");
  std::string s = str_of(v), o = str_of(*from), n = str_of(*to), out;
  // A negative limit means no limit, whether it is this default or was passed in.
  std::int64_t limit = -1;
  if (count && count->kind == Value::Kind::Doc && !int_of(count->d(), limit))
    bad("replace", "count must be an integer");
  // An empty old text matches before each character and at the end: "ab" with "-" gives "-a-b-",
  // and with a count of 2 "-a-b". It needs its own branch because the search below would find it
  // at the same place again and never advance.
  if (o.empty()) {
    std::vector<std::string> cs = utf8_chars(s);
    std::int64_t done = 0;
    for (std::size_t i = 0; i <= cs.size(); ++i) {
      if (limit < 0 || done < limit) {
        out += n;
        ++done;
      }
      if (i < cs.size()) out += cs[i];
    }
    return str_value(out);
  }
  std::size_t pos = 0;
  for (std::int64_t done = 0; limit < 0 || done < limit; ++done) {
    std::size_t hit = s.find(o, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out += n;
    // The search goes on behind the match and never looks at inserted text, so replacing "aa" with
    // "b" in "aaa" gives "ba".
    pos = hit + o.size();
  }
  out.append(s, pos, std::string::npos);
  return str_value(out);
}

Value f_escape(const Value& v, const Args&, const Kwargs&) {
  std::string out;
  // Going byte by byte is enough, since none of these characters occurs inside a multi-byte UTF-8
  // sequence. One pass also means that the ampersands it writes are not escaped again.
  for (char c : str_of(v)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return str_value(out);
}

Value f_int(const Value& v, const Args& a, const Kwargs& kw) {
  const Value* dflt = arg(a, kw, 0, "default");
  Value fallback = dflt ? *dflt : Value::of(Doc::make_uint(0));
  if (v.kind != Value::Kind::Doc) return fallback;
  const Doc& d = v.d();
  std::int64_t i;
  if (d.kind != Kind::Double && int_of(d, i)) return Value::of(Doc::make_int(i));
  if (d.kind == Kind::Double) {
    // The bound lies just below 2^63. Converting a double beyond the range of int64 is undefined
    // in C++, so such numbers take the fallback. Those within it are cut toward zero: -2.7 gives
    // -2.
    if (std::fabs(d.num) >= 9.2e18) return fallback;
    return Value::of(Doc::make_int(static_cast<std::int64_t>(d.num)));
  }
  if (d.kind == Kind::String) {
    std::string t = f_trim(v, {}, {}).d().text;
    char* end = nullptr;
    // strtoll reports overflow through errno and does not clear it on success, so an old value
    // would spoil the check.
    errno = 0;
    long long r = std::strtoll(t.c_str(), &end, 10);
    if (!t.empty() && *end == '\0' && errno == 0) return Value::of(Doc::make_int(r));
    // Text that is no plain integer gets a second try as a decimal: "3.9" gives 3, while "12kg"
    // stops before the end of the text and gives the fallback.
    double f = std::strtod(t.c_str(), &end);
    if (!t.empty() && *end == '\0' && std::isfinite(f) && std::fabs(f) < 9.2e18)
      return Value::of(Doc::make_int(static_cast<std::int64_t>(f)));
  }
  return fallback;
}

Value f_float(const Value& v, const Args& a, const Kwargs& kw) {
  const Value* dflt = arg(a, kw, 0, "default");
  Value fallback = dflt ? *dflt : Value::of(Doc::make_double(0.0));
  if (v.kind != Value::Kind::Doc) return fallback;
  const Doc& d = v.d();
  if (is_numeric(d)) return Value::of(Doc::make_double(number_of(d)));
  if (d.kind == Kind::String) {
    std::string t = f_trim(v, {}, {}).d().text;
    char* end = nullptr;
    double f = std::strtod(t.c_str(), &end);
    // strtod also accepts "inf" and "nan"; the finite check sends those to the fallback, as it
    // does overflow.
    if (!t.empty() && *end == '\0' && std::isfinite(f)) return Value::of(Doc::make_double(f));
  }
  return fallback;
}

Value f_string(const Value& v, const Args&, const Kwargs&) { return str_value(str_of(v)); }

Value f_abs(const Value& v, const Args&, const Kwargs&) {
  if (v.kind != Value::Kind::Doc || !is_numeric(v.d())) bad("abs", "needs a number, not " + type_name(v));
  std::int64_t i;
  // The smallest int64 has no positive counterpart, so negating it would overflow; it goes to the
  // double branch instead.
  if (v.d().kind != Kind::Double && int_of(v.d(), i) && i != INT64_MIN) return Value::of(Doc::make_int(i < 0 ? -i : i));
  return Value::of(Doc::make_double(std::fabs(number_of(v.d()))));
}

// Rounds to `precision` decimal places from the exact binary value, halves to
// even, like the reference's "common" method does.
Value f_round(const Value& v, const Args& a, const Kwargs& kw) {
  if (v.kind != Value::Kind::Doc || !is_numeric(v.d())) bad("round", "needs a number, not " + type_name(v));
  std::int64_t precision = 0;
  const Value* p = arg(a, kw, 0, "precision");
  if (p && (p->kind != Value::Kind::Doc || !int_of(p->d(), precision))) bad("round", "precision must be an integer");
  const Value* m = arg(a, kw, 1, "method");
  std::string method = m ? str_of(*m) : "common";
  double x = number_of(v.d());
  // The bound also keeps the text below within its buffer: the largest double has 309 digits
  // before the point, and with sign, point, 30 places and the terminator that makes 342 bytes of
  // 400.
  if (precision < 0 || precision > 30) bad("round", "precision out of range");
  double scale = std::pow(10.0, static_cast<double>(precision));
  // Scales, cuts and scales back: 2.345 with precision 2 becomes 234.5, then 234, then 2.34. The
  // result is a double even for an integer subject.
  if (method == "floor") return Value::of(Doc::make_double(std::floor(x * scale) / scale));
  if (method == "ceil") return Value::of(Doc::make_double(std::ceil(x * scale) / scale));
  if (method != "common") bad("round", "method must be common, ceil or floor");
  char buf[400];
  // 2.5 with precision 0 gives 2, and 2.675 with precision 2 gives 2.67, because the stored double
  // lies slightly below the written number.
  std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(precision), x);
  return Value::of(Doc::make_double(std::strtod(buf, nullptr)));
}

Value f_list(const Value& v, const Args&, const Kwargs&) { return array_of(elements(v, "list")); }

Value f_sum(const Value& v, const Args& a, const Kwargs& kw) {
  const Value* attr = arg(a, kw, 0, "attribute");
  const Value* start = arg(a, kw, 1, "start");
  std::int64_t isum = 0;
  double fsum = 0;
  bool is_float = false;
  // A start that is no number is ignored, and a double start makes the whole sum a double from the
  // outset.
  if (start && start->kind == Value::Kind::Doc && is_numeric(start->d())) {
    if (start->d().kind == Kind::Double) is_float = true, fsum = start->d().num;
    else int_of(start->d(), isum);
  }
  for (const Value& e0 : elements(v, "sum")) {
    Value e = attr ? attribute_path(e0, str_of(*attr)) : e0;
    if (e.kind != Value::Kind::Doc || !is_numeric(e.d())) bad("sum", "cannot add " + type_name(e));
    std::int64_t i;
    if (!is_float && e.d().kind != Kind::Double && int_of(e.d(), i)) {
      // Integers are added exactly, and a sum beyond int64 fails instead of wrapping around.
      if (__builtin_add_overflow(isum, i, &isum)) bad("sum", "integer overflow");
    } else {
      // The first double carries the integer sum over, once: for [1, 2, 0.5] isum is 3, fsum
      // becomes 3.0 and then 3.5. From then on everything is added as doubles.
      if (!is_float) fsum = static_cast<double>(isum), is_float = true;
      fsum += number_of(e.d());
    }
  }
  return is_float ? Value::of(Doc::make_double(fsum)) : Value::of(Doc::make_int(isum));
}

Value f_items(const Value& v, const Args&, const Kwargs&) {
  Doc out = Doc::make_array();
  if (v.is(Kind::Object))
    for (const json::Member& m : v.d().members) {
      // The key is at index 0 and the value at index 1; f_dictsort depends on these positions.
      Doc pair = Doc::make_array();
      pair.items.push_back(Doc::make_string(m.key));
      pair.items.push_back(m.value);
      out.items.push_back(std::move(pair));
    }
  else if (!v.is_undefined()) bad("items", "needs a mapping, not " + type_name(v));
  return Value::of(std::move(out));
}

// The (key, value) pairs of a mapping, sorted by either, case folded unless
// asked not to.
Value f_dictsort(const Value& v, const Args& a, const Kwargs& kw) {
  if (!v.is(Kind::Object)) bad("dictsort", "needs a mapping, not " + type_name(v));
  const Value* by = arg(a, kw, 1, "by");
  std::string by_text = by ? str_of(*by) : "key";
  if (by_text != "key" && by_text != "value") bad("dictsort", "You can only sort by either \"key\" or \"value\"");
  // The pairs are arrays, and attribute_path takes a number as an array index, so "0" sorts by key
  // and "1" by value without any code of its own.
  Value position = str_value(by_text == "key" ? "0" : "1");
  return array_of(sorted(f_items(v, {}, {}), flag(arg(a, kw, 2, "reverse")), flag(arg(a, kw, 0, "case_sensitive")),
                         &position, "dictsort"));
}

// Python's str.center: an odd margin puts the extra space on the left only
// when the width is odd.
Value f_center(const Value& v, const Args& a, const Kwargs& kw) {
  std::int64_t width = 80;
  const Value* w = arg(a, kw, 0, "width");
  if (w && (w->kind != Value::Kind::Doc || w->d().kind == Kind::Double || !int_of(w->d(), width)))
    bad("center", "width must be an integer");
  // Checked before any padding is allocated. The limit is 2^28 characters.
  if (width > (std::int64_t(1) << 28)) bad("center", "width too large");
  std::string s = str_of(v);
  std::int64_t n = static_cast<std::int64_t>(utf8_length(s));
  // This also covers zero and negative widths, and makes the margin below positive.
  if (width <= n) return str_value(s);
  // "ab" in width 5 has margin 3 and left 1 + 1 = 2, leaving 1 on the right. "abc" in width 6 also
  // has margin 3, but the even width adds nothing, so left is 1 and right is 2.
  std::int64_t margin = width - n, left = margin / 2 + (margin & width & 1);
  return str_value(std::string(static_cast<std::size_t>(left), ' ') + s +
                   std::string(static_cast<std::size_t>(margin - left), ' '));
}

Value f_format(const Value& v, const Args& a, const Kwargs& kw) { return str_value(percent_format(str_of(v), a, kw)); }

// A hash that agrees with docs_equal: numbers that compare equal (1, 1.0,
// true) share their double, so they hash alike whatever their kind. Deep
// parts are left out alike for every document, so no nesting runs the stack.
std::size_t equality_hash(const Doc& d, int depth = 0) {
  if (is_numeric(d)) return std::hash<double>{}(number_of(d) + 0.0);  // -0.0 joins 0.0
  std::size_t h = static_cast<std::size_t>(d.kind) * 0x9E3779B97F4A7C15u;
  auto mix = [&h](std::size_t x) { h = (h ^ x) * 0x100000001B3u; };
  // From here on only the kind counts. Values that differ only further down get the same hash, and
  // the equality check in f_unique tells them apart.
  if (depth > 8) return h;
  switch (d.kind) {
    case Kind::String: mix(std::hash<std::string>{}(d.text)); break;
    case Kind::Array:
      for (const Doc& i : d.items) mix(equality_hash(i, depth + 1));
      break;
    case Kind::Object:
      for (const auto& m : d.members) mix(std::hash<std::string>{}(m.key) ^ equality_hash(m.value, depth + 1));
      break;
    default: break;
  }
  return h;
}

// Values that are no document (macros, loops) are few; they share one bucket.
std::size_t equality_hash(const Value& v) { return v.kind == Value::Kind::Doc ? equality_hash(v.d()) : 0; }

Value f_unique(const Value& v, const Args& a, const Kwargs& kw) {
  bool cs = flag(arg(a, kw, 0, "case_sensitive"));
  const Value* attr = arg(a, kw, 1, "attribute");
  std::vector<Value> out, keys;
  std::unordered_multimap<std::size_t, std::size_t> key_at;  // hash -> index into keys
  for (const Value& e : elements(v, "unique")) {
    Value k = sort_key(e, attr, cs);
    std::size_t h = equality_hash(k);
    auto [first, last] = key_at.equal_range(h);
    // The hash only narrows the candidates; values_equal decides. The first of several equals is
    // kept in its own spelling, so "a", "A", "b" gives "a", "b" when case is ignored.
    if (std::none_of(first, last, [&](const auto& slot) { return values_equal(keys[slot.second], k); })) {
      // Must come before the push, while keys.size() is still the index that the new key will get.
      key_at.emplace(h, keys.size());
      keys.push_back(std::move(k));
      out.push_back(e);
    }
  }
  return array_of(out);
}

Value f_wordcount(const Value& v, const Args&, const Kwargs&) {
  std::size_t n = 0;
  bool in_word = false;
  for (unsigned char c : str_of(v)) {
    // Bytes from 0x80 up belong to multi-byte characters and count as part of a word, so an
    // accented letter does not split one. An apostrophe does: "it's" counts as 2.
    bool w = std::isalnum(c) || c == '_' || c >= 0x80;
    if (w && !in_word) ++n;
    in_word = w;
  }
  return Value::of(Doc::make_uint(n));
}

// "truncate": Python's slicing and rsplit on code points, with the leeway
// that lets a text just over the length through whole.
Value f_truncate(const Value& v, const Args& a, const Kwargs& kw) {
  std::int64_t length = 255, leeway = 5;
  const Value *len_arg = arg(a, kw, 0, "length"), *end_arg = arg(a, kw, 2, "end"), *lee_arg = arg(a, kw, 3, "leeway");
  if (len_arg && (len_arg->kind != Value::Kind::Doc || !is_integer(len_arg->d()) || !int_of(len_arg->d(), length)))
    bad("truncate", "length must be an integer");
  // A null leeway means the same as none given and keeps the default of 5.
  if (lee_arg && !lee_arg->is(Kind::Null) &&
      (lee_arg->kind != Value::Kind::Doc || !is_integer(lee_arg->d()) || !int_of(lee_arg->d(), leeway)))
    bad("truncate", "leeway must be an integer");
  std::string end = end_arg ? str_of(*end_arg) : "...";
  std::int64_t end_len = static_cast<std::int64_t>(utf8_length(end));
  // The end text counts toward the length, so this check keeps length - end_len, the number of
  // characters kept below, from going negative.
  if (length < end_len)
    bad("truncate", "expected length >= " + std::to_string(end_len) + ", got " + std::to_string(length));
  if (leeway < 0) bad("truncate", "expected leeway >= 0, got " + std::to_string(leeway));
  std::vector<std::string> cs = utf8_chars(str_of(v));
  std::int64_t n = static_cast<std::int64_t>(cs.size());
  // "foo bar baz" has 11 characters, so with length 9 and leeway 5 it passes whole. With leeway 0
  // it is cut to the first 6, "foo ba", then back to the last space, which gives "foo...".
  if (n <= length || n - length <= leeway) return str_value(str_of(v));
  std::string head;
  for (std::int64_t i = 0; i < length - end_len; ++i) head += cs[static_cast<std::size_t>(i)];
  if (!flag(arg(a, kw, 1, "killwords"))) {
    std::size_t space = head.rfind(' ');
    // A head without a space is one long word and stays cut in the middle; erasing needs a
    // position that exists.
    if (space != std::string::npos) head.erase(space);
  }
  return str_value(head + end);
}

// Python's str.splitlines: every line break it knows, "\r\n" as one.
std::vector<std::string> split_lines(std::string_view s) {
  static const std::set<std::string> kBreaks = {"\n",   "\r",   "\v",       "\f",           "\x1c",
                                                "\x1d", "\x1e", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"};
  std::vector<std::string> lines;
  std::vector<std::string> cs = utf8_chars(s);
  std::string line;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    if (kBreaks.count(cs[i]) == 0) {
      line += cs[i];
      continue;
    }
    // Skips the newline of a "\r\n" pair, which would otherwise count as a second, empty line.
    if (cs[i] == "\r" && i + 1 < cs.size() && cs[i + 1] == "\n") ++i;
    lines.push_back(std::move(line));
    line.clear();
  }
  // A break at the very end opens no further line: "a\n\nb\n" gives "a", "" and "b".
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

Value f_indent(const Value& v, const Args& a, const Kwargs& kw) {
  const Value* width = arg(a, kw, 0, "width");
  std::string pad(4, ' ');
  if (width && width->is(Kind::String)) {
    pad = width->d().text;
  } else if (width) {
    std::int64_t n;
    if (width->kind != Value::Kind::Doc || !is_integer(width->d()) || !int_of(width->d(), n))
      bad("indent", "width must be an integer or a string");
    // A width of zero or less gives no padding, and the cap of 4096 limits what is added to each
    // line.
    pad.assign(n > 0 ? static_cast<std::size_t>(std::min<std::int64_t>(n, 4096)) : 0, ' ');
  }
  // split_lines drops a final break, so one more is added to keep the text's own: "a\n" becomes
  // "a" and an empty line, which join to "a\n" again, while "a" stays a single line.
  std::vector<std::string> lines = split_lines(str_of(v) + "\n");
  bool blank = flag(arg(a, kw, 2, "blank"));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\n";
    // The first line is left alone here; only the "first" argument pads it, after the loop. Empty
    // lines stay empty unless "blank" is set.
    if (i > 0 && (blank || !lines[i].empty())) out += pad;
    out += lines[i];
  }
  if (flag(arg(a, kw, 1, "first"))) out = pad + out;
  return str_value(out);
}

// Filling pads every batch to the line count, so that count is bounded.
constexpr std::int64_t kMaxFilledBatch = 100000;

Value f_batch(const Value& v, const Args& a, const Kwargs& kw) {
  const Value* count = arg(a, kw, 0, "linecount");
  std::int64_t n;
  if (!count || count->kind != Value::Kind::Doc || !is_integer(count->d()) || !int_of(count->d(), n) || n < 1)
    bad("batch", "needs a line count of at least 1");
  const Value* fill = arg(a, kw, 1, "fill_with");
  // The limit applies only with a fill value, because unfilled rows together hold no more than the
  // elements themselves.
  if (fill && !fill->is(Kind::Null) && n > kMaxFilledBatch) bad("batch", "line count too large to fill");
  std::size_t size = static_cast<std::size_t>(n);
  Doc out = Doc::make_array();
  std::vector<Value> es = elements(v, "batch");
  for (std::size_t i = 0; i < es.size(); i += size) {
    std::vector<Value> row(es.begin() + static_cast<std::ptrdiff_t>(i),
                           es.begin() + static_cast<std::ptrdiff_t>(std::min(es.size(), i + size)));
    // With a count of 3 and fill 0, [1, 2, 3, 4, 5] gives [1, 2, 3] and [4, 5, 0]. Only the last
    // row can be short, and a null fill leaves it so.
    if (fill && !fill->is(Kind::Null))
      while (row.size() < size) row.push_back(*fill);
    out.items.push_back(array_of(row).d());
  }
  return Value::of(std::move(out));
}

// ---- filters that apply other filters and tests ----

const std::map<std::string, FilterFn>& filters();
// Declared ahead because select and reject call it, while the table it searches names functions
// defined further down.
bool run_test(const std::string& name, const Value& subject, const Args& args);

// What map, select and reject visit: nothing for an empty or false subject.
std::vector<Value> subjects(const Value& v, std::string_view filter) {
  // The truth test comes first, so null or 0 yields nothing here, where elements() would fail on
  // it.
  return truthy(v) ? elements(v, filter) : std::vector<Value>{};
}

Value f_map(const Value& v, const Args& a, const Kwargs& kw) {
  std::vector<Value> out;
  // Without positional arguments this picks an attribute from each element; with them, the first
  // names a filter to apply to each.
  if (a.empty()) {
    const Value* attr = keyword(kw, "attribute");
    if (!attr) bad("map", "needs a filter name or an attribute");
    const Value* dflt = keyword(kw, "default");
    for (const KwArg& k : kw)
      if (k.name != "attribute" && k.name != "default") bad("map", "unexpected keyword argument '" + k.name + "'");
    // A missing attribute without a default prints as the undefined value
    // does, as nothing.
    Value none = dflt ? *dflt : str_value("");
    for (const Value& e : subjects(v, "map")) {
      Value got = attribute_path(e, str_of(*attr));
      // Only a missing attribute is replaced; one that is present but null is kept.
      out.push_back(got.is_undefined() ? none : got);
    }
    return array_of(out);
  }
  std::string name = str_of(a[0]);
  // The name is a value known only while rendering, so an unknown filter is reported here.
  auto it = filters().find(name);
  if (it == filters().end()) bad("map", "no filter named '" + name + "'");
  // Arguments after the name go on to the inner filter, and the keywords are passed unchanged.
  Args rest(a.begin() + 1, a.end());
  for (const Value& e : subjects(v, "map")) out.push_back(it->second(e, rest, kw));
  return array_of(out);
}

std::vector<Value> selected(const Value& v, const Args& a, bool keep, const char* filter) {
  std::vector<Value> out;
  for (const Value& e : subjects(v, filter)) {
    // Without a test name the element's own truth decides. For [0, 1, 2] and "odd", select keeps 1
    // and reject keeps 0 and 2, since both run the same loop with opposite keep.
    bool pass = a.empty() ? truthy(e) : run_test(str_of(a[0]), e, Args(a.begin() + 1, a.end()));
    if (pass == keep) out.push_back(e);
  }
  return out;
}
Value f_select(const Value& v, const Args& a, const Kwargs&) { return array_of(selected(v, a, true, "select")); }
Value f_reject(const Value& v, const Args& a, const Kwargs&) { return array_of(selected(v, a, false, "reject")); }

Value f_tojson(const Value& v, const Args& a, const Kwargs& kw) {
  const Value* indent = arg(a, kw, 0, "indent");
  // Stays unset for a missing or null indent, which is not the same as an indent of 0: that sets
  // it to an empty unit.
  std::optional<std::string> unit;
  if (indent && indent->is(Kind::String)) {
    unit = indent->d().text;
  } else if (indent && !indent->is(Kind::Null)) {
    std::int64_t n;
    if (indent->kind != Value::Kind::Doc || !is_integer(indent->d()) || !int_of(indent->d(), n))
      bad("tojson", "indent must be an integer or a string");
    unit = std::string(n > 0 ? static_cast<std::size_t>(std::min<std::int64_t>(n, 4096)) : 0, ' ');
  }
  if (v.kind != Value::Kind::Doc) bad("tojson", type_name(v) + " is not JSON serializable");
  return str_value(html_safe_json(v.d(), unit));
}

const std::map<std::string, FilterFn>& filters() {
  // Built on first use, so it does not depend on the order in which statics are initialized. An
  // entry here is enough to make a filter known to filter_exists, apply_filter and map; several
  // functions are listed under two names.
  static const std::map<std::string, FilterFn> kFilters = {
      {"abs", f_abs},           {"batch", f_batch},       {"indent", f_indent},
      {"map", f_map},           {"reject", f_reject},     {"select", f_select},
      {"tojson", f_tojson},     {"truncate", f_truncate}, {"capitalize", f_capitalize},
      {"count", f_length},      {"d", f_default},         {"center", f_center},
      {"dictsort", f_dictsort}, {"format", f_format},     {"default", f_default},
      {"e", f_escape},          {"escape", f_escape},     {"first", f_first},
      {"float", f_float},       {"int", f_int},           {"items", f_items},
      {"join", f_join},         {"last", f_last},         {"length", f_length},
      {"list", f_list},         {"lower", f_lower},       {"max", f_max},
      {"min", f_min},           {"replace", f_replace},   {"reverse", f_reverse},
      {"round", f_round},       {"sort", f_sort},         {"string", f_string},
      {"sum", f_sum},           {"title", f_title},       {"trim", f_trim},
      {"unique", f_unique},     {"upper", f_upper},       {"wordcount", f_wordcount},
  };
  return kFilters;
}

// ---- tests ----

using TestFn = bool (*)(const Value&, const Args&);

bool doc_is(const Value& v, Kind k) { return v.is(k); }

// Reports failure by its result instead of raising, so that the caller can word the error. out may
// be used only after true.
bool integer_arg(const Args& a, std::size_t i, std::int64_t& out) {
  return i < a.size() && a[i].kind == Value::Kind::Doc && is_integer(a[i].d()) && int_of(a[i].d(), out);
}

// Returns true or does not return at all, which lets the comparisons below put it before && and
// read a[0] only once it is known to exist.
bool needs(const Args& a, std::size_t n, std::string_view test) {
  if (a.size() < n) render_fail("test '" + std::string(test) + "' needs an argument");
  return true;
}

std::int64_t integer_subject(const Value& v, std::string_view test) {
  std::int64_t i;
  if (v.kind != Value::Kind::Doc || !is_integer(v.d()) || !int_of(v.d(), i))
    render_fail("test '" + std::string(test) + "' needs an integer, not " + type_name(v));
  return i;
}

bool t_defined(const Value& v, const Args&) { return !v.is_undefined(); }
bool t_undefined(const Value& v, const Args&) { return v.is_undefined(); }
bool t_none(const Value& v, const Args&) { return doc_is(v, Kind::Null); }
bool t_boolean(const Value& v, const Args&) { return doc_is(v, Kind::Boolean); }
bool t_true(const Value& v, const Args&) { return doc_is(v, Kind::Boolean) && v.d().boolean; }
bool t_false(const Value& v, const Args&) { return doc_is(v, Kind::Boolean) && !v.d().boolean; }
bool t_number(const Value& v, const Args&) { return v.kind == Value::Kind::Doc && is_numeric(v.d()); }
bool t_integer(const Value& v, const Args&) { return v.kind == Value::Kind::Doc && is_integer(v.d()); }
bool t_float(const Value& v, const Args&) { return doc_is(v, Kind::Double); }
bool t_string(const Value& v, const Args&) { return doc_is(v, Kind::String); }
bool t_mapping(const Value& v, const Args&) { return doc_is(v, Kind::Object); }
bool t_sequence(const Value& v, const Args&) {
  return doc_is(v, Kind::Array) || doc_is(v, Kind::String) || doc_is(v, Kind::Object);
}
bool t_callable(const Value& v, const Args&) { return v.kind == Value::Kind::Macro; }
bool t_even(const Value& v, const Args&) { return integer_subject(v, "even") % 2 == 0; }
// Compared with 0 and not 1, because the remainder of a negative odd number is -1 in C++.
bool t_odd(const Value& v, const Args&) { return integer_subject(v, "odd") % 2 != 0; }
bool t_divisibleby(const Value& v, const Args& a) {
  std::int64_t n;
  // Zero has to be refused before the remainder is taken, since dividing by it is undefined.
  if (!integer_arg(a, 0, n) || n == 0) render_fail("test 'divisibleby' needs a non-zero integer");
  return integer_subject(v, "divisibleby") % n == 0;
}
bool t_eq(const Value& v, const Args& a) { return needs(a, 1, "eq") && values_equal(v, a[0]); }
bool t_ne(const Value& v, const Args& a) { return needs(a, 1, "ne") && !values_equal(v, a[0]); }
bool t_lt(const Value& v, const Args& a) { return needs(a, 1, "lt") && compare_values(v, a[0], "<") < 0; }
bool t_le(const Value& v, const Args& a) { return needs(a, 1, "le") && compare_values(v, a[0], "<=") <= 0; }
bool t_gt(const Value& v, const Args& a) { return needs(a, 1, "gt") && compare_values(v, a[0], ">") > 0; }
bool t_ge(const Value& v, const Args& a) { return needs(a, 1, "ge") && compare_values(v, a[0], ">=") >= 0; }
bool t_in(const Value& v, const Args& a) {
  needs(a, 1, "in");
  const Value& hay = a[0];
  // Text in text is a substring search. A subject of another kind falls through to the failure at
  // the end, whereas in a mapping it is simply not found.
  if (hay.is(Kind::String) && v.is(Kind::String)) return hay.d().text.find(v.d().text) != std::string::npos;
  if (hay.is(Kind::Object)) return v.is(Kind::String) && hay.d().find(v.d().text) != nullptr;
  if (hay.is(Kind::Array))
    return std::any_of(hay.d().items.begin(), hay.d().items.end(),
                       [&](const Doc& d) { return v.kind == Value::Kind::Doc && docs_equal(d, v.d()); });
  render_fail("test 'in' needs a string, list or mapping");
}
// True when lowering changes nothing, so text without letters, such as "123", passes both this
// test and the upper test.
bool t_lower(const Value& v, const Args&) { return v.is(Kind::String) && lower(v.d().text) == v.d().text; }
bool t_upper(const Value& v, const Args&) { return v.is(Kind::String) && upper(v.d().text) == v.d().text; }

const std::map<std::string, TestFn>& tests() {
  // Holds "equalto" as a second name for "eq" and "iterable" for "sequence". The tests run by
  // select and reject come from this table too.
  static const std::map<std::string, TestFn> kTests = {
      {"boolean", t_boolean},
      {"callable", t_callable},
      {"defined", t_defined},
      {"divisibleby", t_divisibleby},
      {"eq", t_eq},
      {"equalto", t_eq},
      {"even", t_even},
      {"false", t_false},
      {"float", t_float},
      {"ge", t_ge},
      {"gt", t_gt},
      {"in", t_in},
      {"integer", t_integer},
      {"le", t_le},
      {"lower", t_lower},
      {"lt", t_lt},
      {"mapping", t_mapping},
      {"ne", t_ne},
      {"none", t_none},
      {"number", t_number},
      {"odd", t_odd},
      {"sequence", t_sequence},
      {"iterable", t_sequence},
      {"string", t_string},
      {"true", t_true},
      {"undefined", t_undefined},
      {"upper", t_upper},
  };
  return kTests;
}

bool run_test(const std::string& name, const Value& subject, const Args& args) {
  auto it = tests().find(name);
  // The names given to select and reject are values computed while rendering, so an unknown one
  // must fail with a template error here.
  if (it == tests().end()) render_fail("no test named '" + name + "'");
  return it->second(subject, args);
}

}  // namespace

bool filter_exists(std::string_view name) { return filters().count(std::string(name)) != 0; }
bool test_exists(std::string_view name) { return tests().count(std::string(name)) != 0; }

Value apply_filter(const std::string& name, const Value& subject, const Args& args, const Kwargs& kwargs) {
  // at() throws std::out_of_range for an unknown name, which handlers for TemplateError do not
  // catch, so the name must have passed filter_exists before. apply_test relies on test_exists in
  // the same way.
  return filters().at(name)(subject, args, kwargs);
}

bool apply_test(const std::string& name, const Value& subject, const Args& args) {
  return tests().at(name)(subject, args);
}

}  // namespace kiv::rt::tmpl
