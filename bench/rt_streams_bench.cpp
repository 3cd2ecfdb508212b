// Stream throughput against peers measured in the same run: CSV records
// against Python's csv.DictReader, gzip and gunzip against zlib's own loop,
// lines against `wc -l`. Sizes: KIV_BENCH_MB (default 100) and
// KIV_BENCH_LINES_MB (default 1024).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kiv/runtime.h"

namespace {

// A variable that is set but not numeric reads as 0, since atol gives 0 there; the fallback
// applies only when it is unset.
size_t env_mb(const char* name, size_t fallback) {
  const char* v = std::getenv(name);
  return v ? static_cast<size_t>(std::atol(v)) : fallback;
}

std::string tmp(const std::string& name) { return "/tmp/kiv-bench-" + name; }

// Wall time of a shell command, including the start of the shell and of the program itself. A
// failed command gives -1, so a peer that could not run shows up as a negative counter.
double seconds_of(const std::string& cmd) {
  auto t0 = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The process's high-water mark so far, which never falls: a later benchmark also reports what
// earlier ones reached. Child processes are not counted. The division takes ru_maxrss as
// kilobytes, as Linux reports it.
double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The static initializer writes the plain file and its .gz on the first call only; later calls in
// the same run reuse both.
const std::string& csv_file() {
  static std::string path = [] {
    std::string p = tmp("records.csv");
    size_t target = env_mb("KIV_BENCH_MB", 100) << 20;
    std::ofstream f(p, std::ios::binary);
    f << "id,name,city,score,flag\n";
    const char* cities[] = {"Lyon", "Oslo", "Quito", "Perth", "Osaka"};
    size_t written = 0;
    for (uint64_t i = 0; written < target; ++i) {
      // Row 1 is `1,name1,Oslo,37,yes`; row 3 is `3,name3,Perth,111,"no, never"`. Every third row
      // thus has a comma inside quotes, so splitting on commas alone would miscount its fields.
      std::string row = std::to_string(i) + ",name" + std::to_string(i % 5000) + "," + cities[i % 5] + "," +
                        std::to_string((i * 37) % 1000) + "," + ((i % 3) ? "yes" : "\"no, never\"") + "\n";
      f << row;
      written += row.size();
    }
    // Flushes the buffered tail before gzip, a separate process, reads the file.
    f.close();
    std::system(("gzip -1 -c " + p + " > " + p + ".gz").c_str());
    return p;
  }();
  return path;
}

TaggedVal* path_value(const std::string& p) {
  KivString* s = kiv_string_alloc(static_cast<uint32_t>(p.size()));
  std::copy(p.begin(), p.end(), reinterpret_cast<char*>(s->bytes));
  return kiv_box_str(s);
}

TaggedVal* count_item(void* env, TaggedVal*, TaggedVal*) {
  ++*static_cast<uint64_t*>(env);
  return nullptr;
}

// The callback counts through fn.env, which points at the local n, so the closure must not be used
// after this returns.
uint64_t count_records(const std::string& path, bool gz) {
  uint64_t n = 0;
  Closure fn{};
  fn.count = 1;
  fn.code = reinterpret_cast<void*>(&count_item);
  fn.env = &n;
  TaggedVal* p = path_value(path);
  TaggedVal* file = kiv_fs_open(p);
  // Without gzip, plain is the same pointer as file, so it is released separately below only when
  // gz is set.
  TaggedVal* plain = gz ? kiv_stream_gunzip(file) : file;
  TaggedVal* records = kiv_stream_csv_records(plain, 0);
  TaggedVal* r = kiv_stream_for(records, &fn);
  kiv_tagged_release(r);
  kiv_tagged_release(records);
  if (gz) kiv_tagged_release(plain);
  kiv_tagged_release(file);
  kiv_tagged_release(p);
  return n;
}

void csv_records(benchmark::State& state, bool gz) {
  const std::string path = csv_file() + (gz ? ".gz" : "");
  const std::string open = gz ? "gzip.open(sys.argv[1], \"rt\", newline=\"\")" : "open(sys.argv[1], newline=\"\")";
  // The \n are real line breaks inside the shell's single quotes: Python does not accept a for
  // statement after a semicolon on one line.
  const std::string py =
      "python3 -c 'import csv,gzip,sys\nn=0\nfor r in csv.DictReader(" + open + "):\n    n+=1' " + path;
  double python_s = seconds_of(py);
  uint64_t n = 0;
  double ours = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    n = count_records(path, gz);
    ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["records"] = static_cast<double>(n);
  state.counters["python_s"] = python_s;
  // Above 1 means faster than Python: 10 s against 2 s gives 5.
  state.counters["speedup_vs_python"] = python_s / ours;  // target >= 5
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

std::string read_all(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// zlib alone: the same level and 64 KiB chunks, output discarded.
double zlib_loop(const std::string& data, bool compress) {
  auto t0 = std::chrono::steady_clock::now();
  z_stream zs{};
  // Window bits of 31 are zlib's 15-bit window plus 16, which selects the gzip wrapper on both
  // sides.
  if (compress) deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  else inflateInit2(&zs, 31);
  std::vector<unsigned char> out(65536);
  for (size_t at = 0; at < data.size(); at += 65536) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    zs.avail_in = static_cast<uInt>(std::min<size_t>(65536, data.size() - at));
    // Only the final chunk finishes the stream: 150,000 bytes go in as 65,536, 65,536 and 18,928,
    // the last with Z_FINISH.
    bool last = at + 65536 >= data.size();
    // A full output buffer may mean more is pending, so the same input is continued until a call
    // leaves room.
    do {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      if (compress) deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
      else inflate(&zs, Z_NO_FLUSH);
    } while (zs.avail_out == 0);
  }
  if (compress) deflateEnd(&zs);
  else inflateEnd(&zs);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void codec(benchmark::State& state, bool compress) {
  const std::string path = compress ? csv_file() : csv_file() + ".gz";
  std::string data = read_all(path);
  // zlib gets its input already in memory, while the timed loop below also opens and reads the
  // file.
  double zlib_s = zlib_loop(data, compress);
  double ours = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    TaggedVal* p = path_value(path);
    TaggedVal* file = kiv_fs_open(p);
    TaggedVal* s = compress ? kiv_stream_gzip(file) : kiv_stream_gunzip(file);
    TaggedVal* r = kiv_stream_drain(s);
    kiv_tagged_release(r);
    kiv_tagged_release(s);
    kiv_tagged_release(file);
    kiv_tagged_release(p);
    ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["zlib_s"] = zlib_s;
  state.counters["ratio_vs_zlib"] = ours / zlib_s;  // target <= 1.10
  // Counts input bytes, so for gunzip the rate is in compressed bytes.
  state.SetBytesProcessed(static_cast<int64_t>(data.size()) * state.iterations());
}

void lines(benchmark::State& state) {
  const std::string path = tmp("lines.txt");
  size_t target = env_mb("KIV_BENCH_LINES_MB", 1024) << 20;
  {
    // The enclosing block closes the stream, so wc and the runtime see the whole file.
    std::ofstream f(path, std::ios::binary);
    std::string line(79, 'x');
    line += '\n';
    // Whole 80-byte lines are written, so the file can pass the target by up to 79 bytes.
    for (size_t w = 0; w < target; w += line.size()) f << line;
  }
  double wc_s = seconds_of("wc -l " + path + " > /dev/null");
  double ours = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    TaggedVal* p = path_value(path);
    TaggedVal* file = kiv_fs_open(p);
    TaggedVal* ls = kiv_stream_lines(file, 0);
    TaggedVal* r = kiv_stream_drain(ls);
    kiv_tagged_release(r);
    kiv_tagged_release(ls);
    kiv_tagged_release(file);
    kiv_tagged_release(p);
    ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  std::remove(path.c_str());
  state.counters["wc_s"] = wc_s;
  state.counters["ratio_vs_wc"] = ours / wc_s;
  state.SetBytesProcessed(static_cast<int64_t>(target) * state.iterations());
}

}  // namespace

// One iteration each, so `ours`, which keeps the last iteration's time, is the whole measurement.
BENCHMARK_CAPTURE(csv_records, plain, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(csv_records, gzip, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(codec, gzip, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(codec, gunzip, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(lines)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
