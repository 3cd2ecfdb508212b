#include "text/regex_translate.h"

namespace kiv::rt {
namespace {

// White_Space and the word set (alphabetic, marks, decimal digits,
// connector punctuation, joiners), as class members.
constexpr std::string_view kSpaceMembers =
    "\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";
constexpr std::string_view kWordMembers = "\\p{L}\\p{M}\\p{Nd}\\p{Nl}\\p{Pc}\\x{200C}\\x{200D}";

struct Translator {
  std::string_view in;
  bool full;  // false: rewrite named groups only
  size_t i = 0;
  std::string out;

  bool at(size_t k, char c) const { return k < in.size() && in[k] == c; }

  void copy_quoted() {  // \Q...\E is literal text, escapes included
    size_t end = in.find("\\E", i);
    size_t stop = end == std::string_view::npos ? in.size() : end + 2;
    out.append(in.substr(i, stop - i));
    i = stop;
  }

  bool escape_outside_class() {
    char c = in[i + 1];
    switch (c) {
      case 'd': out += "\\p{Nd}"; break;
      case 'D': out += "\\P{Nd}"; break;
      case 's': out.append("[").append(kSpaceMembers).append("]"); break;
      case 'S': out.append("[^").append(kSpaceMembers).append("]"); break;
      case 'w': out.append("[").append(kWordMembers).append("]"); break;
      case 'W': out.append("[^").append(kWordMembers).append("]"); break;
      default: return false;
    }
    i += 2;
    return true;
  }

  // One bracket class. A non-negated class with \S or \W becomes an
  // alternation with the complement sets; in a negated one they stay
  // ASCII, since RE2 has no class intersection.
  void bracket_class() {
    size_t start = i++;
    bool negated = at(i, '^');
    if (negated) ++i;
    std::string members;
    bool not_space = false, not_word = false;
    if (at(i, ']')) members.push_back(in[i++]);
    while (i < in.size() && in[i] != ']') {
      if (in[i] == '[' && at(i + 1, ':')) {
        size_t end = in.find(":]", i + 2);
        size_t stop = end == std::string_view::npos ? in.size() : end + 2;
        members.append(in.substr(i, stop - i));
        i = stop;
        continue;
      }
      if (in[i] == '\\' && i + 1 < in.size()) {
        char c = in[i + 1];
        bool expanded = full;
        if (full && c == 'd') members += "\\p{Nd}";
        else if (full && c == 'D') members += "\\P{Nd}";
        else if (full && c == 's') members.append(kSpaceMembers);
        else if (full && c == 'w') members.append(kWordMembers);
        else if (full && !negated && c == 'S') not_space = true;
        else if (full && !negated && c == 'W') not_word = true;
        else {
          members.append(in.substr(i, 2));
          expanded = false;
        }
        i += 2;
        // A "-" after a class escape is literal; after the expansion
        // it would start a range.
        if (expanded && at(i, '-') && !at(i + 1, ']')) {
          members += "\\-";
          ++i;
        }
        continue;
      }
      members.push_back(in[i++]);
    }
    if (i >= in.size()) {  // unterminated: let RE2 report it as written
      out.append(in.substr(start));
      i = in.size();
      return;
    }
    ++i;
    if (!not_space && !not_word) {
      out.append(negated ? "[^" : "[").append(members).append("]");
      return;
    }
    out += "(?:";
    bool first = true;
    auto alt = [&](std::string_view body, bool neg) {
      if (!first) out += "|";
      first = false;
      out.append(neg ? "[^" : "[").append(body).append("]");
    };
    if (!members.empty()) alt(members, false);
    if (not_space) alt(kSpaceMembers, true);
    if (not_word) alt(kWordMembers, true);
    out += ")";
  }

  std::string run() {
    out.reserve(in.size() + 16);
    while (i < in.size()) {
      char c = in[i];
      if (c == '\\' && i + 1 < in.size()) {
        if (in[i + 1] == 'Q') {
          copy_quoted();
          continue;
        }
        if (full && escape_outside_class()) continue;
        out.append(in.substr(i, 2));
        i += 2;
        continue;
      }
      if (c == '[') {
        bracket_class();
        continue;
      }
      if (c == '(' && at(i + 1, '?') && at(i + 2, '<') && !at(i + 3, '=') && !at(i + 3, '!')) {
        out += "(?P<";
        i += 3;
        continue;
      }
      out.push_back(c);
      ++i;
    }
    return out;
  }
};

}  // namespace

std::string regex_translate(std::string_view pattern) { return Translator{pattern, true, 0, {}}.run(); }

std::string regex_translate_names(std::string_view pattern) { return Translator{pattern, false, 0, {}}.run(); }

}  // namespace kiv::rt
