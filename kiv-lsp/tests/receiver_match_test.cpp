/*
 * Tables for matching types by their printed text when completing members. type_category sorts a
 * text into a coarse kind, type_accepts holds an actual type against a parameter type, and
 * receiver_accepts asks the same of a whole function type with a receiver or a list of arguments.
 * The last test covers splitting a function type into its parameter texts.
 */
#include <gtest/gtest.h>

#include "kiv/lsp/features/completion/receiver_match.hpp"
#include "kiv/lsp/features/function_params.hpp"

namespace kiv::lsp {
namespace {

TEST(ReceiverMatch, TypeCategory) {
  struct Case {
    std::string text, expected;
  };
  // The spelling alone decides. "MYARRAYish" is an array because it contains the word in some mix
  // of cases, and "Number" is any although Int32 and Float64 are numbers.
  std::vector<Case> cases = {
      {"String[]", "array"},
      {"ReadonlyArray<Int32>", "array"},
      {"MYARRAYish", "array"},
      {"", "any"},
      {"[Int32, String]", "array"},
      {"Int32", "number"},
      {"Float64", "number"},
      {"Number", "any"},
      {"String", "string"},
      {"{ a: Int32 }", "object"},
      {"Object", "object"},
      {"Boolean", "any"},
      {"(xs: Int32[]) => Null", "array"},  // the "[]" inside decides
      {" Int32", "any"},                   // not trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(type_category(c.text), c.expected) << c.text;
}

TEST(ReceiverMatch, TypeVariableNames) {
  // A capital letter passes alone or with a digit after it, and blanks around it are ignored; a
  // second letter, as in "Tx", makes it an ordinary type name.
  for (std::string_view yes : {"T", "U", "T7", " K "}) EXPECT_TRUE(is_type_variable_name(yes)) << yes;
  for (std::string_view no : {"Tx", "t", "", "7", "Int"}) EXPECT_FALSE(is_type_variable_name(no)) << no;
}

TEST(ReceiverMatch, TypeAccepts) {
  struct Case {
    std::string actual, param;
    bool expected;
  };
  // Categories are compared, not exact types, so Int32 fits Int64. A union accepts when one of its
  // parts does: "String | Int32" takes Int32 through its second part, while "String | Boolean[]"
  // offers only a string and an array and refuses it.
  std::vector<Case> cases = {
      {"Int32", "String", false},
      {"Int32", "Int64", true},
      {"Int32", "String | Int32", true},
      {"Int32", "String | Boolean[]", false},
      {"Int32", "Int32 | String[]", true},            // the union is split first
      {"Int32", "(String[]) => Null | Int32", true},  // the arrow is no bracket
      {"String[]", "Iterator<String>", true},
      {"String[]", "Stream<Bytes>", true},
      {"String", "Iterator<String>", true},  // "Iterator<..>" is of category any
      {"Boolean", "String", true},           // the actual's category is any
      {"Int32", "T", true},
      {"{ a: Int32 }", "Object", true},
      {"{ a: Int32 }", "String[]", false},
      {"Json", "String", true},
      {"T", "String", true},
      {"String", "Json", true},
      {"String", "Iterable", true},
      {" String ", "  String", true},
  };
  for (const auto& c : cases) EXPECT_EQ(type_accepts(c.actual, c.param), c.expected) << c.actual << " / " << c.param;
}

TEST(ReceiverMatch, ReceiverAccepts) {
  using Types = std::optional<std::vector<std::string>>;
  struct Case {
    std::string category;
    std::optional<std::string> receiver;
    // A bare {} in the table is nullopt, meaning no argument list is given. A call with no
    // arguments is a present but empty vector and has to be spelled out, as in the last row.
    Types args;
    std::string function;
    bool expected;
  };
  // Without args only the first parameter counts, and a text that is no function type is accepted.
  // With args each one needs a parameter that takes it, and the same text is refused: {"Int32",
  // "String"} fails against "(Int32, Int32) => Null" at its second place, a string against a
  // number.
  std::vector<Case> cases = {
      {"string", "String", {}, "(String) => Int32", true},
      {"string", "String", {}, "(Int32) => Int32", false},
      {"string", "String", {}, "(T, (T) => U) => U", true},
      {"string", "String", {}, "() => Int32", true},   // no parameters
      {"string", "String", {}, "Int32", true},         // not a function type
      {"string", "String", {}, "(String", true},       // unbalanced
      {"number", {}, {}, "(String) => Int32", false},  // categories differ
      {"number", {}, {}, "(Int64) => Int32", true},
      {"any", {}, {}, "(String) => Int32", true},
      {"number", {}, {}, "(Boolean) => Int32", true},                     // parameter category any
      {"any", {}, Types({"Int32", "String"}), "(Int32) => Null", false},  // too few parameters
      {"any", {}, Types({"Int32", "String"}), "(Int32, String) => Null", true},
      {"any", {}, Types({"Int32", "String"}), "(Int32, Int32) => Null", false},
      {"any", {}, Types({"Int32"}), "Int32", false},  // not a function type
      {"any", {}, Types(std::vector<std::string>{}), "() => Null", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(receiver_accepts(c.category, c.receiver, c.args, c.function), c.expected) << c.function;
}

TEST(FunctionParams, Splits) {
  using Params = std::optional<std::vector<std::string>>;
  struct Case {
    std::string text;
    Params expected;
  };
  // Only commas at the outermost level of the list separate parameters: of the three in
  // "(Map<String, Int32>, { a: Int32, b: T }) => T" just the middle one does, giving two texts. An
  // empty vector means a function without parameters; nullopt means the text as a whole is not a
  // function type.
  std::vector<Case> cases = {
      {"((Int32) => Int32, String?) => Boolean", Params({"(Int32) => Int32", "String?"})},
      {"() => Null", Params(std::vector<std::string>{})},
      {"Int32", std::nullopt},
      {"(Int32, ) => Null", Params({"Int32", ""})},
      {"([Int32, String]) => Null", Params({"[Int32, String]"})},
      {"(Map<String, Int32>, { a: Int32, b: T }) => T", Params({"Map<String, Int32>", "{ a: Int32, b: T }"})},
      {"(Int32", std::nullopt},
      {"(Int32, String)", std::nullopt},        // no arrow
      {"((Int32) => String)[]", std::nullopt},  // an array of functions
      {"((Int32) => String) | Null", std::nullopt},
      {"((Int32 | Null)?) => Null", Params({"(Int32 | Null)?"})},
  };
  for (const auto& c : cases) EXPECT_EQ(function_param_types(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace kiv::lsp
