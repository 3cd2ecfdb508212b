/*
 * Gives tests a unique directory under the system temp path that lives as long as the TempTree
 * object, with helpers that create entries beneath it.
 */
#pragma once
// A throw-away directory tree for file-system fixtures.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kiv::lsp::testing {

class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-lsp-XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the mutable buffer. canonical resolves
    // symlinks, so root() compares equal to other resolved paths.
    root_ = std::filesystem::canonical(::mkdtemp(pattern.data())).string();
  }
  ~TempTree() {
    std::error_code ec;
    // The error_code overload keeps file-system errors from throwing out of the destructor.
    std::filesystem::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }
  std::string write(const std::string& rel, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    std::ofstream(path(rel), std::ios::binary) << text;
    return path(rel);
  }
  void mkdir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }
  void link(const std::string& target, const std::string& rel) const {
    std::filesystem::create_directory_symlink(target, path(rel));
  }

 private:
  std::string root_;
};

}  // namespace kiv::lsp::testing
