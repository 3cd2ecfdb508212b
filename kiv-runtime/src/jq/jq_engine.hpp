// One jq run in the jq library: the input handed over, the filter compiled
// and run, its outputs made values. Runs on the jq thread.
#pragma once

#include <string_view>

#include "kiv/runtime/values.h"

namespace kiv::rt::jq {

// Must run on the jq thread; the input is borrowed and only read. A new Array
// box of the outputs in order, or an error value.
TaggedVal* run_engine(const TaggedVal* input, std::string_view filter);

}  // namespace kiv::rt::jq
