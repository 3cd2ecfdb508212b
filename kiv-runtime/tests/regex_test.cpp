/*
 * Tests the regex calls of the runtime: compile, match, find, find all, replace and split.
 * Patterns and subjects go in as runtime strings, and the values that come back are turned into
 * short texts, so that one comparison covers offsets, groups and names together. Owning wrappers
 * release each result, while the helpers only borrow pointers into it. Tables of fixed cases pin
 * down the runtime's own rules, and the last test runs random subjects through both the runtime
 * and Python's re and compares the answers line by line.
 */
#include "kiv/runtime.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "python_ref.h"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace {

using kiv::rt::OwnedString;
using kiv::rt::OwnedVal;
using kiv::rt::payload_ptr;
using kiv::rt::string_view_of;

// The result points into the map and is not the caller's to release; it must not be used after the
// map is gone.
const TaggedVal* get(const TaggedVal* map_box, const char* key) {
  return kiv_map_get_bytes(payload_ptr<KivMap>(map_box), reinterpret_cast<const uint8_t*>(key), std::strlen(key));
}

// Gives a marker text for a null pointer or another tag, so a wrong value shows up as a readable
// mismatch and not as a crash.
std::string text_of(const TaggedVal* v) {
  if (!v || v->tag != KIV_TAG_STRING) return "<not a string>";
  return std::string(string_view_of(payload_ptr<KivString>(v)));
}

// An error is a map with a "message" entry, whereas a compiled pattern is an integer value; the
// tag alone tells them apart.
std::string error_of(const TaggedVal* v) {
  if (!v || v->tag != KIV_TAG_MAP) return "<not an error>";
  return text_of(get(v, "message"));
}

// For patterns that must compile. A failure is recorded with the error text but the value is still
// returned, and the caller owns it in both cases.
TaggedVal* compile(const std::string& pattern) {
  TaggedVal* r = kiv_regex_compile(OwnedString(pattern).get());
  EXPECT_EQ(kiv_get_tag(r), KIV_TAG_INT64) << pattern << ": " << error_of(r);
  return r;
}

// A match as text: "text@start-end [g0,g1,...] {name=value,...}", null groups as "-".
std::string describe(const TaggedVal* m) {
  // A search without a match returns a null pointer, not a boxed null.
  if (!m) return "none";
  std::string out = text_of(get(m, "text")) + "@";
  out += std::to_string(kiv_unbox_int32(get(m, "start"))) + "-" + std::to_string(kiv_unbox_int32(get(m, "end")));
  // These are plain copies of the slots that add no reference, so the arrays and maps behind them
  // still belong to the match and must not be released here.
  TaggedVal groups_slot = *get(m, "groups");
  TaggedVal named_slot = *get(m, "named");
  const auto* groups = payload_ptr<ArrayHeader>(&groups_slot);
  out += " [";
  for (uint64_t i = 0; i < groups->length; ++i) {
    const TaggedVal& g = static_cast<const TaggedVal*>(groups->data)[i];
    // A group that took no part prints as "-" and one that matched nothing prints as an empty
    // text, so the two stay distinct.
    out += (i ? "," : "") + (g.tag == KIV_TAG_NULL ? std::string("-") : text_of(&g));
  }
  out += "] {";
  const auto* named = payload_ptr<KivMap>(&named_slot);
  bool first = true;
  // The slot key is a string pointer stored as an integer. The expected texts rely on names coming
  // in the order of the groups, as in {y=2024,m=05}.
  kiv::rt::map_for_each_slot(named, [&](uint64_t key, const TaggedVal& v) {
    out +=
        (first ? "" : ",") + std::string(string_view_of(reinterpret_cast<const KivString*>(key))) + "=" + text_of(&v);
    first = false;
  });
  return out + "}";
}

std::vector<std::string> strings_of(const TaggedVal* array_box) {
  std::vector<std::string> out;
  const auto* a = payload_ptr<ArrayHeader>(array_box);
  for (uint64_t i = 0; i < a->length; ++i) out.push_back(text_of(&static_cast<const TaggedVal*>(a->data)[i]));
  return out;
}

