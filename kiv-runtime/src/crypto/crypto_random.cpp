// Operating-system random bytes, UUIDs of versions 4 and 7, and a comparison
// whose time depends only on the length.
#include <openssl/crypto.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "collection/array_ops.hpp"
#include "crypto/crypto_bytes.hpp"
#include "kiv/runtime/arrays.h"
#include "kiv/runtime/crypto.h"
#include "rt/fault.hpp"
#include "rt/string.hpp"

namespace kiv::rt {
namespace {

// Fills buffers from getrandom and shapes them into byte arrays or UUID text. Both UUID makers
// start from 16 random bytes and stamp the version and variant last; version 7 first overwrites
// the leading 8 bytes with a timestamp and a counter kept in a locked process-wide clock.
bool os_random(std::uint8_t* out, std::size_t len) {
  std::size_t done = 0;
  while (done < len) {
    // One call may return fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call is simply retried.
    ssize_t n = getrandom(out + done, len - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

KivString* uuid_text(const std::uint8_t b[16]) {
  static const char hex[] = "0123456789abcdef";
  char text[36];
  std::size_t pos = 0;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits: 32 digits and 4
    // hyphens fill the 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) text[pos++] = '-';
    text[pos++] = hex[b[i] >> 4];
    text[pos++] = hex[b[i] & 0xF];
  }
  return make_string(std::string_view(text, sizeof text));
}

// The version replaces the high half of byte 6 and the bits 10 the top of byte 8: with version 4,
// 0xAB becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
void set_version_and_variant(std::uint8_t b[16], std::uint8_t version) {
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | (version << 4));
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
}

std::uint64_t unix_millis() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// UUIDs made within one millisecond stay in creation order: the 12 bits after
// the version count up within the millisecond (and carry into the time when
// they run out), so values from one process always sort as they were made.
struct V7Clock {
  std::mutex mutex;
  std::uint64_t last_ms = 0;
  std::uint16_t seq = 0;
};

V7Clock& v7_clock() {
  static V7Clock* clock = new V7Clock();
  return *clock;
}

void next_v7_stamp(std::uint64_t& ms, std::uint16_t& seq, std::uint16_t random_seq) {
  V7Clock& clock = v7_clock();
  std::lock_guard<std::mutex> lock(clock.mutex);
  ms = unix_millis();
  if (ms > clock.last_ms) {
    clock.last_ms = ms;
    // Starting at 1023 or below leaves at least 3072 steps before the counter passes 4095.
    clock.seq = static_cast<std::uint16_t>(random_seq & 0x3FF);  // room to count up
  } else {
    // Also taken when the system clock steps back: the stamp stays at the last time used, so the
    // order holds.
    ms = clock.last_ms;
    if (++clock.seq > 0xFFF) {
      clock.seq = 0;
      ms = ++clock.last_ms;
    }
  }
  seq = clock.seq;
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_crypto_random_bytes(int32_t count) {
  std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
  ArrayHeader* a = array_new(KIV_TAG_UINT8, std::max<std::size_t>(n, 4));
  std::memset(a->data, 0, std::max<std::size_t>(n, 4));
  // The length is set only once all n bytes are filled, so a failed read never exposes part of
  // them.
  if (n != 0 && os_random(static_cast<std::uint8_t*>(a->data), n)) a->length = n;
  return kiv_box_array(a);
}

KivString* kiv_crypto_uuid_v4(void) {
  std::uint8_t b[16] = {};
  if (!os_random(b, sizeof b)) runtime_fault("uuid: the operating-system random source failed");
  set_version_and_variant(b, 4);
  return uuid_text(b);
}

KivString* kiv_crypto_uuid_v7(void) {
  std::uint8_t b[16] = {};
  if (!os_random(b, sizeof b)) runtime_fault("uuid: the operating-system random source failed");
  std::uint64_t ms = 0;
  std::uint16_t seq = 0;
  next_v7_stamp(ms, seq, static_cast<std::uint16_t>(b[6] << 8 | b[7]));
  // Writes the low 48 bits of the time, highest byte first, so that comparing the text also
  // compares the times.
  for (int i = 0; i < 6; ++i) b[i] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
  // A counter of 0xABC gives bytes 0x0A and 0xBC; the version then turns the first into 0x7A.
  b[6] = static_cast<std::uint8_t>(seq >> 8);
  b[7] = static_cast<std::uint8_t>(seq & 0xFF);
  set_version_and_variant(b, 7);
  return uuid_text(b);
}

bool kiv_crypto_ct_eq(const void* a, const void* b) {
  std::vector<std::uint8_t> x = read_byte_buf(a);
  std::vector<std::uint8_t> y = read_byte_buf(b);
  // Different lengths return at once; only the contents are compared in constant time.
  if (x.size() != y.size()) return false;
  if (x.empty()) return true;
  return CRYPTO_memcmp(x.data(), y.data(), x.size()) == 0;
}

}  // extern "C"
