// The read-back check that runs beside the printing: pieces of an output, read
// alone, must stand for the whole output read at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../src/formatter/read_back.hpp"
#include "kiv/lex/lexer.hpp"
#include "kiv/parse/parser.hpp"

namespace kiv::parse {
namespace {

struct Case {
  const char* name;
  const char* program;              // what the pieces should read back as
  std::vector<std::string> pieces;  // the output, cut
  std::vector<std::size_t> counts;  // the program's statements in each piece
  bool same;
};

// The verdict of the check on `c`, with `workers` threads beside the caller.
bool read_back(const Case& c, unsigned workers) {
  ParseResult parsed = parse_text(c.program);
  EXPECT_TRUE(parsed.diagnostics.empty()) << c.name;
  const lex::LexedSource lexed = lex::lex(c.program);  // the comments' texts live in it
  std::vector<const Stmt*> stmts;
  for (const Stmt& s : parsed.program.stmts) stmts.push_back(&s);
  fmt::ReadBack check(lexed.comments, workers);
  std::size_t first = 0;
  for (std::size_t i = 0; i < c.pieces.size(); ++i) {
    check.add(c.pieces[i], std::span<const Stmt* const>(stmts).subspan(first, c.counts[i]));
    first += c.counts[i];
  }
  return check.finish();
}

TEST(ReadBack, PiecesStandForTheWholeTextOnlyWhenCutBeforeADeclaration) {
  const Case cases[] = {
      {"cut before declarations",
       "val a = 1\n\nval f = (x) =>\n  x + 1\nvar b = f(a)\n",
       {"val a = 1\n\n", "val f = (x) =>\n  x + 1\n", "var b = f(a)\n"},
       {1, 1, 1},
       true},
      {"export and type open a piece too",
       "val a = 1\nexport val b = 2\ntype T = Int64\n",
       {"val a = 1\n", "export val b = 2\n", "type T = Int64\n"},
       {1, 1, 1},
       true},
      // Read alone each piece is its statement; read whole, the string runs on
      // over the next one.
      {"cut inside a string", "val a = \"x\n\"\nval b = 2\n", {"val a = \"x\n", "val b = 2\n"}, {1, 1}, false},
      // Alone the piece starts with a negative literal, in the whole text with
      // a minus sign.
      {"cut before an expression", "val a = b\n(-1)\n", {"val a = b\n", "-1\n"}, {1, 1}, false},
      {"cut before an indented line", "val a = 1\nval b = 2\n", {"val a = 1\n", "  val b = 2\n"}, {1, 1}, false},
      {"a piece with another tree", "val a = 1\nval b = 2\n", {"val a = 1\n", "val b = 3\n"}, {1, 1}, false},
      {"a piece with a statement too many",
       "val a = 1\nval b = 2\n",
       {"val a = 1\nval c = 0\n", "val b = 2\n"},
       {1, 1},
       false},
      {"comments in another order within a piece",
       "// one\n// two\nval a = 1\nval b = 2 // three\n",
       {"// two\n// one\nval a = 1\n", "val b = 2 // three\n"},
       {1, 1},
       true},
      // The same comments in all, but out of step with the pieces: the check
      // leaves that to a read of the whole text.
      {"comments swapped between pieces",
       "// one\nval a = 1\n// two\nval b = 2\n",
       {"// two\nval a = 1\n", "// one\nval b = 2\n"},
       {1, 1},
       false},
      {"a comment printed a piece later",
       "// one\nval a = 1\nval b = 2\n",
       {"val a = 1\n", "// one\nval b = 2\n"},
       {1, 1},
       true},
      {"a comment lost", "val a = 1 // one\nval b = 2\n", {"val a = 1\n", "val b = 2\n"}, {1, 1}, false},
      {"a comment added", "val a = 1\nval b = 2\n", {"val a = 1\n", "val b = 2 // new\n"}, {1, 1}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_back(c, 2), c.same) << c.name << ", on workers";
    EXPECT_EQ(read_back(c, 0), c.same) << c.name << ", by the caller alone";
  }
}

// More pieces than the workers take at once: the caller reads those waiting
// beyond the bound itself, and a difference in the last piece is still found.
TEST(ReadBack, ManyPiecesAreAllRead) {
  Case c{"many", "", {}, {}, true};
  std::string program;
  for (int i = 0; i < 200; ++i) {
    const std::string piece = "val v" + std::to_string(i) + " = f(" + std::to_string(i) + ") // c\n";
    program += piece;
    c.pieces.push_back(piece);
    c.counts.push_back(1);
  }
  c.program = program.c_str();
  EXPECT_TRUE(read_back(c, 1));
  c.pieces.back() = "val v199 = f(0) // c\n";
  EXPECT_FALSE(read_back(c, 1));
}

}  // namespace
}  // namespace kiv::parse
