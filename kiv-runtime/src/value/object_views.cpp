// Keys, values and key-value pairs of any value, for the standard library's
// object functions: maps, records and sum nodes alike, seen through their map view.
#include "kiv/runtime/arrays.h"
#include "kiv/runtime/dynamic.h"
#include "kiv/runtime/maps.h"
#include "kiv/runtime/strings.h"
#include "rt/map.hpp"
#include "rt/peers.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt {
namespace {

// The map view of a value for the length of one call; other kinds have no entries.
class MapView {
 public:
  explicit MapView(const TaggedVal* v) : map_(dynamic_to_map(v)) {}
  ~MapView() { kiv_map_release(map_); }
  MapView(const MapView&) = delete;
  MapView& operator=(const MapView&) = delete;

  std::uint32_t size() const { return map_ == nullptr ? 0 : map_->len; }
  // fn(key word, stored value) for each entry in key order.
  template <typename Fn>
  void for_each(Fn&& fn) const {
    map_for_each_slot(map_, fn);
  }

  // A String slot with its own count; integer keys become their decimal text.
  TaggedVal key_slot(std::uint64_t key) const {
    if (map_has_int_keys(map_)) return {KIV_TAG_STRING, {}, ptr_payload(kiv_int_to_string(std::int64_t(key)))};
    auto* text = reinterpret_cast<KivString*>(static_cast<std::uintptr_t>(key));
    string_retain(text);
    return {KIV_TAG_STRING, {}, key};
  }
  static TaggedVal value_slot(const TaggedVal& stored) {
    retain_tagged_payload(stored.tag, stored.payload);
    return {stored.tag, {}, stored.payload};
  }

 private:
  KivMap* map_;
};

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

ArrayHeader* kiv_object_keys(const TaggedVal* v) {
  MapView view(v);
  ArrayHeader* out = tagged_array_new(view.size());
  view.for_each([&](std::uint64_t key, const TaggedVal&) { tagged_array_push(out, view.key_slot(key)); });
  return out;
}

ArrayHeader* kiv_object_values(const TaggedVal* v) {
  MapView view(v);
  ArrayHeader* out = tagged_array_new(view.size());
  view.for_each([&](std::uint64_t, const TaggedVal& value) { tagged_array_push(out, MapView::value_slot(value)); });
  return out;
}

ArrayHeader* kiv_object_entries(const TaggedVal* v) {
  MapView view(v);
  ArrayHeader* out = tagged_array_new(view.size());
  view.for_each([&](std::uint64_t key, const TaggedVal& value) {
    ArrayHeader* pair = tagged_array_new(2);
    tagged_array_push(pair, view.key_slot(key));
    tagged_array_push(pair, MapView::value_slot(value));
    tagged_array_push(out, TaggedVal{KIV_TAG_ARRAY, {}, ptr_payload(pair)});
  });
  return out;
}

}  // extern "C"
