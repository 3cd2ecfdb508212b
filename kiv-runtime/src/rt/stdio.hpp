// Process-wide standard streams shared by printing, faults and stream sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace kiv::rt {

// Held for a whole message so lines from several threads never interleave.
std::mutex& stderr_lock();
std::mutex& stdout_lock();
// Guards the shared standard-input reader; hold it around the stdin_ calls.
std::mutex& stdin_lock();

// Writes all bytes to a file descriptor, retrying short writes and EINTR,
// without letting a closed pipe raise SIGPIPE. Returns 0 or the errno.
int write_all_fd(int fd, std::string_view first, std::string_view second = {});

// Writes text and "\n" to standard error under its lock; failures ignored.
void write_stderr_line(std::string_view text);

// Flushes what is buffered in this process, and puts the terminal back out of
// raw mode, before it ends.
void flush_own_buffers();

// The shared buffered standard-input reader (caller holds stdin_lock()).
// Each returns 1 when bytes were read, 0 at the end, or -errno on failure.
int stdin_read_some(std::uint8_t* dst, std::size_t cap, std::size_t& got);
int stdin_read_line(std::string& line);  // through "\n" (kept) or the end
int stdin_read_to_end(std::string& out);

// The process's command line, recorded at start-up.
int process_argc();
char** process_argv();

}  // namespace kiv::rt
