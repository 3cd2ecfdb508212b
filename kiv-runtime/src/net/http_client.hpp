// Settings of the HTTP client.
#pragma once

#include <atomic>

namespace kiv::rt {

// Overall time a request may take, connection and transfer together, before
// it ends in an error value: a server that accepts and never answers must
// not block the caller for ever.
inline std::atomic<long> HTTP_REQUEST_TIMEOUT_MS{30000};

}  // namespace kiv::rt
