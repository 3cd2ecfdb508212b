// JSON documents: the value model of the runtime's JSON reader and writer, and
// the one bridge between documents and tagged values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/runtime/values.h"

namespace kiv::rt::json {

enum class Kind : std::uint8_t { Null, Boolean, Unsigned, Signed, Double, String, Array, Object };

struct Member;

// One node. Only the fields of its kind are meaningful. Object members are
// kept sorted by key (byte-wise, unsigned) with unique keys.
struct Doc {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t uint = 0;  // Unsigned
  std::int64_t sint = 0;   // Signed: the reader uses it for negative integers only
  double num = 0;          // Double: always finite
  std::string text;        // String
  std::vector<Doc> items;  // Array
  std::vector<Member> members;

  static Doc make_bool(bool b);
  static Doc make_uint(std::uint64_t v);
  static Doc make_int(std::int64_t v);  // negative values stay signed, others become unsigned
  static Doc make_double(double v);     // NaN and infinities become null
  static Doc make_string(std::string_view s);
  static Doc make_array();
  static Doc make_object();

  // Inserts or replaces the member `key` of an object.
  void set(std::string key, Doc value);
  const Doc* find(std::string_view key) const;
};

struct Member {
  std::string key;
  Doc value;
};

// Sorts members by key and keeps the last of each repeated key.
void normalize_members(std::vector<Member>& members);

inline constexpr int kMaxReadDepth = 127;

struct ReadResult {
  bool ok = false;
  Doc doc;
  std::string error;  // description of the failure when !ok
};

// Exactly one JSON value, optionally surrounded by JSON whitespace. The text
// must already be valid UTF-8.
ReadResult read_json(std::string_view text);

// The same reading straight into a runtime value (owned by the caller, null
// for null) without a document; false with `error` set on failure.
bool read_json_value(std::string_view text, TaggedVal*& out, std::string& error);

void write_compact(const Doc& d, std::string& out);
void write_indented(const Doc& d, std::string& out);

// New value owned by the caller (null pointer for null); objects become sealed
// records. Never fails.
TaggedVal* json_to_tagged(const Doc& d);
// The slot form of json_to_tagged: the payload belongs to the caller.
TaggedVal json_to_slot(const Doc& d);
// A new tagged array of the elements (count 1).
ArrayHeader* json_array_to_tagged_array(const Doc& array);
// Reads the value only. Kinds without a document form give null.
Doc tagged_to_json(const TaggedVal* v);

}  // namespace kiv::rt::json
