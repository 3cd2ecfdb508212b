#include "kiv/lex/lexer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <utility>

#include "char_class.hpp"
#include "char_cursor.hpp"
#include "kiv/common/source_text.hpp"
#include "kiv/common/unicode.hpp"
#include "kiv/common/utf8.hpp"
#include "numbers.hpp"
#include "position_pass.hpp"
#include "word_numbers.hpp"
#include "words.hpp"

namespace kiv::lex {
namespace {

// `${` nesting beyond this depth is read as plain text, so hostile input cannot
// exhaust the stack through the string/hole recursion.
constexpr int kMaxHoleDepth = 256;

// Tokens in one outermost hole past which the rest of the text is reserved for
// it, and the least room so reserved: the smallest list on huge pages.
constexpr std::size_t kLongHoleTokens = 4096;
constexpr std::size_t kHugePageTokens = 2 * kHugePageSize / sizeof(Token);

// Bytes of dense code per distinct text and per line, rounded down so the room
// suffices; a text under the first figure keeps to the tables' own growth.
constexpr std::size_t kReserveFromBytes = 64 * 1024;
constexpr std::size_t kBytesPerText = 96;
constexpr std::size_t kBytesPerLine = 32;
// Documented code runs to a comment per two lines; room never reached is
// never faulted in, where each growth would copy every comment so far.
constexpr std::size_t kBytesPerComment = 64;

bool before_negative_literal(uint8_t c) { return c == ' ' || c == '(' || c == ',' || c == ':' || c == '=' || c == '['; }

// Works on the UTF-8 bytes: every position below is a byte offset. Token and
// comment offsets become character counts as each is made, line starts at the
// end; ASCII text, where the two agree, gets a lexer of its own without that step.
template <bool kAscii>
class Lexer {
 public:
  // `text` must be valid UTF-8, and all ASCII when kAscii is set.
  Lexer(LexedSource& out, std::string_view text)
      : out_(out),
        text_(text),
        chars_(reinterpret_cast<const uint8_t*>(text.data())),
        size_(text.size()),
        file_id_(out.file_id),
        positions_(text, out.line_starts),
        char_cursor_(text) {
    indent_stack_.push_back(0);
  }

  // Room for the side tables of dense code at once: each growth of a large
  // table moves it into fresh memory, and faulting in fresh pages is most of
  // what a cold lex spends its time on.
  void reserve_side_tables() {
    if (size_ < kReserveFromBytes) return;
    out_.strings.reserve(size_ / kBytesPerText);
    out_.line_starts.reserve(size_ / kBytesPerLine);
    out_.comments.reserve(size_ / kBytesPerComment);
    word_numbers_.reserve(size_ / kBytesPerText);
  }

  void tokenize() {
    // Dense code runs to about one token per three bytes; growing the vector
    // would copy every token made so far.
    out_.tokens = take_token_buffer(size_ / 3 + 16);
    reserve_side_tables();
    while (next_token().kind != TokenKind::Eof) {}
    positions_.finish();
    out_.char_count = kAscii ? static_cast<uint32_t>(size_) : char_cursor_.char_of(size_);
    if constexpr (!kAscii) {
      CharCursor lines(text_);
      for (uint32_t& start : out_.line_starts) start = lines.char_of(start);
    }
  }

 private:
  // ---- shared helpers ----

  bool at_end() const { return pos_ >= size_; }
  uint32_t peek(std::size_t ahead = 0) const { return pos_ + ahead < size_ ? chars_[pos_ + ahead] : 0xFFFFFFFFu; }
  // The code point at byte `at` (valid UTF-8) and its length in bytes.
  char32_t code_point(std::size_t at, std::size_t& length) const {
    length = utf8_length(chars_[at]);
    return decode_valid_utf8(chars_ + at);
  }
  bool ident_start_at(std::size_t at) const {
    if (at >= size_) return false;
    if (chars_[at] < 0x80) return is_ident_start(chars_[at]);
    std::size_t length;
    return is_alphabetic(code_point(at, length));
  }
  std::string_view bytes(std::size_t start, std::size_t end) const { return text_.substr(start, end - start); }

