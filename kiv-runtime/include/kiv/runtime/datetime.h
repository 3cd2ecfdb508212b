/* Calendar and time values (milliseconds since the Unix epoch, UTC),
 * ISO 8601 text, calendar components, and "%"-pattern formatting and parsing.
 * Text arguments are a String box or a bare KivString. */
#ifndef KIV_RUNTIME_DATETIME_H
#define KIV_RUNTIME_DATETIME_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

int64_t kiv_time_now(void);
int64_t kiv_time_start_timer(void);
int64_t kiv_time_elapsed(int64_t timer);
void kiv_time_sleep(int64_t millis);
void kiv_time_sleep_micros(int64_t micros);

KivString* kiv_time_to_iso(int64_t millis);
/* Int64 box of the time value, or an error value. */
TaggedVal* kiv_time_from_iso(const void* text);
/* Map {year, month, day, hour, minute, second, millis, weekday, yearDay}. */
TaggedVal* kiv_time_components(int64_t millis);
TaggedVal* kiv_time_from_components(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                                    int64_t second, int64_t millis);

KivString* kiv_time_format(int64_t millis, const void* pattern);
/* Int64 box of the time value (whole seconds), or an error value. */
TaggedVal* kiv_time_parse(const void* input, const void* pattern);

#ifdef __cplusplus
}
#endif

#endif
