#include "kiv/lsp/jsonrpc/json_writer.hpp"

#include "jsonrpc/string_scan.hpp"

namespace kiv::lsp::jsonrpc {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

bool is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// The allowed range of the byte after a lead byte; the later bytes of a sequence
// are plain continuation bytes. Rules out overlong forms, surrogates and
// anything above U+10FFFF, as a strict decoder does.
struct Lead {
  std::size_t length = 0;  // 0: not a lead byte
  unsigned char second_min = 0x80, second_max = 0xBF;
};

Lead lead_of(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {2};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {3};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  if (c >= 0xF1 && c <= 0xF3) return {4};
  return {};
}

// How many bytes of the sequence at `s[i]` are well formed: its whole length when
// it is a complete character, else the bytes before the first one that breaks it.
std::size_t valid_prefix(std::string_view s, std::size_t i, const Lead& lead) {
  std::size_t n = 1;
  for (; n < lead.length && i + n < s.size(); ++n) {
    auto c = static_cast<unsigned char>(s[i + n]);
    bool ok = n == 1 ? c >= lead.second_min && c <= lead.second_max : is_continuation(c);
    if (!ok) break;
  }
  return n;
}

void append_control(std::string& out, unsigned char c) {
  switch (c) {
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: break;
  }
  static constexpr char hex[] = "0123456789abcdef";
  out += "\\u00";
  out.push_back(hex[c >> 4]);
  out.push_back(hex[c & 0xF]);
}

// The end of the run of bytes from `i` that go out as they are.
std::size_t plain_run_end(std::string_view s, std::size_t i) {
  return std::size_t(find_string_special(s.data() + i, s.data() + s.size()) - s.data());
}

}  // namespace

void append_escaped(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t run = plain_run_end(s, i);
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out.push_back('\\');
        out.push_back(char(c));
      } else {
        append_control(out, c);
      }
      ++i;
      continue;
    }
    Lead lead = lead_of(c);
    std::size_t valid = lead.length ? valid_prefix(s, i, lead) : 0;
    if (lead.length && valid == lead.length) {
      out.append(s.data() + i, valid);
      i += valid;
      continue;
    }
    // One replacement for a bad lead byte or a broken sequence; the byte that
    // broke the sequence is read again as the start of the next.
    out.append(replacement_character);
    i += valid ? valid : 1;
  }
}

void JsonWriter::key(std::string_view name) {
  string(name);
  out_.push_back(':');
}

void JsonWriter::string(std::string_view s) {
  separate();
  out_.push_back('"');
  append_escaped(out_, s);
  out_.push_back('"');
}

std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Walked like the DOM's dump walks it; floating-point numbers keep the dump's own form.
void JsonWriter::json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      begin_object();
      for (auto it = value.begin(); it != value.end(); ++it) {
        key(it.key());
        json(it.value());
      }
      return end_object();
    case Json::value_t::array:
      begin_array();
      for (const Json& item : value) json(item);
      return end_array();
    case Json::value_t::string: return string(value.get_ref<const std::string&>());
    case Json::value_t::boolean: return boolean(value.get<bool>());
    case Json::value_t::null: return null();
    case Json::value_t::number_integer: return number(value.get<int64_t>());
    case Json::value_t::number_unsigned: return number(value.get<uint64_t>());
    default: return raw(dump_json(value));
  }
}

}  // namespace kiv::lsp::jsonrpc
