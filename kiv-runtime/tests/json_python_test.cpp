// Round trip against Python's json module on generated documents: Python
// writes them, we read and rewrite them, Python reads ours back as the same
// values, and our own rewrite of our text is unchanged. Skipped without python3.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "data_test_support.hpp"
#include "json/json_doc.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;
namespace fs = std::filesystem;

namespace {

std::string rewrite(const std::string& text, bool& ok) {
  OwnedVal v(kiv_parse_json(OwnedString(text).get()));
  ok = !is_error_value(v.get());
  std::string out;
  json::write_compact(json::tagged_to_json(v.get()), out);
  return out;
}

TEST(JsonPython, GeneratedDocumentsRoundTrip) {
  if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
  fs::path dir = fs::temp_directory_path() / ("kiv-json-py-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string script = (fs::path(KIV_TEST_DATA_DIR) / "json" / "python_roundtrip.py").string();
  fs::path docs = dir / "docs.txt", ours = dir / "ours.txt", report = dir / "report.txt";
  ASSERT_EQ(std::system(("python3 '" + script + "' gen 3000 7 > '" + docs.string() + "'").c_str()), 0);
  std::ifstream in(docs);
  std::ofstream out(ours);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    bool ok = false;
    std::string text = rewrite(line, ok);
    ASSERT_TRUE(ok) << line;
    bool again_ok = false;
    EXPECT_EQ(rewrite(text, again_ok), text) << line;
    out << text << '\n';
    ++n;
  }
  out.close();
  ASSERT_GT(n, 0);
  int rc = std::system(("python3 '" + script + "' check '" + docs.string() + "' '" + ours.string() + "' > '" +
                        report.string() + "' 2>&1")
                           .c_str());
  std::ifstream rep(report);
  std::string details((std::istreambuf_iterator<char>(rep)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rc, 0) << details.substr(0, 4000);
  fs::remove_all(dir);
}

}  // namespace
