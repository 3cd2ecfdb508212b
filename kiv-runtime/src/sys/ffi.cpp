// Raw memory and C strings for foreign calls.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kiv/runtime/ffi.h"
#include "rt/string.hpp"

namespace kiv::rt {
namespace {

void* address_of(int64_t address) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)); }

int64_t address_value(const void* p) { return static_cast<int64_t>(reinterpret_cast<std::uintptr_t>(p)); }

// Copies with memcpy, so the address need not be aligned for T. Address 0 reads as zero; any other
// address must point to at least sizeof(T) readable bytes.
template <typename T>
T peek(int64_t address) {
  T v{};
  if (address != 0) std::memcpy(&v, address_of(address), sizeof v);
  return v;
}

// Address 0 makes the write a no-op. The width comes from the value's type, so each caller's
// parameter type decides how many bytes change.
template <typename T>
void poke(int64_t address, T value) {
  if (address != 0) std::memcpy(address_of(address), &value, sizeof value);
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

int64_t kiv_ffi_cstr(const void* text) {
  if (text == nullptr) return 0;
  std::string_view bytes = string_view_of(string_arg(text));
  // C code stops at the first NUL, so the copy does too: "ab", NUL, "cd" becomes a 3-byte block
  // holding "ab" and its terminator. Without a NUL the whole text is kept.
  bytes = bytes.substr(0, bytes.find('\0'));
  // The block belongs to the caller, who frees it with kiv_ffi_free.
  auto* p = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (p == nullptr) return 0;
  std::memcpy(p, bytes.data(), bytes.size());
  p[bytes.size()] = '\0';
  return address_value(p);
}

int64_t kiv_ffi_alloc(int64_t n) {
  if (n <= 0) return 0;
  // The memory starts zeroed. A result of 0 means a count that was not positive or a failed
  // allocation.
  return address_value(std::calloc(static_cast<size_t>(n), 1));
}

// Takes only addresses from kiv_ffi_cstr, kiv_ffi_alloc or the C allocator itself; 0 is ignored.
void kiv_ffi_free(int64_t address) { std::free(address_of(address)); }

uint8_t kiv_ffi_peek_u8(int64_t a) { return peek<uint8_t>(a); }
uint16_t kiv_ffi_peek_u16(int64_t a) { return peek<uint16_t>(a); }
uint32_t kiv_ffi_peek_u32(int64_t a) { return peek<uint32_t>(a); }
uint64_t kiv_ffi_peek_u64(int64_t a) { return peek<uint64_t>(a); }
int32_t kiv_ffi_peek_i32(int64_t a) { return peek<int32_t>(a); }
int64_t kiv_ffi_peek_i64(int64_t a) { return peek<int64_t>(a); }
float kiv_ffi_peek_f32(int64_t a) { return peek<float>(a); }
double kiv_ffi_peek_f64(int64_t a) { return peek<double>(a); }
int64_t kiv_ffi_peek_ptr(int64_t a) { return address_value(peek<void*>(a)); }

void kiv_ffi_poke_u8(int64_t a, uint8_t v) { poke(a, v); }
void kiv_ffi_poke_u16(int64_t a, uint16_t v) { poke(a, v); }
void kiv_ffi_poke_u32(int64_t a, uint32_t v) { poke(a, v); }
void kiv_ffi_poke_u64(int64_t a, uint64_t v) { poke(a, v); }
void kiv_ffi_poke_i32(int64_t a, int32_t v) { poke(a, v); }
void kiv_ffi_poke_i64(int64_t a, int64_t v) { poke(a, v); }
void kiv_ffi_poke_f32(int64_t a, float v) { poke(a, v); }
void kiv_ffi_poke_f64(int64_t a, double v) { poke(a, v); }
// Converting to a pointer first makes poke write the platform's pointer width.
void kiv_ffi_poke_ptr(int64_t a, int64_t v) { poke(a, address_of(v)); }

}  // extern "C"
