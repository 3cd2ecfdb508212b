// Finds the bytes that end a plain CSV run (the delimiter, LF, CR, the quote)
// sixteen at a time, keeping the mask of the block it last looked at so that
// the short fields of one block cost one load between them; and the quote
// that ends a quoted run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiv::rt::csv {

class SpecialScanner {
 public:
  explicit SpecialScanner(std::uint8_t delimiter) : delimiter_byte_(delimiter) {
#if defined(__SSE2__)
    delimiter_ = _mm_set1_epi8(static_cast<char>(delimiter));
#endif
  }

  // The bytes to look in from now on.
  void reset(const std::uint8_t* p, std::size_t n) {
    p_ = p;
    n_ = n;
#if defined(__SSE2__)
    have_block_ = false;
#endif
  }

  // The position of the first special byte at or after `from`, or n. The
  // kept mask is only right for a `from` that does not go back between
  // calls on the same bytes.
  std::size_t next(std::size_t from) {
#if defined(__SSE2__)
    for (;;) {
      if (!have_block_ || from >= base_ + BLOCK) {
        if (from + BLOCK > n_) break;
        base_ = from;
        mask_ = block_mask(p_ + from);
        have_block_ = true;
      }
      std::uint32_t m = mask_ & (~std::uint32_t{0} << (from - base_));
      if (m != 0) return base_ + static_cast<std::size_t>(__builtin_ctz(m));
      from = base_ + BLOCK;
    }
#endif
    while (from < n_ && !special(p_[from])) ++from;
    return from;
  }

  // The position of the first quote at or after `from`, or n.
  std::size_t next_quote(std::size_t from) const {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8(QUOTE);
    for (; from + BLOCK <= n_; from += BLOCK) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + from));
      if (auto m = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote))); m != 0)
        return from + static_cast<std::size_t>(__builtin_ctz(m));
    }
#endif
    const void* q = std::memchr(p_ + from, QUOTE, n_ - from);
    return q ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(q) - p_) : n_;
  }

 private:
  static constexpr std::size_t BLOCK = 16;
  static constexpr char QUOTE = 34;

  bool special(std::uint8_t b) const { return b == delimiter_byte_ || b == 10 || b == 13 || b == 34; }

#if defined(__SSE2__)
  std::uint32_t block_mask(const std::uint8_t* at) const {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, delimiter_), _mm_cmpeq_epi8(v, _mm_set1_epi8(10))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(13)), _mm_cmpeq_epi8(v, _mm_set1_epi8(QUOTE))));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
  }

  __m128i delimiter_;
  std::size_t base_ = 0;
  std::uint32_t mask_ = 0;
  bool have_block_ = false;
#endif
  const std::uint8_t* p_ = nullptr;
  std::size_t n_ = 0;
  std::uint8_t delimiter_byte_;
};

}  // namespace kiv::rt::csv
