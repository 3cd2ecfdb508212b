/* Terminal raw mode and non-blocking key input on standard input. */
#ifndef KIV_RUNTIME_TTY_H
#define KIV_RUNTIME_TTY_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Switches raw mode on or off: null, or an error value when standard input is
 * not a terminal. The terminal's settings from before the first switch are put
 * back when raw mode is switched off and whenever the process ends: on return
 * from main, kiv_exit, a fatal fault, and SIGINT, SIGTERM, SIGHUP or SIGQUIT
 * left at their default action. */
TaggedVal* kiv_tty_raw_mode(bool on);
/* The bytes of one pending key press (a character or an escape sequence) as a
 * String, null when no key is pending, or an error value. Never blocks. */
TaggedVal* kiv_tty_read_key(void);

#ifdef __cplusplus
}
#endif

#endif
