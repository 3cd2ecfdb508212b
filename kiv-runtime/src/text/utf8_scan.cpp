// A shift-table automaton: each byte's row holds, for every state, the next
// state as a 6-bit shift count at that state's own shift. A step is one table
// load (independent of the state) and one shift, so the chain that carries
// from byte to byte is a single shift. Runs of ASCII are skipped 16 bytes at
// a time, and a long text runs as a few stretches side by side.
#include "text/utf8_scan.hpp"

#include <array>
#include <cstring>

namespace kiv::rt::utf8 {
namespace {

// States, named by what they still expect, as their shift counts.
enum : uint64_t {
  ACCEPT = 0,     // at a character boundary
  ERROR = 6,      // malformed; never left
  CONT1 = 12,     // one more continuation byte
  CONT2 = 18,     // two more
  CONT3 = 24,     // three more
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

uint64_t step(uint64_t state, uint8_t byte) { return TABLE[byte] >> (state & STATE_MASK); }

// One stretch of the text with the automaton's state over it.
struct Cursor {
  const uint8_t* at;
  const uint8_t* end;
  uint64_t state = ACCEPT;  // only the low six bits matter
  uint64_t seen = 0;        // every byte read, or-ed together in its lane

  bool done() const { return at == end; }

  // The next 16 bytes (or the rest): skipped when they are ASCII at a
  // character boundary, else stepped through with no test between bytes.
  void advance() {
    if (end - at < 16) {
      for (; at < end; ++at) {
        seen |= *at;
        state = step(state, *at);
      }
      return;
    }
    uint64_t words = word_at(at) | word_at(at + 8);
    seen |= words;
    if ((state & STATE_MASK) != ACCEPT || (words & HIGH_BITS) != 0)
      for (int i = 0; i < 16; ++i) state = step(state, at[i]);
    at += 16;
  }

  bool failed() const { return (state & STATE_MASK) == ERROR; }
  bool accepted() const { return (state & STATE_MASK) == ACCEPT; }
};

// The automaton's step depends on the step before, so a long text is cut into
// stretches that run side by side; each cut is at a byte that is not a
// continuation byte, where a well-formed text has a character boundary.
constexpr size_t STRETCHES = 4;
constexpr size_t MIN_SPLIT_LENGTH = 1024;

// The cut at or before `at`, or null when four continuation bytes in a row
// end there (which no well-formed text has).
const uint8_t* boundary_before(const uint8_t* at) {
  for (int back = 0; back < 4; ++back, --at)
    if ((*at & 0xC0) != 0x80) return at;
  return nullptr;
}

}  // namespace

Scan scan(const uint8_t* bytes, size_t len) {
  Cursor cursors[STRETCHES];
  size_t n = len < MIN_SPLIT_LENGTH ? 1 : STRETCHES;
  const uint8_t* start = bytes;
  for (size_t k = 0; k < n; ++k) {
    const uint8_t* end = k + 1 == n ? bytes + len : boundary_before(bytes + len / n * (k + 1));
    if (end == nullptr) return {false, false};
    cursors[k].at = start;
    cursors[k].end = end;
    start = end;
  }
  for (bool active = true; active;) {
    active = false;
    for (size_t k = 0; k < n; ++k) {
      if (cursors[k].done()) continue;
      cursors[k].advance();
      if (cursors[k].failed()) return {false, false};
      active = true;
    }
  }
  uint64_t seen = 0;
  for (size_t k = 0; k < n; ++k) {
    if (!cursors[k].accepted()) return {false, false};
    seen |= cursors[k].seen;
  }
  return {true, (seen & HIGH_BITS) == 0};
}

}  // namespace kiv::rt::utf8
