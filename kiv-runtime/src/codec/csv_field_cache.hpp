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
    const Words w = outer_words(text);
    const std::uint64_t print = fingerprint(w, text.size());
    probe.slot = static_cast<std::size_t>(print >> (64 - SLOT_BITS));
    Slot& slot = slots_[probe.slot];
    if (slot.string != nullptr && slot.length == text.size() &&
        (text.size() <= EXACT_WORDS_MAX ? slot.words.a == w.a && slot.words.b == w.b
                                        : std::memcmp(slot.string->bytes, text.data(), text.size()) == 0)) {
      ++hits_;
      return slot.string;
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
      slot.length = made->length;
      slot.words = outer_words({reinterpret_cast<const char*>(made->bytes), made->length});
    } else if (probe.recurring) {
      slot.sought = true;
    }
  }

 private:
  static constexpr unsigned SLOT_BITS = 6;
  static constexpr std::uint32_t TRIAL = 4096;  // probes before judging the column

  // The outer bytes of a text: its first and last eight, four or (for
  // fewer than four) single bytes. Up to this length they are all of its
  // bytes, so with the length they tell the text exactly.
  static constexpr std::size_t EXACT_WORDS_MAX = 16;
  struct Words {
    std::uint64_t a = 0, b = 0;
  };

  struct Slot {
    KivString* string = nullptr;
    Words words;               // of the string's text, compared in place of its bytes
    std::uint32_t length = 0;  // of the string
    bool sought = false;
    std::uint64_t last = 0;  // fingerprint of the last text seen here
  };

  template <typename Word>
  static Word load(const void* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }

  static Words outer_words(std::string_view t) {
    Words w;
    const std::size_t n = t.size();
    if (n >= 8) {
      w.a = load<std::uint64_t>(t.data());
      w.b = load<std::uint64_t>(t.data() + n - 8);
    } else if (n >= 4) {
      w.a = load<std::uint32_t>(t.data());
      w.b = load<std::uint32_t>(t.data() + n - 4);
    } else if (n > 0) {
      w.a = static_cast<std::uint8_t>(t[0]) | static_cast<std::uint64_t>(static_cast<std::uint8_t>(t[n / 2])) << 8 |
            static_cast<std::uint64_t>(static_cast<std::uint8_t>(t[n - 1])) << 16;
    }
    return w;
  }

  static std::uint64_t fingerprint(const Words& w, std::size_t n) {
    std::uint64_t h = w.a * 0x9E3779B97F4A7C15ull ^ (w.b + n) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    return h * 0x94D049BB133111EBull;
  }

  Slot slots_[std::size_t{1} << SLOT_BITS] = {};
  std::uint32_t probes_ = 0;
  std::uint32_t hits_ = 0;
  bool worthwhile_ = true;
};

}  // namespace kiv::rt::csv
