/*
 * Finds the name nearest to a misspelt one by edit distance, and attaches related notes to
 * diagnostics. Both suggest functions go through closest, one with a given list and the other with
 * a record's field names.
 */
#include "suggest.hpp"

#include "kiv/common/edit_distance.hpp"

namespace kiv::check {

namespace {

template <class Names>
std::optional<std::string> closest(std::string_view name, const Names& names, std::size_t max_distance) {
  std::optional<std::string> best;
  std::size_t best_distance = 0;
  for (const auto& candidate : names) {
    std::size_t d = edit_distance(name, candidate);
    if (d > max_distance) continue;
    // Strictly less, so the first of several equally near names stays. With distances 2, 1, 1 the
    // second name is returned.
    if (!best || d < best_distance) {
      best = candidate;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace

std::optional<std::string> suggest_name(std::string_view name, std::vector<std::string> candidates,
                                        std::size_t max_distance) {
  return closest(name, candidates, max_distance);
}

std::optional<std::string> suggest_field(std::string_view name, const RecordFields& fields, std::size_t max_distance) {
  std::vector<std::string> keys;
  for (const auto& entry : fields) keys.push_back(entry.first);
  return closest(name, keys, max_distance);
}

// Takes the diagnostic by value and returns it, so calls can be chained.
Diagnostic with_related(Diagnostic diagnostic, Span span, std::string text) {
  diagnostic.related.push_back(RelatedNote{span, std::move(text)});
  return diagnostic;
}

}  // namespace kiv::check
