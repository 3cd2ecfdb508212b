// Rendering a page template over 2,000 rows through kiv_template_render (a
// fresh engine per call: parse and render), and the rows' distinct names
// through `unique`, against jinja2 on the same text and context in the same run, both compiling every call and rendering a
// compiled template. Python's times come from timed runs and are reported as
// manual times (absent when python3 with jinja2 is missing).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "kiv/runtime.h"

namespace {

const char* kTemplate = R"({% macro cell(v) %}<td>{{ v }}</td>{% endmacro -%}
<h1>{{ title | title }}</h1>
<table>
{% for row in rows %}<tr class="{{ 'odd' if loop.index is odd else 'even' }}">{{ cell(row.id) }}{{ cell(row.name | upper) }}
{% if row.active %}<td>{{ row.score | round(1) }}</td>{% else %}<td>-</td>{% endif %}<td>{{ row.tags | join(', ') }}</td></tr>
{% endfor %}</table>
{{ rows | length }} rows)";

const char* kUniqueTemplate = R"({{ rows | map(attribute='name') | unique | list | length }})";

const std::string& context_json() {
  static const std::string ctx = [] {
    std::string s = "{\"title\": \"monthly report\", \"rows\": [";
    for (int i = 0; i < 2000; ++i) {
      if (i) s += ',';
      s += "{\"id\": " + std::to_string(i) + ", \"name\": \"user " + std::to_string(i * 7919 % 10007) +
           "\", \"active\": " + (i % 3 ? "true" : "false") + ", \"score\": " + std::to_string(i * 0.37) +
           ", \"tags\": [\"a\", \"bc\", \"def\"]}";
    }
    return s + "]}";
  }();
  return ctx;
}

KivString* kiv_text(const std::string& s) {
  return kiv_string_from_bytes(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()));
}

void render_with_kiv(benchmark::State& st, const char* text) {
  KivString* tmpl = kiv_text(text);
  KivString* ctx_text = kiv_text(context_json());
  TaggedVal* ctx = kiv_parse_json(ctx_text);
  for (auto _ : st) {
    TaggedVal* out = kiv_template_render(tmpl, ctx);
    benchmark::DoNotOptimize(out);
    kiv_tagged_release(out);
  }
  kiv_tagged_release(ctx);
  kiv_string_release(ctx_text);
  kiv_string_release(tmpl);
}
void BM_kiv_template_render(benchmark::State& st) { render_with_kiv(st, kTemplate); }
void BM_kiv_template_unique(benchmark::State& st) { render_with_kiv(st, kUniqueTemplate); }
BENCHMARK(BM_kiv_template_render)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kiv_template_unique)->Unit(benchmark::kMillisecond);

// Seconds per call of jinja2 on the same template and context; `compile`
// selects a fresh environment and compilation per call.
double jinja_seconds(const char* text, bool compile) {
  std::string base = "/tmp/kiv-tmpl-bench-" + std::to_string(getpid());
  std::ofstream(base + ".jinja", std::ios::binary) << text;
  std::ofstream(base + ".json", std::ios::binary) << context_json();
  std::string body = compile ? "jinja2.Environment().from_string(t).render(c)" : "ct.render(c)";
  std::string cmd = "python3 -c \"import jinja2,json,time; t=open('" + base + ".jinja').read(); c=json.load(open('" +
                    base +
                    ".json')); ct=jinja2.Environment().from_string(t); n=20; s=time.perf_counter()\n"
                    "for _ in range(n): " +
                    body + "\nprint((time.perf_counter()-s)/n)\" 2>/dev/null";
  double secs = -1;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &secs) != 1) secs = -1;
    pclose(p);
  }
  std::remove((base + ".jinja").c_str());
  std::remove((base + ".json").c_str());
  return secs;
}

void report_python(benchmark::State& st, const char* text, bool compile) {
  double secs = jinja_seconds(text, compile);
  if (secs <= 0) {
    st.SkipWithError("python3 with jinja2 not available");
    return;
  }
  for (auto _ : st) st.SetIterationTime(secs);
}

void BM_jinja2_compile_and_render(benchmark::State& st) { report_python(st, kTemplate, true); }
void BM_jinja2_render_compiled(benchmark::State& st) { report_python(st, kTemplate, false); }
void BM_jinja2_unique_compiled(benchmark::State& st) { report_python(st, kUniqueTemplate, false); }
BENCHMARK(BM_jinja2_compile_and_render)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_jinja2_render_compiled)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_jinja2_unique_compiled)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
