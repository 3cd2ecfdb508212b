// YAML text to values: libyaml's event parser drives a builder of runtime
// values on the JSON data model, which makes scalars, arrays and records as
// the JSON reader does, without a document in between.
#include <yaml.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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

constexpr int kMaxDepth = json::kMaxReadDepth;
// Aliases copy their anchored node; a few nested aliases can otherwise ask for
// billions of nodes from a short text.
constexpr std::size_t kMaxAliasNodes = 1'000'000;

std::string at_position(std::size_t line, std::size_t column) {
  return " at line " + std::to_string(line + 1) + ", column " + std::to_string(column + 1);
}

struct Event {
  yaml_event_t e;  // the parser clears it before filling it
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

// A mapping key as read: its bytes in the reader's key text, and where it
// stands, for the duplicate check when the mapping is complete.
struct KeyEntry {
  std::size_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t line = 0, column = 0;
};

// A tagged array taking over the slots' payloads, in order.
ArrayHeader* array_of(TaggedVal* first, std::size_t n) {
  ArrayHeader* a = kiv_array_alloc(n);
  for (std::size_t i = 0; i < n; ++i) kiv_array_push_tagged(a, &first[i]);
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
  if (bytes.size() >= 8) {
    std::memcpy(&w, bytes.data(), 8);
    return __builtin_bswap64(w);
  }
  for (std::size_t i = 0; i < 8; ++i) w = (w << 8) | (i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u);
  return w;
}

// The byte of the 16-byte prefix that a pass of the radix sort orders by,
// the last byte first.
unsigned prefix_byte(const SortKey& k, unsigned pass) {
  std::uint64_t word = pass < 8 ? k.low : k.high;
  return static_cast<unsigned>(word >> (8 * (pass % 8))) & 0xFF;
}

// Orders by the 16-byte prefix, stably (so equal prefixes stay in text
// order), in one pass per byte; a byte that is the same in every key costs
// no pass. Linear in the keys, where a comparison sort of a long mapping
// spends most of its time on mispredicted branches.
void radix_sort_by_prefix(std::vector<SortKey>& keys) {
  std::vector<std::array<std::uint32_t, 256>> counts(16);
  for (const SortKey& k : keys)
    for (unsigned pass = 0; pass < 16; ++pass) ++counts[pass][prefix_byte(k, pass)];
  std::vector<SortKey> scratch(keys.size());
  for (unsigned pass = 0; pass < 16; ++pass) {
    std::array<std::uint32_t, 256>& count = counts[pass];
    if (count[prefix_byte(keys.front(), pass)] == keys.size()) continue;
    std::uint32_t start = 0;
    for (std::uint32_t& c : count) start += std::exchange(c, start);
    for (const SortKey& k : keys) scratch[count[prefix_byte(k, pass)]++] = k;
    keys.swap(scratch);
  }
}

// The keys of one mapping in byte order, equal keys by position, so that a
// repeat sits right after the key it repeats.
class KeyOrder {
 public:
  KeyOrder(const std::string& text, const KeyEntry* keys, std::size_t n) : text_(text), keys_(keys) {
    order_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      std::string_view key = key_at(i);
      order_[i] = SortKey{big_endian_word(key), big_endian_word(key.size() > 8 ? key.substr(8) : ""), std::uint32_t(i)};
    }
    auto before = [&](const SortKey& a, const SortKey& b) {
      if (a.high != b.high) return a.high < b.high;
      if (a.low != b.low) return a.low < b.low;
      int c = key_at(a.index).compare(key_at(b.index));
      return c != 0 ? c < 0 : a.index < b.index;
    };
    if (n < kRadixFrom) {
      std::sort(order_.begin(), order_.end(), before);
      return;
    }
    radix_sort_by_prefix(order_);
    // Keys sharing their first 16 bytes are ordered by the rest.
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i + 1;
      while (j < n && order_[j].high == order_[i].high && order_[j].low == order_[i].low) ++j;
      if (j - i > 1) std::sort(order_.begin() + std::ptrdiff_t(i), order_.begin() + std::ptrdiff_t(j), before);
      i = j;
    }
  }

  // The position of the first key, in text order, that repeats an earlier
  // one; `npos` when the keys are unique.
  std::size_t first_repeat() const {
    std::size_t first = npos;
    for (std::size_t i = 1; i < order_.size(); ++i) {
      const SortKey& a = order_[i - 1];
      const SortKey& b = order_[i];
      if (a.high == b.high && a.low == b.low && b.index < first && key_at(a.index) == key_at(b.index)) first = b.index;
    }
    return first;
  }

  const std::vector<SortKey>& sorted() const { return order_; }
  std::string_view key_at(std::size_t i) const {
    return std::string_view(text_).substr(keys_[i].offset, keys_[i].size);
  }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  // Below this a comparison sort is cheaper than the radix sort's counts.
  static constexpr std::size_t kRadixFrom = 256;

  const std::string& text_;
  const KeyEntry* keys_;
  std::vector<SortKey> order_;
};

