#include "kiv/common/string_pool.hpp"

#include "kiv/common/huge_pages.hpp"

#include <algorithm>
#include <cstring>

namespace kiv {
namespace {
constexpr std::size_t kBlockSize = 16 * 1024;
// A pool past this many blocks holds a large text's names and comments; its
// further blocks are faulted in with one call each, which a small pool (most
// of them: a module, a request) never pays for.
constexpr std::size_t kBlocksBeforePopulating = 2;
constexpr std::size_t kFirstTableSize = 256;
}  // namespace

char* StringPool::allocate(std::size_t size) {
  if (size > left_) {
    // Large texts get a block of their own so the current block keeps its room.
    if (size > kBlockSize / 4) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      return blocks_.back().get();
    }
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
    cursor_ = blocks_.back().get();
    left_ = kBlockSize;
    if (blocks_.size() > kBlocksBeforePopulating) populate_for_writing(cursor_, kBlockSize);
  }
  char* p = cursor_;
  cursor_ += size;
  left_ -= size;
  return p;
}

std::string_view StringPool::store(std::string_view text) {
  if (text.empty()) return {};
  char* p = allocate(text.size());
  std::memcpy(p, text.data(), text.size());
  return {p, text.size()};
}

namespace {

// Eight bytes per step; names are short, so this is a handful of multiplies.
uint64_t hash_text(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
    p += 8;
    n -= 8;
  }
  uint64_t w = 0;
  for (std::size_t i = 0; i < n; ++i) w |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 29);
}

}  // namespace

void StringPool::grow_table() { rehash(table_.empty() ? kFirstTableSize : table_.size() * 2); }

void StringPool::reserve(std::size_t texts) {
  std::size_t slots = table_.empty() ? kFirstTableSize : table_.size();
  while (slots < 2 * texts) slots *= 2;
  if (slots > table_.size()) rehash(slots);
  texts_.reserve(texts);
}

void StringPool::rehash(std::size_t slots) {
  std::vector<Slot> old = std::move(table_);
  assign_populated(table_, slots, Slot{});
  const std::size_t mask = table_.size() - 1;
  for (const Slot& s : old) {
    if (s.entry == 0) continue;
    std::size_t i = s.hash & mask;
    while (table_[i].entry != 0) i = (i + 1) & mask;
    table_[i] = s;
  }
}

std::string_view StringPool::intern(std::string_view text) { return intern_numbered(text).text; }

StringPool::Numbered StringPool::intern_numbered(std::string_view text) {
  if (text.empty()) return {};
  if ((texts_.size() + 1) * 2 > table_.size()) grow_table();
  const std::size_t mask = table_.size() - 1;
  const auto hash = static_cast<uint32_t>(hash_text(text));
  std::size_t i = hash & mask;
  for (; table_[i].entry != 0; i = (i + 1) & mask) {
    const Slot& s = table_[i];
    if (s.hash != hash) continue;
    const std::string_view known = texts_[s.entry - 1];
    if (known == text) return {known, s.entry - 1, false};
  }
  const auto number = static_cast<uint32_t>(texts_.size());
  const std::string_view stored = store(text);
  texts_.push_back(stored);
  table_[i] = Slot{hash, number + 1};
  return {stored, number, true};
}

void StringPool::absorb(StringPool&& other) {
  for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
  other.blocks_.clear();
  other.table_.clear();
  other.texts_.clear();
  other.cursor_ = nullptr;
  other.left_ = 0;
}

}  // namespace kiv
