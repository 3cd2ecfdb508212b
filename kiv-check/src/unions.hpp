#pragma once

// Normalised unions and the recursive questions that many checks ask of a type.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "kiv/check/types.hpp"

namespace kiv::check {

class Env;

// Walks over declared, possibly self-referential types stop past this many nested expansions.
inline constexpr unsigned kMaxExpansionDepth = 32;

// Opens one level of union inputs, drops duplicates (first position kept);
// one member stands alone, none gives an empty Union.
Type make_union(TypeList types);

// Combined bound-variable lists of two function types, sorted; absent when
// either is absent or the result exceeds 16 ids.
TypeParamIds merge_type_params(const TypeParamIds& a, const TypeParamIds& b);

bool contains_type_var(const Type& t);
bool contains_never(const Type& t);
bool is_nullable(const Type& t);
bool has_var_or_stream(const Type& t);
bool is_stream_like(const Type& t);
bool has_required_field(const Type& t, const Env* env, unsigned& depth);
std::optional<std::string> referenced_alias_name(const Type& t);
std::optional<std::string> discriminant_field(const Type& t);
bool is_variant_payload(const Type& t);

// ---- small predicates and rewrites ----

bool contains_string_literal(const Type& t);
bool has_type_vars(const Type& t);
bool is_discriminated_union(const Type& t);
bool has_literal_or_map(const Type& t);
bool contains_stream(const Type& t);
bool remaining_fields_nullable(const Type& record, const std::unordered_set<std::string>& names);
Type erase_type_vars(const Type& t);
TypeList non_null_members(const TypeList& types);
TypeList discriminated_records(const TypeList& members);
TypeList field_types_of_keys(const RecordFields& fields, const std::vector<std::string>& names);

struct RecordView {
  RecordFields fields;
  bool declared = false;
};
// A record's fields and flag, also through a non-generic alias of a record.
std::optional<RecordView> record_fields_of(const Type& t, const Env& env);

}  // namespace kiv::check
