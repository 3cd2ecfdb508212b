#include "kiv/parse/arena.hpp"

#include <mutex>

namespace kiv::parse {
namespace {

// Below the allocator's mmap threshold, so blocks are recycled by the heap
// instead of being mapped and faulted in afresh for every tree.
constexpr std::size_t kBlockSize = 64 * 1024;
// Spare blocks kept for later trees: enough for the tree of a 10 MiB source.
constexpr std::size_t kMaxSpareBlocks = 1024;

struct SpareBlocks {
  std::mutex mutex;
  std::vector<std::byte*> blocks;

  ~SpareBlocks() {
    for (std::byte* b : blocks) delete[] b;
  }
  std::byte* take() {
    std::lock_guard lock(mutex);
    if (blocks.empty()) return nullptr;
    std::byte* b = blocks.back();
    blocks.pop_back();
    return b;
  }
  // False when the list is full; the caller frees the block.
  bool keep(std::byte* b) {
    std::lock_guard lock(mutex);
    if (blocks.size() >= kMaxSpareBlocks) return false;
    blocks.push_back(b);
    return true;
  }
};

SpareBlocks& spare_blocks() {
  static SpareBlocks* spare = new SpareBlocks;  // outlives every static Arena
  return *spare;
}

}  // namespace

Arena& Arena::operator=(Arena&& other) noexcept {
  if (this == &other) return *this;
  release_blocks();
  blocks_ = std::move(other.blocks_);
  cursor_ = other.cursor_;
  left_ = other.left_;
  used_ = other.used_;
  other.blocks_.clear();
  other.cursor_ = nullptr;
  other.left_ = 0;
  other.used_ = 0;
  return *this;
}

void Arena::release_blocks() {
  for (const Block& b : blocks_) {
    if (b.size != kBlockSize || !spare_blocks().keep(b.data)) delete[] b.data;
  }
  blocks_.clear();
}

void* Arena::allocate_in_new_block(std::size_t size, std::size_t align) {
  const std::size_t block = size + align > kBlockSize ? size + align : kBlockSize;
  std::byte* data = block == kBlockSize ? spare_blocks().take() : nullptr;
  if (!data) data = new std::byte[block];
  blocks_.push_back(Block{data, block});
  cursor_ = data;
  left_ = block;
  const std::size_t pad = (0 - reinterpret_cast<uintptr_t>(cursor_)) & (align - 1);
  std::byte* p = cursor_ + pad;
  cursor_ = p + size;
  left_ -= size + pad;
  used_ += size;
  return p;
}

}  // namespace kiv::parse