// The descriptions are copied texts, so they stay valid after the wrapper releases the array. The
// tag check also requires an array when there is no match or an argument is missing.
std::vector<std::string> find_all(const TaggedVal* re, const void* subject) {
  OwnedVal all(kiv_regex_find_all(re, subject));
  EXPECT_EQ(kiv_get_tag(all.get()), KIV_TAG_ARRAY);
  std::vector<std::string> out;
  const auto* a = payload_ptr<ArrayHeader>(all.get());
  for (uint64_t i = 0; i < a->length; ++i) out.push_back(describe(&static_cast<const TaggedVal*>(a->data)[i]));
  return out;
}

TEST(Regex, CompileErrorsAreErrorValues) {
  struct Case {
    std::string pattern;
    std::string want;
  };  // want: exact message, or a prefix ending in "*"
  const std::vector<Case> cases = {
      {"(abc", "regex: missing ): (abc"},
      {"(\\d", "regex: missing ): (\\d"},
      {"(a)\\1", "regex: invalid escape sequence: \\1"},
      {"(?=a)", "regex: *"},
      {"(?<=a)b", "regex: *"},
      {"[z-a]", "regex: invalid character class range: z-a"},
      {"a{2,1}", "regex: *"},
      {"\xff", "regex: invalid pattern string"},
  };
  for (const auto& c : cases) {
    // Calls the runtime directly, since the compile() helper would record a failure for each of
    // these patterns.
    OwnedVal r(kiv_regex_compile(OwnedString(c.pattern).get()));
    std::string msg = error_of(r.get());
    // For a want of "regex: *" only the first seven characters, "regex: ", are compared; the rest
    // of such messages is left open.
    if (c.want.back() == '*') {
      EXPECT_EQ(msg.substr(0, c.want.size() - 1), c.want.substr(0, c.want.size() - 1)) << c.pattern;
    } else {
      EXPECT_EQ(msg, c.want) << c.pattern;
    }
  }
  // Deeply nested groups would take gigabytes to search; they fail to compile.
  const std::string nested = std::string(20000, '(') + "a" + std::string(20000, ')');
  OwnedVal huge(kiv_regex_compile(OwnedString(nested).get()));
  EXPECT_EQ(error_of(huge.get()), "regex: pattern too large - compile failed");
  // The counterpart to the limit: a hundred nested groups are ordinary and must still compile and
  // match.
  const std::string modest = std::string(100, '(') + "a" + std::string(100, ')');
  OwnedVal fine(compile(modest));
  OwnedVal found(kiv_regex_find(fine.get(), OwnedString("xay").get()));
  EXPECT_EQ(found.get()->tag, KIV_TAG_MAP);
  // A null pattern is an error, but an empty one is valid and matches at the start of each
  // subject, even an empty one.
  OwnedVal null_pattern(kiv_regex_compile(nullptr));
  EXPECT_EQ(error_of(null_pattern.get()), "regex: invalid pattern string");
  OwnedVal empty(compile(""));
  EXPECT_TRUE(kiv_regex_is_match(empty.get(), OwnedString("").get()));
  EXPECT_TRUE(kiv_regex_is_match(empty.get(), OwnedString("xyz").get()));
}

