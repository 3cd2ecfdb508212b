// The JSON reader building runtime values directly: arrays are filled from a
// slot stack and objects become sealed records, with no document in between.
#include <algorithm>
#include <cstring>

#include "json/json_reader.hpp"
#include "json/json_record.hpp"
#include "kiv/runtime/arrays.h"
#include "rt/peers.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt::json {
namespace {

// A value as the reader passes it around: a slot's two words, the tag in the
// low byte of the first. Two plain words stay in registers; a TaggedVal
// built field by field and then copied whole is stored in halves and read
// back as one, which stalls the store queue on every value.
struct Slot {
  std::uint64_t head;
  std::uint64_t payload;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(head); }
};
static_assert(sizeof(Slot) == sizeof(TaggedVal));

Slot slot(std::uint8_t tag, std::uint64_t payload) { return Slot{tag, payload}; }

// Word by word from registers, for the same reason: left to itself the
// compiler spills the two words and reloads them as one 16-byte word.
void store_slot(void* dst, Slot v) {
  std::uint64_t head = v.head, payload = v.payload;
  asm("" : "+r"(head), "+r"(payload));
  std::memcpy(dst, &head, sizeof head);
  std::memcpy(static_cast<char*>(dst) + sizeof head, &payload, sizeof payload);
}

// Byte order of keys, as string_view's. The keys of one object mostly differ
// in their first byte, which settles the order without a call to memcmp.
bool key_before(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0])
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  return a < b;
}

void sort_small(SlotMember* first, SlotMember* last) {
  for (SlotMember* i = first + 1; i < last; ++i) {
    SlotMember tmp = std::move(*i);
    SlotMember* j = i;
    for (; j > first && key_before(tmp.key, (j - 1)->key); --j) *j = std::move(*(j - 1));
    *j = std::move(tmp);
  }
}

// Objects with more keys than this are rarely repeated; learning their order
// costs more than it would save.
constexpr std::ptrdiff_t kMaxRememberedKeys = 32;

struct ValueBuilder {
  using Value = Slot;
  std::vector<Slot> items;  // laid out as TaggedVal slots
  std::vector<SlotMember> members;
  std::vector<SlotMember> text_order;  // an object's members before sorting

  ValueBuilder() {
    items.reserve(64);
    members.reserve(64);
  }
  // What a failed read leaves behind.
  ~ValueBuilder() {
    for (Slot& v : items) release_tagged_payload(v.tag(), v.payload);
    for (SlotMember& m : members) release_tagged_payload(m.slot.tag, m.slot.payload);
  }
  ValueBuilder(const ValueBuilder&) = delete;
  ValueBuilder& operator=(const ValueBuilder&) = delete;

  Slot make_null() { return slot(KIV_TAG_NULL, 0); }
  Slot make_bool(bool b) { return slot(KIV_TAG_BOOLEAN, b ? 1 : 0); }
  Slot make_uint(std::uint64_t v) {
    if (v <= 0x7FFFFFFFull) return slot(KIV_TAG_INT32, v);
    if (v < (1ull << 63)) return slot(KIV_TAG_INT64, v);
    return slot(KIV_TAG_FLOAT64, f64_as_payload(static_cast<double>(v)));
  }
  Slot make_neg(std::int64_t v) {
    return slot(v >= INT32_MIN ? KIV_TAG_INT32 : KIV_TAG_INT64, static_cast<std::uint64_t>(v));
  }
  Slot make_double(double v) { return slot(KIV_TAG_FLOAT64, f64_as_payload(v)); }
  Slot make_string(std::string_view s) { return slot(KIV_TAG_STRING, ptr_payload(rt::make_string(s))); }

  std::size_t array_mark() const { return items.size(); }
  void array_push(Slot v) {
    items.emplace_back();
    store_slot(&items.back(), v);
  }
  // Slots inline after the header: one block per array, a small one from
  // the thread's pool, and fewer fresh pages touched than a header and a
  // separate data block.
  Slot array_end(std::size_t mark) {
    std::size_t n = items.size() - mark;
    ArrayHeader* a = tagged_array_with_inline_room(n);
    if (n != 0) std::memcpy(a->data, items.data() + mark, n * sizeof(TaggedVal));
    a->length = n;
    items.resize(mark);
    return slot(KIV_TAG_ARRAY, ptr_payload(a));
  }

  std::size_t object_mark() const { return members.size(); }
  void object_push(std::string_view key, Slot v) {
    SlotMember& m = members.emplace_back();
    m.key = key;
    store_slot(&m.slot, v);
  }
  Slot object_end(std::size_t mark) {
    SlotMember* first = members.data() + mark;
    SlotMember* last = members.data() + members.size();
    auto n = static_cast<std::size_t>(last - first);
    SealedRecord* r = sealed_from_known_order(first, n);
    if (r == nullptr) r = record_of_new_order(first, last);
    members.resize(mark);
    return slot(KIV_TAG_RECORD, ptr_payload(r));
  }
  // Sorts and dedupes the members in place; the text order, when its keys
  // are unique and not many, is remembered for the objects like this one.
  SealedRecord* record_of_new_order(SlotMember* first, SlotMember* last) {
    bool remember = last - first <= kMaxRememberedKeys;
    if (remember) text_order.assign(first, last);
    if (last - first <= 16) {
      sort_small(first, last);
    } else {
      std::stable_sort(first, last, [](const SlotMember& a, const SlotMember& b) { return a.key < b.key; });
    }
    // Of a run of equal keys the last (latest in the text) wins.
    SlotMember* out = first;
    for (SlotMember* i = first; i < last; ++i) {
      if (i + 1 < last && (i + 1)->key == i->key) {
        release_tagged_payload(i->slot.tag, i->slot.payload);
        continue;
      }
      if (out != i) *out = std::move(*i);
      ++out;
    }
    SealedRecord* r = sealed_from_slots(first, static_cast<std::size_t>(out - first));
    if (remember && out == last) remember_order(text_order.data(), text_order.size(), r);
    return r;
  }
  void discard(Slot& v) {
    release_tagged_payload(v.tag(), v.payload);
    v = make_null();
  }
};

}  // namespace

bool read_json_value(std::string_view text, TaggedVal*& out, std::string& error) {
  out = nullptr;
  ValueBuilder b;
  try {
    Slot v = detail::Reader<ValueBuilder>(text, b).read_document();
    if (v.tag() != KIV_TAG_NULL) out = alloc_tagged(v.tag(), v.payload);
    return true;
  } catch (const detail::ReadError& e) {
    error = detail::describe(e, text);
    return false;
  }
}

}  // namespace kiv::rt::json
