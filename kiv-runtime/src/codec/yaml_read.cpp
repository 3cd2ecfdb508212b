// YAML text to values: libyaml's event parser drives a builder of runtime
// values on the JSON data model, which makes scalars, arrays and records as
// the JSON reader does, without a document in between.
#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

#include "json/json_doc.hpp"
#include "json/json_record.hpp"
#include "kiv/runtime/arrays.h"
#include "kiv/runtime/yaml.h"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"
#include "rt/transfer.hpp"
#include "codec/yaml_scalar.hpp"

namespace kiv::rt::yaml {
namespace {

using json::Doc;

constexpr int kMaxDepth = json::kMaxReadDepth;
// Aliases copy their anchored node; a few nested aliases can otherwise ask for
// billions of nodes from a short text.
constexpr std::size_t kMaxAliasNodes = 1'000'000;

std::string at_position(std::size_t line, std::size_t column) {
  return " at line " + std::to_string(line + 1) + ", column " + std::to_string(column + 1);
}

struct Event {
  yaml_event_t e{};
  bool filled = false;
  ~Event() {
    if (filled) yaml_event_delete(&e);
  }
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  std::string position() const { return at_position(e.start_mark.line, e.start_mark.column); }
};

// A value slot owned here: its payload is released unless it is taken.
class OwnedSlot {
 public:
  OwnedSlot() = default;
  explicit OwnedSlot(TaggedVal slot) : slot_(slot) {}
  ~OwnedSlot() { release_tagged_payload(slot_.tag, slot_.payload); }
  OwnedSlot(OwnedSlot&& other) noexcept : slot_(other.take()) {}
  OwnedSlot& operator=(OwnedSlot&& other) noexcept {
    if (this != &other) {
      release_tagged_payload(slot_.tag, slot_.payload);
      slot_ = other.take();
    }
    return *this;
  }
  OwnedSlot(const OwnedSlot&) = delete;
  OwnedSlot& operator=(const OwnedSlot&) = delete;

  const TaggedVal& get() const { return slot_; }
  TaggedVal take() { return std::exchange(slot_, TaggedVal{KIV_TAG_NULL, {}, 0}); }

 private:
  TaggedVal slot_{KIV_TAG_NULL, {}, 0};
};

// An alias stands for a copy of its anchored node, never a share of it.
OwnedSlot copy_of(const TaggedVal& slot) {
  TransferMemo memo;
  return OwnedSlot(TaggedVal{slot.tag, {}, transfer_payload(slot.tag, slot.payload, memo)});
}

struct Anchored {
  OwnedSlot value;
  std::size_t nodes = 0;
  bool scalar = false;
  std::string scalar_text;  // the key text when the anchored node is a scalar
};

// One node as read, with what a mapping needs to use it as a key.
struct Node {
  OwnedSlot value;
  std::size_t nodes = 1;
  bool scalar = false;
  std::string scalar_text;
};

std::size_t line_of_offset(std::string_view text, std::size_t offset, std::size_t& column) {
  std::size_t line = 0, start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n') ++line, start = i + 1;
  column = offset - start;
  return line;
}

// The duplicate check of one mapping while it is read, its keys in text
// order: a short mapping is scanned, a long one indexed by hash, so a
// mapping reads in time linear in its keys.
class SeenKeys {
 public:
  explicit SeenKeys(const std::vector<std::string>& keys) : keys_(keys) {}

  // Whether the last key is an earlier one; remembers it if not.
  bool last_repeats() {
    std::size_t last = keys_.size() - 1;
    if (keys_.size() <= kScanLimit) {
      for (std::size_t i = 0; i < last; ++i)
        if (keys_[i] == keys_[last]) return true;
      return false;
    }
    if (slots_.empty())
      for (std::size_t i = 0; i < last; ++i) remember(i);
    return !remember(last);
  }

 private:
  static constexpr std::size_t kScanLimit = 16;

  // Open addressing over key positions (the vector moves keys as it grows). A slot holds the key's 32-bit hash above its position + 1; 0 is
  // empty. The hash alone places a slot, so growing reads no key.
  bool remember(std::size_t i) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(keys_[i]) >> 32);
    for (std::size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      std::uint64_t slot = slots_[at];
      if (slot == 0) {
        slots_[at] = (std::uint64_t(hash) << 32) | (i + 1);
        ++used_;
        return true;
      }
      if (slot >> 32 == hash && keys_[std::uint32_t(slot) - 1] == keys_[i]) return false;
    }
  }

  void grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), 0);
    std::size_t mask = slots_.size() - 1;
    for (std::uint64_t slot : old) {
      if (slot == 0) continue;
      std::size_t at = (slot >> 32) & mask;
      while (slots_[at] != 0) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }

  const std::vector<std::string>& keys_;
  std::vector<std::uint64_t> slots_;
  std::size_t used_ = 0;
};

