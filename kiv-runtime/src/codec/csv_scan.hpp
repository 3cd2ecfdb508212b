// Finds the bytes that end a plain CSV run (the delimiter, LF, CR, the quote)
// sixteen at a time, keeping the mask of the block it last looked at so that
// the short fields of one block cost one load between them.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiv::rt::csv {

class SpecialScanner {
public:
    // `special` flags the same bytes, for the tail shorter than a block.
    SpecialScanner(const std::uint8_t* p, std::size_t n, std::uint8_t delimiter, const bool* special)
        : p_(p), n_(n), special_(special) {
#if defined(__SSE2__)
        delimiter_ = _mm_set1_epi8(static_cast<char>(delimiter));
#else
        (void)delimiter;
#endif
    }

    // The position of the first such byte at or after `from`, or n.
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
        while (from < n_ && !special_[p_[from]]) ++from;
        return from;
    }

private:
    static constexpr std::size_t BLOCK = 16;

#if defined(__SSE2__)
    std::uint32_t block_mask(const std::uint8_t* at) const {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, delimiter_), _mm_cmpeq_epi8(v, _mm_set1_epi8(10))),
                                    _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(13)), _mm_cmpeq_epi8(v, _mm_set1_epi8(34))));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
    }

    __m128i delimiter_;
    std::size_t base_ = 0;
    std::uint32_t mask_ = 0;
    bool have_block_ = false;
#endif
    const std::uint8_t* p_;
    std::size_t n_;
    const bool* special_;
};

}  // namespace kiv::rt::csv
