// Every template of the corpus renders to the same text as jinja2 gives for
// the same context, and those named "err_*" fail in both. Skipped when
// python3 with jinja2 is not installed.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data_test_support.hpp"
#include "json/json_doc.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;
namespace fs = std::filesystem;

namespace {

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Our rendering of the corpus template, or "error: ..." for an error value.
std::string ours(const fs::path& tmpl) {
  OwnedVal ctx(kiv_parse_json(OwnedString(file_text(fs::path(tmpl).replace_extension(".json"))).get()));
  EXPECT_FALSE(is_error_value(ctx.get())) << tmpl;
  OwnedVal out(kiv_template_render_path(OwnedString(tmpl.string()).get(), ctx.get()));
  if (is_error_value(out.get())) {
    const TaggedVal* msg =
        kiv_map_get_bytes(payload_ptr<KivMap>(out.get()), reinterpret_cast<const uint8_t*>("message"), 7);
    return "error: " + text_of(payload_ptr<const KivString>(msg));
  }
  return text_of(payload_ptr<const KivString>(out.get()));
}

TEST(TemplateJinja, CorpusMatchesReference) {
  if (std::system("python3 -c 'import jinja2' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 with jinja2 not available";
  fs::path data = fs::path(KIV_TEST_DATA_DIR) / "template";
  fs::path corpus = data / "corpus";
  fs::path report = fs::temp_directory_path() / ("kiv-jinja-" + std::to_string(getpid()) + ".json");
  std::string cmd =
      "python3 '" + (data / "reference.py").string() + "' '" + corpus.string() + "' > '" + report.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  json::ReadResult ref = json::read_json(file_text(report));
  fs::remove(report);
  ASSERT_TRUE(ref.ok) << ref.error;
  ASSERT_FALSE(ref.doc.members.empty());
  for (const json::Member& m : ref.doc.members) {
    bool should_fail = m.key.rfind("err_", 0) == 0;
    if (should_fail) {
      ASSERT_EQ(m.value.kind, json::Kind::Object) << m.key << " renders in the reference";
      std::string got = ours(corpus / m.key);
      EXPECT_EQ(got.rfind("error: template ", 0), 0u) << m.key << " -> " << got;
      continue;
    }
    ASSERT_EQ(m.value.kind, json::Kind::String) << m.key << " fails in the reference";
    EXPECT_EQ(ours(corpus / m.key), m.value.text) << m.key;
  }
}

}  // namespace
