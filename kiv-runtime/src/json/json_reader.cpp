// The JSON reader building documents, and the text of its failures.
#include "json/json_reader.hpp"

namespace kiv::rt::json {
namespace detail {

std::string describe(const ReadError& e, std::string_view text) {
  std::size_t line = 1, col = 1;
  for (std::size_t i = 0; i < e.pos && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++col;
    }
  }
  return std::string(e.what) + " at line " + std::to_string(line) + " column " + std::to_string(col);
}

}  // namespace detail

namespace {

// All open arrays share one stack and all open objects another; a mark is the stack's height when
// a container opened. Inner containers end first, so everything above the mark belongs to the one
// ending.
struct DocBuilder {
  using Value = Doc;
  std::vector<Doc> items;
  std::vector<Member> members;

  Doc make_null() { return Doc{}; }
  Doc make_bool(bool b) { return Doc::make_bool(b); }
  Doc make_uint(std::uint64_t v) { return Doc::make_uint(v); }
  Doc make_neg(std::int64_t v) { return Doc::make_int(v); }
  Doc make_double(double v) { return Doc::make_double(v); }
  Doc make_string(std::string_view s) { return Doc::make_string(s); }
  std::size_t array_mark() const { return items.size(); }
  void array_push(Doc&& d) { items.push_back(std::move(d)); }
  // For [1,[2,3]] the inner mark is 1: 2 and 3 are moved out, 1 stays, and the reader then pushes
  // the inner array after it.
  Doc array_end(std::size_t mark) {
    Doc d = Doc::make_array();
    d.items.assign(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(mark)),
                   std::make_move_iterator(items.end()));
    items.resize(mark);
    return d;
  }
  std::size_t object_mark() const { return members.size(); }
  void object_push(std::string_view key, Doc&& d) { members.push_back(Member{std::string(key), std::move(d)}); }
  Doc object_end(std::size_t mark) {
    Doc d = Doc::make_object();
    d.members.assign(std::make_move_iterator(members.begin() + static_cast<std::ptrdiff_t>(mark)),
                     std::make_move_iterator(members.end()));
    members.resize(mark);
    // Repeated keys stay on the stack until here, where the last one wins.
    normalize_members(d.members);
    return d;
  }
  // Nothing to release: a Doc frees its own contents.
  void discard(Doc&) {}
};

}  // namespace

ReadResult read_json(std::string_view text) {
  ReadResult r;
  DocBuilder b;
  try {
    // An exception skips the assignment, so on failure `doc` stays null and `ok` false.
    r.doc = detail::Reader<DocBuilder>(text, b).read_document();
    r.ok = true;
  } catch (const detail::ReadError& e) {
    r.error = detail::describe(e, text);
  }
  return r;
}

}  // namespace kiv::rt::json
