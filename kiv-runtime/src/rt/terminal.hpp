// The terminal state that raw mode changes, put back before the process ends.
#pragma once

namespace kiv::rt {

// Restores the terminal settings from before raw mode when raw mode is on;
// async-signal-safe, and a no-op otherwise.
void restore_terminal();

}  // namespace kiv::rt
