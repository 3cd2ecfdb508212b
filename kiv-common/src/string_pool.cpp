#include "kiv/common/string_pool.hpp"

#include <algorithm>
#include <cstring>

namespace kiv {
namespace {
constexpr std::size_t kBlockSize = 16 * 1024;
}

char* StringPool::allocate(std::size_t size) {
  if (size > left_) {
    // Large texts get a block of their own so the current block keeps its room.
    if (size > kBlockSize / 4) {
      blocks_.push_back(std::make_unique<char[]>(size));
      return blocks_.back().get();
    }
    blocks_.push_back(std::make_unique<char[]>(kBlockSize));
    cursor_ = blocks_.back().get();
    left_ = kBlockSize;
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

std::string_view StringPool::intern(std::string_view text) {
  if (text.empty()) return {};
  auto it = interned_.find(text);
  if (it != interned_.end()) return *it;
  std::string_view stored = store(text);
  interned_.insert(stored);
  return stored;
}

void StringPool::absorb(StringPool&& other) {
  for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
  other.blocks_.clear();
  other.interned_.clear();
  other.cursor_ = nullptr;
  other.left_ = 0;
}

}  // namespace kiv