// \d, \s and \w accept characters beyond ASCII, but \b does not. In "café " neither é nor the
// space counts as a word character for \b, so there is no boundary between them and "é\b" finds
// nothing.
TEST(Regex, ClassesAreUnicodeAwareButWordBoundariesAreAscii) {
  struct Case {
    std::string pattern, subject, want;
  };
  // Offsets count code points. In the first case each Arabic digit takes two bytes in UTF-8, yet
  // the match is reported as 2-4.
  const std::vector<Case> cases = {
      {"\\d+", "x \u0663\u0664 y", "\u0663\u0664@2-4 [\u0663\u0664] {}"},
      {"\\D+", "12ab\u0663", "ab@2-4 [ab] {}"},
      {"\\s", "a\u3000b", "\u3000@1-2 [\u3000] {}"},
      {"\\S+", "\u2028 h\u00e9 ", "h\u00e9@2-4 [h\u00e9] {}"},
      {"\\w+", "--\u00e9t\u00e9_\u0416--", "\u00e9t\u00e9_\u0416@2-7 [\u00e9t\u00e9_\u0416] {}"},
      {"\\W+", "ab\u00e9, c", ", @3-5 [, ] {}"},
      {"[\\d.]+", "v\u0663.5", "\u0663.5@1-4 [\u0663.5] {}"},
      {"[\\w-]+", " \u00fcber-all ", "\u00fcber-all@1-9 [\u00fcber-all] {}"},
      {"[^\\s]+", " \u00e9a ", "\u00e9a@1-3 [\u00e9a] {}"},
      {"[x\\S]+", "\u3000\u00e9x\u3000", "\u00e9x@1-3 [\u00e9x] {}"},
      {"[\\W]+", "a\u3000!b", "\u3000!@1-3 [\u3000!] {}"},
      {"\\Q\\d+\\E", "1 \\d+", "\\d+@2-5 [\\d+] {}"},
      {"[[:digit:]]+", "a42", "42@1-3 [42] {}"},
      {"(?i)\u00c9T\u00c9", "\u00e9t\u00e9", "\u00e9t\u00e9@0-3 [\u00e9t\u00e9] {}"},
      // \b looks only at ASCII word characters.
      {"\\bcaf", "x caf\u00e9", "caf@2-5 [caf] {}"},
      {"\u00e9\\b", "caf\u00e9 ", "none"},
  };
  for (const auto& c : cases) {
    OwnedVal re(compile(c.pattern));
    // The subject string is released at the end of this statement, so the match has to remain
    // readable without the test's reference to it.
    OwnedVal m(kiv_regex_find(re.get(), OwnedString(c.subject).get()));
    EXPECT_EQ(describe(m.get()), c.want) << c.pattern << " on " << c.subject;
  }
}

// Group 0 is the whole match, so the list has one entry more than the pattern has groups.
TEST(Regex, FindReportsGroupsNamesAndCodePointOffsets) {
  struct Case {
    std::string pattern, subject, want;
  };
  // An optional group that did not match is null in the list but absent from the named map: "on
  // 2024!" gives [2024,2024,-] and only {y=2024}. The emoji case checks that a four-byte character
  // still moves offsets by one.
  const std::vector<Case> cases = {
      {"(\\d+)-(\\d+)?", "ab 12- x", "12-@3-6 [12-,12,-] {}"},
      {"(?P<y>\\d{4})-(?P<m>\\d\\d)", "2024-05", "2024-05@0-7 [2024-05,2024,05] {y=2024,m=05}"},
      {"(?<y>\\d{4})(?:-(?<m>\\d\\d))?", "on 2024!", "2024@3-7 [2024,2024,-] {y=2024}"},
      {"w\\w+", "h\u00e9llo w\u00f6rld", "w\u00f6rld@6-11 [w\u00f6rld] {}"},
      {"\u5b57(.)", "\U0001F600\u5b57\u00e9", "\u5b57\u00e9@1-3 [\u5b57\u00e9,\u00e9] {}"},
      {"x", "abc", "none"},
      {"", "abc", "@0-0 [] {}"},
  };
  for (const auto& c : cases) {
    OwnedVal re(compile(c.pattern));
    OwnedVal m(kiv_regex_find(re.get(), OwnedString(c.subject).get()));
    if (m.get()) {
      EXPECT_EQ(kiv_get_tag(m.get()), KIV_TAG_MAP);
    }
    EXPECT_EQ(describe(m.get()), c.want) << c.pattern;
  }
}