  // The scans keep the position in a local: as far as the compiler knows, the
  // bytes read could be those of `pos_` itself, so it would store it on every byte.
  void skip_spaces() {
    std::size_t i = pos_;
    while (i < size_ && chars_[i] == ' ') ++i;
    pos_ = i;
  }
  void skip_ascii_word_parts() {
    std::size_t i = pos_;
    while (i < size_ && is_ascii_word_part(chars_[i])) ++i;
    pos_ = i;
  }

  // Byte offsets to character indexes.
  template <class Positioned>
  void to_characters(Positioned& p) {
    p.start = char_cursor_.char_of(p.start);
    p.end = char_cursor_.char_of(p.end);
  }
  bool brackets_open() const { return paren_depth_ || bracket_depth_ || brace_depth_; }

  // Every token is made here, in the current destination list. Inlined:
  // every token passes here, and a call costs about as much as the rest of it.
  [[gnu::always_inline]] Token& make(TokenKind kind, std::size_t start, std::size_t end, uint32_t payload = 0) {
    return stored(kind, start, char_index(start), end, payload);
  }

  // The same for a token whose start was converted before the tokens inside
  // it were made (a string with holes), so the cursor need not step back.
  Token& make_after_inner(TokenKind kind, std::size_t start, uint32_t start_char, std::size_t end) {
    return stored(kind, start, start_char, end);
  }

  // The token with its line break noted and its offsets already character
  // indexes, so that it is written to the list in one go. Hole tokens are made
  // out of order, and never follow a line break.
  [[gnu::always_inline]] Token& stored(TokenKind kind, std::size_t start, uint32_t start_char, std::size_t end,
                                       uint32_t payload = 0) {
    Token made;
    made.kind = kind;
    made.payload = payload;
    if (dst_ == &out_.tokens) {
      made.newline_before = positions_.newline_before(static_cast<uint32_t>(start), static_cast<uint32_t>(end));
    }
    made.start = start_char;
    made.end = char_index(end);
    dst_->push_back(made);
    return dst_->back();
  }

  // The character index of byte `at`; cheap at or after the last one converted.
  uint32_t char_index(std::size_t at) {
    if constexpr (kAscii) return static_cast<uint32_t>(at);
    return char_cursor_.char_of(at);
  }

  Token detached(TokenKind kind, std::size_t start, std::size_t end) const {
    Token t;
    t.kind = kind;
    t.start = static_cast<uint32_t>(start);
    t.end = static_cast<uint32_t>(end);
    return t;
  }

  // ---- main loop ----

  Token& next_token() {
    while (true) {
      if (pending_head_ < pending_.size()) return take_pending();
      if (at_line_start_) {
        at_line_start_ = false;
        if (!brackets_open()) {
          measure_indentation();
          if (pending_head_ < pending_.size()) return take_pending();
        }
      }
      skip_spaces();
      if (at_end()) return end_of_input();
      const uint8_t c = chars_[pos_];
      if (c == '\n') {
        ++pos_;
        at_line_start_ = true;
        if (!brackets_open()) return make(TokenKind::Newline, pos_ - 1, pos_);
        continue;
      }
      if (c == '\r') {
        ++pos_;
        continue;
      }
      if (c == '/' && peek(1) == '/') {
        lex_comment();
        continue;
      }
      if (c == '"') return lex_string(0);
      if (is_ascii_digit(c)) return lex_number();
      if (c == '-' && is_ascii_digit(peek(1)) && (pos_ == 0 || before_negative_literal(chars_[pos_ - 1]))) {
        return lex_number();
      }
      if (ident_start_at(pos_)) return lex_word();
      return lex_operator();
    }
  }

  Token& take_pending() {
    const Token waiting = pending_[pending_head_++];
    if (pending_head_ == pending_.size()) {
      pending_.clear();
      pending_head_ = 0;
    }
    return make(waiting.kind, waiting.start, waiting.end);
  }

