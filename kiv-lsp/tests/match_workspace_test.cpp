// Matches over a discriminated union that one module on disk declares and
// another imports, opened through the server: the importer judges each match
// as the declaring module does.
#include <gtest/gtest.h>

#include "annotated_source.hpp"
#include "lsp_session.hpp"
#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {
namespace {

using testing::annotated;
using testing::AnnotatedSource;
using testing::Session;
using testing::TempTree;

const std::string kTypes =
    "export type A = { \"kind\": \"a\", \"n\": Int32 }\n"
    "export type B = { \"kind\": \"b\" }\n"
    "export type AB = A | B\n";
const std::string kCovered =
    "val byType = (x: AB) => match x\n  is A => 1\n  is B => 2\n"
    "val byPattern = (x: AB) => match x\n  is { \"kind\": \"a\", \"n\": n } => n\n  is { \"kind\": \"b\" } => 0\n";
const std::string kPartial = "val partial = (x: AB) => [[match]] x\n  is { \"kind\": \"a\", \"n\": n } => n\n";
const std::string kLeftOut =
    "non-exhaustive match: the following types are not covered: { \"kind\": \"b\" }. Add an `is { \"kind\": \"b\" }` "
    "arm or an `else` arm.";

// The errors published for a document, as message and range.
std::vector<std::pair<std::string, Json>> errors_of(const Json& published) {
  std::vector<std::pair<std::string, Json>> out;
  for (const Json& d : published)
    if (d.value("severity", 0) == 1) out.emplace_back(d["message"], d["range"]);
  return out;
}

std::vector<std::pair<std::string, Json>> left_out_at(const AnnotatedSource& src) {
  std::vector<std::pair<std::string, Json>> out;
  for (Range r : src.ranges()) out.emplace_back(kLeftOut, to_json(r));
  return out;
}

TEST(MatchAcrossModules, TheImporterJudgesAsTheDeclaringModule) {
  TempTree tree;
  tree.write("a.kiv", kTypes + kCovered);
  const std::string b = "import { A, B, AB } from \"./a\"\n" + kCovered;
  tree.write("b.kiv", b);
  const AnnotatedSource c = annotated("import { AB } from \"./a\"\n" + kPartial);
  tree.write("c.kiv", c.text);
  Session s(tree);

  EXPECT_EQ(s.open(Session::uri_of(tree.path("a.kiv")), kTypes + kCovered), Json::array());
  EXPECT_EQ(s.open(Session::uri_of(tree.path("b.kiv")), b), Json::array());
  EXPECT_EQ(errors_of(s.open(Session::uri_of(tree.path("c.kiv")), c.text)), left_out_at(c));
  // The same match in the declaring module, in the editor only: imports are read from disk.
  const AnnotatedSource a = annotated(kTypes + kCovered + kPartial);
  EXPECT_EQ(errors_of(s.change(Session::uri_of(tree.path("a.kiv")), a.text)), left_out_at(a));
}

// A union declared before its members names them in its own module; an
// importer of the union alone still sees them, not names of its own.
TEST(MatchAcrossModules, AUnionDeclaredBeforeItsMembers) {
  TempTree tree;
  const std::string types =
      "export type AB = A | B\nexport type A = { \"kind\": \"a\", \"n\": Int32 }\n"
      "export type B = { \"kind\": \"b\" }\n";
  tree.write("a.kiv", types + kCovered);
  const AnnotatedSource c = annotated("import { AB } from \"./a\"\ntype A = String\n" + kPartial);
  tree.write("c.kiv", c.text);
  const std::string covered = "import { AB } from \"./a\"\n" + kCovered.substr(kCovered.find("val byPattern"));
  tree.write("d.kiv", covered);
  Session s(tree);
  EXPECT_EQ(errors_of(s.open(Session::uri_of(tree.path("c.kiv")), c.text)), left_out_at(c));
  EXPECT_EQ(s.open(Session::uri_of(tree.path("d.kiv")), covered), Json::array());
}

}  // namespace
}  // namespace kiv::lsp
