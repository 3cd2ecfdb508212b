/* Raw memory and C strings for foreign calls. Addresses are Int64 (Kiv's Ptr);
 * memory comes from the C allocator, so foreign code may free it with free().
 * Reads at address 0 give 0 and writes there do nothing; any other address is
 * the caller's to get right. Accesses need no alignment. */
#ifndef KIV_RUNTIME_FFI_H
#define KIV_RUNTIME_FFI_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A NUL-terminated copy of the string's bytes (up to an embedded NUL); 0 when
 * the argument is null or memory is exhausted. Free it with kiv_ffi_free. */
int64_t kiv_ffi_cstr(const void* text);
/* n zero bytes, or 0 when n <= 0 or memory is exhausted. */
int64_t kiv_ffi_alloc(int64_t n);
void kiv_ffi_free(int64_t address);

uint8_t kiv_ffi_peek_u8(int64_t address);
uint16_t kiv_ffi_peek_u16(int64_t address);
uint32_t kiv_ffi_peek_u32(int64_t address);
uint64_t kiv_ffi_peek_u64(int64_t address);
int32_t kiv_ffi_peek_i32(int64_t address);
int64_t kiv_ffi_peek_i64(int64_t address);
float kiv_ffi_peek_f32(int64_t address);
double kiv_ffi_peek_f64(int64_t address);
int64_t kiv_ffi_peek_ptr(int64_t address);

void kiv_ffi_poke_u8(int64_t address, uint8_t value);
void kiv_ffi_poke_u16(int64_t address, uint16_t value);
void kiv_ffi_poke_u32(int64_t address, uint32_t value);
void kiv_ffi_poke_u64(int64_t address, uint64_t value);
void kiv_ffi_poke_i32(int64_t address, int32_t value);
void kiv_ffi_poke_i64(int64_t address, int64_t value);
void kiv_ffi_poke_f32(int64_t address, float value);
void kiv_ffi_poke_f64(int64_t address, double value);
void kiv_ffi_poke_ptr(int64_t address, int64_t value);

#ifdef __cplusplus
}
#endif

#endif
