/*
 * Formats a span's file and bounds as one line of text for debugging.
 */
#include "kiv/common/span.hpp"

namespace kiv {

std::string debug_string(Span span) {
  return "Span { file_id: " + std::to_string(span.file_id) + ", start: " + std::to_string(span.start) +
         ", end: " + std::to_string(span.end) + " }";
}

}  // namespace kiv