// A record of a mapping's members in key order (the keys are unique): each
// value moves once, to its place.
SealedRecord* sorted_record(const KeyOrder& order, TaggedVal* values) {
  std::vector<json::SlotMember> members;
  members.reserve(order.sorted().size());
  for (const SortKey& k : order.sorted())
    members.push_back(
        json::SlotMember{order.key_at(k.index), std::exchange(values[k.index], TaggedVal{KIV_TAG_NULL, {}, 0})});
  return json::sealed_from_slots(members.data(), members.size());
}

class Reader {
 public:
  Reader(std::string_view text, std::string_view op) : text_(text), op_(op) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~Reader() {
    yaml_parser_delete(&parser_);
    for (TaggedVal& v : slots_) release_tagged_payload(v.tag, v.payload);
  }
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
      problem += std::string(" (") + parser_.context +
                 at_position(parser_.context_mark.line, parser_.context_mark.column) + ")";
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
    anchors_[reinterpret_cast<const char*>(anchor)] =
        Anchored{copy_of(node.value.get()), node.nodes, node.scalar, node.scalar_text};
  }

  bool read_scalar(Event& ev, Node& out) {
    const auto& s = ev.e.data.scalar;
    std::string_view value(reinterpret_cast<const char*>(s.value), s.length);
    std::string_view tag = s.tag != nullptr ? reinterpret_cast<const char*>(s.tag) : "";
    bool plain = s.style == YAML_PLAIN_SCALAR_STYLE && tag.empty();
    bool typed_tag = tag == "tag:yaml.org,2002:null" || tag == "tag:yaml.org,2002:bool" ||
                     tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float";
    TaggedVal v = plain || typed_tag ? resolve_plain_scalar(value) : TaggedVal{KIV_TAG_STRING, {}, 0};
    if (v.tag == KIV_TAG_STRING) v.payload = ptr_payload(make_string(value));
    out.value = OwnedSlot(v);
    out.scalar = true;
    // Only a key or an anchor uses the text, and a key without an anchor
    // never comes here.
    if (s.anchor != nullptr) {
      out.scalar_text = std::string(value);
      keep_anchor(s.anchor, out);
    }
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
    std::size_t mark = slots_.size();
    for (;;) {
      Event item_ev;
      if (!next(item_ev)) return false;
      if (item_ev.e.type == YAML_SEQUENCE_END_EVENT) break;
      Node item;
      if (!read_node(item_ev, depth + 1, item)) return false;
      out.nodes += item.nodes;
      slots_.push_back(item.value.take());
    }
    ArrayHeader* a = array_of(slots_.data() + mark, slots_.size() - mark);
    slots_.resize(mark);
    out.value = OwnedSlot(TaggedVal{KIV_TAG_ARRAY, {}, ptr_payload(a)});
    keep_anchor(ev.e.data.sequence_start.anchor, out);
    return true;
  }

  // A key's text onto the list. A plain scalar without an anchor is only
  // text, so no value is made for it; any other node is read in full.
  bool read_key(Event& key_ev, int depth) {
    const auto& s = key_ev.e.data.scalar;
    if (key_ev.e.type == YAML_SCALAR_EVENT && s.anchor == nullptr) {
      push_key(key_ev, std::string_view(reinterpret_cast<const char*>(s.value), s.length));
      return true;
    }
    Node key;
    if (!read_node(key_ev, depth + 1, key)) return false;
    if (!key.scalar) return fail("mapping keys must be scalars" + key_ev.position());
    push_key(key_ev, key.scalar_text);
    return true;
  }

  void push_key(const Event& key_ev, std::string_view key) {
    const yaml_mark_t& at = key_ev.e.start_mark;
    keys_.push_back(
        KeyEntry{key_text_.size(), std::uint32_t(key.size()), std::uint32_t(at.line), std::uint32_t(at.column)});
    key_text_.append(key);
  }

  // The first repeated key of the mapping whose keys start at `mark` fails
  // the read; keys are checked once the mapping is complete, or when it
  // fails, since the repeat comes before anything that failed after it.
  bool fail_on_repeat(const KeyOrder& order, std::size_t mark) {
    std::size_t repeat = order.first_repeat();
    if (repeat == KeyOrder::npos) return true;
    const KeyEntry& key = keys_[mark + repeat];
    return fail("duplicate key \"" + std::string(order.key_at(repeat)) + "\"" + at_position(key.line, key.column));
  }

  bool fail_in_mapping(std::size_t mark) {
    fail_on_repeat(KeyOrder(key_text_, keys_.data() + mark, keys_.size() - mark), mark);
    keys_.resize(mark);
    return false;
  }

  bool read_mapping(Event& ev, int depth, Node& out) {
    if (depth >= kMaxDepth) return fail("nesting deeper than 127 levels" + ev.position());
    std::size_t mark = keys_.size(), text_mark = key_text_.size(), slot_mark = slots_.size();
    for (;;) {
      Event key_ev;
      if (!next(key_ev)) return fail_in_mapping(mark);
      if (key_ev.e.type == YAML_MAPPING_END_EVENT) break;
      if (!read_key(key_ev, depth)) return fail_in_mapping(mark);
      Event value_ev;
      if (!next(value_ev)) return fail_in_mapping(mark);
      Node value;
      if (!read_node(value_ev, depth + 1, value)) return fail_in_mapping(mark);
      out.nodes += value.nodes;
      slots_.push_back(value.value.take());
    }
    KeyOrder order(key_text_, keys_.data() + mark, keys_.size() - mark);
    if (!fail_on_repeat(order, mark)) {
      keys_.resize(mark);
      return false;
    }
    SealedRecord* r = sorted_record(order, slots_.data() + slot_mark);
    keys_.resize(mark);
    key_text_.resize(text_mark);
    slots_.resize(slot_mark);
    out.value = OwnedSlot(TaggedVal{KIV_TAG_RECORD, {}, ptr_payload(r)});
    keep_anchor(ev.e.data.mapping_start.anchor, out);
    return true;
  }

  yaml_parser_t parser_{};
  std::string_view text_;
  std::string_view op_;
  std::string error_;
  std::unordered_map<std::string, Anchored> anchors_;
  // Values of the open sequences and mappings, owned here; the keys of the
  // open mappings, their bytes one after another.
  std::vector<TaggedVal> slots_;
  std::vector<KeyEntry> keys_;
  std::string key_text_;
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
  std::vector<TaggedVal> slots;
  slots.reserve(docs.size());
  for (yaml::OwnedSlot& doc : docs) slots.push_back(doc.take());
  return kiv_box_array(yaml::array_of(slots.data(), slots.size()));
}

}  // extern "C"
