/*
 * Checks the conversions between document URIs and absolute paths, in both directions, along with
 * normalising a URI and finding a document's directory. Inputs are fixed strings, and an input
 * with no usable result is expected to give an empty optional.
 */
#include <gtest/gtest.h>

#include "kiv/lsp/uri.hpp"

namespace kiv::lsp {
namespace {

using Opt = std::optional<std::string>;

TEST(Uri, ToPath) {
  struct Case {
    std::string uri;
    Opt path;
    Opt file_path;
  };
  // The two expected results differ only for vscode-notebook:, which has a path but is not a file
  // URI. A file URI may name localhost or no host; another host gives no path.
  std::vector<Case> cases = {
      {"file:///w/main.kiv", "/w/main.kiv", "/w/main.kiv"},
      {"file:///w/a%20b/%C3%A9.kiv", "/w/a b/\xC3\xA9.kiv", "/w/a b/\xC3\xA9.kiv"},
      {"file://localhost/w/x.kiv", "/w/x.kiv", "/w/x.kiv"},
      {"file://other/w/x.kiv", std::nullopt, std::nullopt},
      {"untitled:Untitled-1", std::nullopt, std::nullopt},
      {"vscode-notebook:///w/n.kiv", "/w/n.kiv", std::nullopt},
      {"FILE:///W/x.kiv", "/W/x.kiv", "/W/x.kiv"},
      {"file:///bad%00.kiv", std::nullopt, std::nullopt},
      {"no scheme", std::nullopt, std::nullopt},
  };
  for (auto& c : cases) {
    EXPECT_EQ(uri_to_path(c.uri), c.path) << c.uri;
    EXPECT_EQ(file_uri_to_path(c.uri), c.file_path) << c.uri;
  }
}

TEST(Uri, FromPathRoundTrips) {
  struct Case {
    std::string path;
    std::string uri;
  };
  std::vector<Case> cases = {
      {"/w/./util.kiv", "file:///w/util.kiv"},
      {"/w/a b#c%.kiv", "file:///w/a%20b%23c%25.kiv"},
      {"/w/\xC3\xA9.kiv", "file:///w/%C3%A9.kiv"},
      {"/", "file:///"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(path_to_uri(c.path), c.uri) << c.path;
    // These URIs are already in normal form, so normalising must leave them unchanged.
    EXPECT_EQ(normalize_uri(c.uri), c.uri) << c.uri;
  }
  EXPECT_FALSE(path_to_uri("relative/x.kiv"));
  EXPECT_EQ(uri_to_path(*path_to_uri("/w/a b#c%.kiv")), "/w/a b#c%.kiv");
}

TEST(Uri, NormaliseAndDirectory) {
  EXPECT_EQ(normalize_uri("FILE://LocalHost/w/./a/../b.kiv"), "file:///w/b.kiv");
  EXPECT_EQ(normalize_uri("untitled:Untitled-1"), "untitled:Untitled-1");
  EXPECT_EQ(document_dir("file:///w/main.kiv"), "/w");
  EXPECT_EQ(document_dir("file:///main.kiv"), "/");
  // A file in the root has "/" as its directory, but the root itself has no parent to give.
  EXPECT_EQ(document_dir("file:///"), std::nullopt);
  EXPECT_EQ(document_dir("untitled:Untitled-1"), std::nullopt);
  EXPECT_EQ(document_dir("file://remote/w/main.kiv"), std::nullopt);
}

}  // namespace
}  // namespace kiv::lsp
