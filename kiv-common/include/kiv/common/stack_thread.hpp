#pragma once
// Work that needs a stack of a known size (the server's handlers, and tests that
// show a walk takes no stack per level) runs on a thread of its own with it.
#include <cstddef>
#include <functional>

namespace kiv {

// Runs `work` on a new thread whose stack is `bytes`, and waits for it. When no
// such thread can be made, `work` runs on the caller's stack rather than not at all.
void run_on_stack_of(std::size_t bytes, std::function<void()> work);

}  // namespace kiv