  Token& end_of_input() {
    while (indent_stack_.size() > 1) {
      indent_stack_.pop_back();
      pending_.push_back(detached(TokenKind::Dedent, size_, size_));
    }
    if (pending_head_ < pending_.size()) return take_pending();
    return make(TokenKind::Eof, size_, size_);
  }

  // ---- layout ----

  bool continues_previous_line() const {
    const uint32_t c = peek();
    const uint32_t d = peek(1);
    if ((c == '&' && d == '&') || (c == '|' && d == '|') || (c == '?' && d == '?')) return true;
    return c == '.' && ident_start_at(pos_ + 1);
  }

  void measure_indentation() {
    uint32_t width = 0;
    while (true) {
      if (at_end()) return;
      const uint8_t c = chars_[pos_];
      if (c == ' ') {
        ++width;
        ++pos_;
      } else if (c == '\n') {
        width = 0;
        ++pos_;
      } else if (c == '\r') {
        ++pos_;
      } else if (c == '/' && peek(1) == '/') {
        lex_comment();
        width = 0;
      } else if (continues_previous_line()) {
        return;
      } else {
        break;
      }
    }
    compare_indentation(width);
  }

  void compare_indentation(uint32_t width) {
    if (width > indent_stack_.back()) {
      indent_stack_.push_back(width);
      pending_.push_back(detached(TokenKind::Indent, pos_, pos_));
      return;
    }
    // A width that was never opened stops at the next smaller level, unpushed.
    while (width < indent_stack_.back()) {
      indent_stack_.pop_back();
      pending_.push_back(detached(TokenKind::Dedent, pos_, pos_));
    }
  }

  // ---- comments ----

  bool only_blanks_before(std::size_t start) const {
    for (std::size_t i = start; i > 0; --i) {
      const uint8_t c = chars_[i - 1];
      if (c == '\n') return true;
      if (c != ' ' && c != '\t') return false;
    }
    return true;
  }

  // The byte offset after the comment's text with trailing white space removed.
  std::size_t trimmed_end(std::size_t start, std::size_t end) const {
    while (end > start) {
      std::size_t lead = end - 1;
      while (lead > start && (chars_[lead] & 0xC0) == 0x80) --lead;
      std::size_t length;
      if (!is_white_space(code_point(lead, length))) break;
      end = lead;
    }
    return end;
  }

  void lex_comment() {
    const std::size_t start = pos_;
    const void* newline = std::memchr(chars_ + pos_, '\n', size_ - pos_);
    pos_ = newline ? static_cast<std::size_t>(static_cast<const uint8_t*>(newline) - chars_) : size_;
    Comment c;
    c.text = out_.strings.store(bytes(start, trimmed_end(start, pos_)));
    c.span = Span{file_id_, static_cast<uint32_t>(start), static_cast<uint32_t>(pos_)};
    c.own_line = only_blanks_before(start);
    if constexpr (!kAscii) to_characters(c.span);
    out_.comments.push_back(c);
  }

  // ---- words, numbers, operators ----

  bool ident_continue_at(std::size_t at, std::size_t& length) const {
    if (chars_[at] < 0x80) {
      length = 1;
      return is_ident_continue(chars_[at]);
    }
    return is_ident_continue(code_point(at, length));
  }

  Token& lex_word() {
    const std::size_t start = pos_;
    WordKey key;
    const std::size_t n = scan_ascii_word(key);
    const bool ascii = pos_ == size_ || chars_[pos_] < 0x80 || !skip_non_ascii_word_parts();
    if (ascii && n <= 8) return short_word(key, n, start);
    const uint32_t text = add_text(bytes(start, pos_));
    return make(TokenKind::Ident, start, pos_, text);
  }

  // The rest of a name from a non-ASCII character on; false when that
  // character does not continue it.
  [[gnu::noinline]] bool skip_non_ascii_word_parts() {
    bool any = false;
    std::size_t length;
    while (pos_ < size_ && chars_[pos_] >= 0x80 && ident_continue_at(pos_, length)) {
      any = true;
      pos_ += length;
      skip_ascii_word_parts();
    }
    return any;
  }

