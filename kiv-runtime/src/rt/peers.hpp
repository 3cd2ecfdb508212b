// Entry points of runtime modules (C linkage, defined by those modules) that release payloads this core counts.
// Declared weak: a module that is not linked leaves its entry null, and then
// no value of its kind can exist (only the module makes them), except arrays,
// which the core can also build and release itself.
#pragma once

#include <cstdint>

#include "kiv/runtime/values.h"

extern "C" {
__attribute__((weak)) void kiv_array_release(ArrayHeader* a);
__attribute__((weak)) void kiv_sumnode_release(SumNode* n);
__attribute__((weak)) KivMap* kiv_sumnode_materialize(const SumNode* n);
__attribute__((weak)) void kiv_bignum_retain_box(BigNumBox* b);
__attribute__((weak)) void kiv_bignum_release_box(BigNumBox* b);
__attribute__((weak)) void kiv_decimal_retain_box(DecimalBox* d);
__attribute__((weak)) void kiv_decimal_release_box(DecimalBox* d);
__attribute__((weak)) void kiv_stream_retain_box(StreamBox* s);
__attribute__((weak)) void kiv_stream_release_box(StreamBox* s);
__attribute__((weak)) void kiv_shared_retain_box(SharedBox* s);
__attribute__((weak)) void kiv_shared_release_box(SharedBox* s);
__attribute__((weak)) void kiv_tar_entry_retain_box(TarEntryBox* t);
__attribute__((weak)) void kiv_tar_entry_release_box(TarEntryBox* t);
__attribute__((weak)) KivString* bignum_render(const BigNumBox* b);
__attribute__((weak)) KivString* decimal_render(const DecimalBox* d);
}

namespace kiv::rt {

// kiv_array_release when the array module is linked, else the core's own
// release by element kind.
void array_release(ArrayHeader* a);
void array_release_basic(ArrayHeader* a);
// A new tagged array (kind 255) with room for n slots, count 1, length 0.
ArrayHeader* tagged_array_new(std::uint64_t n);
// Appends a slot, taking over the payload's reference.
void tagged_array_push(ArrayHeader* a, TaggedVal slot);

}  // namespace kiv::rt
