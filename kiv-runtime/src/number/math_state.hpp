// The maths generator's process-wide state, readable and settable for
// reproducible sequences in tests.
#pragma once

#include <cstdint>

namespace kiv::rt {

uint64_t random_state();
void set_random_state(uint64_t state);

}  // namespace kiv::rt
