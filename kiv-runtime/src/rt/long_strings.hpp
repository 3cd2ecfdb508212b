// What the runtime remembers about a long string while it lives: code that
// keeps such a note must drop it once the string's block is given back, and
// may be on another thread than the one that frees it (a shared cell's
// string is read by one thread and replaced by another).
#pragma once

#include <atomic>
#include <cstdint>

namespace kiv::rt {

// Strings this long or longer are the ones notes are kept of.
inline constexpr std::uint32_t LONG_STRING_BYTES = 4096;

// Moves on each time a long string's block is given back: a note taken at one
// count is good while the count stays there, as its string is still alive.
inline std::atomic<std::uint64_t> LONG_STRINGS_FREED{0};

inline void note_long_string_freed() { LONG_STRINGS_FREED.fetch_add(1, std::memory_order_release); }
inline std::uint64_t long_strings_freed() { return LONG_STRINGS_FREED.load(std::memory_order_acquire); }

}  // namespace kiv::rt
