/* Standard I/O, printing, panics and exit. */
#ifndef KIV_RUNTIME_IO_H
#define KIV_RUNTIME_IO_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

void kiv_print(const KivString* text);
void kiv_io_print_err(const KivString* text);
KivString* kiv_io_read_all(void);
TaggedVal* kiv_io_read_line(void);
ArrayHeader* kiv_io_lines(void);
ArrayHeader* kiv_io_args(void);

#if defined(__GNUC__)
/* Control does not come back, so the compiler may drop whatever follows a call; anything the
   caller must flush or release has to come before it. Other compilers see a plain declaration. */
__attribute__((noreturn))
#endif
void kiv_panic(const KivString *message, int32_t line, int32_t column);

#if defined(__GNUC__)
__attribute__((noreturn))
#endif
void kiv_exit(int32_t status);

#ifdef __cplusplus
}
#endif

#endif
