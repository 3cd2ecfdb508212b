#include "kiv/check/ordered_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kiv::check {
namespace {

using Model = std::vector<std::pair<std::string, int>>;

void expect_same(const OrderedMap<int>& map, const Model& model, const std::vector<std::string>& keys) {
  ASSERT_EQ(map.size(), model.size());
  std::size_t i = 0;
  for (const auto& [key, value] : map) {
    EXPECT_EQ(key, model[i].first) << "position " << i;
    EXPECT_EQ(value, model[i].second) << key;
    ++i;
  }
  for (const std::string& key : keys) {
    auto it = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == key; });
    const int* found = map.find(key);
    ASSERT_EQ(found != nullptr, it != model.end()) << key;
    if (found) {
      EXPECT_EQ(*found, it->second) << key;
    }
  }
}

// Random inserts, replacements and erasures, newest and older entries alike,
// across the size where lookups switch from a scan to the index; the map must
// agree with a plain list at every step, and an insert tells where its key is.
TEST(OrderedMap, AgreesWithAListUnderRandomEdits) {
  std::mt19937 rng(7);
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i) keys.push_back("k" + std::to_string(i));
  for (int size_range : {12, 300}) {
    OrderedMap<int> map;
    Model model;
    for (int step = 0; step < 4000; ++step) {
      const std::string& key = keys[rng() % static_cast<unsigned>(size_range)];
      auto it = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == key; });
      unsigned op = rng() % 4;
      if (op == 0 && !model.empty()) {  // erase the newest entry
        std::string newest = model.back().first;
        EXPECT_TRUE(map.erase(newest));
        model.pop_back();
      } else if (op == 1) {
        EXPECT_EQ(map.erase(key), it != model.end()) << key;
        if (it != model.end()) model.erase(it);
      } else {
        std::size_t position = map.insert_or_assign(key, step);
        ASSERT_EQ(map.at(position).first, key);
        // A kept position finds the entry directly; a stale one falls back to the key.
        EXPECT_EQ(map.find(key, position), map.find(key));
        EXPECT_EQ(map.find(key, position + 1), map.find(key));
        if (it != model.end()) it->second = step;
        else model.emplace_back(key, step);
      }
      if (step % 97 == 0) expect_same(map, model, keys);
    }
    expect_same(map, model, keys);
  }
}

TEST(OrderedMap, ReserveKeepsEntriesAndOrder) {
  OrderedMap<int> map;
  Model model;
  for (int i = 0; i < 5; ++i) {
    map.insert_or_assign("a" + std::to_string(i), i);
    model.emplace_back("a" + std::to_string(i), i);
  }
  map.reserve(1000);
  for (int i = 0; i < 50; ++i) {
    map.insert_or_assign("b" + std::to_string(i), i);
    model.emplace_back("b" + std::to_string(i), i);
  }
  std::vector<std::string> keys;
  for (const auto& e : model) keys.push_back(e.first);
  keys.push_back("missing");
  expect_same(map, model, keys);
  OrderedMap<int> copy = map;
  expect_same(copy, model, keys);
}

}  // namespace
}  // namespace kiv::check
