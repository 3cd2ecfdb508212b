#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::check {

// Map keyed by text that iterates in insertion order; replacing a value keeps
// the key's position. Small maps are searched linearly, larger ones through
// an index built on demand.
template <class V>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, V>;

  const V* find(std::string_view key) const {
    std::size_t i = position(key);
    return i == npos ? nullptr : &entries_[i].second;
  }
  V* find(std::string_view key) {
    std::size_t i = position(key);
    return i == npos ? nullptr : &entries_[i].second;
  }
  // The value at `hint` when that entry holds `key`, else the one found by key:
  // a caller that kept an entry's position skips the index.
  V* find(std::string_view key, std::size_t hint) {
    if (hint < entries_.size() && same_key(entries_[hint].first, key)) return &entries_[hint].second;
    return find(key);
  }
  bool contains(std::string_view key) const { return position(key) != npos; }

  // The key's position, which stays while no earlier key is erased.
  std::size_t insert_or_assign(std::string key, V value) {
    const uint64_t h = hash_of(key);
    std::size_t i = position(key, h);
    if (i != npos) {
      entries_[i].second = std::move(value);
      return i;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    if (indexed()) add_to_index(entries_.size() - 1, h);
    else if (entries_.size() > kLinearLimit) rebuild_index();
    return entries_.size() - 1;
  }

  // Starts loading the index slot where `key` would be looked up, for a
  // caller that knows its next keys: a large map's slots are seldom in cache.
  void prefetch(std::string_view key) const {
    if (indexed()) __builtin_prefetch(&slots_[hash_of(key) & mask()]);
  }

  // Removes the key; the other entries keep their order.
  bool erase(std::string_view key) {
    std::size_t i = position(key);
    if (i == npos) return false;
    if (i + 1 == entries_.size()) {  // the newest entry: no position moves
      if (indexed()) remove_from_index(i);
      entries_.pop_back();
      return true;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    slots_.clear();
    if (entries_.size() > kLinearLimit) rebuild_index();
    return true;
  }

  // Room for `n` entries, so filling a large map grows it once.
  void reserve(std::size_t n) {
    entries_.reserve(n);
    if (n > kLinearLimit && slot_count_for(n) > slots_.size()) {
      slots_.assign(slot_count_for(n), 0);
      for (std::size_t i = 0; i < entries_.size(); ++i) place(i);
    }
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const Entry& at(std::size_t i) const { return entries_[i]; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  static constexpr std::size_t kLinearLimit = 8;

  // The index is an open-addressed table probed linearly: each slot holds the
  // lower half of a key's hash and its entry's position plus one (0 is empty).
  // The lower half decides the home slot, so moving slots when a key goes
  // never reads another entry's key to hash it again. It costs a few bytes an
  // entry and no allocation per key, so large maps (a program's declared
  // types) stay compact.
  using Slot = uint64_t;

  // At most 70% full: probes stay short, and the table stays small enough to
  // keep in cache for a program's thousands of declared types.
  static bool roomy(std::size_t n, std::size_t slots) { return 10 * n <= 7 * slots; }
  static std::size_t slot_count_for(std::size_t n) {
    std::size_t count = 16;
    while (!roomy(n, count)) count *= 2;
    return count;
  }
  static uint64_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }
  // Compared inline: the call to a library comparison costs more than a short name.
  static bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  static Slot make_slot(uint64_t hash, std::size_t entry) { return (hash << 32) | (entry + 1); }
  static std::size_t entry_of(Slot s) { return static_cast<std::size_t>(s & 0xFFFFFFFFu) - 1; }
  static bool hash_matches(Slot s, uint64_t hash) { return (s >> 32) == (hash & 0xFFFFFFFFu); }
  std::size_t home_of(Slot s) const { return static_cast<std::size_t>(s >> 32) & mask(); }

  bool indexed() const { return !slots_.empty(); }
  std::size_t mask() const { return slots_.size() - 1; }

  std::size_t position(std::string_view key) const { return position(key, indexed() ? hash_of(key) : 0); }
  std::size_t position(std::string_view key, uint64_t h) const {
    if (indexed()) {
      for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
        Slot s = slots_[i];
        if (s == 0) return npos;
        if (hash_matches(s, h) && same_key(entries_[entry_of(s)].first, key)) return entry_of(s);
      }
    }
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (same_key(entries_[i].first, key)) return i;
    return npos;
  }

  // Puts entry `entry` into its first free slot; the table has room.
  void place(std::size_t entry) { place(entry, hash_of(entries_[entry].first)); }
  void place(std::size_t entry, uint64_t h) {
    std::size_t i = h & mask();
    while (slots_[i] != 0) i = (i + 1) & mask();
    slots_[i] = make_slot(h, entry);
  }

  void add_to_index(std::size_t entry, uint64_t h) {
    if (!roomy(entries_.size(), slots_.size())) {
      rebuild_index();
      return;
    }
    place(entry, h);
  }

  // Empties the slot of `entry` and moves later slots of the same run back,
  // so every key stays reachable from its home slot without a gap.
  void remove_from_index(std::size_t entry) {
    uint64_t h = hash_of(entries_[entry].first);
    std::size_t hole = h & mask();
    while (entry_of(slots_[hole]) != entry) hole = (hole + 1) & mask();
    for (std::size_t next = (hole + 1) & mask(); slots_[next] != 0; next = (next + 1) & mask()) {
      std::size_t home = home_of(slots_[next]);
      // The slot may move into the hole when its home is not in (hole, next].
      bool stays = hole < next ? (home > hole && home <= next) : (home > hole || home <= next);
      if (stays) continue;
      slots_[hole] = slots_[next];
      hole = next;
    }
    slots_[hole] = 0;
  }

  void rebuild_index() {
    slots_.assign(slot_count_for(entries_.size()), 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) place(i);
  }

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;
};

}  // namespace kiv::check
