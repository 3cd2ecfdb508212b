// GMP with its allocations routed through mimalloc, shared by the big-integer
// and decimal areas.
#pragma once

#include <gmp.h>

namespace kiv::rt {

// Installs the mimalloc allocation hooks once; every mpz made by the runtime
// calls this first so no limb is ever freed by a different allocator.
void gmp_ensure_alloc();

// An owned mpz_t for short-lived intermediates.
struct Mpz {
  mpz_t v;
  Mpz() {
    gmp_ensure_alloc();
    mpz_init(v);
  }
  ~Mpz() { mpz_clear(v); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
  operator mpz_ptr() { return v; }
  operator mpz_srcptr() const { return v; }
};

}  // namespace kiv::rt
