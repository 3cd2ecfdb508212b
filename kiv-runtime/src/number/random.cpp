// The operating-system entropy and the integer conversions behind the seedable
// generator; the generator itself is written in Kiv.
#include "kiv/runtime/random.h"

#include <cstring>

#include "kiv/runtime/arrays.h"
#include "kiv/runtime/crypto.h"
#include "rt/fault.hpp"

extern "C" {

uint64_t kiv_random_entropy(void) {
  TaggedVal* bytes = kiv_crypto_random_bytes(8);
  const ArrayHeader* a = reinterpret_cast<const ArrayHeader*>(bytes->payload);
  if (a->length != 8) {
    kiv_tagged_release(bytes);
    kiv::rt::runtime_fault("fromEntropy: the operating-system random source failed");
  }
  uint64_t bits = 0;
  std::memcpy(&bits, a->data, sizeof bits);
  kiv_tagged_release(bytes);
  return bits;
}

uint64_t kiv_random_seed_bits(int64_t seed) { return static_cast<uint64_t>(seed); }

double kiv_random_unit(uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

int32_t kiv_random_below(uint64_t bits, int32_t bound) {
  if (bound <= 0) return 0;
  return static_cast<int32_t>(bits % static_cast<uint64_t>(bound));
}

}  // extern "C"
