// Template lexer: splits the source into text and the tokens of the
// expressions inside "{{ }}" and "{% %}"; comments and raw blocks are
// resolved here.
#include <cctype>

#include "template/template_ast.hpp"
#include "text/utf8.hpp"

namespace kiv::rt::tmpl {
namespace {

[[noreturn]] void fail(std::uint32_t line, const std::string& what) {
  throw TemplateError{"line " + std::to_string(line) + ": " + what};
}

// Newlines are normalised to "\n" and one trailing newline is dropped, so a
// file that ends with a line break renders without it.
std::string normalise_newlines(std::string_view src) {
  // Both "\r\n" and a lone "\r" come out as one "\n", so the line count and the scanners deal with
  // a single newline form. One trailing newline goes, not a run of them: "a\r\n\r\n" becomes
  // "a\n".
  std::string out;
  out.reserve(src.size());
  for (std::size_t i = 0; i < src.size(); ++i) {
    if (src[i] == '\r') {
      out += '\n';
      if (i + 1 < src.size() && src[i + 1] == '\n') ++i;
    } else {
      out += src[i];
    }
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Makes a single pass over the normalised source. scan_data gathers text into text_ and hands each
// tag to the scanner for its kind. Comments and raw blocks leave text_ unflushed, so the text
// around them joins into one Text token, while an expression tag flushes it first, which keeps the
// tokens in source order.
class Lexer {
 public:
  explicit Lexer(std::string_view src) : s_(normalise_newlines(src)) {}

  // Moves the token list out, so a Lexer is good for one run. The closing End token gives the
  // parser something to look at after the last real token.
  std::vector<Token> run() {
    while (pos_ < s_.size()) scan_data();
    flush_text();
    toks_.push_back({Tok::End, line_, ""});
    return std::move(toks_);
  }

 private:
  std::string s_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
  std::string text_;
  // Set when a tag closed with "-": whitespace in the data that follows is dropped up to the first
  // other character.
  bool lstrip_next_ = false;
  std::vector<Token> toks_;

  // pos_ must not be greater than s_.size(), or compare throws std::out_of_range; advance stops at
  // the end to keep to that.
  bool at(std::string_view p) const { return s_.compare(pos_, p.size(), p) == 0; }

  // Counts newlines while moving. scan_name and scan_number move pos_ directly, which they may do
  // because the characters they accept are not newlines.
  void advance(std::size_t n) {
    for (std::size_t i = 0; i < n && pos_ < s_.size(); ++i, ++pos_)
      if (s_[pos_] == '\n') ++line_;
  }

  void flush_text() {
    // The token gets the line reached after the text, not the line the text started on.
    if (!text_.empty()) toks_.push_back({Tok::Text, line_, std::move(text_)});
    // A moved-from string has an unspecified value, so it is cleared before more text is
    // collected.
    text_.clear();
  }

  void rstrip_text() {
    while (!text_.empty() && is_space(text_.back())) text_.pop_back();
  }

  void append_data(char c) {
    if (lstrip_next_ && is_space(c)) return;
    lstrip_next_ = false;
    text_ += c;
  }

  // Reads data up to the next tag and then that tag.
  void scan_data() {
    while (pos_ < s_.size()) {
      if (at("{{") || at("{%") || at("{#")) break;
      append_data(s_[pos_]);
      advance(1);
    }
    if (pos_ >= s_.size()) return;
    char kind = s_[pos_ + 1];
    advance(2);
    if (pos_ < s_.size() && s_[pos_] == '-') {
      // Reaches back over all pending text, including text from before a comment: "a {# c #}{{- x
      // }}" leaves "a". The "-" belongs to the tag, so "{{-5}}" yields the number 5 and no minus.
      rstrip_text();
      advance(1);
    } else if (kind == '%' && pos_ < s_.size() && s_[pos_] == '+') {
      advance(1);  // keeps leading space, which is kept anyway
    }
    lstrip_next_ = false;
    if (kind == '#') return skip_comment();
    // Tested before any token is pushed, because a raw block adds to the text and produces no tag
    // tokens.
    if (kind == '%' && raw_follows()) return scan_raw();
    flush_text();
    std::uint32_t start = line_;
    toks_.push_back({kind == '{' ? Tok::VarBegin : Tok::BlockBegin, line_, ""});
    scan_expression(kind == '{' ? '}' : '%', start);
  }

  void skip_comment() {
    std::uint32_t start = line_;
    std::size_t end = s_.find("#}", pos_);
    if (end == std::string::npos) fail(start, "unclosed comment");
    // The first test keeps the single "-" of "{#-#}" from counting twice: it was already used to
    // trim the text on the left.
    bool trim = end > pos_ && s_[end - 1] == '-';
    // Goes through advance, so the newlines inside a long comment still count towards line_.
    advance(end + 2 - pos_);
    lstrip_next_ = trim;
  }

  // After "{%" (and an optional "-"): is the tag "raw"?
  bool raw_follows() const {
    std::size_t p = pos_;
    while (p < s_.size() && is_space(s_[p])) ++p;
    if (s_.compare(p, 3, "raw") != 0) return false;
    p += 3;
    // The word has to end here, so a tag such as "{% rawhide %}" is not taken for a raw block.
    return p < s_.size() && (is_space(s_[p]) || s_[p] == '-' || s_[p] == '%');
  }

  // Skips the rest of a tag's head up to and including "%}"; true when it
  // ended in "-%}".
  bool close_simple_tag(std::uint32_t start, std::string_view word) {
    while (pos_ < s_.size() && is_space(s_[pos_])) advance(1);
    if (s_.compare(pos_, word.size(), word) != 0) fail(start, "malformed '" + std::string(word) + "' tag");
    advance(word.size());
    while (pos_ < s_.size() && is_space(s_[pos_])) advance(1);
    bool trim = at("-%}");
    if (trim) advance(1);
    if (!at("%}")) fail(start, "malformed '" + std::string(word) + "' tag");
    advance(2);
    return trim;
  }

  // Copies everything up to "endraw" as plain text, without looking for "{{" or "{#" in it.
  void scan_raw() {
    std::uint32_t start = line_;
    bool trim = close_simple_tag(start, "raw");
    std::string body;
    for (;;) {
      std::size_t end = s_.find("{%", pos_);
      if (end == std::string::npos) fail(start, "unclosed 'raw' block (expected 'endraw')");
      std::size_t p = end + 2;
      bool minus = p < s_.size() && s_[p] == '-';
      if (minus) ++p;
      while (p < s_.size() && is_space(s_[p])) ++p;
      if (s_.compare(p, 6, "endraw") == 0) {
        body.append(s_, pos_, end - pos_);
        // Both trims work on the block's own body and not on text_, so "a {% raw %} {%- endraw
        // %}b" gives "a b".
        if (minus)
          while (!body.empty() && is_space(body.back())) body.pop_back();
        advance(p - pos_);
        lstrip_next_ = false;
        std::size_t keep = 0;
        if (trim)
          while (keep < body.size() && is_space(body[keep])) ++keep;
        text_.append(body, keep, std::string::npos);
        bool after = close_simple_tag(start, "endraw");
        lstrip_next_ = after;
        return;
      }
      // This "{%" does not open "endraw", so it is body text: copy it and search on from just
      // behind it.
      body.append(s_, pos_, end + 2 - pos_);
      advance(end + 2 - pos_);
    }
  }

  void scan_expression(char closer, std::uint32_t start) {
    int depth = 0;
    for (;;) {
      while (pos_ < s_.size() && is_space(s_[pos_])) advance(1);
      if (pos_ >= s_.size()) fail(start, closer == '}' ? "unclosed '{{'" : "unclosed '{%'");
      // Brackets must be balanced before a closer counts. In "{{ {'a': {'b': 1}} }}" the first
      // "}}" is met at depth 2 and read as two operators; the second is met at depth 0 and ends
      // the tag. The test comes before the operators so that "-}}" is not read as a minus.
      if (depth == 0 && closing(closer)) return;
      char c = s_[pos_];
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        scan_name();
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        scan_number();
      } else if (c == '\'' || c == '"') {
        scan_string(c);
      } else {
        scan_operator(depth);
      }
    }
  }

  // Leaves pos_ alone when it returns false, so a "-" or "+" that does not belong to a closer is
  // then read as an operator.
  bool closing(char closer) {
    bool minus = s_[pos_] == '-';
    bool plus = closer == '%' && s_[pos_] == '+';
    std::size_t p = pos_ + (minus || plus ? 1 : 0);
    if (p + 1 >= s_.size() || s_[p] != closer || s_[p + 1] != '}') return false;
    advance(p + 2 - pos_);
    toks_.push_back({closer == '}' ? Tok::VarEnd : Tok::BlockEnd, line_, ""});
    lstrip_next_ = minus;
    return true;
  }

  void scan_name() {
    std::size_t b = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
    toks_.push_back({Tok::Name, line_, s_.substr(b, pos_ - b)});
  }

  void scan_number() {
    std::size_t b = pos_;
    auto digits = [&] {
      while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
    };
    digits();
    bool is_float = false;
    // The dot needs a digit behind it, so in "1.x" the number is 1 and the dot becomes an
    // operator.
    if (pos_ + 1 < s_.size() && s_[pos_] == '.' && std::isdigit(static_cast<unsigned char>(s_[pos_ + 1]))) {
      is_float = true;
      ++pos_;
      digits();
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      // An exponent without digits is given back: "2e3" is a Float, but "2em" is the Int 2
      // followed by the name "em".
      std::size_t save = pos_++;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
        is_float = true;
        digits();
      } else {
        pos_ = save;
      }
    }
    // The underscores must go, as the parser's number conversions would stop at them: "1_000"
    // becomes "1000".
    std::string text;
    for (std::size_t i = b; i < pos_; ++i)
      if (s_[i] != '_') text += s_[i];
    toks_.push_back({is_float ? Tok::Float : Tok::Int, line_, text});
  }

  void scan_string(char quote) {
    std::uint32_t start = line_;
    advance(1);
    std::string out;
    for (;;) {
      if (pos_ >= s_.size()) fail(start, "unterminated string");
      char c = s_[pos_];
      if (c == quote) break;
      // A backslash takes the next character with it, so an escaped quote does not end the string.
      if (c == '\\' && pos_ + 1 < s_.size()) {
        scan_escape(out);
        continue;
      }
      out += c;
      advance(1);
    }
    advance(1);
    toks_.push_back({Tok::String, start, std::move(out)});
  }

  // One backslash escape of a string literal, as Python reads it; an unknown
  // escape stands for itself, backslash included.
  void scan_escape(std::string& out) {
    char e = s_[pos_ + 1];
    // The two tables are matched by index, so an entry added to one needs its partner at the same
    // place in the other.
    static constexpr std::string_view kSimple = "ntr\\'\"abfv";
    static constexpr std::string_view kValues = "\n\t\r\\'\"\a\b\f\v";
    if (std::size_t k = kSimple.find(e); k != std::string_view::npos) {
      out += kValues[k];
      advance(2);
      return;
    }
    if (e == '\n') {  // a line continuation
      advance(2);
      return;
    }
    std::size_t width = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
    if (width > 0) {
      std::uint32_t cp = 0;
      for (std::size_t k = 0; k < width; ++k) {
        // Past the end a NUL stands in; it is not a hex digit, so a cut-off escape fails instead
        // of reading out of range.
        char h = pos_ + 2 + k < s_.size() ? s_[pos_ + 2 + k] : '\0';
        if (!std::isxdigit(static_cast<unsigned char>(h))) fail(line_, "truncated \\" + std::string(1, e) + " escape");
        // The "| 0x20" lowers a letter, so both cases work. "\x41" gives 4 * 16 + 1 = 65, which is
        // "A". Eight digits just fill 32 bits, so cp cannot overflow before the range check.
        cp = cp * 16 +
             static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (h | 0x20) - 'a' + 10);
      }
      if (cp > 0x10FFFF) fail(line_, "escape out of the Unicode range");
      append_utf8(cp, out);
      advance(2 + width);
      return;
    }
    if (e >= '0' && e <= '7') {
      std::uint32_t cp = 0;
      std::size_t n = 0;
      // Takes one to three octal digits: "\101" gives 64 + 0 + 1 = 65. The result is a code point,
      // written as UTF-8 and not as a raw byte.
      while (n < 3 && pos_ + 1 + n < s_.size() && s_[pos_ + 1 + n] >= '0' && s_[pos_ + 1 + n] <= '7')
        cp = cp * 8 + static_cast<std::uint32_t>(s_[pos_ + 1 + n++] - '0');
      append_utf8(cp, out);
      advance(1 + n);
      return;
    }
    out += '\\';
    out += e;
    advance(2);
  }

