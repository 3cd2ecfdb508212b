#include "kiv/parse/arena.hpp"

namespace kiv::parse {
namespace {
constexpr std::size_t kBlockSize = 64 * 1024;
}

void* Arena::allocate(std::size_t size, std::size_t align) {
  std::size_t pad = left_ == 0 ? 0 : (align - reinterpret_cast<uintptr_t>(cursor_) % align) % align;
  if (size + pad > left_) {
    std::size_t block = size + align > kBlockSize ? size + align : kBlockSize;
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(block));
    cursor_ = blocks_.back().get();
    left_ = block;
    pad = (align - reinterpret_cast<uintptr_t>(cursor_) % align) % align;
  }
  std::byte* p = cursor_ + pad;
  cursor_ = p + size;
  left_ -= size + pad;
  used_ += size;
  return p;
}

}  // namespace kiv::parse
