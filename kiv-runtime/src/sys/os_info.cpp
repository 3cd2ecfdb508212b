// Operating-system introspection for std/process: host, platform, processors,
// process ids, the user, directories, uptime, load and memory.
#include <pwd.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "collection/array_ops.hpp"
#include "sys/fs_support.hpp"
#include "kiv/runtime/maps.h"
#include "kiv/runtime/os.h"
#include "sys/os_error.hpp"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt {
namespace {

// Each export asks the kernel, the password database, the environment or /proc afresh; nothing is
// kept between calls. Exports that return a plain string, number or array fall back to a neutral
// value on failure, such as an empty string, one processor or zeros. The user name, home directory
// and memory exports return an error value instead. Platform and architecture share this helper,
// whose zeroed struct on failure reads as empty strings.
struct utsname uname_or_empty() {
  struct utsname u {};
  if (::uname(&u) != 0) u = {};
  return u;
}

// The effective user's password entry; false with the errno (0: no entry).
bool own_passwd(struct passwd& pw, std::vector<char>& buf, int& err) {
  // The system value is only a hint and may be -1, in which case the buffer starts at 4096 bytes.
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  buf.resize(hint > 0 ? static_cast<size_t>(hint) : 4096);
  for (;;) {
    struct passwd* found = nullptr;
    err = ::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found);
    // ERANGE means the entry did not fit. From 4096 bytes, eight doublings reach 1 MiB, and a
    // further ERANGE there is returned to the caller.
    if (err == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    return err == 0 && found != nullptr;
  }
}

TaggedVal* passwd_error(std::string_view op, int err) {
  if (err == 0) return fs::op_error(op, "no user entry for uid " + std::to_string(::geteuid()));
  return fs::op_error(op, os_error_text(err));
}

// MemAvailable of /proc/meminfo in bytes, or -1.
int64_t mem_available() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  int64_t kib = 0;
  std::string unit;
  while (in >> key >> kib) {
    // Consumes the rest of the line, usually " kB", so the next key is read from a line start.
    // Lines without a unit just leave it empty.
    std::getline(in, unit);
    if (key == "MemAvailable:") return kib * 1024;
  }
  return -1;
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

KivString* kiv_os_hostname(void) {
  char name[256] = {};
  // A truncated name may come back unterminated, so the last byte stays out of reach and keeps its
  // zero.
  if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  return make_string(utf8_valid(name) ? name : "");
}

KivString* kiv_os_platform(void) {
  std::string sys = uname_or_empty().sysname;
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF. "Linux" becomes "linux".
  for (char& c : sys) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return make_string(sys);
}

KivString* kiv_os_arch(void) { return make_string(uname_or_empty().machine); }

int32_t kiv_os_cpu_count(void) {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

int32_t kiv_os_pid(void) { return static_cast<int32_t>(::getpid()); }

int32_t kiv_os_ppid(void) { return static_cast<int32_t>(::getppid()); }

TaggedVal* kiv_os_username(void) {
  struct passwd pw {};
  std::vector<char> buf;
  int err = 0;
  // The strings in pw point into buf, so buf must stay alive and unresized while pw is used.
  if (!own_passwd(pw, buf, err)) return passwd_error("username", err);
  if (!utf8_valid(pw.pw_name)) return fs::op_error("username", "the name is not valid UTF-8");
  return fs::string_value(pw.pw_name);
}

TaggedVal* kiv_os_home_dir(void) {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0' && utf8_valid(home)) return fs::string_value(home);
  struct passwd pw {};
  std::vector<char> buf;
  int err = 0;
  if (!own_passwd(pw, buf, err)) return passwd_error("homeDir", err);
  if (!utf8_valid(pw.pw_dir)) return fs::op_error("homeDir", "the directory is not valid UTF-8");
  return fs::string_value(pw.pw_dir);
}

KivString* kiv_os_temp_dir(void) { return make_string(fs::system_temp_dir()); }

double kiv_os_uptime(void) {
  // CLOCK_BOOTTIME also counts time spent suspended, which CLOCK_MONOTONIC leaves out on Linux.
  struct timespec t {};
  if (::clock_gettime(CLOCK_BOOTTIME, &t) != 0) return 0.0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

ArrayHeader* kiv_os_load_average(void) {
  double loads[3] = {0.0, 0.0, 0.0};
  // Fewer than three samples discards them all, so the array has three elements either way.
  if (::getloadavg(loads, 3) != 3) loads[0] = loads[1] = loads[2] = 0.0;
  ArrayHeader* a = array_new(KIV_TAG_FLOAT64, 4);
  std::memcpy(a->data, loads, sizeof loads);
  a->length = 3;
  return a;
}

TaggedVal* kiv_os_mem_info(void) {
  struct sysinfo si {};
  if (::sysinfo(&si) != 0) return fs::op_error("memInfo", os_error_text(errno));
  // The counts are in units of mem_unit bytes: 1000 units of 4096 make 4096000 bytes.
  auto unit = static_cast<int64_t>(si.mem_unit == 0 ? 1 : si.mem_unit);
  int64_t total = static_cast<int64_t>(si.totalram) * unit;
  int64_t free_bytes = static_cast<int64_t>(si.freeram) * unit;
  int64_t available = mem_available();
  if (available < 0) available = free_bytes;
  KivMap* m = kiv_map_alloc_mixed(3, 0);
  map_set_owned(m, "total", TaggedVal{KIV_TAG_INT64, {}, static_cast<uint64_t>(total)});
  map_set_owned(m, "free", TaggedVal{KIV_TAG_INT64, {}, static_cast<uint64_t>(free_bytes)});
  map_set_owned(m, "available", TaggedVal{KIV_TAG_INT64, {}, static_cast<uint64_t>(available)});
  return kiv_box_map(m);
}

}  // extern "C"
