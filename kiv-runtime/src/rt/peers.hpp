// Entry points of runtime modules (C linkage, defined by those modules) that
// the core calls for payloads it counts, renders or compares. Called
// directly, so every program links them and answers the same whichever
// objects it happens to pull in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kiv/runtime/values.h"

extern "C" {
void kiv_array_release(ArrayHeader* a);
void kiv_sumnode_release(SumNode* n);
KivMap* kiv_sumnode_materialize(const SumNode* n);
void kiv_bignum_retain_box(BigNumBox* b);
void kiv_bignum_release_box(BigNumBox* b);
void kiv_decimal_retain_box(DecimalBox* d);
void kiv_decimal_release_box(DecimalBox* d);
void kiv_stream_retain_box(StreamBox* s);
void kiv_stream_release_box(StreamBox* s);
void kiv_shared_retain_box(SharedBox* s);
void kiv_shared_release_box(SharedBox* s);
void kiv_tar_entry_retain_box(TarEntryBox* t);
void kiv_tar_entry_release_box(TarEntryBox* t);
KivString* bignum_render(const BigNumBox* b);
KivString* decimal_render(const DecimalBox* d);
}

namespace kiv::rt {

void array_release(ArrayHeader* a);
// A new tagged array (kind 255) with room for n slots, count 1, length 0.
ArrayHeader* tagged_array_new(std::uint64_t n);
// The same in one allocation: the slots follow the header in its block (they
// move out if the array ever grows past its capacity).
ArrayHeader* tagged_array_with_inline_room(std::uint64_t n);
// Appends a slot, taking over the payload's reference.
void tagged_array_push(ArrayHeader* a, TaggedVal slot);
// Whether the array's data lives in the header's own block.
bool array_data_inline(const ArrayHeader* a);
// The block of a tagged array holding `capacity` slots inline.
std::size_t inline_array_bytes(std::uint64_t capacity);
// The array's data reallocated to `bytes` (moved out of the header's block
// when it lived there); the caller stores the result and the new capacity.
void* array_data_resized(ArrayHeader* a, std::size_t bytes);

}  // namespace kiv::rt
