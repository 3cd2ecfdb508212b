// Child processes: exec and shell to completion, spawn with a handle
// registry, reading, waiting, killing, and the working directory.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <csignal>
#include <climits>
#include <memory>
#include <unordered_map>

#include "sys/child_spawn.hpp"
#include "kiv/runtime/maps.h"
#include "kiv/runtime/process.h"
#include "sys/os_error.hpp"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"
#include "stream/byte_read.hpp"
#include "text/utf8_lossy.hpp"

namespace kiv::rt {

namespace {

// One spawned child. The registry lock is never held while a call blocks on
// the child: callers keep the entry alive through their own reference, and
// `reap_mutex` orders a kill against the wait that collects the child, so a
// kill never reaches a reaped (possibly reused) process id.
struct ProcEntry {
  pid_t pid = -1;
  int stdout_fd = -1;
  std::mutex reap_mutex;
  // Read and written under reap_mutex. Once true, pid must not be signalled or waited for again.
  bool reaped = false;
  // Runs when the last reference goes, so a reader still holding the entry keeps the descriptor
  // open even after a wait has removed the handle.
  ~ProcEntry() {
    if (stdout_fd >= 0) ::close(stdout_fd);
  }
};

using EntryRef = std::shared_ptr<ProcEntry>;

std::mutex PROC_REGISTRY_MUTEX;
// Created by the first spawn and guarded by the mutex above. Null means that no child was
// registered yet, which lookups treat as an unknown handle.
std::unordered_map<int64_t, EntryRef>* PROC_REGISTRY = nullptr;
// Handles come from this counter and not from process ids, which the system reuses.
std::atomic<int64_t> NEXT_ID{1};

EntryRef find_entry(int64_t handle) {
  std::lock_guard<std::mutex> lock(PROC_REGISTRY_MUTEX);
  if (PROC_REGISTRY == nullptr) return nullptr;
  auto it = PROC_REGISTRY->find(handle);
  // The shared reference is copied while the lock is held, so the entry outlives a removal by
  // another thread.
  return it == PROC_REGISTRY->end() ? nullptr : it->second;
}

void remove_entry(int64_t handle, const EntryRef& entry) {
  // Declared outside the locked block so that a last reference, whose destructor closes a
  // descriptor, is released after the lock.
  EntryRef dropped;
  {
    std::lock_guard<std::mutex> lock(PROC_REGISTRY_MUTEX);
    if (PROC_REGISTRY == nullptr) return;
    auto it = PROC_REGISTRY->find(handle);
    // Erases only if the handle still maps to the entry the caller worked with.
    if (it != PROC_REGISTRY->end() && it->second == entry) {
      dropped = std::move(it->second);
      PROC_REGISTRY->erase(it);
    }
  }
}

TaggedVal* os_error(int err) { return make_error_tagged(os_error_text(err)); }

// The argument vector: Strings in order; null payloads and non-strings are
// empty arguments.
std::vector<std::string> read_string_array(const void* arg) {
  std::vector<std::string> out;
  if (arg == nullptr) return out;
  const ArrayHeader* a = array_arg(arg);
  // Anything but a tagged array counts as no arguments, not as an error.
  if (a == nullptr || a->elem_kind != KIV_ELEM_TAGGED || a->data == nullptr) return out;
  const auto* slots = static_cast<const TaggedVal*>(a->data);
  for (uint64_t i = 0; i < a->length; ++i) {
    if (slots[i].tag == KIV_TAG_STRING && slots[i].payload != 0)
      out.emplace_back(string_view_of(payload_ptr<KivString>(&slots[i])));
    else out.emplace_back();
  }
  return out;
}

// The bytes and length of a byte buffer argument, or false for "invalid buffer".
bool buffer_arg(const void* arg, uint8_t*& data, uint64_t& length) {
  if (arg == nullptr) return false;
  const ArrayHeader* a = array_arg(arg);
  if (a == nullptr) return false;
  // This is the array's own storage, so a read through it fills the program's buffer directly.
  data = static_cast<uint8_t*>(a->data);
  length = a->length;
  return true;
}

// The system reads each argument up to its first NUL, so a NUL would run
// the command with a shorter argument than the program gave.
TaggedVal* nul_refusal(std::string_view op, const std::vector<std::string>& argv) {
  for (const auto& a : argv)
    if (a.find('\0') != std::string::npos) return make_error_tagged(std::string(op) + ": argument contains a NUL byte");
  return nullptr;
}

// Shared by exec and shell. Only a refused argument or a failure to spawn, drain or wait gives an
// error value; the command's own exit code is reported under "status" next to its output, so
// callers must check it.
TaggedVal* run_to_completion(std::string_view op, const std::vector<std::string>& argv) {
  if (TaggedVal* refused = nul_refusal(op, argv)) return refused;
  ChildPipes child;
  if (int err = spawn_child(argv, true, child)) return os_error(err);
  std::string out, err_text;
  int code = 0;
  if (int err = drain_and_wait(child, out, err_text, code)) return os_error(err);
  KivMap* map = kiv_map_alloc_mixed(3, 0);
  // Widening through int64_t sign-extends the code, so a negative one keeps its value in the
  // 64-bit payload.
  map_set_owned(map, "status", TaggedVal{KIV_TAG_INT32, {}, static_cast<uint64_t>(static_cast<int64_t>(code))});
  map_set_text(map, "stdout", utf8_lossy(out));
  map_set_text(map, "stderr", utf8_lossy(err_text));
  return alloc_tagged(KIV_TAG_MAP, ptr_payload(map));
}

ssize_t read_retrying(int fd, void* buf, size_t n) {
  ssize_t got;
  // A signal that arrives before any data interrupts the read with EINTR, which is no failure of
  // the pipe.
  do {
    got = ::read(fd, buf, n);
  } while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace

ByteReadOutcome process_stdout_read(int64_t handle, size_t max) {
  EntryRef entry = find_entry(handle);
  if (!entry) return ByteReadOutcome::failure("no such process handle");
  if (entry->stdout_fd < 0 || max == 0) return ByteReadOutcome::end();
  std::vector<uint8_t> buf(max);
  // May block until the child writes or closes its output. No lock is held here, and the local
  // reference keeps the descriptor open.
  ssize_t got = read_retrying(entry->stdout_fd, buf.data(), buf.size());
  if (got < 0) return ByteReadOutcome::failure(os_error_text(errno));
  if (got == 0) return ByteReadOutcome::end();
  // A read may return less than asked for: with max 4096 and 100 bytes waiting, the result holds
  // 100.
  buf.resize(static_cast<size_t>(got));
  return ByteReadOutcome::data(std::move(buf));
}

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_process_exec(const KivString* command, const void* args) {
  if (command == nullptr) return make_error_tagged("exec: null command");
  std::vector<std::string> argv{std::string(string_view_of(command))};
  // The command itself is argv[0], and the given arguments follow from index 1.
  for (auto& a : read_string_array(args)) argv.push_back(std::move(a));
  return run_to_completion("exec", argv);
}

TaggedVal* kiv_process_shell(const KivString* command) {
  if (command == nullptr) return make_error_tagged("shell: null command");
  // The whole command is a single argument to the shell, which does the splitting, quoting and
  // expansion itself.
  return run_to_completion("shell", {"/bin/sh", "-c", std::string(string_view_of(command))});
}

TaggedVal* kiv_process_spawn(const KivString* command, const void* args) {
  if (command == nullptr) return make_error_tagged("spawn: null command");
  std::vector<std::string> argv{std::string(string_view_of(command))};
  for (auto& a : read_string_array(args)) argv.push_back(std::move(a));
  // Checked before the spawn, so a refusal leaves no child or descriptor to clean up.
  if (TaggedVal* refused = nul_refusal("spawn", argv)) return refused;
  ChildPipes child;
  if (int err = spawn_child(argv, false, child)) return os_error(err);
  auto entry = std::make_shared<ProcEntry>();
  // The entry is filled in before it is put in the registry, so another thread cannot find it half
  // built.
  entry->pid = child.pid;
  entry->stdout_fd = child.out_fd;
  int64_t handle = NEXT_ID.fetch_add(1);
  // Takes whatever the slot held, normally null for a new handle, so that it is released after the
  // lock.
  EntryRef displaced;
  {
    std::lock_guard<std::mutex> lock(PROC_REGISTRY_MUTEX);
    if (PROC_REGISTRY == nullptr) PROC_REGISTRY = new std::unordered_map<int64_t, EntryRef>();
    EntryRef& slot = (*PROC_REGISTRY)[handle];
    displaced = std::move(slot);
    slot = std::move(entry);
  }
  return box_small_or_new_int64(handle);
}

TaggedVal* kiv_process_read_stdout(int64_t handle, const void* buf) {
  uint8_t* data = nullptr;
  uint64_t length = 0;
  if (!buffer_arg(buf, data, length)) return make_error_tagged("invalid buffer");
  EntryRef entry = find_entry(handle);
  if (!entry) return make_error_tagged("no such process handle");
  // Zero is also the answer at the end of the output, so an empty buffer cannot tell the two
  // apart.
  if (entry->stdout_fd < 0 || length == 0) return box_small_or_new_int32(0);
  // The count is returned as an int32, so one call reads at most 2147483647 bytes even into a
  // larger buffer.
  size_t want = static_cast<size_t>(std::min<uint64_t>(length, INT32_MAX));
  ssize_t got = read_retrying(entry->stdout_fd, data, want);
  if (got < 0) return os_error(errno);
  return box_small_or_new_int32(static_cast<int32_t>(got));
}

TaggedVal* kiv_process_wait(int64_t handle) {
  EntryRef entry = find_entry(handle);
  if (!entry) return make_error_tagged("no such process handle");
  // Block until the child has exited without collecting it yet, so a kill
  // from another thread still finds a live process id meanwhile.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(entry->pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return os_error(errno);
  }
  int status = 0;
  {
    std::lock_guard<std::mutex> lock(entry->reap_mutex);
    // Two threads may both get past waitid for the same child. The one that locks second finds it
    // collected and reports an unknown handle.
    if (entry->reaped) return make_error_tagged("no such process handle");
    // The child has already exited, so this returns at once and a kill waiting for the mutex is
    // not held up.
    while (waitpid(entry->pid, &status, 0) < 0) {
      if (errno != EINTR) return os_error(errno);
    }
    entry->reaped = true;
  }
  // From here on the handle is unknown, so output has to be read before waiting; only a read
  // already under way can still finish.
  remove_entry(handle, entry);
  return box_small_or_new_int32(exit_code_of(status));
}

// Only sends the signal. The entry stays registered and the child uncollected until a wait on the
// handle.
TaggedVal* kiv_process_kill(int64_t handle) {
  EntryRef entry = find_entry(handle);
  if (!entry) return make_error_tagged("no such process handle");
  std::lock_guard<std::mutex> lock(entry->reap_mutex);
  if (entry->reaped) return nullptr;
  // ESRCH means the process is already gone, which counts as success.
  if (::kill(entry->pid, SIGKILL) != 0 && errno != ESRCH) return os_error(errno);
  return nullptr;
}

KivString* kiv_process_cwd(void) {
  std::vector<char> buf(4096);
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) return make_string(utf8_lossy(buf.data()));
    // Only ERANGE is worth a larger buffer. Doubling from 4096 goes up to a last try at 2 MiB; any
    // other error gives an empty string at once.
    if (errno != ERANGE || buf.size() > (1u << 20)) return make_string("");
    buf.resize(buf.size() * 2);
  }
}

// The working directory belongs to the whole process, so the change affects all threads and the
// relative paths they use.
TaggedVal* kiv_process_chdir(const KivString* path) {
  if (path == nullptr) return make_error_tagged("chdir: null path");
  std::string p(string_view_of(path));
  // The NUL test comes first and skips the call, since chdir would stop at the NUL and enter a
  // shorter path. Then errno was not set, so EINVAL is supplied below.
  if (p.find('\0') != std::string::npos || ::chdir(p.c_str()) != 0) {
    int err = p.find('\0') != std::string::npos ? EINVAL : errno;
    return make_error_tagged("chdir '" + utf8_lossy(p) + "': " + os_error_text(err));
  }
  return nullptr;
}

}  // extern "C"
