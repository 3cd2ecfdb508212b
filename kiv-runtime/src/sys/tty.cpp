// Terminal raw mode and non-blocking key input. The settings from before raw
// mode are restored when it is switched off and on every way out of the
// process: atexit for a return from main, restore_terminal() from the runtime's
// own exit paths (kiv_exit and fatal faults end with _Exit), and handlers for
// the terminating signals whose action is still the default.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>

#include "sys/fs_support.hpp"
#include "kiv/runtime/tty.h"
#include "sys/os_error.hpp"
#include "rt/terminal.hpp"
#include "text/utf8_lossy.hpp"

namespace kiv::rt {
namespace {

struct termios SAVED;                // written once, before RAW is first set
volatile std::sig_atomic_t RAW = 0;  // raw mode is on
std::mutex TTY_LOCK;                 // switching and the pending key bytes
std::string PENDING;                 // bytes read but not yet handed out
std::once_flag EXIT_HOOKS;

constexpr int TERMINATING[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restore_and_reraise(int sig) {
  restore_terminal();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_exit_hooks() {
  std::atexit([] { restore_terminal(); });
  for (int sig : TERMINATING) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = restore_and_reraise;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

// Raw input as libuv and cfmakeraw have it: no line editing, echo, signals or
// translation; output post-processing off as well.
struct termios raw_settings(const struct termios& base) {
  struct termios t = base;
  t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_cflag |= CS8;
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

// Length of the first key in the pending bytes: an escape sequence (CSI up to
// its final byte, SS3 and one byte, or Alt and one byte), else one UTF-8
// character by its lead byte.
size_t first_key_length(const std::string& b) {
  auto c = static_cast<unsigned char>(b[0]);
  if (c == 0x1b && b.size() > 1) {
    if (b[1] == '[') {
      for (size_t i = 2; i < b.size(); ++i) {
        auto f = static_cast<unsigned char>(b[i]);
        if (f >= 0x40 && f <= 0x7e) return i + 1;
      }
      return b.size();
    }
    return b[1] == 'O' ? std::min<size_t>(3, b.size()) : 2;
  }
  size_t n = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
  return std::min(n, b.size());
}

}  // namespace

void restore_terminal() {
  if (RAW != 0) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &SAVED);
    RAW = 0;
  }
}

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_tty_raw_mode(bool on) {
  std::lock_guard guard(TTY_LOCK);
  if (::isatty(STDIN_FILENO) == 0) return fs::op_error("rawMode", "standard input is not a terminal");
  if (!on) {
    restore_terminal();
    return nullptr;
  }
  if (RAW != 0) return nullptr;
  struct termios current {};
  if (::tcgetattr(STDIN_FILENO, &current) != 0) return fs::op_error("rawMode", os_error_text(errno));
  std::call_once(EXIT_HOOKS, install_exit_hooks);
  SAVED = current;
  struct termios raw = raw_settings(current);
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return fs::op_error("rawMode", os_error_text(errno));
  RAW = 1;
  return nullptr;
}

TaggedVal* kiv_tty_read_key(void) {
  std::lock_guard guard(TTY_LOCK);
  if (PENDING.empty()) {
    struct pollfd p {
      STDIN_FILENO, POLLIN, 0
    };
    int ready = ::poll(&p, 1, 0);
    if (ready < 0) return errno == EINTR ? nullptr : fs::op_error("readKey", os_error_text(errno));
    if (ready == 0 || (p.revents & (POLLIN | POLLHUP)) == 0) return nullptr;
    char buf[64];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0) return errno == EINTR || errno == EAGAIN ? nullptr : fs::op_error("readKey", os_error_text(errno));
    if (n == 0) return nullptr;
    PENDING.assign(buf, static_cast<size_t>(n));
  }
  size_t len = first_key_length(PENDING);
  std::string key = utf8_lossy(std::string_view(PENDING).substr(0, len));
  PENDING.erase(0, len);
  return fs::string_value(key);
}

}  // extern "C"
