#pragma once

// The three filters that narrow a called name's overloads, their cost measure,
// and the texts of candidate and argument lists.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/check/types.hpp"

namespace kiv::check {

class Env;

struct Candidate {
  uint64_t id = 0;
  Type ty;
};

// An argument whose type is not yet known (a lambda waiting for its expected type) is absent.
using ArgTypes = std::vector<std::optional<Type>>;

struct CallFacts {
  std::size_t arg_count = 0;
  bool partial = false;  // the call ends with a trailing comma
  const Env* env = nullptr;
  bool stdlib_mode = false;
};

bool candidate_accepts(const CallFacts& facts, const ArgTypes& args, const Candidate& candidate);
bool is_most_specific(const std::vector<Candidate>& candidates, std::size_t arg_count, const Env* env, bool stdlib_mode,
                      const Candidate& candidate);
bool dominates_by_cost(const std::vector<Candidate>& candidates, const ArgTypes& args, const Candidate& candidate);
unsigned conversion_cost(const std::optional<Type>& arg, const Type& param);

// Like the text form, without the "?" of optional parameters.
std::string signature_text(const Type& t);
// "  • " and the signature text.
std::string candidate_bullet_line(const Candidate& candidate);
// The type's text, or "<function>" for an argument not yet typed.
std::string argument_text(const std::optional<Type>& arg);

bool is_iter_adapter_name(std::string_view name);
bool is_stream_method_name(std::string_view name);

}  // namespace kiv::check