// A match, its groups and its named groups are made with just the room they
// need; a program that adds to them past it must see ordinary values.
TEST(Regex, MatchValuesGrowPastTheirRoom) {
  OwnedVal re(compile("(?P<y>\\d{4})-(\\d\\d)"));
  OwnedVal all(kiv_regex_find_all(re.get(), OwnedString("2024-05 1999-12").get()));
  const auto* matches = payload_ptr<ArrayHeader>(all.get());
  // Stops the test here on a wrong count, as both elements are read below.
  ASSERT_EQ(matches->length, 2u);
  const TaggedVal& first = static_cast<const TaggedVal*>(matches->data)[0];
  // Both slots are copied before the match map grows, so the code below doesn't depend on where
  // the map keeps its slots.
  TaggedVal groups_slot = *get(&first, "groups");
  TaggedVal named_slot = *get(&first, "named");
  // Twelve new keys go into the match map and into its named map, which began with four entries
  // and one.
  for (int i = 0; i < 12; ++i) {
    OwnedString key("k" + std::to_string(i));
    TaggedVal v{KIV_TAG_INT32, {}, uint64_t(i)};
    kiv_map_set(payload_ptr<KivMap>(&first), key.get(), &v);
    kiv_map_set(payload_ptr<KivMap>(&named_slot), key.get(), &v);
  }
  for (int i = 0; i < 9; ++i) {
    // The new string is not released afterwards; its single reference goes to the array.
    TaggedVal v{KIV_TAG_STRING, {}, kiv::rt::ptr_payload(kiv::rt::make_string("p" + std::to_string(i)))};
    kiv_array_push_tagged(payload_ptr<ArrayHeader>(&groups_slot), &v);
  }
  EXPECT_EQ(kiv_unbox_int32(get(&first, "k11")), 11);
  EXPECT_EQ(kiv_unbox_int32(get(&named_slot, "k7")), 7);
  EXPECT_EQ(text_of(get(&named_slot, "y")), "2024");
  EXPECT_EQ(text_of(get(&first, "text")), "2024-05");
  // Read through the slot copied before the pushes, so the array header has to stay at the same
  // address while its storage grows. The three original groups must come first and unchanged.
  EXPECT_EQ(strings_of(&groups_slot),
            (std::vector<std::string>{"2024-05", "2024", "05", "p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"}));
  // Growing the first match must not spill into the second one from the same search.
  EXPECT_EQ(describe(&static_cast<const TaggedVal*>(matches->data)[1]), "1999-12@8-15 [1999-12,1999,12] {y=1999}");

  // Without groups or names: the groups hold one slot, the named map none.
  OwnedVal plain(compile("[a-z]+"));
  OwnedVal found(kiv_regex_find(plain.get(), OwnedString("  word").get()));
  TaggedVal plain_groups = *get(found.get(), "groups");
  TaggedVal plain_named = *get(found.get(), "named");
  for (int i = 0; i < 3; ++i) {
    OwnedString key("n" + std::to_string(i));
    TaggedVal v{KIV_TAG_STRING, {}, kiv::rt::ptr_payload(kiv::rt::make_string("v" + std::to_string(i)))};
    // Has to come before the push. The map needs a reference of its own, and once the push has
    // taken ours we may no longer use the string.
    kiv_map_set(payload_ptr<KivMap>(&plain_named), key.get(), &v);
    kiv_array_push_tagged(payload_ptr<ArrayHeader>(&plain_groups), &v);  // takes our reference
  }
  EXPECT_EQ(describe(found.get()), "word@2-6 [word,v0,v1,v2] {n0=v0,n1=v1,n2=v2}");
}

// After a match, an empty one at the very place it ended is dropped. "a*" on "baaa" gives an empty
// match at 0 and "aaa" at 1-4, but none at 4. Empty matches elsewhere are kept, and the search
// then moves on by a whole code point, so an empty pattern on "hé" matches at 0, 1 and 2 and not
// inside the two bytes of é.
TEST(Regex, FindAllSkipsEmptyMatchesAtThePreviousEnd) {
  struct Case {
    std::string pattern, subject;
    std::vector<std::string> want;
  };
  // "^a" on "aaa" matches once: the anchor means the start of the subject and not the point where
  // the search resumes.
  const std::vector<Case> cases = {
      {"\\d", "a1b22", {"1@1-2 [1] {}", "2@3-4 [2] {}", "2@4-5 [2] {}"}},
      {"a*", "baaa", {"@0-0 [] {}", "aaa@1-4 [aaa] {}"}},
      {"", "h\u00e9", {"@0-0 [] {}", "@1-1 [] {}", "@2-2 [] {}"}},
      {"\u00e9*", "\u00e9x\u00e9", {"\u00e9@0-1 [\u00e9] {}", "\u00e9@2-3 [\u00e9] {}"}},
      {"x*", "\u00e9\u00e9", {"@0-0 [] {}", "@1-1 [] {}", "@2-2 [] {}"}},
      {"(\\w)\u00e9",
       "a\u00e9 \u00df\u00e9\u00e9",
       {"a\u00e9@0-2 [a\u00e9,a] {}", "\u00df\u00e9@3-5 [\u00df\u00e9,\u00df] {}"}},
      {"^a", "aaa", {"a@0-1 [a] {}"}},
      {"x", "", {}},
  };
  for (const auto& c : cases) {
    OwnedVal re(compile(c.pattern));
    EXPECT_EQ(find_all(re.get(), OwnedString(c.subject).get()), c.want) << c.pattern << " on " << c.subject;
  }
  OwnedVal re(compile("\\d"));
  // A null subject, a null regex and a subject that isn't valid UTF-8 all give an empty array, not
  // an error value.
  EXPECT_TRUE(find_all(re.get(), nullptr).empty());
  EXPECT_TRUE(find_all(nullptr, OwnedString("1").get()).empty());
  EXPECT_TRUE(find_all(re.get(), OwnedString("\xff"
                                             "1")
                                     .get())
                  .empty());
}

