#include "kiv/parse/arena.hpp"

#include "kiv/common/huge_pages.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace kiv::parse {
namespace {

// Below the allocator's mmap threshold, so blocks are recycled by the heap
// instead of being mapped and faulted in afresh for every tree.
constexpr std::size_t kBlockSize = 64 * 1024;
// Spare blocks kept for later trees: enough for the tree of a 10 MiB source.
constexpr std::size_t kMaxSpareBlocks = 1024;

// A large tree reserves one mapped region and fills it in chunks, each one
// faulted in by a single call: page faults one page at a time are most of the
// cost of building a large tree in a fresh process.
constexpr std::size_t kRegionChunk = std::size_t{256} << 10;
// Smaller reservations keep to the ordinary blocks.
constexpr std::size_t kMinRegion = std::size_t{4} << 20;
// Spare regions kept for later trees, by their mapped (not touched) size.
constexpr std::size_t kMaxSpareRegionBytes = std::size_t{128} << 20;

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

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// A region of `size` bytes (a multiple of kRegionChunk), or null when the
// system refuses the mapping. Its pages are faulted in as it fills, as huge
// pages where it can: it starts on a huge-page boundary (mapped with room to
// spare, the ends cut off), as a huge page must.
std::byte* map_region(std::size_t size) {
  const std::size_t spare = kHugePageSize;
  void* p = mmap(nullptr, size + spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* mapped = static_cast<std::byte*>(p);
  const std::size_t head = (0 - reinterpret_cast<uintptr_t>(mapped)) & (kHugePageSize - 1);
  if (head > 0) munmap(mapped, head);
  munmap(mapped + head + size, spare - head);  // head < spare: never empty
  advise_huge_pages(mapped + head, size);
  return mapped + head;
}

struct Region {
  std::byte* data;
  std::size_t size;
  std::size_t faulted = 0;  // bytes from the start already faulted in
};

// Regions of earlier trees, their pages still faulted in.
struct SpareRegions {
  std::mutex mutex;
  std::vector<Region> regions;
  std::size_t bytes = 0;

  // The smallest spare region of at least `size` bytes.
  Region take(std::size_t size) {
    std::lock_guard lock(mutex);
    auto best = regions.end();
    for (auto it = regions.begin(); it != regions.end(); ++it)
      if (it->size >= size && (best == regions.end() || it->size < best->size)) best = it;
    if (best == regions.end()) return {nullptr, 0};
    Region r = *best;
    regions.erase(best);
    bytes -= r.size;
    return r;
  }
  void keep(Region r) {
    {
      std::lock_guard lock(mutex);
      if (bytes + r.size <= kMaxSpareRegionBytes) {
        regions.push_back(r);
        bytes += r.size;
        return;
      }
    }
    munmap(r.data, r.size);
  }
};

SpareRegions& spare_regions() {
  static SpareRegions* spare = new SpareRegions;  // outlives every static Arena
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
  next_region_ = other.next_region_;
  region_end_ = other.region_end_;
  region_block_ = other.region_block_;
  other.blocks_.clear();
  other.cursor_ = nullptr;
  other.left_ = 0;
  other.used_ = 0;
  other.next_region_ = 0;
  other.region_end_ = nullptr;
  return *this;
}

void Arena::release_blocks() {
  for (const Block& b : blocks_) {
    if (b.mapped) {
      spare_regions().keep(Region{b.data, b.size, b.faulted});
    } else if (b.size != kBlockSize || !spare_blocks().keep(b.data)) {
      delete[] b.data;
    }
  }
  blocks_.clear();
}

void Arena::release_to_system() {
  for (const Block& b : blocks_)
    if (b.mapped) munmap(b.data, b.size);
  std::erase_if(blocks_, [](const Block& b) { return b.mapped; });
  release_blocks();
  cursor_ = nullptr;
  left_ = 0;
  used_ = 0;
  next_region_ = 0;
  region_end_ = nullptr;
  region_block_ = 0;
}

void Arena::reserve(std::size_t bytes) {
  if (bytes < kMinRegion || bytes <= left_) return;
  const std::size_t size = round_up(bytes, kRegionChunk);
  Region r = spare_regions().take(size);
  if (!r.data) r = Region{map_region(size), size};
  if (!r.data) return;
  region_block_ = blocks_.size();
  blocks_.push_back(Block{r.data, r.size, true, r.faulted});
  cursor_ = r.data;
  left_ = 0;
  region_end_ = r.data + r.size;
  next_region_ = std::max(kMinRegion, round_up(r.size / 2, kRegionChunk));
}

bool Arena::extend_in_region(std::size_t size, std::size_t align) {
  std::byte* filled_end = cursor_ + left_;
  const std::size_t room = region_end_ ? static_cast<std::size_t>(region_end_ - filled_end) : 0;
  const std::size_t need = size + align;
  if (room == 0 || left_ + room < need) return false;
  std::size_t chunk = std::max(kRegionChunk, round_up(need - std::min(need, left_), kRegionChunk));
  chunk = std::min(chunk, room);
  // A region of an earlier tree is faulted in already as far as that tree went.
  Block& region = blocks_[region_block_];
  const std::size_t from = std::max(static_cast<std::size_t>(filled_end - region.data), region.faulted);
  const std::size_t to = static_cast<std::size_t>(filled_end - region.data) + chunk;
  if (to > from) {
    populate_for_writing(region.data + from, to - from);
    region.faulted = to;
  }
  left_ += chunk;
  return true;
}

void* Arena::allocate_region(std::size_t size, std::size_t align) {
  if (size == 0) size = align;
  if (size >= kMinRegion) {
    const std::size_t mapped = round_up(size, kRegionChunk);
    Region r = spare_regions().take(mapped);
    if (!r.data) r = Region{map_region(mapped), mapped};
    if (r.data) {
      blocks_.push_back(Block{r.data, r.size, true, r.faulted});
      used_ += size;
      return r.data;
    }
  }
  // Heap memory is aligned for every node type.
  std::byte* data = new std::byte[size];
  blocks_.push_back(Block{data, size});
  used_ += size;
  return data;
}

void* Arena::allocate_in_new_block(std::size_t size, std::size_t align) {
  if (extend_in_region(size, align)) return allocate(size, align);
  // A tree that outgrew its reservation goes on in regions, halving each time.
  if (next_region_ > 0 && size + align <= next_region_) {
    const std::size_t region = next_region_;
    next_region_ = std::max(kMinRegion, round_up(region / 2, kRegionChunk));
    reserve(region);
    if (extend_in_region(size, align)) return allocate(size, align);
  }
  region_end_ = nullptr;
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