  // Skips the ASCII word characters from `pos_` on, giving their count and
  // their key. Where the text allows, one load of eight bytes makes the key
  // and finds where a short word ends, with no branch per character: the
  // lengths of names vary too much for a loop's exit to be predicted.
  std::size_t scan_ascii_word(WordKey& key) {
    const std::size_t start = pos_;
    if (std::endian::native == std::endian::little && start + 8 <= size_) {
      uint64_t eight;
      std::memcpy(&eight, chars_ + start, 8);
      if (const uint64_t stops = non_word_bytes(eight)) {
        const auto n = static_cast<std::size_t>(std::countr_zero(stops)) / 8;
        key = eight & ((WordKey{1} << (8 * n)) - 1);
        pos_ = start + n;
        return n;
      }
      key = eight;
      pos_ = start + 8;
      skip_ascii_word_parts();
      return pos_ - start;
    }
    skip_ascii_word_parts();
    const std::size_t n = pos_ - start;
    key = 0;
    for (std::size_t i = 0; i < n && i < 8; ++i) key |= WordKey{chars_[start + i]} << (8 * i);
    return n;
  }

  // A keyword or a name of up to eight ASCII characters, known by its key.
  // Flattened, as is lex_operator: most tokens are made through one of the
  // two, and the compiler would otherwise call out for each token's append.
  [[gnu::flatten]] Token& short_word(WordKey key, std::size_t n, std::size_t start) {
    uint32_t known = word_numbers_.find(key);
    if (known == 0) {
      TokenKind kind = TokenKind::Ident;
      known = keyword_for(key, n, kind) ? WordNumbers::kKeywordBit | static_cast<uint32_t>(kind)
                                        : add_text(bytes(start, pos_));
      word_numbers_.add(key, known);
    }
    if (known & WordNumbers::kKeywordBit) return make(static_cast<TokenKind>(known & 0xFF), start, pos_);
    return make(TokenKind::Ident, start, pos_, known);
  }

  Token& lex_number() {
    const std::size_t start = pos_;
    NumberToken n = scan_number(chars_, size_, start);
    pos_ = n.end;
    Token& t = make(n.is_float ? TokenKind::FloatLit : TokenKind::IntLit, start, pos_);
    if (!n.is_float && fits_inline_int(n.int_value)) {
      t.payload = kInlineIntBit | static_cast<uint32_t>(n.int_value);
    } else {
      t.payload = static_cast<uint32_t>(out_.numbers.size());
      out_.numbers.push_back(n.is_float ? std::bit_cast<uint64_t>(n.float_value)
                                        : std::bit_cast<uint64_t>(n.int_value));
    }
    t.negative = chars_[start] == '-';
    t.suffix_byte = pack_num_suffix(n.suffix);
    return t;
  }

  // Any other character is a name of its own; inside a hole every line break is one.
  Token& one_char_ident(std::size_t start) {
    const uint8_t c = chars_[start];
    const std::size_t end = start + utf8_length(c);
    uint32_t text;
    if (c < 0x80) {
      if (one_char_numbers_[c] == 0) one_char_numbers_[c] = add_text(bytes(start, end));
      text = one_char_numbers_[c];
    } else {
      text = add_text(bytes(start, end));
    }
    pos_ = end;
    return make(TokenKind::Ident, start, end, text);
  }

  // The payload of a StringLit or Ident: 0 for the empty text, else the
  // text's number in the pool plus one.
  uint32_t add_text(std::string_view text) {
    if (text.empty()) return 0;
    return out_.strings.intern_numbered(text).number + 1;
  }

  Token& op(TokenKind kind, std::size_t start, std::size_t length) {
    pos_ = start + length;
    return make(kind, start, pos_);
  }

  static void close(uint32_t& depth) {
    if (depth > 0) --depth;
  }

