// The "tojson" filter's JSON text.
#include <cstdio>

#include "template/template_value.hpp"

namespace kiv::rt::tmpl {
namespace {

using json::Doc;
using json::Kind;

// The code point of the UTF-8 sequence at s[i], advancing i; a malformed
// sequence reads as U+FFFD one byte at a time.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // The lead byte's high bits give the number of continuation bytes. A stray continuation byte
  // matches no pattern and gets -1; a sequence cut off by the end of the text fails the length
  // test in the next line.
  int extra = (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
  if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  // The mask keeps the payload bits of the lead byte. For C3 A9, extra is 1, 0xC3 & 0x1F is 3, and
  // shifting in 0x29 gives 0xE9.
  std::uint32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char t = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((t & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so the byte that broke the sequence is read again: C3 41
      // yields U+FFFD and then 'A'.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (t & 0x3F);
  }
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

void escape_unit(std::uint32_t u, std::string& out) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u%04x", u);
  out += buf;
}

void write_string(std::string_view s, std::string& out) {
  out += '"';
  // The loop has no increment of its own because next_code_point moves i past what it read. Each
  // continue in the switch goes on with this loop.
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp = next_code_point(s, i);
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '<':
      case '>':
      case '&':
      case '\'': escape_unit(cp, out); continue;
      default: break;
    }
    // 0x7F is left out of the plain range, so DEL is written as an escape like the other control
    // characters.
    if (cp >= 0x20 && cp < 0x7F) {
      out += static_cast<char>(cp);
    } else if (cp < 0x10000) {
      escape_unit(cp, out);
    } else {
      // Code points above the 16-bit range become a surrogate pair. U+1F600 leaves 0xF600, whose
      // top bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
      cp -= 0x10000;
      escape_unit(0xD800 + (cp >> 10), out);
      escape_unit(0xDC00 + (cp & 0x3FF), out);
    }
  }
  out += '"';
}

class Writer {
 public:
  explicit Writer(const std::optional<std::string>& unit) : unit_(unit) {}

  void value(const Doc& d, int depth, std::string& out) {
    if (depth > kMaxValueDepth) render_fail("value nested too deeply");
    switch (d.kind) {
      case Kind::Null: out += "null"; return;
      case Kind::Boolean: out += d.boolean ? "true" : "false"; return;
      case Kind::Unsigned: out += std::to_string(d.uint); return;
      case Kind::Signed: out += std::to_string(d.sint); return;
      case Kind::Double: out += float_text(d.num); return;
      case Kind::String: write_string(d.text, out); return;
      case Kind::Array:
        if (d.items.empty()) {
          out += "[]";
          return;
        }
        out += '[';
        for (std::size_t i = 0; i < d.items.size(); ++i) {
          // Items sit one level deeper than the brackets around them, hence depth + 1 here and
          // plain depth in close.
          separator(i, depth + 1, out);
          value(d.items[i], depth + 1, out);
        }
        close(depth, out);
        out += ']';
        return;
      case Kind::Object:
        if (d.members.empty()) {
          out += "{}";
          return;
        }
        out += '{';
        for (std::size_t i = 0; i < d.members.size(); ++i) {
          separator(i, depth + 1, out);
          write_string(d.members[i].key, out);
          out += ": ";
          value(d.members[i].value, depth + 1, out);
        }
        close(depth, out);
        out += '}';
        return;
    }
  }

 private:
  // Held by reference, so the optional must outlive the Writer; html_safe_json uses its Writer
  // within a single statement.
  const std::optional<std::string>& unit_;

  void newline(int depth, std::string& out) {
    out += '\n';
    // Dereferencing is valid only with a unit set, which separator and close both test before
    // calling this.
    for (int i = 0; i < depth; ++i) out += *unit_;
  }
  void separator(std::size_t i, int depth, std::string& out) {
    // Without a unit, everything stays on one line with ", " between items. With one, the comma
    // ends the line and even the first item starts on a new one.
    if (!unit_) {
      if (i > 0) out += ", ";
      return;
    }
    if (i > 0) out += ',';
    newline(depth, out);
  }
  void close(int depth, std::string& out) {
    if (unit_) newline(depth, out);
  }
};

}  // namespace

std::string html_safe_json(const Doc& d, const std::optional<std::string>& unit) {
  std::string out;
  Writer(unit).value(d, 0, out);
  return out;
}

}  // namespace kiv::rt::tmpl
