// A shift-table automaton: each byte's row holds, for every state, the next
// state as a 6-bit shift count at that state's own shift. A step is one table
// load (independent of the state) and one shift, so the chain that carries
// from byte to byte is a single shift. Runs of ASCII are skipped 16 bytes at
// a time.
#include "utf8_scan.hpp"

#include <array>
#include <cstring>

namespace kiv::rt::utf8 {
namespace {

// States, named by what they still expect, as their shift counts.
enum : uint64_t {
    ACCEPT = 0,   // at a character boundary
    ERROR = 6,    // malformed; never left
    CONT1 = 12,   // one more continuation byte
    CONT2 = 18,   // two more
    CONT3 = 24,   // three more
    AFTER_E0 = 30,  // A0-BF, then one (no overlong three-byte forms)
    AFTER_ED = 36,  // 80-9F, then one (no surrogates)
    AFTER_F0 = 42,  // 90-BF, then two (no overlong four-byte forms)
    AFTER_F4 = 48,  // 80-8F, then two (nothing above U+10FFFF)
};
constexpr uint64_t STATE_MASK = 63;

constexpr uint64_t after_lead(unsigned b) {
    if (b < 0x80) return ACCEPT;
    if (b >= 0xC2 && b <= 0xDF) return CONT1;
    if (b == 0xE0) return AFTER_E0;
    if (b == 0xED) return AFTER_ED;
    if (b >= 0xE1 && b <= 0xEF) return CONT2;
    if (b == 0xF0) return AFTER_F0;
    if (b == 0xF4) return AFTER_F4;
    if (b >= 0xF1 && b <= 0xF3) return CONT3;
    return ERROR;
}

constexpr bool in(unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

constexpr uint64_t row(unsigned b) {
    auto next = [b](uint64_t ok_state, bool ok) { return ok ? ok_state : uint64_t(ERROR); };
    uint64_t r = 0;
    r |= after_lead(b) << ACCEPT;
    r |= uint64_t(ERROR) << ERROR;
    r |= next(ACCEPT, in(b, 0x80, 0xBF)) << CONT1;
    r |= next(CONT1, in(b, 0x80, 0xBF)) << CONT2;
    r |= next(CONT2, in(b, 0x80, 0xBF)) << CONT3;
    r |= next(CONT1, in(b, 0xA0, 0xBF)) << AFTER_E0;
    r |= next(CONT1, in(b, 0x80, 0x9F)) << AFTER_ED;
    r |= next(CONT2, in(b, 0x90, 0xBF)) << AFTER_F0;
    r |= next(CONT2, in(b, 0x80, 0x8F)) << AFTER_F4;
    return r;
}

constexpr std::array<uint64_t, 256> make_table() {
    std::array<uint64_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = row(b);
    return t;
}

constexpr std::array<uint64_t, 256> TABLE = make_table();

constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;

uint64_t word_at(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

}  // namespace

Scan scan(const uint8_t* bytes, size_t len) {
    // Only the low six bits of `state` matter; the shift uses no others.
    uint64_t state = ACCEPT;
    unsigned seen = 0;
    size_t i = 0;
    while (i < len) {
        if ((state & STATE_MASK) == ACCEPT && i + 16 <= len &&
            ((word_at(bytes + i) | word_at(bytes + i + 8)) & HIGH_BITS) == 0) {
            i += 16;
            continue;
        }
        size_t block_end = len - i < 16 ? len : i + 16;
        for (; i < block_end; ++i) {
            seen |= bytes[i];
            state = TABLE[bytes[i]] >> (state & STATE_MASK);
        }
        if ((state & STATE_MASK) == ERROR) return {false, false};
    }
    bool valid = (state & STATE_MASK) == ACCEPT;
    return {valid, valid && (seen & 0x80) == 0};
}

}  // namespace kiv::rt::utf8