  // Surrogates have no UTF-8 form and become U+FFFD.
  static void append_utf8(std::uint32_t cp, std::string& out) {
    utf8::append(out, cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp);
  }

  void scan_operator(int& depth) {
    // The first match wins, so a longer operator must stand before its own prefix; with "/" ahead
    // of "//", "a // b" would give two divisions.
    static constexpr std::string_view kOps[] = {"//", "**", "==", "!=", "<=", ">=", "+", "-", "*", "/", "%", "~", "<",
                                                ">",  "=",  "(",  ")",  "[",  "]",  "{", "}", ",", ".", ":", "|"};
    for (std::string_view op : kOps) {
      if (!at(op)) continue;
      if (op == "(" || op == "[" || op == "{") ++depth;
      // A stray closing bracket leaves depth at 0 and is passed on as a token. Bracket kinds are
      // not matched here; the parser does that.
      if ((op == ")" || op == "]" || op == "}") && depth > 0) --depth;
      toks_.push_back({Tok::Op, line_, std::string(op)});
      advance(op.size());
      return;
    }
    fail(line_, std::string("unexpected character '") + s_[pos_] + "'");
  }
};

}  // namespace

std::vector<Token> lex_template(std::string_view source) { return Lexer(source).run(); }

}  // namespace kiv::rt::tmpl