// A name after $ runs as far as letters and digits go. With "(a)" on "ab", "$1a" asks for a group
// called 1a, which doesn't exist and becomes empty, while "${1}a" gives "aa"; with the bar between
// them and the remaining "b" the result is "|aab".
TEST(Regex, ReplaceExpandsTemplates) {
  struct Case {
    std::string pattern, subject, replacement;
    bool all;
    std::string want;
  };
  // Unknown, unnamed and unmatched groups expand to nothing, but a lone "$" and an unclosed "${1"
  // are copied as they stand. "$10" means group ten, so group one followed by a zero must be
  // written "${1}0". The empty pattern on "éé" inserts between characters, never within one.
  const std::vector<Case> cases = {
      {"(\\w+)=(\\w+)", "key=value", "$2:$1", true, "value:key"},
      {"a", "banana", "$$", true, "b$n$n$"},
      {"(a)", "ab", "$1a|${1}a", false, "|aab"},
      {"(?P<w>\\w+)", "hi there", "<${w}>", true, "<hi> <there>"},
      {"(?<w>\\w+)", "hi", "$w$w", true, "hihi"},
      {"(x)?y", "y", "[$1]", true, "[]"},
      {"a", "aaa", "b", false, "baa"},
      {"a", "aaa", "b", true, "bbb"},
      {"q", "aaa", "b", true, "aaa"},
      {"a", "a", "$", true, "$"},
      {"a", "a", "${1", true, "${1"},
      {"a", "a", "$9", true, ""},
      {"a", "a", "$nope", true, ""},
      {"a", "a", "${0}${}", true, "a"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "abcdefghij", "$10|${1}0", true, "j|a0"},
      {"", "\u00e9\u00e9", "-", true, "-\u00e9-\u00e9-"},
      {"\u00e9", "a\u00e9b\u00e9", "$0$0", true, "a\u00e9\u00e9b\u00e9\u00e9"},
  };
  for (const auto& c : cases) {
    OwnedVal re(compile(c.pattern));
    // The last argument chooses between replacing all matches and only the first: "aaa" becomes
    // "bbb" or "baa".
    OwnedString out(kiv_regex_replace(re.get(), OwnedString(c.subject).get(), OwnedString(c.replacement).get(), c.all));
    EXPECT_EQ(out.view(), c.want) << c.pattern << " in " << c.subject << " with " << c.replacement;
  }
  OwnedVal re(compile("a"));
  // Without a regex the subject comes back unchanged, without a subject the result is empty, and a
  // null replacement acts like an empty one, so "bab" becomes "bb".
  EXPECT_EQ(OwnedString(kiv_regex_replace(nullptr, OwnedString("abc").get(), OwnedString("x").get(), true)).view(),
            "abc");
  EXPECT_EQ(OwnedString(kiv_regex_replace(re.get(), nullptr, OwnedString("x").get(), true)).view(), "");
  EXPECT_EQ(OwnedString(kiv_regex_replace(re.get(), OwnedString("bab").get(), nullptr, true)).view(), "bb");
  // The subject may also be a boxed string value instead of a plain string.
  OwnedVal boxed(kiv_box_str(kiv::rt::make_string("cat")));
  EXPECT_EQ(OwnedString(kiv_regex_replace(re.get(), boxed.get(), OwnedString("o").get(), true)).view(), "cot");
}

