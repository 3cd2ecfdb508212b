// The JSON writer: compact and two-space indented text of a document.
#include <charconv>

#include "json/json_doc.hpp"
#include "json/json_text.hpp"

namespace kiv::rt::json {
namespace {

// One escaper for all JSON text: the document writer and the value writer
// must give the same bytes for the same string.
void write_string(const std::string& s, std::string& out) {
  push_json_escaped(out, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Shortest text that reads back as the same double; a whole number keeps a
// ".0" so that it reads back as a double, not an integer.
void write_double(double v, std::string& out) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  out += t;
  if (t.find_first_of(".e") == std::string_view::npos) out += ".0";
}

template <typename T>
void write_integer(T v, std::string& out) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void write_scalar(const Doc& d, std::string& out) {
  switch (d.kind) {
    case Kind::Null: out += "null"; return;
    case Kind::Boolean: out += d.boolean ? "true" : "false"; return;
    case Kind::Unsigned: write_integer(d.uint, out); return;
    case Kind::Signed: write_integer(d.sint, out); return;
    case Kind::Double: write_double(d.num, out); return;
    case Kind::String: write_string(d.text, out); return;
    default: return;
  }
}

void write_compact_at(const Doc& d, std::string& out) {
  if (d.kind == Kind::Array) {
    out += '[';
    for (std::size_t i = 0; i < d.items.size(); ++i) {
      if (i) out += ',';
      write_compact_at(d.items[i], out);
    }
    out += ']';
  } else if (d.kind == Kind::Object) {
    out += '{';
    for (std::size_t i = 0; i < d.members.size(); ++i) {
      if (i) out += ',';
      write_string(d.members[i].key, out);
      out += ':';
      write_compact_at(d.members[i].value, out);
    }
    out += '}';
  } else {
    write_scalar(d, out);
  }
}

void newline_indent(std::size_t depth, std::string& out) {
  out += '\n';
  out.append(depth * 2, ' ');
}

void write_indented_at(const Doc& d, std::size_t depth, std::string& out) {
  if (d.kind == Kind::Array && !d.items.empty()) {
    out += '[';
    for (std::size_t i = 0; i < d.items.size(); ++i) {
      if (i) out += ',';
      newline_indent(depth + 1, out);
      write_indented_at(d.items[i], depth + 1, out);
    }
    newline_indent(depth, out);
    out += ']';
  } else if (d.kind == Kind::Object && !d.members.empty()) {
    out += '{';
    for (std::size_t i = 0; i < d.members.size(); ++i) {
      if (i) out += ',';
      newline_indent(depth + 1, out);
      write_string(d.members[i].key, out);
      out += ": ";
      write_indented_at(d.members[i].value, depth + 1, out);
    }
    newline_indent(depth, out);
    out += '}';
  } else {
    write_compact_at(d, out);
  }
}

}  // namespace

void write_compact(const Doc& d, std::string& out) { write_compact_at(d, out); }

void write_indented(const Doc& d, std::string& out) { write_indented_at(d, 0, out); }

}  // namespace kiv::rt::json
