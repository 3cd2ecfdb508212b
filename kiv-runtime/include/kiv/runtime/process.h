/* Processes: run to completion, spawn with a handle, read, wait, kill, and
 * the working directory. Failures come back as error values. Array arguments
 * are an Array box or a bare ArrayHeader; handles are raw Int64 ids. */
#ifndef KIV_RUNTIME_PROCESS_H
#define KIV_RUNTIME_PROCESS_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Map {"status": Int32, "stdout": String, "stderr": String}. */
TaggedVal* kiv_process_exec(const KivString* command, const void* args);
TaggedVal* kiv_process_shell(const KivString* command);
/* Int64 box of the new handle (1, 2, 3, ... in spawn order). */
TaggedVal* kiv_process_spawn(const KivString* command, const void* args);
/* Int32 box of the bytes read into buf; 0 at the end of output. */
TaggedVal* kiv_process_read_stdout(int64_t handle, const void* buf);
/* Int32 box of the exit code (-1 when a signal ended the child). */
TaggedVal* kiv_process_wait(int64_t handle);
TaggedVal* kiv_process_kill(int64_t handle);
KivString* kiv_process_cwd(void);
TaggedVal* kiv_process_chdir(const KivString* path);

#ifdef __cplusplus
}
#endif

#endif
