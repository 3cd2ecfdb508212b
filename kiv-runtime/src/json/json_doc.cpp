// Construction and member order of JSON documents.
#include "json/json_doc.hpp"

#include <algorithm>
#include <cmath>

namespace kiv::rt::json {

Doc Doc::make_bool(bool b) {
  Doc d;
  d.kind = Kind::Boolean;
  d.boolean = b;
  return d;
}

Doc Doc::make_uint(std::uint64_t v) {
  Doc d;
  d.kind = Kind::Unsigned;
  d.uint = v;
  return d;
}

// Zero and positive numbers share the Unsigned form, so 7 looks the same whether it came from a
// signed or an unsigned source.
Doc Doc::make_int(std::int64_t v) {
  if (v >= 0) return make_uint(static_cast<std::uint64_t>(v));
  Doc d;
  d.kind = Kind::Signed;
  d.sint = v;
  return d;
}

Doc Doc::make_double(double v) {
  Doc d;
  if (!std::isfinite(v)) return d;
  d.kind = Kind::Double;
  d.num = v;
  return d;
}

Doc Doc::make_string(std::string_view s) {
  Doc d;
  d.kind = Kind::String;
  d.text.assign(s);
  return d;
}

Doc Doc::make_array() {
  Doc d;
  d.kind = Kind::Array;
  return d;
}

Doc Doc::make_object() {
  Doc d;
  d.kind = Kind::Object;
  return d;
}

// Compares bytes as unsigned, the same order `normalize_members` sorts by; if the two differed,
// the binary searches would miss keys.
static bool key_less(const Member& m, std::string_view key) { return std::string_view(m.key) < key; }

// Needs members already sorted and unique. An insert shifts the later members and may reallocate,
// so pointers from `find` do not survive it.
void Doc::set(std::string key, Doc value) {
  auto it = std::lower_bound(members.begin(), members.end(), std::string_view(key), key_less);
  if (it != members.end() && it->key == key) {
    it->value = std::move(value);
    return;
  }
  members.insert(it, Member{std::move(key), std::move(value)});
}

// The pointer leads into `members` and holds only until they change.
const Doc* Doc::find(std::string_view key) const {
  auto it = std::lower_bound(members.begin(), members.end(), key, key_less);
  return it != members.end() && it->key == key ? &it->value : nullptr;
}

void normalize_members(std::vector<Member>& members) {
  if (members.size() < 2) return;
  // Stability keeps equal keys in their original order, which makes the last of a run the latest.
  std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
  // Of a run of equal keys the last (latest in the text) wins.
  std::size_t out = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    // With a=1, b=2, a=3 the sort gives a=1, a=3, b=2; a=1 is skipped, a=3 moves to 0, b=2 to 1,
    // and the size becomes 2.
    if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  members.resize(out);
}

}  // namespace kiv::rt::json
