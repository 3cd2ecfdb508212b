#pragma once
// JSON text written straight from typed values, without building a DOM first.
//
// The text is the one nlohmann's `dump(-1, ' ', false, replace)` gives for the
// same value: compact, non-ASCII kept as it is, control characters escaped,
// invalid UTF-8 replaced by U+FFFD. Objects in that form list their members
// sorted by key, so writers must write members in key order.
#include <charconv>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiv::lsp::jsonrpc {

using Json = nlohmann::json;

// A complete JSON value as text.
struct JsonText {
  explicit JsonText(std::string t) : text(std::move(t)) {}
  std::string text;
};

class JsonWriter {
 public:
  void begin_object() { open('{'); }
  void end_object() { out_.push_back('}'); }
  void begin_array() { open('['); }
  void end_array() { out_.push_back(']'); }
  void key(std::string_view name);
  void string(std::string_view s);
  void boolean(bool b) { raw(b ? "true" : "false"); }
  void null() { raw("null"); }
  template <std::integral T>
  void number(T n) {
    separate();
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out_.append(digits, end);
  }
  // A DOM value, written as the endpoint dumps one.
  void json(const Json& value);
  // A complete JSON value already written as text.
  void raw(std::string_view text) {
    separate();
    out_.append(text);
  }

  // Room for `bytes` more, for a writer that knows a bound on a long text: a
  // string grown by doubling holds its old and new buffers at once.
  void reserve_more(std::size_t bytes) { out_.reserve(out_.size() + bytes); }

  JsonText take() && { return JsonText(std::move(out_)); }

 private:
  void open(char bracket) {
    separate();
    out_.push_back(bracket);
  }
  // A comma before every value or key that is not the first of its container.
  void separate() {
    if (!out_.empty() && out_.back() != '{' && out_.back() != '[' && out_.back() != ':') out_.push_back(',');
  }
  std::string out_;
};

// Appends `s` as a JSON string body (without quotes), escaped as nlohmann escapes it.
void append_escaped(std::string& out, std::string_view s);

// The text of one DOM value as the endpoint sends it.
std::string dump_json(const Json& value);

// ---- the values every typed result is made of ----

inline void write_json(JsonWriter& w, std::string_view s) { w.string(s); }

template <std::integral T>
void write_json(JsonWriter& w, T n) {
  if constexpr (std::same_as<T, bool>) w.boolean(n);
  else w.number(n);
}

// Exactly a DOM value; nothing converts to one on the way.
template <class J>
requires std::same_as<J, Json>
void write_json(JsonWriter& w, const J& value) { w.json(value); }

template <class T>
concept writes_json_text = requires(JsonWriter& w, const T& v) {
  write_json(w, v);
};

template <class T>
requires writes_json_text<T>
void write_json(JsonWriter& w, const std::vector<T>& items) {
  w.begin_array();
  for (const auto& item : items) write_json(w, item);
  w.end_array();
}

// An absent value is null.
template <class T>
requires writes_json_text<T>
void write_json(JsonWriter& w, const std::optional<T>& value) {
  if (value) write_json(w, *value);
  else w.null();
}

// A map with text keys is an object; std::map already holds them in key order.
template <class T>
requires writes_json_text<T>
void write_json(JsonWriter& w, const std::map<std::string, T>& members) {
  w.begin_object();
  for (const auto& [name, value] : members) {
    w.key(name);
    write_json(w, value);
  }
  w.end_object();
}

// One member; an absent optional member is left out.
template <class T>
void write_member(JsonWriter& w, std::string_view name, const T& value) {
  w.key(name);
  write_json(w, value);
}

template <class T>
void write_member(JsonWriter& w, std::string_view name, const std::optional<T>& value) {
  if (value) write_member(w, name, *value);
}

}  // namespace kiv::lsp::jsonrpc
