/*
 * Tests splitting a URL into its parts and resolving a reference against a base. Parsing yields a
 * map value that the small field readers below turn into optionals, so that an absent part and an
 * empty one can be told apart; failures come back as error values with a message. Joining yields a
 * string, which is empty when no result can be formed. Fixed tables pin the edge cases, and a
 * seeded random test compares joins with a Python reference.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kiv/runtime.h"
#include "python_ref.h"
#include "rt/map.hpp"
#include "rt/string.hpp"

namespace {

using kiv::rt::OwnedString;

// Reads a text entry from a parse result or from an error value, as both hold a map. A missing key
// and a null entry both give nullopt, while an empty string stays a value. The text is copied, so
// it survives the release of v.
std::optional<std::string> text_field(const TaggedVal* v, const char* key) {
  const KivMap* m = static_cast<const KivMap*>(kiv_unbox_ptr(v));
  const TaggedVal* slot = kiv_map_get_bytes(m, reinterpret_cast<const uint8_t*>(key), std::strlen(key));
  if (slot == nullptr || slot->tag == KIV_TAG_NULL) return std::nullopt;
  EXPECT_EQ(slot->tag, KIV_TAG_STRING) << key;
  return std::string(kiv::rt::string_view_of(reinterpret_cast<const KivString*>(slot->payload)));
}

// The port is stored as a 32-bit integer, not as text, and is null when the URL has none.
std::optional<int32_t> port_field(const TaggedVal* v) {
  const KivMap* m = static_cast<const KivMap*>(kiv_unbox_ptr(v));
  const TaggedVal* slot = kiv_map_get_bytes(m, reinterpret_cast<const uint8_t*>("port"), 4);
  if (slot == nullptr || slot->tag == KIV_TAG_NULL) return std::nullopt;
  EXPECT_EQ(slot->tag, KIV_TAG_INT32);
  return static_cast<int32_t>(slot->payload);
}

TaggedVal* parse(const std::string& text) {
  OwnedString s(text);
  return kiv_url_parse(s.get());
}

using Opt = std::optional<std::string>;

struct ParseCase {
  std::string input;
  std::string scheme;
  Opt userinfo;
  std::string host;
  std::optional<int32_t> port;
  std::string path;
  Opt query;
  Opt fragment;
};

// Parts are kept as written, percent-escapes included, except that the scheme is lowered and the
// port becomes a number.
TEST(UrlParse, SplitsComponentsVerbatim) {
  // The last '@' ends the userinfo and the last ':' outside brackets starts the port, so "a@b@c"
  // gives "a@b" and "c". A '#' is cut off before '?' is looked for, so "a#b?c" has no query.
  // Without "//" there is no authority, which makes "h:8080" a scheme and a path. Port 99999 is
  // accepted because only the 32-bit range is enforced.
  const ParseCase cases[] = {
      {"", "", {}, "", {}, "", {}, {}},
      {"XY://Hh:8080/a/b?x=1#top", "xy", {}, "Hh", 8080, "/a/b", "x=1", "top"},
      {"m:u@h", "m", {}, "", {}, "u@h", {}, {}},
      {"//h/x", "", {}, "h", {}, "/x", {}, {}},
      {"s://h", "s", {}, "h", {}, "", {}, {}},
      {"s:///p", "s", {}, "", {}, "/p", {}, {}},
      {"s://user:pw@h/", "s", "user:pw", "h", {}, "/", {}, {}},
      {"s://a@b@c/", "s", "a@b", "c", {}, "/", {}, {}},
      {"s://@h/", "s", "", "h", {}, "/", {}, {}},
      {"s://[::1]:8080/", "s", {}, "[::1]", 8080, "/", {}, {}},
      {"s://[::1]/", "s", {}, "[::1]", {}, "/", {}, {}},
      {"s://[]/", "s", {}, "[]", {}, "/", {}, {}},
      {"s://a:b:80/", "s", {}, "a:b", 80, "/", {}, {}},
      {"a#b?c", "", {}, "", {}, "a", {}, "b?c"},
      {"a?b#c", "", {}, "", {}, "a", "b", "c"},
      {"a/b:c", "", {}, "", {}, "a/b:c", {}, {}},
      {"1a:b", "", {}, "", {}, "1a:b", {}, {}},
      {":x", "", {}, "", {}, ":x", {}, {}},
      {"h:8080", "h", {}, "", {}, "8080", {}, {}},
      {"s://h:99999/", "s", {}, "h", 99999, "/", {}, {}},
      {"s://h:007/", "s", {}, "h", 7, "/", {}, {}},
      {"s://h/%41", "s", {}, "h", {}, "/%41", {}, {}},
      {"s://h/?q=\xc3\xa9#f?#", "s", {}, "h", {}, "/", "q=\xc3\xa9", "f?#"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.input);
    TaggedVal* v = parse(c.input);
    // Stops here on an error value, whose map holds a message in place of the fields read below.
    ASSERT_FALSE(kiv::rt::is_error_value(v));
    EXPECT_EQ(text_field(v, "scheme"), c.scheme);
    EXPECT_EQ(text_field(v, "userinfo"), c.userinfo);
    EXPECT_EQ(text_field(v, "host"), c.host);
    EXPECT_EQ(port_field(v), c.port);
    EXPECT_EQ(text_field(v, "path"), c.path);
    EXPECT_EQ(text_field(v, "query"), c.query);
    EXPECT_EQ(text_field(v, "fragment"), c.fragment);
    kiv_tagged_release(v);
  }
}

TEST(UrlParse, ResultHasAllSevenKeysInOrder) {
  TaggedVal* v = parse("s://h/");
  const KivMap* m = static_cast<const KivMap*>(kiv_unbox_ptr(v));
  const char* expected[] = {"scheme", "userinfo", "host", "port", "path", "query", "fragment"};
  ASSERT_EQ(m->len, 7u);
  for (uint32_t i = 0; i < 7; ++i) {
    // Keys are read by position, so this pins their order as well as their names. The length check
    // above keeps the index in range.
    EXPECT_EQ(kiv::rt::string_view_of(reinterpret_cast<const KivString*>(m->keys[i])), expected[i]);
  }
  kiv_tagged_release(v);
}

TEST(UrlParse, ErrorsNameTheFault) {
  // The message names the part at fault. Port 3000000000 is numeric but exceeds 2147483647, the
  // largest 32-bit signed value. Text that is not UTF-8 gets a message of its own, shared with the
  // null input below.
  const std::pair<std::string, std::string> cases[] = {
      {"s://h:/", "invalid URL: empty port"},
      {"s://h:8a/", "invalid URL: port is not numeric: '8a'"},
      {"s://h:+80/", "invalid URL: port is not numeric: '+80'"},
      {"s://h:3000000000/", "invalid URL: port out of range: '3000000000'"},
      {"s://[::1/", "invalid URL: unterminated IPv6 host"},
      {"s://[::1]x/", "invalid URL: invalid characters after IPv6 host"},
      {"s://h/a b", "invalid URL: invalid control/space byte in path"},
      {"s://h/?%zz", "invalid URL: invalid percent-escape in query"},
      {"s://h/a%4", "invalid URL: invalid percent-escape in path"},
      {"s://u\x7f@h/", "invalid URL: invalid control/space byte in userinfo"},
      {"s://h\t/", "invalid URL: invalid control/space byte in host"},
      {"a#\x01", "invalid URL: invalid control/space byte in fragment"},
      // Splitting errors come before any component check.
      {"s://h:x/a b", "invalid URL: port is not numeric: 'x'"},
      {"\xff", "invalid URL string"},
  };
  for (const auto& [input, message] : cases) {
    SCOPED_TRACE(input);
    TaggedVal* v = parse(input);
    ASSERT_TRUE(kiv::rt::is_error_value(v));
    EXPECT_EQ(text_field(v, "message"), message);
    kiv_tagged_release(v);
  }
  TaggedVal* v = kiv_url_parse(nullptr);
  EXPECT_EQ(text_field(v, "message"), "invalid URL string");
  kiv_tagged_release(v);
}

TEST(UrlJoin, ResolvesOrGivesEmpty) {
  const struct {
    const char* base;
    const char* ref;
    const char* expected;
  } cases[] = {
      {"s://h/b/c", "../d", "s://h/d"},
      {"http://a/b/c/d;p?q", "g?y", "http://a/b/c/g?y"},
      {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s"},
      {"http://a/b/c/d;p?q", "//g", "http://g"},
      {"http://a/b/c/d;p?q", "https://other/x", "https://other/x"},
      {"/b/c", "d", ""},
      {"s://h/", "a b", ""},
      // IPv6 hosts in their RFC 5952 form; "/." only where no authority is.
      {"http://[::1]/a", "b", "http://[::1]/b"},
      {"http://[2001:DB8:0:0:1:0:0:1]/a", "b", "http://[2001:db8::1:0:0:1]/b"},
      {"http://h/a", ".//", "http://h//"},
      {"http://h///a", "b", "http://h///b"},
      {"s:/a", "..//b", "s:/.//b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.ref);
    OwnedString base(c.base), ref(c.ref);
    OwnedString out(kiv_url_join(base.get(), ref.get()));
    EXPECT_EQ(out.view(), c.expected);
  }
  OwnedString base("s://h/");
  OwnedString out(kiv_url_join(base.get(), nullptr));
  EXPECT_EQ(out.view(), "");
}

// Builds a reference from optional parts: a scheme one time in ten, an authority one in seven, up
// to four path segments, and a query and a fragment one in five each. Empty and dot segments are
// in the mix to exercise dot removal and doubled slashes.
std::string random_reference(std::mt19937_64& rng) {
  static const char* const schemes[] = {"http:", "s:"};
  static const char* const authorities[] = {
      "g", "", "u@g:81", "G.example", "[::1]", "[0:0:0:0:0:0:0:1]", "[2001:db8:0:0:a:0:0:1]"};
  static const char* const segments[] = {"", ".", "..", "g", "g;x", "%41", "b-c"};
  static const char* const queries[] = {"", "y", "a=b/c"};
  static const char* const fragments[] = {"", "s", "f/g"};
  auto pick = [&](const auto& options) { return std::string(options[rng() % std::size(options)]); };
  std::string ref;
  if (rng() % 10 == 0) ref += pick(schemes);
  bool authority = rng() % 7 == 0;
  if (authority) ref += "//" + pick(authorities);
  std::size_t n = rng() % 5;
  // After an authority a path must start with a slash, or its first segment would run into the
  // host or port.
  if (n > 0 && (authority || rng() % 3 == 0)) ref += "/";
  for (std::size_t i = 0; i < n; ++i) ref += (i == 0 ? "" : "/") + pick(segments);
  if (rng() % 5 == 0) ref += "?" + pick(queries);
  if (rng() % 5 == 0) ref += "#" + pick(fragments);
  return ref;
}

// Random references against bases with and without an authority resolve as
// the RFC 3986 algorithm does (a transcription of its pseudo-code in Python).
TEST(UrlJoin, AgreesWithTheRfcAlgorithmOnRandomReferences) {
  const char* const bases[] = {"http://a/b/c/d;p?q",
                               "http://[::1]/a",
                               "http://h///a",
                               "s:a/b",
                               "s:/a/b/",
                               "http://u@[2001:DB8:0:0:1:0:0:1]:8080/x/y/",
                               "http://h",
                               "file:///tmp/x/",
                               "http://h/a?q#f"};
  // The fixed seed makes failures repeatable. Nine bases with 250 references each give 2250 lines.
  std::mt19937_64 rng(46);
  std::vector<std::string> lines;
  for (const char* base : bases)
    for (int i = 0; i < 250; ++i) lines.push_back(std::string(base) + "\t" + random_reference(rng));
  // All lines go to Python in one run, and the answers come back in the same order. Without an
  // interpreter the test is skipped, not failed.
  auto rfc = kiv::test::run_python_ref("url/reference.py", lines);
  if (!rfc) GTEST_SKIP() << "python3 not available";
  // Must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(rfc->size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t tab = lines[i].find('\t');
    OwnedString base(std::string_view(lines[i]).substr(0, tab)), ref(std::string_view(lines[i]).substr(tab + 1));
    OwnedString out(kiv_url_join(base.get(), ref.get()));
    EXPECT_EQ(out.view(), (*rfc)[i]) << lines[i];
  }
}

// The parser also accepts a boxed string in place of a bare one. It only borrows the box, which is
// therefore released separately from the result.
TEST(UrlParse, AcceptsStringBoxes) {
  TaggedVal* box = kiv_box_str(kiv::rt::make_string("s://h:1/"));
  TaggedVal* v = kiv_url_parse(box);
  EXPECT_EQ(port_field(v), 1);
  kiv_tagged_release(v);
  kiv_tagged_release(box);
}

}  // namespace