// A tagged array taking over the items' payloads, in order.
ArrayHeader* array_of(std::vector<OwnedSlot>& items) {
  ArrayHeader* a = kiv_array_alloc(items.size());
  for (OwnedSlot& item : items) {
    TaggedVal slot = item.take();
    kiv_array_push_tagged(a, &slot);
  }
  return a;
}

// A member's place in the key order: the key's first 16 bytes as two
// big-endian words (zero-padded), which decide almost every comparison
// without touching the key, and its position.
struct SortKey {
  std::uint64_t high = 0, low = 0;
  std::uint32_t index = 0;
};

std::uint64_t big_endian_word(std::string_view bytes) {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < 8; ++i) w = (w << 8) | (i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u);
  return w;
}

// A record of a mapping's members in key order (the keys are unique): the
// order is found on small records, then each value moves once.
SealedRecord* sorted_record(const std::vector<std::string>& keys, std::vector<OwnedSlot>& values) {
  std::vector<SortKey> order(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::string_view key = keys[i];
    order[i] = SortKey{big_endian_word(key), big_endian_word(key.size() > 8 ? key.substr(8) : ""), std::uint32_t(i)};
  }
  std::sort(order.begin(), order.end(), [&](const SortKey& a, const SortKey& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return keys[a.index] < keys[b.index];
  });
  std::vector<json::SlotMember> members;
  members.reserve(keys.size());
  for (const SortKey& k : order) members.push_back(json::SlotMember{keys[k.index], values[k.index].take()});
  return json::sealed_from_slots(members.data(), members.size());
}

