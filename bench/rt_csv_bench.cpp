// CSV records from a file with quoted fields, doubled quotes and embedded
// line ends, against Python's csv.DictReader on the same file in the same run
// (medians of five; target: at least 5x Python's speed), and taking turns with
// the C floor: a plain reader that splits the same file into unquoted fields
// and records and keeps nothing. Then the peak memory of the process after
// the runs. Size: KIV_BENCH_MB (default 100). Last, rows of two and eight
// million fields, which span many read chunks, against csv.reader: the time
// per field should not grow with the row.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kiv/runtime.h"
#include "rt_bench_inputs.hpp"
#include "rt_peer_timing.hpp"

namespace {

using namespace kiv::bench_timing;

std::string write_csv(size_t mb) {
  std::string path = "/tmp/kiv-bench-quoted-" + std::to_string(mb) + ".csv";
  std::ofstream f(path, std::ios::binary);
  std::string buf = kiv::bench_inputs::csv_header();
  size_t written = 0;
  for (uint64_t i = 0; written < (mb << 20); ++i) {
    kiv::bench_inputs::append_csv_row(buf, i);
    if (buf.size() >= (1u << 16)) {
      f << buf;
      written += buf.size();
      buf.clear();
    }
  }
  f << buf;
  return path;
}

TaggedVal* count_item(void* env, TaggedVal*, TaggedVal*) {
  ++*static_cast<uint64_t*>(env);
  return nullptr;
}

uint64_t count_items(const std::string& path, TaggedVal* (*reader)(const TaggedVal*, int64_t)) {
  uint64_t n = 0;
  Closure fn{};
  fn.count = 1;
  fn.code = reinterpret_cast<void*>(&count_item);
  fn.env = &n;
  KivString* p = kiv_string_alloc(static_cast<uint32_t>(path.size()));
  std::copy(path.begin(), path.end(), reinterpret_cast<char*>(p->bytes));
  TaggedVal* pv = kiv_box_str(p);
  TaggedVal* file = kiv_fs_open(pv);
  TaggedVal* records = reader(file, 0);
  kiv_tagged_release(kiv_stream_for(records, &fn));
  kiv_tagged_release(records);
  kiv_tagged_release(file);
  kiv_tagged_release(pv);
  return n;
}

// The least any reader does: every byte looked at once, quotes undone into a
// field buffer, fields and records counted. Returns the records after the
// header.
uint64_t c_floor_records(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  static char chunk[1 << 16];
  std::string field;
  uint64_t rows = 0, fields = 0;
  bool quoted = false, after_quote = false, row_open = false;
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
    for (ssize_t i = 0; i < got; ++i) {
      char c = chunk[i];
      if (quoted) {
        if (c == '"') {
          quoted = false;
          after_quote = true;
        } else {
          field.push_back(c);
        }
        continue;
      }
      if (c == '"') {
        if (after_quote) field.push_back('"');  // a doubled quote
        quoted = true;
        after_quote = false;
        row_open = true;
        continue;
      }
      after_quote = false;
      if (c == ',' || c == '\n') {
        ++fields;
        field.clear();
        if (c == '\n') {
          ++rows;
          row_open = false;
        } else {
          row_open = true;
        }
      } else if (c != '\r') {
        field.push_back(c);
        row_open = true;
      }
    }
  }
  ::close(fd);
  if (row_open) ++rows;
  return rows > 0 && fields > 0 ? rows - 1 : 0;
}

uint64_t count_records(const std::string& path) { return count_items(path, kiv_stream_csv_records); }

// Python's median time over the file for `loop_body`, run for each item of
// `reader` as r; -1 when KIV_BENCH_NO_PEER=1 leaves Python out (slow on a
// loaded machine) or it fails.
double python_seconds(const std::string& reader, const std::string& loop_body, const std::string& path) {
  if (std::getenv("KIV_BENCH_NO_PEER")) return -1;
  return median_command_seconds("python3 -c 'import csv,sys\nn=0\nfor r in csv." + reader +
                                "(open(sys.argv[1], newline=\"\")):\n    " + loop_body + "' " + path);
}

// A few rows of `fields` one-byte fields each.
std::string write_wide_csv(size_t fields) {
  std::string path = "/tmp/kiv-bench-wide-" + std::to_string(fields) + ".csv";
  std::ofstream f(path, std::ios::binary);
  std::string row;
  for (size_t i = 0; i < fields; ++i) row += i ? ",x" : "x";
  for (int r = 0; r < 3; ++r) f << row << '\n';
  return path;
}

void wide_rows(size_t fields) {
  std::string path = write_wide_csv(fields);
  double python_s = python_seconds("reader", "n+=len(r)", path);
  uint64_t rows = 0;
  double ours = median_seconds([&] { rows = count_items(path, kiv_stream_csv_rows); });
  std::printf("%llu rows of %zu fields\n", static_cast<unsigned long long>(rows), fields);
  report("csv wide rows", ours, "csv.reader", python_s);
  std::remove(path.c_str());
}

}  // namespace

int main() {
  size_t mb = env_mb("KIV_BENCH_MB", 100);
  std::string path = write_csv(mb);
  // The C floor runs even when Python is left out.
  double python_s = python_seconds("DictReader", "n+=1", path);
  uint64_t n = 0;
  double ours = median_seconds([&] { n = count_records(path); });
  std::printf("%llu records from %zu MB\n", static_cast<unsigned long long>(n), mb);
  report("csv records", ours, "csv.DictReader", python_s);
  report_load();
  uint64_t floor_n = 0;
  PairTimes floor = interleaved([&] { n = count_records(path); }, [&] { floor_n = c_floor_records(path); }, [] {});
  if (floor_n != n) std::printf("the C floor counted %llu records\n", static_cast<unsigned long long>(floor_n));
  report_pair("csv records", "C floor", floor);
  std::printf("peak RSS %.1f MB (target: at least 5x the peer's speed, memory flat in the size)\n", peak_rss_mb());
  std::remove(path.c_str());
  for (size_t fields : {size_t{2000000}, size_t{8000000}}) wide_rows(fields);
}
