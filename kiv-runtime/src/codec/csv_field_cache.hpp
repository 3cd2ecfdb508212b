// The interned texts one CSV column met last, so that a repeated text is found
// without hashing it in the thread's intern table: direct-mapped by a cheap
// hash of the length and the outer bytes. Holds immortal strings only, which
// live as long as the process, so an entry never dangles.
//
// Each slot also remembers the last text that mapped to it, so that a caller
// can tell a text that recurs (worth looking for in a full intern table) from
// one that does not (a column of ids, say, where every search would fail).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "kiv/runtime/values.h"

namespace kiv::rt::csv {

class FieldCache {
public:
    struct Probe {
        std::size_t slot = 0;
        bool recurring = false;  // the slot's last text was this one, not yet sought
    };

    // False once the column has shown that its texts seldom repeat within
    // the cache's reach (ids, free text): probing would then cost more than
    // it saves.
    bool worthwhile() const { return worthwhile_; }

    // The cached string with exactly this text, or null with `probe` filled.
    KivString* find(std::string_view text, Probe& probe) {
        if (++probes_ == TRIAL) {
            worthwhile_ = hits_ * 8 >= TRIAL;
        }
        const std::uint64_t print = fingerprint(text);
        probe.slot = static_cast<std::size_t>(print >> (64 - SLOT_BITS));
        Slot& slot = slots_[probe.slot];
        if (KivString* s = slot.string; s != nullptr && s->length == text.size() && same_bytes(s->bytes, text)) {
            ++hits_;
            return s;
        }
        probe.recurring = slot.last == print && !slot.sought;
        if (slot.last != print) {
            slot.last = print;
            slot.sought = false;
        }
        return nullptr;
    }

    // What the caller made of a text find() did not have: an immortal string
    // is kept; anything else marks a recurring text as sought in vain.
    void settle(const Probe& probe, KivString* made) {
        Slot& slot = slots_[probe.slot];
        if (made->count == KIV_IMMORTAL_COUNT) {
            slot.string = made;
        } else if (probe.recurring) {
            slot.sought = true;
        }
    }

private:
    static constexpr unsigned SLOT_BITS = 6;
    static constexpr std::uint32_t TRIAL = 4096;  // probes before judging the column

    struct Slot {
        KivString* string = nullptr;
        std::uint64_t last = 0;  // fingerprint of the last text seen here
        bool sought = false;
    };

    // Whether the n bytes at `a` are the text; the short texts of a column
    // take two loads a side instead of a call.
    static bool same_bytes(const std::uint8_t* a, std::string_view t) {
        const std::size_t n = t.size();
        const char* b = t.data();
        if (n >= 8 && n <= 16) {
            return load<std::uint64_t>(a) == load<std::uint64_t>(b) &&
                   load<std::uint64_t>(a + n - 8) == load<std::uint64_t>(b + n - 8);
        }
        if (n >= 4 && n < 8) {
            return load<std::uint32_t>(a) == load<std::uint32_t>(b) &&
                   load<std::uint32_t>(a + n - 4) == load<std::uint32_t>(b + n - 4);
        }
        return n == 0 || std::memcmp(a, b, n) == 0;
    }

    template <typename Word>
    static Word load(const void* p) {
        Word w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }

    static std::uint64_t fingerprint(std::string_view t) {
        std::uint64_t a = 0, b = 0;
        const std::size_t n = t.size();
        if (n >= 8) {
            std::memcpy(&a, t.data(), 8);
            std::memcpy(&b, t.data() + n - 8, 8);
        } else if (n >= 4) {
            std::uint32_t x, y;
            std::memcpy(&x, t.data(), 4);
            std::memcpy(&y, t.data() + n - 4, 4);
            a = x;
            b = y;
        } else if (n > 0) {
            a = static_cast<std::uint8_t>(t[0]) | static_cast<std::uint64_t>(static_cast<std::uint8_t>(t[n / 2])) << 8 |
                static_cast<std::uint64_t>(static_cast<std::uint8_t>(t[n - 1])) << 16;
        }
        std::uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + n) * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 29;
        return h * 0x94D049BB133111EBull;
    }

    Slot slots_[std::size_t{1} << SLOT_BITS] = {};
    std::uint32_t probes_ = 0;
    std::uint32_t hits_ = 0;
    bool worthwhile_ = true;
};

}  // namespace kiv::rt::csv
