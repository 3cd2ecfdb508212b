#pragma once
// Golden files: every input in a folder has its expected output beside it,
// under the same name with another extension. A run compares each input's
// output with its expectation; KIV_UPDATE_GOLDEN=1 rewrites the expectations
// on purpose, and names each one it changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace kiv::golden {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The files in `dir` (and below it when `recursive`) with this extension, sorted.
inline std::vector<fs::path> inputs_in(const fs::path& dir, const std::string& extension, bool recursive = false) {
  std::vector<fs::path> out;
  auto take = [&](const fs::directory_entry& entry) {
    if (entry.is_regular_file() && entry.path().extension() == extension) out.push_back(entry.path());
  };
  if (recursive) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) take(entry);
  } else {
    for (const auto& entry : fs::directory_iterator(dir)) take(entry);
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Folder {
  fs::path dir;
  std::string input_extension;     // e.g. ".kiv"
  std::string expected_extension;  // e.g. ".expected"
  bool recursive = false;
};

// From an input's text to the text its expectation holds. A render that
// cannot produce one reports a fatal failure, and the run stops there
// without writing anything for that input.
using Render = std::function<std::string(const std::string& input_text)>;

inline void expect_goldens(const Folder& folder, const Render& render) {
  const bool update = std::getenv("KIV_UPDATE_GOLDEN") != nullptr;
  const std::vector<fs::path> inputs = inputs_in(folder.dir, folder.input_extension, folder.recursive);
  ASSERT_FALSE(inputs.empty()) << "no " << folder.input_extension << " inputs in " << folder.dir;
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.string());
    const fs::path expected_path = fs::path(input).replace_extension(folder.expected_extension);
    const std::string actual = render(read_file(input));
    if (::testing::Test::HasFatalFailure()) return;
    const bool exists = fs::exists(expected_path);
    if (update) {
      if (exists && read_file(expected_path) == actual) continue;
      std::ofstream(expected_path, std::ios::binary) << actual;
      std::cout << "rewrote " << expected_path.string() << "\n";
      continue;
    }
    ASSERT_TRUE(exists) << expected_path << " is missing; run with KIV_UPDATE_GOLDEN=1 to create it";
    EXPECT_EQ(actual, read_file(expected_path)) << "golden mismatch for " << input;
  }
}

}  // namespace kiv::golden
