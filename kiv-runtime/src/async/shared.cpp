// Shared cells: the one value threads share, behind a reader-writer lock.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "kiv/runtime/async.h"
#include "rt/alloc.hpp"
#include "rt/tagged.hpp"

// `lock` guards `value` alone, while `count` tracks holders of the cell and changes without it.
// The box owns the stored value: getters receive clones, and only a kiv_shared_with_lock callback
// sees the stored pointer itself.
struct SharedBox {
  std::shared_mutex lock;
  TaggedVal* value;
  std::atomic<std::uint32_t> count;
};

static_assert(offsetof(SharedBox, lock) == 0, "the lock leads the cell");
static_assert(offsetof(SharedBox, value) < offsetof(SharedBox, count), "value precedes the count");

namespace kiv::rt {
namespace {

using WithLockFn = TaggedVal* (*)(void*, TaggedVal*);

// Any other tag gives null, which the entry points turn into a null result or a no-op.
SharedBox* cell_box(const TaggedVal* cell) {
  if (cell == nullptr || cell->tag != KIV_TAG_SHARED) return nullptr;
  return payload_ptr<SharedBox>(cell);
}

// Takes ownership of `value` and starts with one holder, the caller.
SharedBox* shared_box_new(TaggedVal* value) {
  void* mem = mem_alloc(sizeof(SharedBox), alignof(SharedBox));
  auto* box = new (mem) SharedBox{};
  box->value = value;
  box->count.store(1, std::memory_order_relaxed);
  return box;
}

void shared_box_free(SharedBox* box) {
  TaggedVal* value = nullptr;
  {
    std::shared_lock guard(box->lock);
    value = box->value;
    box->value = nullptr;
  }
  kiv_tagged_release(value);
  // Placement new built the box in a raw block, so the destructor has to be called by hand before
  // the block is freed.
  box->~SharedBox();
  mem_free(box);
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_shared_new(const TaggedVal* v) {
  return alloc_tagged(KIV_TAG_SHARED, ptr_payload(shared_box_new(kiv_transfer_clone(v))));
}

TaggedVal* kiv_shared_get(const TaggedVal* cell) {
  SharedBox* box = cell_box(cell);
  if (box == nullptr) return nullptr;
  // Readers may clone side by side. The guard lasts until the clone is finished, because a setter
  // releases the old value soon after it gets the lock.
  std::shared_lock guard(box->lock);
  return kiv_transfer_clone(box->value);
}

TaggedVal* kiv_shared_set(const TaggedVal* cell, const TaggedVal* v) {
  SharedBox* box = cell_box(cell);
  if (box == nullptr) return nullptr;
  // Cloning before the lock and releasing the old value after it keep the exclusive section down
  // to a pointer swap.
  TaggedVal* copy = kiv_transfer_clone(v);
  TaggedVal* old = nullptr;
  {
    std::unique_lock guard(box->lock);
    old = box->value;
    box->value = copy;
  }
  kiv_tagged_release(old);
  return nullptr;
}

// The copy out and the release of the callback's result happen under the
// lock: the result may be the stored box itself or share parts with it, whose
// counts another thread's writer would otherwise touch at the same time.
TaggedVal* kiv_shared_with_lock(const TaggedVal* cell, const Closure* c) {
  SharedBox* box = cell_box(cell);
  if (box == nullptr || c == nullptr) return nullptr;
  auto code = reinterpret_cast<WithLockFn>(c->code);
  // The lock is exclusive and not recursive, so the callback must not get, set or lock this same
  // cell.
  std::unique_lock guard(box->lock);
  TaggedVal* result = code(c->env, box->value);
  TaggedVal* copy = kiv_transfer_clone(result);
  kiv_tagged_release_if_distinct(result, box->value);
  return copy;
}

void kiv_shared_retain(const TaggedVal* cell) { kiv_shared_retain_box(cell_box(cell)); }
void kiv_shared_release(const TaggedVal* cell) { kiv_shared_release_box(cell_box(cell)); }

void kiv_shared_retain_box(SharedBox* s) {
  // Relaxed is enough, since the caller already holds a reference that keeps the box alive.
  if (s != nullptr) s->count.fetch_add(1, std::memory_order_relaxed);
}

void kiv_shared_release_box(SharedBox* s) {
  if (s == nullptr) return;
  // fetch_sub returns the count before the decrement: with two holders the first release sees 2
  // and leaves, the second sees 1 and frees. The release order and the acquire fence make the
  // other holders' earlier writes visible before the box is destroyed.
  if (s->count.fetch_sub(1, std::memory_order_release) != 1) return;
  std::atomic_thread_fence(std::memory_order_acquire);
  shared_box_free(s);
}

}  // extern "C"
