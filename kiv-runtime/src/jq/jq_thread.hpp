// The one thread that runs all jq work: the jq library may not be used from
// several threads at once.
#pragma once

#include <functional>

namespace kiv::rt::jq {

// Runs `job` on the jq thread and waits for it. The job must not throw.
void run_on_jq_thread(const std::function<void()>& job);

}  // namespace kiv::rt::jq
