// Deep copies of values for another thread.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "kiv/runtime/values.h"

namespace kiv::rt {

// Objects already copied in one transfer: sharing in the original stays
// sharing in the copy, and cycles end.
struct TransferMemo {
  std::unordered_map<const void*, void*> copies;
  int depth = 0;
};

// A payload for another thread: counted objects are copied, atomically
// counted ones gain a reference, scalars stay as they are.
std::uint64_t transfer_payload(std::uint8_t tag, std::uint64_t payload, TransferMemo& memo);

}  // namespace kiv::rt