  // The operator's kind and length first, then one token made for all of
  // them: a token made in every case would be thirty copies of the append,
  // more code than the instruction caches keep beside the rest of the loop.
  Token& lex_operator() {
    const std::size_t s = pos_;
    const uint8_t c = chars_[s];
    const uint32_t d = peek(1);
    std::size_t length = 1;
    const auto two_if = [&length](bool pair, TokenKind both, TokenKind one) {
      if (!pair) return one;
      length = 2;
      return both;
    };
    TokenKind kind;
    switch (c) {
      case '!': kind = two_if(d == '=', TokenKind::NotEq, TokenKind::Bang); break;
      case '=':
        kind = two_if(d == '=' || d == '>', d == '>' ? TokenKind::Arrow : TokenKind::EqEq, TokenKind::Eq);
        break;
      case '<': kind = two_if(d == '=', TokenKind::LtEq, TokenKind::Lt); break;
      case '>': kind = two_if(d == '=', TokenKind::GtEq, TokenKind::Gt); break;
      case '&': kind = two_if(d == '&', TokenKind::And, TokenKind::Amp); break;
      case '|': kind = two_if(d == '|', TokenKind::Or, TokenKind::Pipe); break;
      case '?':
        if (d != '?') return one_char_ident(s);
        kind = TokenKind::QuestionQuestion;
        length = 2;
        break;
      case '.':
        kind = TokenKind::Dot;
        if (d == '.' && peek(2) == '.') {
          kind = TokenKind::DotDotDot;
          length = 3;
        }
        break;
      case '+': kind = TokenKind::Plus; break;
      case '-': kind = TokenKind::Minus; break;
      case '*': kind = TokenKind::Star; break;
      case '/': kind = TokenKind::Slash; break;
      case '%': kind = TokenKind::Percent; break;
      case '^': kind = TokenKind::Caret; break;
      case '~': kind = TokenKind::Tilde; break;
      case ':': kind = TokenKind::Colon; break;
      case ';': kind = TokenKind::Semicolon; break;
      case ',': kind = TokenKind::Comma; break;
      case '(': ++paren_depth_; kind = TokenKind::LParen; break;
      case ')': close(paren_depth_); kind = TokenKind::RParen; break;
      case '[': ++bracket_depth_; kind = TokenKind::LBracket; break;
      case ']': close(bracket_depth_); kind = TokenKind::RBracket; break;
      case '{': ++brace_depth_; kind = TokenKind::LBrace; break;
      case '}': close(brace_depth_); kind = TokenKind::RBrace; break;
      default: return one_char_ident(s);
    }
    return op(kind, s, length);
  }

  // ---- string literals and holes ----

  struct StringBuilder {
    std::string literal;
    std::vector<InterpPart> parts;
    bool had_hole = false;
  };

  // One builder per string nesting level, kept between strings so their
  // buffers are allocated once per lex rather than once per literal. A deque
  // so that deeper levels never move the ones in use.
  StringBuilder& builder_at(int depth) {
    while (builders_.size() <= static_cast<std::size_t>(depth)) builders_.emplace_back();
    StringBuilder& b = builders_[static_cast<std::size_t>(depth)];
    b.literal.clear();
    b.parts.clear();
    b.had_hole = false;
    return b;
  }

  TokenBuffer& hole_buffer_at(int depth) {
    while (hole_buffers_.size() <= static_cast<std::size_t>(depth)) hole_buffers_.emplace_back();
    TokenBuffer& tokens = hole_buffers_[static_cast<std::size_t>(depth)];
    tokens.clear();
    return tokens;
  }

  void flush_literal(StringBuilder& b) {
    if (b.literal.empty()) return;
    InterpPart part;
    part.kind = InterpPart::Kind::Literal;
    part.text = out_.strings.store(b.literal);
    b.parts.push_back(part);
    b.literal.clear();
  }

