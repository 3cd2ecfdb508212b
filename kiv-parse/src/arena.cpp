#include "kiv/parse/arena.hpp"

namespace kiv::parse {
namespace {
// Below the allocator's mmap threshold, so blocks are recycled by the heap
// instead of being mapped and faulted in afresh for every tree.
constexpr std::size_t kBlockSize = 64 * 1024;
}  // namespace

void* Arena::allocate_in_new_block(std::size_t size, std::size_t align) {
  const std::size_t block = size + align > kBlockSize ? size + align : kBlockSize;
  blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(block));
  cursor_ = blocks_.back().get();
  left_ = block;
  const std::size_t pad = (0 - reinterpret_cast<uintptr_t>(cursor_)) & (align - 1);
  std::byte* p = cursor_ + pad;
  cursor_ = p + size;
  left_ -= size + pad;
  used_ += size;
  return p;
}

}  // namespace kiv::parse
