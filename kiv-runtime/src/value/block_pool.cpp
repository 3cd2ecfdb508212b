#include "rt/block_pool.hpp"

namespace kiv::rt::block_pool_detail {

constinit thread_local ThreadLists LISTS{};

namespace {

void drain_lists() {
  ThreadLists& lists = LISTS;
  for (FreeBlock*& head : lists.heads) {
    for (FreeBlock* b = head; b != nullptr;) {
      FreeBlock* next = b->next;
      mem_free(b);
      b = next;
    }
    head = nullptr;
  }
  lists.held_bytes = 0;
}

// Gives the lists back when the thread ends; later frees go straight to the
// allocator.
struct ListsOwner {
  ~ListsOwner() {
    drain_lists();
    LISTS.state = State::Gone;
  }
};

thread_local ListsOwner LISTS_OWNER;

}  // namespace

void* take_fresh(std::size_t bytes) { return mem_alloc(bytes, 8); }

void give_slow(void* p, std::size_t bytes) {
  ThreadLists& lists = LISTS;
  if (lists.state == State::Unused) {
    lists.state = State::Live;
    (void)&LISTS_OWNER;  // registers the owner's destructor for this thread
    pooled_block_give(p, bytes);
    return;
  }
  mem_free(p);
}

}  // namespace kiv::rt::block_pool_detail
