#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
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
  bool contains(std::string_view key) const { return position(key) != npos; }

  void insert_or_assign(std::string key, V value) {
    std::size_t i = position(key);
    if (i != npos) {
      entries_[i].second = std::move(value);
      return;
    }
    if (indexed()) index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
    if (!indexed() && entries_.size() > kLinearLimit) rebuild_index();
  }

  // Removes the key; the other entries keep their order.
  bool erase(std::string_view key) {
    std::size_t i = position(key);
    if (i == npos) return false;
    if (i + 1 == entries_.size()) {  // the newest entry: no position moves
      if (indexed()) index_.erase(entries_.back().first);
      entries_.pop_back();
      return true;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    index_.clear();
    if (entries_.size() > kLinearLimit) rebuild_index();
    return true;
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

  bool indexed() const { return !index_.empty(); }

  std::size_t position(std::string_view key) const {
    if (indexed()) {
      auto it = index_.find(std::string(key));
      return it == index_.end() ? npos : it->second;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].first == key) return i;
    return npos;
  }

  void rebuild_index() {
    index_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
  }

  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace kiv::check