// The list has one piece more than there are separators, so "a,b,,c," with four commas gives five
// pieces, the last one empty. An empty subject gives one empty piece and not an empty list.
TEST(Regex, SplitKeepsEmptyPieces) {
  struct Case {
    std::string pattern, subject;
    std::vector<std::string> want;
  };
  // The empty pattern also splits at both ends, so "ab" becomes an empty piece, "a", "b" and
  // another empty piece.
  const std::vector<Case> cases = {
      {",", "a,b,,c,", {"a", "b", "", "c", ""}}, {",", "abc", {"abc"}},          {",", "", {""}},
      {"\\s*;\\s*", "x ; y;z", {"x", "y", "z"}}, {"", "ab", {"", "a", "b", ""}}, {"\u00e9", "a\u00e9b", {"a", "b"}},
  };
  for (const auto& c : cases) {
    OwnedVal re(compile(c.pattern));
    OwnedVal parts(kiv_regex_split(re.get(), OwnedString(c.subject).get()));
    EXPECT_EQ(strings_of(parts.get()), c.want) << c.pattern << " on " << c.subject;
  }
  // A missing regex finds no separator and leaves the subject whole; a missing subject is treated
  // as empty.
  OwnedVal missing(kiv_regex_split(nullptr, OwnedString("a,b").get()));
  EXPECT_EQ(strings_of(missing.get()), std::vector<std::string>{"a,b"});
  OwnedVal comma(compile(","));
  OwnedVal no_subject(kiv_regex_split(comma.get(), nullptr));
  EXPECT_EQ(strings_of(no_subject.get()), std::vector<std::string>{""});
}

TEST(Regex, MissingArgumentsAreTotal) {
  OwnedVal re(compile("a"));
  EXPECT_FALSE(kiv_regex_is_match(nullptr, OwnedString("a").get()));
  // This box has the same integer tag as a compiled pattern, so only the zero payload shows that
  // there is no regex behind it.
  OwnedVal zero_payload(kiv_box_int64(0));
  EXPECT_FALSE(kiv_regex_is_match(zero_payload.get(), OwnedString("a").get()));
  EXPECT_FALSE(kiv_regex_is_match(re.get(), nullptr));
  EXPECT_TRUE(kiv_regex_is_match(re.get(), OwnedString("bab").get()));
  EXPECT_EQ(kiv_regex_find(nullptr, OwnedString("a").get()), nullptr);
  EXPECT_EQ(kiv_regex_find(re.get(), nullptr), nullptr);
  // A copy of the regex value refers to the same compiled pattern.
  TaggedVal* copy = kiv_tagged_clone(re.get());
  EXPECT_TRUE(kiv_regex_is_match(copy, OwnedString("a").get()));
  kiv_tagged_release(copy);
}

// Fields on a request line are separated by spaces, so an empty text is written as "~"; otherwise
// it would vanish and shift the fields after it.
std::string hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out.empty() ? "~" : out;
}

// The common subset of both syntaxes: no empty matches, no "$" anchors,
// case folding only on ASCII.
struct RefCase {
  // One pattern is used by both sides, but the replacement is written twice because the template
  // syntaxes differ: "$2$1" here is "\2\1" in Python, and a literal dollar is "$$" here but "$"
  // there.
  const char* pattern;
  const char* ours;
  const char* python;
};
const RefCase kRefCases[] = {
    {"\\d+", "<$0>", "<\\g<0>>"},
    {"[a-z]+", "$0$0", "\\g<0>\\g<0>"},
    {"\\w+", "[$0]", "[\\g<0>]"},
    {"(\\w)(\\d)?", "$2$1", "\\2\\1"},
    {"(?P<w>\\w+)\\s+(?P<n>\\d+)", "${n}:${w}", "\\g<n>:\\g<w>"},
    {"\\s+", "_", "_"},
    {"[^\\s]+", "($0)", "(\\g<0>)"},
    {"(?i)ab+", "X", "X"},
    {"(ab|a)(c)?", "$1-$2", "\\1-\\2"},
    {"\\W", "", ""},
    {"[\\w.]+@\\w+", "<$0>", "<\\g<0>>"},
    {".", "$$", "$"},
};

// Joins 0 to 23 pieces whose characters take one to four bytes in UTF-8, so code point offsets and
// byte offsets soon drift apart. Digits, spaces and letters beyond ASCII are mixed in to exercise
// the character classes.
std::string random_subject(std::mt19937_64& rng) {
  static const char* pieces[] = {"a",      "b",      "c",      "z",      "A",  "B",  "0",      "7",         "9",
                                 " ",      "  ",     ".",      "@",      "-",  "_",  "\u00e9", "\u00f6",    "\u00df",
                                 "\u0416", "\u5b57", "\u0663", "\u3000", "\t", "ab", "abc",    "\U0001F600"};
  std::string s;
  int n = int(rng() % 24);
  for (int i = 0; i < n; ++i) s += pieces[rng() % (sizeof pieces / sizeof *pieces)];
  return s;
}

