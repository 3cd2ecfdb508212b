// Objects that no operation ever frees (thread pools, workers, promise boxes,
// the immortal strings of threads that have ended) are held here for the life
// of the process, so they stay reachable: otherwise nothing tells them from
// lost memory, least of all a leak checker.
#pragma once

namespace kiv::rt {

// Null is ignored.
void hold_for_process(const void* object);

}  // namespace kiv::rt
