#pragma once

// What one check hands on: the checked program, the signatures a module gives
// its importers, and the records that statement checking collects.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kiv/check/type_table.hpp"
#include "kiv/check/typed.hpp"

namespace kiv::check {

// One member of an imported overload set.
struct Signature {
  std::string link_name;
  Type ty;
};

// A `replace` statement's mock of an imported name.
struct ReplacementMock {
  std::string symbol;
  std::string name;
  std::string module;
  TypedExpr value;
  Type ty;
  Span span;
  bool is_function = false;
};

struct ModuleSignatures {
  std::unordered_map<std::string, Type> values;
  TypeTable types;
  std::unordered_map<std::string, std::vector<Signature>> overloads;
};

struct CheckedProgram {
  std::vector<TypedStmt> stmts;
  std::vector<TypedForeignBinding> foreign_bindings;
  std::unordered_set<std::string> intrinsics;
  std::unordered_map<std::string, TypeDeclEntry> exported_types;
  std::unordered_map<std::string, std::string> reserved_map;
  Span span;
  std::vector<ReplacementMock> mocks;
  std::unordered_map<uint32_t, Type> type_var_bindings;
};

}  // namespace kiv::check
