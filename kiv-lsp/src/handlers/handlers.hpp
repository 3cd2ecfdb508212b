#pragma once
// How the handlers are registered: the life-cycle and document-sync notifications
// here, the editor features from the table of registry.cpp.
#include <optional>
#include <vector>

#include "kiv/lsp/backend.hpp"
#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

// Notifications and the life-cycle requests, which are not plain features.
void register_lifecycle_handlers(Backend& backend);
void register_sync_handlers(Backend& backend);

// What the features of the table in registry.cpp offer, for the initialize reply.
ServerCapabilities advertised_capabilities();

}  // namespace kiv::lsp
