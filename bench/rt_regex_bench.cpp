// find_all and replace_all over 1 MB of ASCII and of non-ASCII text against
// the same work done with RE2 directly in the same run: the same patterns
// and submatches with every group's text copied out, and RE2's own
// GlobalReplace with the same rewrite. Medians of five; target: within 1.5x
// of raw RE2.
#include <re2/re2.h>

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

// The runtime's template syntax and RE2's rewrite syntax for one replacement.
struct Rewrite {
    const char* kiv;
    const char* re2;
};

}  // namespace

int main() {
    const Rewrite rewrites[] = {{"#", "#"}, {"<$0>", "<\\0>"}};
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
            double ours = median_seconds([&] { kiv_tagged_release(kiv_regex_find_all(kre, subject)); });
            double peer = median_seconds([&] { re2_find_all(re, text); });
            report("find_all " + label, ours, "RE2 Match loop", peer);
            for (const Rewrite& w : rewrites) {
                KivString* rep = kiv_text(w.kiv);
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
}
