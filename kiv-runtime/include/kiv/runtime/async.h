/* Promises, tasks, parallel, race, retry, time-out, thread pools, workers and shared cells. */
#ifndef KIV_RUNTIME_ASYNC_H
#define KIV_RUNTIME_ASYNC_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Promises and tasks ------------------------------------------------------ */

/* A task runs code(environment) on a thread of its own when its environment
 * can be copied to another thread, otherwise at once on the calling thread. */
PromiseBox* kiv_async_spawn(const Closure* c);
/* Drains the stream on a thread; the stream's reference passes to it. */
PromiseBox* kiv_stream_promise(TaggedVal* stream);
PromiseBox* kiv_make_promise(TaggedVal* v);
/* The settled value itself, or a new error value when the task faulted. */
TaggedVal* kiv_await_promise(PromiseBox* p);
TaggedVal* kiv_box_promise(PromiseBox* p);
PromiseBox* kiv_unbox_promise(TaggedVal* v);
TaggedVal* kiv_box_handle(void* p);
void* kiv_unbox_handle(TaggedVal* v);

/* ---- Combinators --------------------------------------------------------------- */

ArrayHeader* kiv_parallel(const ArrayHeader* a);
PromiseBox* kiv_race(const ArrayHeader* a);
PromiseBox* kiv_retry(const Closure* c, int32_t attempts);
PromiseBox* kiv_timeout(PromiseBox* p, int32_t milliseconds);

/* ---- Thread pools ---------------------------------------------------------------- */

typedef struct KivThreadPool KivThreadPool;
KivThreadPool* kiv_thread_pool_new(int32_t size);
PromiseBox* kiv_pool_async_one(KivThreadPool* pool, const Closure* c);

/* ---- Workers ------------------------------------------------------------------------ */

/* A handler is called as code(env, arg) when its flag is nonzero, code(arg)
 * otherwise; a null code gives null. */
typedef struct KivWorker KivWorker;
KivWorker* kiv_worker_new(void* handler_code, void* handler_env, uint8_t handler_flag, void* close_code,
                          void* close_env, uint8_t close_flag, Closure* handler_closure, Closure* close_closure);
void kiv_worker_message(KivWorker* w, const TaggedVal* v);
TaggedVal* kiv_worker_request(KivWorker* w, const TaggedVal* v);
void kiv_worker_close(KivWorker* w);

/* ---- Shared cells ----------------------------------------------------------------------- */

TaggedVal* kiv_shared_new(const TaggedVal* v);
TaggedVal* kiv_shared_get(const TaggedVal* cell);
TaggedVal* kiv_shared_set(const TaggedVal* cell, const TaggedVal* v);
/* code(env, stored value) runs under the cell's exclusive lock. */
TaggedVal* kiv_shared_with_lock(const TaggedVal* cell, const Closure* c);
void kiv_shared_retain(const TaggedVal* cell);
void kiv_shared_release(const TaggedVal* cell);

#ifdef __cplusplus
}
#endif

#endif
