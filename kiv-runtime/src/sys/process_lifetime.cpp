#include "rt/process_lifetime.hpp"

#include <cstddef>
#include <mutex>

namespace kiv::rt {
namespace {

// Fixed chunks, so holding never copies what is already held (a growing
// array would, and promises are held by the million).
struct HeldChunk {
  static constexpr std::size_t SLOTS = 510;
  HeldChunk* next;
  std::size_t used;
  const void* slots[SLOTS];
};
static_assert(sizeof(HeldChunk) == 4096);

struct Held {
  std::mutex lock;
  HeldChunk* newest = nullptr;
};

// Never destroyed: what it holds outlives every static destructor, and
// threads still running at exit may yet add to it.
Held& held() {
  static Held* h = new Held;
  return *h;
}

}  // namespace

void hold_for_process(const void* object) {
  if (object == nullptr) return;
  Held& h = held();
  std::lock_guard guard(h.lock);
  if (h.newest == nullptr || h.newest->used == HeldChunk::SLOTS) h.newest = new HeldChunk{h.newest, 0, {}};
  h.newest->slots[h.newest->used++] = object;
}

}  // namespace kiv::rt
