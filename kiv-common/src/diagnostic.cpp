/*
 * Builds diagnostics by value: two factories fill in message, span and severity, and the builders
 * then attach a hint, notes or a detail. Each builder's const& form copies the object and hands
 * the copy to the && form, so a named diagnostic stays as it was while a chain moves its strings
 * along.
 */
#include "kiv/common/diagnostic.hpp"

#include <utility>

namespace kiv {

Diagnostic Diagnostic::error(std::string message, Span span) {
  Diagnostic d;
  d.message = std::move(message);
  d.span = span;
  return d;
}

Diagnostic Diagnostic::warning(std::string message, Span span) {
  Diagnostic d = error(std::move(message), span);
  d.severity = Severity::Warning;
  return d;
}

Diagnostic Diagnostic::with_hint(std::string hint_text) const& {
  return Diagnostic(*this).with_hint(std::move(hint_text));
}
Diagnostic Diagnostic::with_hint(std::string hint_text) && {
  hint = std::move(hint_text);
  return std::move(*this);
}

Diagnostic Diagnostic::with_note(Span note_span, std::string text) const& {
  return Diagnostic(*this).with_note(note_span, std::move(text));
}
Diagnostic Diagnostic::with_note(Span note_span, std::string text) && {
  // Notes add up in call order, whereas a later hint or detail replaces the earlier one.
  related.push_back(RelatedNote{note_span, std::move(text)});
  return std::move(*this);
}

Diagnostic Diagnostic::with_detail(std::string detail_text) const& {
  return Diagnostic(*this).with_detail(std::move(detail_text));
}
Diagnostic Diagnostic::with_detail(std::string detail_text) && {
  detail = std::move(detail_text);
  return std::move(*this);
}

}  // namespace kiv
