/*
 * Runs work on a new thread with a stack of the requested size and waits for it to end; if no
 * thread can be created, the work runs on the caller's stack.
 */
#include "kiv/common/stack_thread.hpp"

#include <pthread.h>

#include <memory>

namespace kiv {

void run_on_stack_of(std::size_t bytes, std::function<void()> work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  auto* heap_work = new std::function<void()>(std::move(work));
  auto trampoline = [](void* arg) -> void* {
    // Takes ownership, so the heap copy is freed on either path.
    std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
    (*fn)();
    return nullptr;
  };
  pthread_t thread;
  if (pthread_create(&thread, &attr, trampoline, heap_work) != 0) {
    pthread_attr_destroy(&attr);
    trampoline(heap_work);
    return;
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

}  // namespace kiv