class Reader {
 public:
  Reader(std::string_view text, std::string_view op) : text_(text), op_(op) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~Reader() { yaml_parser_delete(&parser_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Every document of the stream; false with `error()` set on failure.
  bool read_stream(std::vector<OwnedSlot>& docs) {
    Event ev;
    if (!next(ev) || !expect(ev, YAML_STREAM_START_EVENT, "the start of the stream")) return false;
    for (;;) {
      Event start;
      if (!next(start)) return false;
      if (start.e.type == YAML_STREAM_END_EVENT) return true;
      if (!expect(start, YAML_DOCUMENT_START_EVENT, "a document")) return false;
      if (docs.size() == max_docs_) return fail("expected one document, found another" + start.position());
      anchors_.clear();
      Node root;
      Event first;
      if (!next(first) || !read_node(first, 0, root)) return false;
      Event end;
      if (!next(end) || !expect(end, YAML_DOCUMENT_END_EVENT, "the end of the document")) return false;
      docs.push_back(std::move(root.value));
    }
  }

  void limit_documents(std::size_t n) { max_docs_ = n; }
  const std::string& error() const { return error_; }

 private:
  bool fail(std::string message) {
    error_ = std::string(op_) + ": " + message;
    return false;
  }

  bool next(Event& ev) {
    if (yaml_parser_parse(&parser_, &ev.e) == 0) return fail(parser_problem());
    ev.filled = true;
    return true;
  }

  std::string parser_problem() const {
    std::string problem = parser_.problem != nullptr ? parser_.problem : "invalid YAML";
    if (parser_.error == YAML_READER_ERROR) {
      std::size_t column = 0;
      std::size_t line = line_of_offset(text_, parser_.problem_offset, column);
      return problem + at_position(line, column);
    }
    problem += at_position(parser_.problem_mark.line, parser_.problem_mark.column);
    if (parser_.context != nullptr)
      problem += std::string(" (") + parser_.context + at_position(parser_.context_mark.line, parser_.context_mark.column) + ")";
    return problem;
  }

  bool expect(const Event& ev, yaml_event_type_t type, const char* what) {
    if (ev.e.type == type) return true;
    return fail(std::string("expected ") + what + ev.position());
  }

  bool read_node(Event& ev, int depth, Node& out) {
    switch (ev.e.type) {
      case YAML_SCALAR_EVENT: return read_scalar(ev, out);
      case YAML_ALIAS_EVENT: return read_alias(ev, out);
      case YAML_SEQUENCE_START_EVENT: return read_sequence(ev, depth, out);
      case YAML_MAPPING_START_EVENT: return read_mapping(ev, depth, out);
      default: return fail("expected a node" + ev.position());
    }
  }

  void keep_anchor(const yaml_char_t* anchor, const Node& node) {
    if (anchor == nullptr) return;
    anchors_[reinterpret_cast<const char*>(anchor)] = Anchored{copy_of(node.value.get()), node.nodes, node.scalar, node.scalar_text};
  }

  bool read_scalar(Event& ev, Node& out) {
    const auto& s = ev.e.data.scalar;
    std::string_view value(reinterpret_cast<const char*>(s.value), s.length);
    std::string_view tag = s.tag != nullptr ? reinterpret_cast<const char*>(s.tag) : "";
    bool plain = s.style == YAML_PLAIN_SCALAR_STYLE && tag.empty();
    bool typed_tag = tag == "tag:yaml.org,2002:null" || tag == "tag:yaml.org,2002:bool" ||
                     tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float";
    out.value = OwnedSlot(json::json_to_slot(plain || typed_tag ? resolve_plain_scalar(value) : Doc::make_string(value)));
    out.scalar = true;
    out.scalar_text = std::string(value);
    keep_anchor(s.anchor, out);
    return true;
  }

  bool read_alias(Event& ev, Node& out) {
    const char* name = reinterpret_cast<const char*>(ev.e.data.alias.anchor);
    auto it = anchors_.find(name);
    if (it == anchors_.end()) return fail(std::string("unknown alias *") + name + ev.position());
    alias_nodes_ += it->second.nodes;
    if (alias_nodes_ > kMaxAliasNodes) return fail("aliases expand to too many nodes" + ev.position());
    out.value = copy_of(it->second.value.get());
    out.nodes = it->second.nodes;
    out.scalar = it->second.scalar;
    out.scalar_text = it->second.scalar_text;
    return true;
  }

  bool read_sequence(Event& ev, int depth, Node& out) {
    if (depth >= kMaxDepth) return fail("nesting deeper than 127 levels" + ev.position());
    std::vector<OwnedSlot> items;
    for (;;) {
      Event item_ev;
      if (!next(item_ev)) return false;
      if (item_ev.e.type == YAML_SEQUENCE_END_EVENT) break;
      Node item;
      if (!read_node(item_ev, depth + 1, item)) return false;
      out.nodes += item.nodes;
      items.push_back(std::move(item.value));
    }
    out.value = OwnedSlot(TaggedVal{KIV_TAG_ARRAY, {}, ptr_payload(array_of(items))});
    keep_anchor(ev.e.data.sequence_start.anchor, out);
    return true;
  }

  // A key's text onto the list. A plain scalar without an anchor is only
  // text, so no value is made for it; any other node is read in full.
  bool read_key(Event& key_ev, int depth, std::vector<std::string>& keys) {
    const auto& s = key_ev.e.data.scalar;
    if (key_ev.e.type == YAML_SCALAR_EVENT && s.anchor == nullptr) {
      keys.emplace_back(reinterpret_cast<const char*>(s.value), s.length);
      return true;
    }
    Node key;
    if (!read_node(key_ev, depth + 1, key)) return false;
    if (!key.scalar) return fail("mapping keys must be scalars" + key_ev.position());
    keys.push_back(std::move(key.scalar_text));
    return true;
  }

  bool read_mapping(Event& ev, int depth, Node& out) {
    if (depth >= kMaxDepth) return fail("nesting deeper than 127 levels" + ev.position());
    std::vector<std::string> keys;
    std::vector<OwnedSlot> values;
    SeenKeys seen(keys);
    for (;;) {
      Event key_ev;
      if (!next(key_ev)) return false;
      if (key_ev.e.type == YAML_MAPPING_END_EVENT) break;
      if (!read_key(key_ev, depth, keys)) return false;
      if (seen.last_repeats()) return fail("duplicate key \"" + keys.back() + "\"" + key_ev.position());
      Event value_ev;
      if (!next(value_ev)) return false;
      Node value;
      if (!read_node(value_ev, depth + 1, value)) return false;
      out.nodes += value.nodes;
      values.push_back(std::move(value.value));
    }
    out.value = OwnedSlot(TaggedVal{KIV_TAG_RECORD, {}, ptr_payload(sorted_record(keys, values))});
    keep_anchor(ev.e.data.mapping_start.anchor, out);
    return true;
  }

  yaml_parser_t parser_{};
  std::string_view text_;
  std::string_view op_;
  std::string error_;
  std::unordered_map<std::string, Anchored> anchors_;
  std::size_t alias_nodes_ = 0;
  std::size_t max_docs_ = static_cast<std::size_t>(-1);
};

bool text_of(const void* arg, std::string_view& out) {
  if (arg == nullptr) return false;
  out = string_view_of(string_arg(arg));
  return utf8_valid(out);
}

}  // namespace
}  // namespace kiv::rt::yaml

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_yaml_parse(const void* text) {
  std::string_view input;
  if (!yaml::text_of(text, input)) return make_error_tagged("parse: invalid UTF-8");
  yaml::Reader reader(input, "parse");
  reader.limit_documents(1);
  std::vector<yaml::OwnedSlot> docs;
  if (!reader.read_stream(docs)) return make_error_tagged(reader.error());
  if (docs.empty() || docs.front().get().tag == KIV_TAG_NULL) return nullptr;
  TaggedVal root = docs.front().take();
  return alloc_tagged(root.tag, root.payload);
}

TaggedVal* kiv_yaml_parse_all(const void* text) {
  std::string_view input;
  if (!yaml::text_of(text, input)) return make_error_tagged("parseAll: invalid UTF-8");
  yaml::Reader reader(input, "parseAll");
  std::vector<yaml::OwnedSlot> docs;
  if (!reader.read_stream(docs)) return make_error_tagged(reader.error());
  return kiv_box_array(yaml::array_of(docs));
}

}  // extern "C"
