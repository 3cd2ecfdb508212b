#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kiv/common/span.hpp"

namespace kiv {

// Any non-zero value reads as a warning.
enum class Severity : uint8_t { Error = 0, Warning = 1 };

struct RelatedNote {
  Span span;
  std::string text;

  friend bool operator==(const RelatedNote&, const RelatedNote&) = default;
};

// The one problem report of the parser and the type checker. Texts are UTF-8.
struct Diagnostic {
  std::string message;
  std::vector<RelatedNote> related;
  std::optional<std::string> hint;
  std::optional<std::string> detail;
  Span span;
  Severity severity = Severity::Error;

  static Diagnostic error(std::string message, Span span);
  static Diagnostic warning(std::string message, Span span);

  // Builders return the diagnostic by value so calls chain; a new hint replaces the old.
  Diagnostic with_hint(std::string hint_text) const&;
  Diagnostic with_hint(std::string hint_text) &&;
  Diagnostic with_note(Span note_span, std::string text) const&;
  Diagnostic with_note(Span note_span, std::string text) &&;
  Diagnostic with_detail(std::string detail_text) const&;
  Diagnostic with_detail(std::string detail_text) &&;

  bool is_error() const { return severity == Severity::Error; }
  bool is_warning() const { return !is_error(); }

  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

using Diagnostics = std::vector<Diagnostic>;

}  // namespace kiv
