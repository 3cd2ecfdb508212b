/*
 * Picks among the overloads of a called name by three tests. candidate_accepts drops those the
 * arguments cannot fill, is_most_specific compares the parameter lists of the rest with each
 * other, and dominates_by_cost weighs what each argument's conversion costs. Candidates are told
 * apart by id, so a candidate may stand in the list it is compared with. The remaining functions
 * render signatures and arguments as text and look up iterator and stream method names.
 */
#include "overload.hpp"

#include <algorithm>
#include <array>

#include "assign.hpp"

namespace kiv::check {

// A partial call may leave required parameters unfilled, but too many arguments rule a candidate
// out either way.
bool candidate_accepts(const CallFacts& facts, const ArgTypes& args, const Candidate& candidate) {
  const Type& f = candidate.ty;
  if (!f.is(TypeKind::Function)) return false;
  const TypeList& params = f.items();
  if (facts.arg_count > params.size()) return false;
  if (!facts.partial && facts.arg_count < f.required()) return false;
  std::size_t n = std::min(args.size(), params.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Type& p = params[i];
    // An argument not yet typed is a lambda, so all that can be asked is that the parameter is a
    // function.
    if (!args[i]) {
      if (!p.is(TypeKind::Function)) return false;
      continue;
    }
    const Type& a = *args[i];
    unsigned depth = 0;
    // An iterator is accepted for an array parameter by comparing the element types alone.
    if (a.is(TypeKind::Iterator) && p.is(TypeKind::Array)) {
      if (!is_assignable(a.inner(), p.inner(), facts.env, facts.stdlib_mode, depth)) return false;
      continue;
    }
    if (!is_assignable(a, p, facts.env, facts.stdlib_mode, depth)) return false;
  }
  return true;
}

// Compares only the parameters the call fills. A concrete parameter beats a type variable in the
// same place; a non-function wins only when it is the sole candidate.
bool is_most_specific(const std::vector<Candidate>& candidates, std::size_t arg_count, const Env* env, bool stdlib_mode,
                      const Candidate& c) {
  if (candidates.empty()) return true;
  if (!c.ty.is(TypeKind::Function))
    return std::all_of(candidates.begin(), candidates.end(), [&](const Candidate& o) { return o.id == c.id; });
  const TypeList& cp = c.ty.items();
  for (const Candidate& o : candidates) {
    if (o.id == c.id) continue;
    if (!o.ty.is(TypeKind::Function)) return false;
    const TypeList& op = o.ty.items();
    std::size_t n = std::min({arg_count, cp.size(), op.size()});
    for (std::size_t i = 0; i < n; ++i) {
      // This test comes first, so two type variables in the same place count as a tie and not as a
      // loss.
      if (op[i].is(TypeKind::TypeVar)) continue;
      if (cp[i].is(TypeKind::TypeVar)) return false;
      unsigned depth = 0;
      if (!is_assignable(cp[i], op[i], env, stdlib_mode, depth)) return false;
    }
  }
  return true;
}

namespace {

unsigned rank(TypeKind k) {
  switch (numeric_width(k)) {
    case 8: return 1;
    case 16: return 2;
    case 32: return 3;
    default: return 4;
  }
}

int family(const Type& t) { return t.is_signed_integer() ? 0 : t.is_unsigned_integer() ? 1 : 2; }

}  // namespace

// Widening steps plus a penalty for changing family. Int8 to Int32 costs 2 + 1 = 3, Int32 to
// Float64 costs 1 + 20 = 21, and narrowing adds no distance. An untyped argument costs 50
// everywhere, so it never separates two candidates.
unsigned conversion_cost(const std::optional<Type>& arg, const Type& param) {
  if (!arg) return 50;
  if (arg->eq(param)) return 0;
  if (!arg->is_numeric() || !param.is_numeric()) return 50;
  unsigned ra = rank(arg->kind());
  unsigned rp = rank(param.kind());
  unsigned distance = rp > ra ? rp - ra : 0;
  unsigned penalty;
  if (family(*arg) == family(param)) {
    penalty = 1;
  } else if (param.is_float()) {
    penalty = 20;
  } else {
    penalty = arg->is_float() ? 30 : 10;
  }
  return distance + penalty;
}

// True when no rival is cheaper for any argument and each rival is dearer for at least one. Costs
// of 0, 3 against 1, 1 leave neither side dominant.
bool dominates_by_cost(const std::vector<Candidate>& candidates, const ArgTypes& args, const Candidate& c) {
  for (const Candidate& o : candidates) {
    if (o.id == c.id) continue;
    bool cheaper_somewhere = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      // Every candidate at this stage has a parameter per argument; guard anyway.
      if (i >= c.ty.items().size() || i >= o.ty.items().size()) return false;
      unsigned cc = conversion_cost(args[i], c.ty.items()[i]);
      unsigned oc = conversion_cost(args[i], o.ty.items()[i]);
      if (oc < cc) return false;
      if (cc < oc) cheaper_somewhere = true;
    }
    if (!cheaper_somewhere) return false;
  }
  return true;
}

std::string signature_text(const Type& t) {
  if (!t.is(TypeKind::Function)) return t.str();
  std::string out = "(";
  for (std::size_t i = 0; i < t.items().size(); ++i) {
    if (i) out += ", ";
    out += t.items()[i].str();
  }
  return out + ") => " + t.ret().str();
}

std::string candidate_bullet_line(const Candidate& candidate) { return "  \u2022 " + signature_text(candidate.ty); }

std::string argument_text(const std::optional<Type>& arg) { return arg ? arg->str() : "<function>"; }

namespace {
constexpr std::array<std::string_view, 20> kIterAdapters = {
    "map",     "for",     "take",     "drop",      "find",      "some",       "every",
    "while",   "dedup",   "filter",   "concat",    "reduce",    "flatMap",    "flatten",
    "sliding", "zipWith", "pairwise", "takeWhile", "dropWhile", "intersperse"};
constexpr std::array<std::string_view, 9> kStreamMethods = {"lines",   "drain",    "close",    "chunks",     "collect",
                                                            "promise", "linesMax", "readText", "writeStream"};
}  // namespace

bool is_iter_adapter_name(std::string_view name) {
  return std::find(kIterAdapters.begin(), kIterAdapters.end(), name) != kIterAdapters.end();
}

bool is_stream_method_name(std::string_view name) {
  return std::find(kStreamMethods.begin(), kStreamMethods.end(), name) != kStreamMethods.end();
}

}  // namespace kiv::check