  // `\u{…}`: hexadecimal, optional leading `+`, at most 32 bits, a scalar value.
  void read_unicode_escape(std::string& literal) {
    if (peek() != '{') return;
    ++pos_;
    const std::size_t start = pos_;
    while (pos_ < size_ && chars_[pos_] != '}') ++pos_;
    const std::size_t end = pos_;
    if (pos_ < size_) ++pos_;
    std::size_t i = start;
    if (i < end && chars_[i] == '+') ++i;
    if (i == end) return;
    uint64_t value = 0;
    for (; i < end; ++i) {
      const uint8_t c = chars_[i];
      int v = is_ascii_digit(c)                          ? int(c - '0')
              : ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') ? int((c | 0x20) - 'a' + 10)
                                                         : -1;
      if (v < 0) return;
      value = value * 16 + static_cast<uint64_t>(v);
      if (value > 0xFFFFFFFFu) return;
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return;
    append_utf8(literal, static_cast<char32_t>(value));
  }

  void read_escape(std::string& literal) {
    ++pos_;  // the backslash
    if (at_end()) return;
    const uint8_t c = chars_[pos_];
    switch (c) {
      case 'n':
        ++pos_;
        literal.push_back('\n');
        return;
      case 't':
        ++pos_;
        literal.push_back('\t');
        return;
      case 'r':
        ++pos_;
        literal.push_back('\r');
        return;
      case '0':
        ++pos_;
        literal.push_back('\0');
        return;
      case 'u':
        ++pos_;
        read_unicode_escape(literal);
        return;
      default: {
        const std::size_t length = utf8_length(c);
        literal.append(bytes(pos_, pos_ + length));
        pos_ += length;
        return;
      }
    }
  }

  Token& lex_string(int hole_depth) {
    const std::size_t start = pos_++;
    StringBuilder& b = builder_at(hole_depth);
    bool holes_allowed = hole_depth < kMaxHoleDepth;
    uint32_t start_char = 0;
    while (pos_ < size_) {
      const uint8_t c = chars_[pos_];
      if (c == '"') {
        ++pos_;
        break;
      }
      if (c == '\\') {
        read_escape(b.literal);
      } else if (c == '$' && peek(1) == '{' && holes_allowed) {
        flush_literal(b);
        if (!b.had_hole) start_char = char_index(start);
        pos_ += 2;
        b.parts.push_back(lex_hole(hole_depth + 1));
        b.had_hole = true;
      } else {
        // Plain runs (the text is valid UTF-8) are copied in one go.
        std::size_t run = pos_ + 1;
        while (run < size_ && chars_[run] != '"' && chars_[run] != '\\' && chars_[run] != '$') ++run;
        b.literal.append(bytes(pos_, run));
        pos_ = run;
      }
    }
    if (!b.had_hole) {
      const uint32_t text = add_text(b.literal);
      return make(TokenKind::StringLit, start, pos_, text);
    }
    flush_literal(b);
    Token& t = make_after_inner(TokenKind::InterpString, start, start_char, pos_);
    t.payload = static_cast<uint32_t>(out_.interp_spans.size());
    out_.interp_spans.push_back(
        IndexRange{static_cast<uint32_t>(out_.interp_parts.size()), static_cast<uint32_t>(b.parts.size())});
    out_.interp_parts.insert(out_.interp_parts.end(), b.parts.begin(), b.parts.end());
    return t;
  }

  // The tokens of an outermost hole go straight into the hole list; those of
  // the holes inside it wait in `nested_holes_` and go in after them when it
  // closes, so each hole's tokens stay contiguous, in the order the holes
  // close. A hole left open runs to the end of the text, and its tokens are
  // then most of the text's: they are made where they stay, and nothing goes
  // in ahead of them to move them all.
  InterpPart lex_hole(int hole_depth) {
    TokenBuffer& tokens = hole_depth == 1 ? out_.hole_tokens : hole_buffer_at(hole_depth);
    const std::size_t first = tokens.size();
    const std::size_t parts_before = out_.interp_parts.size();
    TokenBuffer* outer = dst_;
    dst_ = &tokens;
    // The braces opened inside the hole are those the operators counted since
    // it began: a string inside it gives back the count it found.
    const uint32_t braces_outside = brace_depth_;
    std::size_t made = 0;
    while (true) {
      skip_spaces();
      if (at_end()) break;
      const uint8_t c = chars_[pos_];
      if (c == '}' && brace_depth_ == braces_outside) {
        ++pos_;
        break;
      }
      lex_hole_token(c, hole_depth);
      if (++made == kLongHoleTokens && hole_depth == 1) reserve_rest_of_hole();
    }
    make(TokenKind::Eof, pos_, pos_);
    dst_ = outer;
    InterpPart part;
    part.kind = InterpPart::Kind::Expr;
    if (hole_depth == 1) {
      part.tokens = IndexRange{static_cast<uint32_t>(first), static_cast<uint32_t>(tokens.size() - first)};
      const auto nested_first = static_cast<uint32_t>(tokens.size());
      tokens.insert(tokens.end(), nested_holes_.begin(), nested_holes_.end());
      nested_holes_.clear();
      // The holes inside, all made while this one was open, were counted
      // from the start of `nested_holes_`.
      for (std::size_t i = parts_before; i < out_.interp_parts.size(); ++i)
        if (out_.interp_parts[i].kind == InterpPart::Kind::Expr) out_.interp_parts[i].tokens.first += nested_first;
    } else {
      part.tokens = IndexRange{static_cast<uint32_t>(nested_holes_.size()), static_cast<uint32_t>(tokens.size())};
      nested_holes_.insert(nested_holes_.end(), tokens.begin(), tokens.end());
    }
    return part;
  }

  // A hole this long is likely open to the end of the text: room for the
  // rest at the density of code, at once rather than by doubling, in a
  // buffer whose pages an earlier lex may already have mapped. At least two
  // huge pages, so that a fresh buffer faults in by the 2 MiB page rather
  // than by the 4 KiB one, which would cost more than lexing the tokens.
  void reserve_rest_of_hole() {
    TokenBuffer& holes = out_.hole_tokens;
    const std::size_t rest = holes.size() + (size_ - pos_) / 3 + 16;
    TokenBuffer room = take_token_buffer(std::max(rest, kHugePageTokens));
    room.insert(room.end(), holes.begin(), holes.end());
    holes.swap(room);
  }

  // No layout, comments or negative literals inside a hole.
  Token& lex_hole_token(uint8_t c, int hole_depth) {
    if (c == '"') return lex_string(hole_depth);
    if (is_ascii_digit(c)) return lex_number();
    if (ident_start_at(pos_)) return lex_word();
    return lex_operator();
  }

  LexedSource& out_;
  std::string_view text_;
  TokenBuffer* dst_ = &out_.tokens;
  const uint8_t* chars_;
  std::size_t size_;
  uint32_t file_id_;
  std::size_t pos_ = 0;
  std::vector<uint32_t> indent_stack_;
  std::vector<Token> pending_;
  std::size_t pending_head_ = 0;
  uint32_t paren_depth_ = 0;
  uint32_t bracket_depth_ = 0;
  uint32_t brace_depth_ = 0;
  bool at_line_start_ = true;
  std::deque<StringBuilder> builders_;
  std::deque<TokenBuffer> hole_buffers_;
  std::vector<Token> nested_holes_;
  WordNumbers word_numbers_;
  std::array<uint32_t, 128> one_char_numbers_{};  // the entry of each ASCII one-character name, 0 until met
  PositionCursor positions_;
  CharCursor char_cursor_;
};

LexedSource lex_valid(std::string_view text, bool ascii, uint32_t file_id) {
  LexedSource out;
  out.file_id = file_id;
  if (ascii) {
    Lexer<true>(out, text).tokenize();
  } else {
    Lexer<false>(out, text).tokenize();
  }
  return out;
}

}  // namespace

LexedSource lex(const SourceText& text, uint32_t file_id) { return lex_valid(text.bytes(), text.ascii(), file_id); }

// Valid text is lexed as it stands; only invalid text needs the repaired copy.
LexedSource lex(std::string_view source, uint32_t file_id) {
  const bool ascii = is_ascii(source);
  if (ascii || is_valid_utf8(source)) return lex_valid(source, ascii, file_id);
  return lex(SourceText(source), file_id);
}

}  // namespace kiv::lex
