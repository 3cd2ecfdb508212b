/* Operating-system introspection for std/process. */
#ifndef KIV_RUNTIME_OS_H
#define KIV_RUNTIME_OS_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

KivString* kiv_os_hostname(void); /* "" when the system gives none */
KivString* kiv_os_platform(void); /* the kernel name in lower case: "linux" */
KivString* kiv_os_arch(void);     /* the machine name: "x86_64", "aarch64" */
int32_t kiv_os_cpu_count(void);   /* processors online, at least 1 */
int32_t kiv_os_pid(void);
int32_t kiv_os_ppid(void);
/* String of the effective user's login name, or an error value. */
TaggedVal* kiv_os_username(void);
/* String of $HOME, else the user's home directory, or an error value. */
TaggedVal* kiv_os_home_dir(void);
KivString* kiv_os_temp_dir(void); /* $TMPDIR when set and not empty, else "/tmp" */
double kiv_os_uptime(void);       /* seconds since boot */
/* Float64 array of the 1, 5 and 15 minute load averages (zeros when unknown). */
ArrayHeader* kiv_os_load_average(void);
/* Map {"total", "free", "available": Int64 bytes}, or an error value. */
TaggedVal* kiv_os_mem_info(void);

#ifdef __cplusplus
}
#endif

#endif
