// find_all and replace_all over 1 MB of ASCII and of non-ASCII text against
// the same work done with RE2 directly in the same run: the same patterns
// and submatches with every group's text copied out, and RE2's own
// GlobalReplace with the same rewrite. Before timing, our results are checked
// against RE2's own (every match's groups and character offsets, every
// replaced text); a difference ends the run with status 1. Medians of five;
// target: within 1.5x of raw RE2.
#include <re2/re2.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kiv/runtime.h"
#include "rt_bench_inputs.hpp"
#include "rt_peer_timing.hpp"

namespace {

using namespace kiv::bench_timing;

KivString* kiv_text(const std::string& s) {
  return kiv_string_from_bytes(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()));
}

// The timed peer: every match's groups copied out, as a caller of RE2 would.
size_t re2_find_all(const RE2& re, const std::string& text) {
  int nsub = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> m(static_cast<size_t>(nsub));
  std::vector<std::vector<std::string>> found;
  re2::StringPiece subject(text);
  size_t pos = 0;
  while (pos <= text.size() && re.Match(subject, pos, text.size(), RE2::UNANCHORED, m.data(), nsub)) {
    std::vector<std::string> groups;
    for (const auto& g : m) groups.emplace_back(g.data() ? std::string(g.data(), g.size()) : std::string());
    found.push_back(std::move(groups));
    size_t end = size_t(m[0].data() - text.data()) + m[0].size();
    pos = m[0].empty() ? end + 1 : end;
  }
  return found.size();
}

// One match as the reference sees it: group texts (null for a group that took no
// part) and the byte range of the whole match.
struct PeerMatch {
  std::vector<std::optional<std::string>> groups;
  size_t start = 0, end = 0;
};

std::vector<PeerMatch> reference_matches(const RE2& re, const std::string& text) {
  int nsub = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> m(static_cast<size_t>(nsub));
  std::vector<PeerMatch> found;
  re2::StringPiece subject(text);
  size_t pos = 0;
  while (pos <= text.size() && re.Match(subject, pos, text.size(), RE2::UNANCHORED, m.data(), nsub)) {
    PeerMatch match;
    for (const auto& g : m)
      match.groups.emplace_back(g.data() ? std::optional<std::string>(std::string(g.data(), g.size())) : std::nullopt);
    match.start = size_t(m[0].data() - text.data());
    match.end = match.start + m[0].size();
    found.push_back(std::move(match));
    pos = m[0].empty() ? match.end + 1 : match.end;
  }
  return found;
}

int32_t code_points_between(const std::string& text, size_t from, size_t to) {
  int32_t n = 0;
  for (size_t i = from; i < to; ++i) n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  return n;
}

const TaggedVal* member(const TaggedVal& map_slot, const char* key) {
  return kiv_map_get_bytes(static_cast<const KivMap*>(kiv_unbox_ptr(&map_slot)), reinterpret_cast<const uint8_t*>(key),
                           std::strlen(key));
}

std::optional<std::string> string_or_null(const TaggedVal* v) {
  if (v == nullptr || v->tag != KIV_TAG_STRING) return std::nullopt;
  const auto* s = static_cast<const KivString*>(kiv_unbox_ptr(v));
  return std::string(reinterpret_cast<const char*>(s->bytes), s->length);
}

// Whether our find_all result holds the peer's matches, in order.
bool same_matches(const TaggedVal* ours, const std::vector<PeerMatch>& peer, const std::string& text) {
  const auto* all = static_cast<const ArrayHeader*>(kiv_unbox_ptr(ours));
  if (all->length != peer.size()) return false;
  int32_t start_cp = 0;
  size_t counted = 0;
  for (size_t i = 0; i < peer.size(); ++i) {
    const TaggedVal& m = static_cast<const TaggedVal*>(all->data)[i];
    const PeerMatch& p = peer[i];
    start_cp += code_points_between(text, counted, p.start);
    counted = p.start;
    int32_t end_cp = start_cp + code_points_between(text, p.start, p.end);
    if (string_or_null(member(m, "text")) != p.groups[0]) return false;
    if (kiv_unbox_int32(member(m, "start")) != start_cp || kiv_unbox_int32(member(m, "end")) != end_cp) return false;
    TaggedVal groups_slot = *member(m, "groups");
    const auto* groups = static_cast<const ArrayHeader*>(kiv_unbox_ptr(&groups_slot));
    if (groups->length != p.groups.size()) return false;
    for (size_t g = 0; g < p.groups.size(); ++g)
      if (string_or_null(&static_cast<const TaggedVal*>(groups->data)[g]) != p.groups[g]) return false;
  }
  return true;
}

// The runtime's template syntax and RE2's rewrite syntax for one replacement.
struct Rewrite {
  const char* kiv;
  const char* re2;
};

bool check(bool ok, const std::string& what) {
  if (!ok) std::fprintf(stderr, "MISMATCH with the peer: %s\n", what.c_str());
  return ok;
}

}  // namespace

int main() {
  const Rewrite rewrites[] = {{"#", "#"}, {"<$0>", "<\\0>"}};
  bool all_same = true;
  for (bool ascii : {true, false}) {
    std::string text = kiv::bench_inputs::regex_text(1u << 20, ascii);
    KivString* subject = kiv_text(text);
    for (const std::string& p : kiv::bench_inputs::regex_patterns()) {
      std::string label = std::string(ascii ? "ascii " : "wide ") + p;
      RE2::Options o;
      o.set_log_errors(false);
      RE2 re(p, o);
      KivString* pattern = kiv_text(p);
      TaggedVal* kre = kiv_regex_compile(pattern);
      TaggedVal* found = kiv_regex_find_all(kre, subject);
      all_same &= check(same_matches(found, reference_matches(re, text), text), "find_all " + label);
      kiv_tagged_release(found);
      double ours = median_seconds([&] { kiv_tagged_release(kiv_regex_find_all(kre, subject)); });
      double peer = median_seconds([&] { re2_find_all(re, text); });
      report("find_all " + label, ours, "RE2 Match loop", peer);
      for (const Rewrite& w : rewrites) {
        KivString* rep = kiv_text(w.kiv);
        KivString* replaced = kiv_regex_replace(kre, subject, rep, true);
        std::string expected = text;
        RE2::GlobalReplace(&expected, re, w.re2);
        all_same &= check(std::string(reinterpret_cast<const char*>(replaced->bytes), replaced->length) == expected,
                          std::string("replace_all ") + w.kiv + " " + label);
        kiv_string_release(replaced);
        double ours_r = median_seconds([&] { kiv_string_release(kiv_regex_replace(kre, subject, rep, true)); });
        double peer_r = median_seconds([&] {
          std::string copy = text;
          RE2::GlobalReplace(&copy, re, w.re2);
        });
        report(std::string("replace_all ") + w.kiv + " " + label, ours_r, "RE2 GlobalReplace", peer_r);
        kiv_string_release(rep);
      }
      kiv_tagged_release(kre);
      kiv_string_release(pattern);
    }
    kiv_string_release(subject);
  }
  return all_same ? 0 : 1;
}
