// Standard I/O: printing, standard input, arguments, panics and exit.
#include "rt/stdio.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "rt/alloc.hpp"
#include "rt/counters.hpp"
#include "rt/fault.hpp"
#include "rt/peers.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"
#include "rt/terminal.hpp"

namespace kiv::rt {

namespace {

// Moves bytes between the process and its standard descriptors, and ends the process. Output goes
// through write_all_fd, which returns an errno value and leaves the reaction to its caller. Input
// goes through one shared buffer, so bytes left over by one read function are what the next one
// starts with, whichever it is. Neither side locks by itself: the exports hold the matching mutex
// around the call. The command line is recorded before main and read later by kiv_io_args.
int ARGC = 0;
char** ARGV = nullptr;

// glibc hands init_array functions the command line.
__attribute__((constructor)) void record_command_line(int argc, char** argv, char**) {
  // The array is kept by pointer, not copied, so entries that are moved or cleared later show
  // through process_argv.
  ARGC = argc;
  ARGV = argv;
}

// A descriptor that fstat fails on counts as no pipe. Sockets count because writing to a closed
// one raises SIGPIPE as well.
bool is_pipe_like(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// Whether fds 1 and 2 are pipes, learnt at first write: -1 unknown, 0, 1.
// A forked child may point them elsewhere before it writes, so it learns anew.
std::atomic<int> STD_FD_IS_PIPE[3] = {0, -1, -1};

void forget_std_fd_kinds() {
  STD_FD_IS_PIPE[1].store(-1, std::memory_order_relaxed);
  STD_FD_IS_PIPE[2].store(-1, std::memory_order_relaxed);
}

bool std_fd_is_pipe(int fd) {
  // The static initializer registers the fork handler once, before any answer is cached, so a
  // child cannot inherit a cached answer without the handler that clears it.
  static const bool registered = pthread_atfork(nullptr, nullptr, forget_std_fd_kinds) == 0;
  (void)registered;
  int known = STD_FD_IS_PIPE[fd].load(std::memory_order_relaxed);
  // Threads may race to this point and each call fstat; they store the same answer, and relaxed
  // order suffices because no other data depends on it.
  if (known < 0) {
    known = is_pipe_like(fd) ? 1 : 0;
    STD_FD_IS_PIPE[fd].store(known, std::memory_order_relaxed);
  }
  return known == 1;
}

// SIGPIPE is blocked around writes to pipes so that a gone reader shows as
// EPIPE, never as a signal that kills the process.
class SigpipeBlock {
 public:
  explicit SigpipeBlock(bool active) : active_(active) {
    if (!active_) return;
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was already pending is not ours, so the destructor must know about it and
    // leave it pending.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe, &old_);
  }
  ~SigpipeBlock() {
    if (!active_) return;
    // The signal raised by our own write must be taken off before the old mask returns, or it
    // would be delivered at that moment. The zero timeout keeps this from waiting.
    if (raised_ && !was_pending_) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      struct timespec zero = {0, 0};
      sigtimedwait(&pipe, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void note_epipe() { raised_ = true; }

 private:
  bool active_;
  bool was_pending_ = false;
  bool raised_ = false;
  sigset_t old_{};
};

// The unread bytes are data[pos, end), and pos == end means empty. Once eof is set, stdin_fill
// does not read again.
struct StdinBuffer {
  std::uint8_t data[65536];
  std::size_t pos = 0;
  std::size_t end = 0;
  bool eof = false;
};

StdinBuffer& stdin_buffer() {
  static StdinBuffer* buf = new StdinBuffer();
  return *buf;
}

// Refills the buffer; 1 filled, 0 end, -errno failure.
int stdin_fill(StdinBuffer& b) {
  if (b.eof) return 0;
  for (;;) {
    // Reading starts at the front of the buffer and overwrites it, so callers must have used up
    // everything before they refill.
    ssize_t n = ::read(0, b.data, sizeof b.data);
    if (n > 0) {
      b.pos = 0;
      b.end = static_cast<std::size_t>(n);
      return 1;
    }
    if (n == 0) {
      b.eof = true;
      return 0;
    }
    if (errno != EINTR) return -errno;
  }
}

// Removes one line end: "a\r\n" and "a\n" give "a", while a lone "\r" at the end stays. The result
// views the caller's text.
std::string_view strip_line_end(std::string_view line) {
  if (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return line;
}

TaggedVal string_slot(std::string_view text) { return TaggedVal{KIV_TAG_STRING, {}, ptr_payload(make_string(text))}; }

}  // namespace

// The three mutexes are never destroyed, so threads still running during exit can lock them.
std::mutex& stderr_lock() {
  static std::mutex* m = new std::mutex();
  return *m;
}
std::mutex& stdout_lock() {
  static std::mutex* m = new std::mutex();
  return *m;
}
std::mutex& stdin_lock() {
  static std::mutex* m = new std::mutex();
  return *m;
}

int write_all_fd(int fd, std::string_view first, std::string_view second) {
  SigpipeBlock block(fd > 2 || (fd > 0 && std_fd_is_pipe(fd)));
  struct iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                           {const_cast<char*>(second.data()), second.size()}};
  int idx = 0;
  while (idx < 2) {
    // Empty parts are skipped, so writev never starts on one and two empty texts make no system
    // call.
    if (parts[idx].iov_len == 0) {
      ++idx;
      continue;
    }
    ssize_t n = ::writev(fd, parts + idx, 2 - idx);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      if (err == EPIPE) block.note_epipe();
      return err;
    }
    // A short write is resumed where it stopped: if 3 bytes of "hello" plus newline went out, the
    // first part shrinks to "lo"; if 5 did, idx moves on to the newline.
    auto left = static_cast<std::size_t>(n);
    while (idx < 2 && left >= parts[idx].iov_len) {
      left -= parts[idx].iov_len;
      ++idx;
    }
    if (idx < 2) {
      parts[idx].iov_base = static_cast<char*>(parts[idx].iov_base) + left;
      parts[idx].iov_len -= left;
    }
  }
  return 0;
}

void write_stderr_line(std::string_view text) {
  std::lock_guard<std::mutex> lock(stderr_lock());
  (void)write_all_fd(2, text, "\n");
}

// Needed before _Exit, which runs no atexit handlers and flushes no C streams.
void flush_own_buffers() {
  restore_terminal();
  std::fflush(nullptr);
}

// Refills at most once, so it may give fewer than cap bytes instead of waiting for more. Returns
// as stdin_fill does.
int stdin_read_some(std::uint8_t* dst, std::size_t cap, std::size_t& got) {
  got = 0;
  StdinBuffer& b = stdin_buffer();
  if (b.pos == b.end) {
    int r = stdin_fill(b);
    if (r <= 0) return r;
  }
  got = std::min(cap, b.end - b.pos);
  std::memcpy(dst, b.data + b.pos, got);
  b.pos += got;
  return 1;
}

// The newline stays in the line, so a blank line differs from the end of input. A last line
// without a newline is returned as 1, and the next call returns 0.
int stdin_read_line(std::string& line) {
  line.clear();
  StdinBuffer& b = stdin_buffer();
  for (;;) {
    if (b.pos == b.end) {
      int r = stdin_fill(b);
      if (r < 0) return r;
      if (r == 0) return line.empty() ? 0 : 1;
    }
    auto* start = b.data + b.pos;
    auto* nl = static_cast<std::uint8_t*>(std::memchr(start, '\n', b.end - b.pos));
    std::size_t take = nl != nullptr ? static_cast<std::size_t>(nl - start) + 1 : b.end - b.pos;
    line.append(reinterpret_cast<const char*>(start), take);
    b.pos += take;
    if (nl != nullptr) return 1;
  }
}

// Appends to out without clearing it, and bytes gathered before a failure remain there.
int stdin_read_to_end(std::string& out) {
  StdinBuffer& b = stdin_buffer();
  bool any = false;
  for (;;) {
    if (b.pos < b.end) {
      out.append(reinterpret_cast<const char*>(b.data + b.pos), b.end - b.pos);
      b.pos = b.end;
      any = true;
    }
    int r = stdin_fill(b);
    if (r < 0) return r;
    if (r == 0) return any ? 1 : 0;
  }
}

int process_argc() { return ARGC; }
char** process_argv() { return ARGV; }

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

void kiv_print(const KivString* text) {
  int err;
  {
    std::lock_guard<std::mutex> lock(stdout_lock());
    err = write_all_fd(1, string_view_of(text), "\n");
  }
  // A reader that has gone away, as when piping into head, ends the process with status 0; other
  // write failures end it with 1.
  if (err == 0) return;
  std::_Exit(err == EPIPE ? 0 : 1);
}

void kiv_io_print_err(const KivString* text) { write_stderr_line(string_view_of(text)); }

KivString* kiv_io_read_all(void) {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(stdin_lock());
    (void)stdin_read_to_end(text);
  }
  if (!utf8_valid(text)) text.clear();
  return make_string(text);
}

// Null stands for end of input, a read failure or invalid UTF-8; a blank line is a boxed empty
// string.
TaggedVal* kiv_io_read_line(void) {
  std::string line;
  int r;
  {
    std::lock_guard<std::mutex> lock(stdin_lock());
    r = stdin_read_line(line);
  }
  if (r <= 0 || !utf8_valid(line)) return nullptr;
  return kiv_box_str(make_string(strip_line_end(line)));
}

ArrayHeader* kiv_io_lines(void) {
  ArrayHeader* lines = tagged_array_new(4);
  // Held for the whole loop, so no other reader can take lines from the middle.
  std::lock_guard<std::mutex> lock(stdin_lock());
  std::string line;
  while (stdin_read_line(line) > 0 && utf8_valid(line)) tagged_array_push(lines, string_slot(strip_line_end(line)));
  return lines;
}

ArrayHeader* kiv_io_args(void) {
  int argc = process_argc();
  ArrayHeader* args = tagged_array_new(argc > 1 ? static_cast<std::uint64_t>(argc - 1) : 0);
  // Stop at a null entry too: a host may have shifted arguments it consumed.
  for (int i = 1; i < argc && process_argv()[i] != nullptr; ++i)
    tagged_array_push(args, string_slot(process_argv()[i]));
  return args;
}

void kiv_panic(const KivString* message, int32_t line, int32_t column) {
  std::string text = "Runtime error at " + std::to_string(line) + ":" + std::to_string(column) + ": ";
  text.append(string_view_of(message));
  runtime_fault(text);
}

void kiv_exit(int32_t status) {
  // The reports come before the flush, so anything they leave in C streams is still written.
  if (RC_COUNT_ENABLED != 0) print_rc_counters();
  if (REPR_VERIFY_ENABLED != 0) repr_verify_dump();
  flush_own_buffers();
  std::_Exit(status);
}

}  // extern "C"
