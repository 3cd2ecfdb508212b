// Per-thread spares of BigInt payloads. A payload whose last reference goes
// away waits here with its limbs, and the next result made on the thread is
// computed straight into them: a loop that replaces a value by the next one
// (acc = mul(acc, k)) then runs without a trip through the allocator.
#include <gmp.h>

#include <new>

#include "number/bignum_box.h"
#include "number/gmp_alloc.h"
#include "rt/alloc.hpp"

namespace kiv::rt {
namespace {

// A few payloads, each with at most 128 KiB of limbs: enough for the working
// set of a loop, never more than a couple of MiB held per thread.
constexpr int SPARE_SLOTS = 8;
constexpr int SPARE_MAX_LIMBS = (128 << 10) / int(sizeof(mp_limb_t));

enum class SpareState : unsigned char { Unused, Live, Gone };

// Trivially destructible, so it stays readable while the thread's other
// objects are torn down (they may release BigInts after the spares are gone).
struct Spares {
  BigNumBox* slots[SPARE_SLOTS];
  int count;
  SpareState state;
};

constinit thread_local Spares SPARES{};

void destroy_payload(BigNumBox* b) {
  mpz_clear(b->value);
  mem_free(b);
}

struct SparesOwner {
  ~SparesOwner() {
    while (SPARES.count > 0) destroy_payload(SPARES.slots[--SPARES.count]);
    SPARES.state = SpareState::Gone;
  }
};

thread_local SparesOwner SPARES_OWNER;

}  // namespace

BigNumBox* take_bignum_payload() {
  BigNumBox* b;
  if (SPARES.count > 0) {
    b = SPARES.slots[--SPARES.count];
  } else {
    gmp_ensure_alloc();
    b = static_cast<BigNumBox*>(mem_alloc(sizeof(BigNumBox), alignof(BigNumBox)));
    mpz_init(b->value);
  }
  new (&b->count) std::atomic<uint32_t>(1);
  return b;
}

void give_bignum_payload(BigNumBox* b) {
  Spares& s = SPARES;
  if (s.state == SpareState::Unused) {
    s.state = SpareState::Live;
    (void)&SPARES_OWNER;  // registers the owner's destructor for this thread
  }
  if (s.state != SpareState::Live || s.count == SPARE_SLOTS || b->value->_mp_alloc > SPARE_MAX_LIMBS) {
    destroy_payload(b);
    return;
  }
  s.slots[s.count++] = b;
}

}  // namespace kiv::rt
