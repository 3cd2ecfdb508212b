// Runs a reference script of the test data under python3, feeding it lines
// and collecting its output lines. nullopt when python3 is missing.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace kiv::test {

// Goes through the shell, so a missing interpreter only yields a nonzero status and prints
// nothing.
inline bool python3_available() { return std::system("python3 -c 'pass' >/dev/null 2>&1") == 0; }

// Failure has two forms: nullopt also covers a temporary file that can't be created, while an
// empty vector means the script failed or its line count differs from the input's. Callers
// therefore need to compare sizes before indexing.
inline std::optional<std::vector<std::string>> run_python_ref(const std::string& script,
                                                              const std::vector<std::string>& input) {
  if (!python3_available()) return std::nullopt;
  char in_path[] = "/tmp/kiv-ref-in-XXXXXX";
  int fd = mkstemp(in_path);
  if (fd < 0) return std::nullopt;
  close(fd);
  {
    // The inner scope flushes and closes the stream before the script opens the file.
    std::ofstream in(in_path);
    for (const auto& line : input) in << line << '\n';
  }
  std::string cmd = "python3 '" + std::string(KIV_TEST_DATA_DIR) + "/" + script + "' < '" + in_path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<std::string> out;
  if (p) {
    std::string cur;
    int c;
    while ((c = std::fgetc(p)) != EOF) {
      // Only a newline ends a line, so empty lines count and an unterminated last line is dropped.
      if (c == '\n') {
        out.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(char(c));
      }
    }
    int status = pclose(p);
    if (status != 0) out.clear();
  }
  std::remove(in_path);
  if (out.size() != input.size()) return std::vector<std::string>{};
  return out;
}

}  // namespace kiv::test
