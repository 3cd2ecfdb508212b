/*
 * PrintTo overloads that GoogleTest finds by argument-dependent lookup, which is why they sit in
 * the namespace of the types they print; those for locations, highlights and symbols build on the
 * one for ranges.
 */
#pragma once
// Readable failure messages for the protocol values that navigation answers hold.
#include <ostream>

#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

inline void PrintTo(const Range& r, std::ostream* os) {
  *os << r.start.line << ":" << r.start.character << "-" << r.end.line << ":" << r.end.character;
}
inline void PrintTo(const Location& l, std::ostream* os) {
  *os << l.uri << " ";
  PrintTo(l.range, os);
}
// An absent kind prints as 0, a number the protocol gives to no highlight kind.
inline void PrintTo(const DocumentHighlight& h, std::ostream* os) {
  PrintTo(h.range, os);
  *os << " kind " << (h.kind ? int(*h.kind) : 0);
}
inline void PrintTo(const DocumentSymbol& s, std::ostream* os) {
  *os << s.name << " kind " << int(s.kind) << " ";
  PrintTo(s.range, os);
  *os << " selection ";
  PrintTo(s.selection_range, os);
}

}  // namespace kiv::lsp
