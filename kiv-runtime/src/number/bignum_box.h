// The payload of a BigInt box.
#pragma once

#include <gmp.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kiv/runtime/values.h"

struct BigNumBox {
  mpz_t value;
  std::atomic<uint32_t> count;
};
static_assert(sizeof(mpz_t) == 16 && offsetof(BigNumBox, count) == 16 && alignof(BigNumBox) == 8);

namespace kiv::rt {

// A valid BigInt argument's payload, else null.
const BigNumBox* bignum_of(const TaggedVal* v);

// A new BigInt box that takes over `value` (left initialised to 0).
TaggedVal* bignum_box_taking(mpz_ptr value);

// A payload with count 1 whose value is initialised (any value, possibly with
// limbs from an earlier payload): the caller sets it before boxing it.
BigNumBox* take_bignum_payload();

// Takes back a payload whose count reached 0.
void give_bignum_payload(BigNumBox* b);

// A new box on `b` from take_bignum_payload.
TaggedVal* bignum_box_of(BigNumBox* b);

}  // namespace kiv::rt