// Writes each match as start, end and all groups, closed by a semicolon. "(\w)(\d)?" on "a" gives
// "0,1,61,61,-;", where "-" is a group that took no part and "~" would be an empty one. No match
// at all gives an empty line. The script has to print the same form.
std::string describe_for_ref(const TaggedVal* all_box) {
  std::string out;
  const auto* a = payload_ptr<ArrayHeader>(all_box);
  for (uint64_t i = 0; i < a->length; ++i) {
    const TaggedVal* m = &static_cast<const TaggedVal*>(a->data)[i];
    out += std::to_string(kiv_unbox_int32(get(m, "start"))) + "," + std::to_string(kiv_unbox_int32(get(m, "end")));
    TaggedVal groups_slot = *get(m, "groups");
    const auto* groups = payload_ptr<ArrayHeader>(&groups_slot);
    for (uint64_t g = 0; g < groups->length; ++g) {
      const TaggedVal& v = static_cast<const TaggedVal*>(groups->data)[g];
      out += "," + (v.tag == KIV_TAG_NULL ? std::string("-") : hex(text_of(&v)));
    }
    out += ";";
  }
  return out;
}

TEST(Regex, AgreesWithPythonRe) {
  // The fixed seed repeats the same subjects on each run, so a reported difference can be
  // reproduced.
  std::mt19937_64 rng(7);
  std::vector<std::string> input;
  // Grows in step with input: each request pushed there needs its answer pushed here, or later
  // lines would be compared with the wrong request.
  std::vector<std::string> got;
  constexpr size_t kCases = sizeof kRefCases / sizeof *kRefCases;
  std::vector<OwnedVal> compiled;
  // Each pattern is compiled once and then used for many subjects, which also checks that a search
  // leaves nothing behind that alters the next.
  for (const RefCase& c : kRefCases) compiled.emplace_back(compile(c.pattern));
  // The cases take turns, so the twelve patterns get a hundred subjects each.
  for (int i = 0; i < 1200; ++i) {
    const RefCase& c = kRefCases[size_t(i) % kCases];
    std::string subject = random_subject(rng);
    const OwnedVal& re = compiled[size_t(i) % kCases];
    OwnedString subj(subject);
    input.push_back(std::string("findall ") + hex(c.pattern) + " " + hex(subject));
    OwnedVal all(kiv_regex_find_all(re.get(), subj.get()));
    got.push_back(describe_for_ref(all.get()));
    // Python's form of the replacement is sent, while the runtime gets its own form in the next
    // statement.
    input.push_back(std::string("sub ") + hex(c.pattern) + " " + hex(subject) + " " + hex(c.python));
    got.push_back(hex(OwnedString(kiv_regex_replace(re.get(), subj.get(), OwnedString(c.ours).get(), true)).view()));
    // Python's split also returns the text of capture groups, so patterns with a parenthesis are
    // left out; this skips "(?i)ab+" too, although it has no group.
    if (std::string_view(c.pattern).find('(') == std::string_view::npos) {
      input.push_back(std::string("split ") + hex(c.pattern) + " " + hex(subject));
      OwnedVal parts(kiv_regex_split(re.get(), subj.get()));
      std::string joined;
      // A semicolon follows each piece, so an empty last piece still shows: "a" and an empty text
      // become "61;~;".
      for (const auto& p : strings_of(parts.get())) joined += hex(p) + ";";
      got.push_back(joined);
    }
  }
  auto expected = kiv::test::run_python_ref("regex/regex_ref.py", input);
  if (!expected) GTEST_SKIP() << "python3 not available";
  // A failed script gives an empty list, which can't equal the thousands of requests, so the loop
  // below never reads past its end.
  ASSERT_EQ(expected->size(), input.size()) << "reference script failed";
  for (size_t i = 0; i < input.size(); ++i) EXPECT_EQ(got[i], (*expected)[i]) << input[i];
}

}  // namespace
