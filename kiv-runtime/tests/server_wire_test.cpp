/*
 * Checks the server's pure pieces without opening a socket: reading a request head, turning a
 * handler's result into a response, writing that response as bytes, building the request object,
 * matching routes and calling the handler. Most tests run a table of inputs through one function
 * and compare the whole result. Handler results are built either as maps, through a small builder
 * that hands its map over once, or as a hand-laid record, so both ways of finding a field are
 * covered. Boxed values go into owners that release them when the scope ends, while the record's
 * storage stays in the test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "kiv/runtime.h"
#include "rt/map.hpp"
#include "rt/process_lifetime.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"
#include "net/server.hpp"

namespace {

using namespace kiv::rt;
using server::HeaderList;

// The name is matched without regard to case and spaces around name and value are ignored, as is a
// leading plus sign. Text that is no unsigned number gives 0, and so does a value of 23 digits,
// which is past the range of uint64_t. With two such headers the first wins, 3 over 9. The last
// row shows that a head with invalid UTF-8 counts as having no length.
TEST(ServerWire, ContentLengthOfHead) {
  struct Case {
    std::string head;
    uint64_t want;
  };
  const Case cases[] = {
      {"POST / HTTP/1.1\r\nContent-Length: 5", 5},
      {"POST / HTTP/1.1\r\ncontent-LENGTH: 5", 5},
      {"POST / HTTP/1.1\r\n  Content-Length  :  +5  ", 5},
      {"POST / HTTP/1.1\r\nContent-Length: -1", 0},
      {"POST / HTTP/1.1\r\nContent-Length: x", 0},
      {"POST / HTTP/1.1\r\nContent-Length: ", 0},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999", 0},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 9", 3},
      {"POST / HTTP/1.1\r\nX: y", 0},
      {"Content-Length: 7", 7},
      {"POST / HTTP/1.1\r\nContent-Length: 5\xff", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(server::content_length_of(c.head), c.want) << c.head;
}

// The request line is split on runs of whitespace, Unicode spaces included: the bytes e2 80 83 are
// an em space. The target is cut at its first question mark, so "/x?y?z" gives path "/x" and query
// "y?z". The version and extra words don't matter, but a method without a target fails, as does
// invalid UTF-8.
TEST(ServerWire, RequestLineAndHeaders) {
  struct Case {
    std::string head;
    bool ok;
    std::string method, path, query;
  };
  const Case cases[] = {
      {"GET /a?b=1&c HTTP/1.1", true, "GET", "/a", "b=1&c"},
      {"GET /a HTTP/1.1", true, "GET", "/a", ""},
      {"GET /a", true, "GET", "/a", ""},
      {"  DELETE \t /x?y?z  HTTP/9  extra", true, "DELETE", "/x", "y?z"},
      {"GET\xe2\x80\x83/em", true, "GET", "/em", ""},
      {"GET", false, "", "", ""},
      {"", false, "", "", ""},
      {"GET /\xff", false, "", "", ""},
  };
  for (const auto& c : cases) {
    auto got = server::parse_request(c.head, "");
    // An assertion rather than an expectation, because the lines after it read through `got`.
    ASSERT_EQ(got.has_value(), c.ok) << c.head;
    if (!got) continue;
    EXPECT_EQ(got->method, c.method);
    EXPECT_EQ(got->path, c.path);
    EXPECT_EQ(got->query, c.query);
  }

  // Values are trimmed and cut off at the first colon only, so "w:z" stays whole. The line without
  // a colon is skipped and doesn't end the list. Repeated names stay as separate entries in their
  // order of arrival, which is why the result is a list and not a map.
  auto got = server::parse_request("GET / HTTP/1.1\r\nX-A:  v  \r\nno colon\r\nX-A: w:z\r\nCase: Kept", "b");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->headers, (HeaderList{{"X-A", "v"}, {"X-A", "w:z"}, {"Case", "Kept"}}));
  EXPECT_EQ(got->body, "b");
}

// A status without a known reason phrase, even a negative one, is still written, with "OK" as the
// phrase. Content-Length and Transfer-Encoding from the handler are dropped in whatever case they
// are spelled; the length is then counted from the body, so "abc" sends 3 although the handler
// said 9.
TEST(ServerWire, ResponseBytes) {
  struct Case {
    int32_t status;
    HeaderList headers;
    std::string body, want;
  };
  const Case cases[] = {
      {201,
       {{"Location", "/x"}},
       "ok",
       "HTTP/1.1 201 Created\r\nLocation: /x\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"},
      {418, {}, "", "HTTP/1.1 418 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {-7, {}, "", "HTTP/1.1 -7 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      // The framing comes from the body sent, whatever the handler claimed.
      {200,
       {{"content-length", "9"}, {"Connection", "keep-alive"}},
       "abc",
       "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc"},
      {200,
       {{"Transfer-Encoding", "chunked"}, {"X-A", "1"}, {"CONTENT-LENGTH", "0"}},
       "hello",
       "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"},
      {404, {}, "nope", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnope"},
  };
  for (const auto& c : cases) EXPECT_EQ(server::wire_response(c.status, c.headers, c.body), c.want);
}

// A map value built from pairs; values are Strings unless given as a slot.
struct MapBuilder {
  // Owned by the builder until take_slot or boxed hands it on. The builder has no destructor, so
  // each chain has to end in one of the two.
  KivMap* m = kiv_map_alloc_mixed(8, 0);
  MapBuilder& text(std::string_view k, std::string_view v) {
    map_set_text(m, k, v);
    return *this;
  }
  MapBuilder& slot(std::string_view k, TaggedVal v) {
    map_set_owned(m, k, v);
    return *this;
  }
  // Empties `inner`: its map now belongs to this one, and `inner` must not be used to add more
  // entries.
  MapBuilder& map(std::string_view k, MapBuilder& inner) { return slot(k, inner.take_slot()); }
  // The exchange leaves `m` null, so the map has a single owner after the handover.
  TaggedVal take_slot() { return TaggedVal{KIV_TAG_MAP, {}, ptr_payload(std::exchange(m, nullptr))}; }
  TaggedVal* boxed() { return alloc_tagged(KIV_TAG_MAP, ptr_payload(std::exchange(m, nullptr))); }
};

// Going through uint32_t zero-extends the value: -1 is stored as 0xFFFFFFFF, with the upper half
// of the payload clear.
TaggedVal int32_slot(int32_t v) { return TaggedVal{KIV_TAG_INT32, {}, static_cast<uint32_t>(v)}; }
TaggedVal int64_slot(int64_t v) { return TaggedVal{KIV_TAG_INT64, {}, static_cast<uint64_t>(v)}; }

// `make` is a plain function pointer, so the lambdas capture nothing and each row builds its value
// only when its turn comes.
struct SerializeCase {
  const char* name;
  TaggedVal* (*make)();
  int32_t status;
  HeaderList headers;
  std::string body;
};

// A result that can't be used as a response becomes a 500 with a fixed body, while a usable map
// with fields left out falls back to status 200, no headers and an empty body. A status counts
// only as an Int32: the Int64 404 is passed over and 200 stays.
TEST(ServerResponse, HandlerResultsBecomeResponses) {
  const SerializeCase cases[] = {
      {"full",
       [] {
         // Of these four headers only Location survives. The others have a value that is no
         // String, a name with invalid UTF-8 and a value with invalid UTF-8; each is left out
         // alone, without failing the response.
         MapBuilder h;
         h.text("Location", "/x").slot("X-Num", int32_slot(3)).text("X-\xff", "v").text("X-Bad", "a\xfe");
         return MapBuilder().slot("status", int32_slot(201)).map("headers", h).text("body", "ok").boxed();
       },
       201,
       {{"Location", "/x"}},
       "ok"},
      {"defaults", [] { return MapBuilder().boxed(); }, 200, {}, ""},
      {"int64 status", [] { return MapBuilder().slot("status", int64_slot(404)).boxed(); }, 200, {}, ""},
      {"error value",
       [] {
         // The "error" type outranks the other fields: the 404 and the body "b" are ignored, and
         // the message becomes the body of a 500.
         return MapBuilder()
             .text("type", "error")
             .text("message", "boom")
             .slot("status", int32_slot(404))
             .text("body", "b")
             .boxed();
       },
       500,
       {},
       "boom"},
      {"error without message", [] { return MapBuilder().text("type", "error").boxed(); }, 500, {}, "error"},
      {"line breaks refused",
       [] {
         // A line break would end the header line on the wire and let "Set-Cookie: x" start one of
         // its own. The whole header is dropped rather than cut short.
         MapBuilder h;
         h.text("X-Split", "a\r\nSet-Cookie: x").text("X\nY", "v").text("X-Ok", "fine");
         return MapBuilder().map("headers", h).boxed();
       },
       200,
       {{"X-Ok", "fine"}},
       ""},
      {"names that are not tokens and values with NUL refused",
       [] {
         using namespace std::string_view_literals;
         MapBuilder h;
         h.text("X Space", "v").text("X:Colon", "v").text("", "v").text("X-\xc3\xa9", "v");
         // The sv literals carry their length, so the NUL stays inside the text; a plain char
         // pointer would end at it. A tab is allowed in a value.
         h.text("X-Nul"sv, "a\0b"sv).text("X\0N"sv, "v").text("X-Tab", "a\tb");
         return MapBuilder().map("headers", h).boxed();
       },
       200,
       {{"X-Tab", "a\tb"}},
       ""},
      {"null", [] { return static_cast<TaggedVal*>(nullptr); }, 500, {}, "Internal Server Error"},
      {"not a map", [] { return kiv_box_int32(5); }, 500, {}, "Internal Server Error"},
      {"null map payload", [] { return alloc_tagged(KIV_TAG_MAP, 0); }, 500, {}, "Internal Server Error"},
  };
  for (const auto& c : cases) {
    OwnedVal v(c.make());
    server::Response r = server::serialize_response(v.get());
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.headers, c.headers) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
  }
}

// A sealed record {status: Int32, body: String} as compiled code lays it out.
struct ResponseRecord {
  // A field count padded to 8 bytes, then two entries of 24 bytes each.
  alignas(8) uint8_t desc[8 + 24 + 24] = {};
  // 24 bytes of record header, the Int32 at 24, four bytes of padding, and the 8-byte pointer at
  // 32, which makes 40.
  alignas(8) uint8_t bytes[40] = {};

  // An entry holds the offset at 0, the tag at 4, the name's length at 16 and the name from 18.
  // That leaves 6 bytes of the 24 for the name, which "status" fills exactly; a longer one would
  // run into the next entry.
  static void put_entry(uint8_t* at, uint32_t offset, uint32_t tag, std::string_view name) {
    std::memcpy(at, &offset, 4);
    std::memcpy(at + 4, &tag, 4);
    uint16_t len = uint16_t(name.size());
    std::memcpy(at + 16, &len, 2);
    std::memcpy(at + 18, name.data(), name.size());
  }

  ResponseRecord(int32_t status, KivString* body) {
    uint32_t n = 2;
    std::memcpy(desc, &n, 4);
    put_entry(desc + 8, 24, KIV_FIELD_INT32, "status");
    put_entry(desc + 32, 32, KIV_FIELD_STRING, "body");
    auto* r = reinterpret_cast<SealedRecord*>(bytes);
    // The record lies inside this object and not on the heap, so no release may ever bring it to
    // the point of being freed.
    r->count = KIV_IMMORTAL_COUNT;
    r->size = sizeof bytes;
    // Points into this same object, so a copied or moved ResponseRecord would still refer to the
    // old one.
    r->named_desc = reinterpret_cast<const NamedDesc*>(desc);
    std::memcpy(bytes + 24, &status, 4);
    std::memcpy(bytes + 32, &body, 8);
  }
};

TEST(ServerResponse, RecordResultsAreReadByFieldName) {
  KivString* body = make_immortal_string("gone");
  hold_for_process(body);  // the immortal record never releases its fields
  ResponseRecord rec(204, body);
  // Declared after `rec`, so the box is released first, while the record it points to still
  // exists.
  OwnedVal v(kiv_box_record(reinterpret_cast<SealedRecord*>(rec.bytes)));
  server::Response r = server::serialize_response(v.get());
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.body, "gone");
}

// Gives the same marker for a missing key and for a value that is no String, so a failed
// comparison doesn't tell the two apart.
std::string text_at(const KivMap* m, std::string_view key) {
  const TaggedVal* slot = kiv_map_get_bytes(m, reinterpret_cast<const uint8_t*>(key.data()), key.size());
  if (slot == nullptr || slot->tag != KIV_TAG_STRING) return "<absent>";
  return std::string(string_view_of(payload_ptr<KivString>(slot)));
}

TEST(ServerRequest, RequestObjectHoldsEveryPart) {
  server::ParsedRequest req{"POST", "/p", "q=1", {{"A", "1"}, {"b", "2"}, {"A", "3"}}, "ok\xff\xe2\x82!"};
  OwnedVal v(server::build_request_value(req));
  ASSERT_EQ(v.get()->tag, KIV_TAG_MAP);
  const KivMap* m = payload_ptr<KivMap>(v.get());
  EXPECT_EQ(text_at(m, "method"), "POST");
  EXPECT_EQ(text_at(m, "path"), "/p");
  EXPECT_EQ(text_at(m, "query"), "q=1");
  // The stray ff becomes one replacement character and the cut-off sequence e2 82 becomes one
  // more, not two.
  EXPECT_EQ(text_at(m, "body"), "ok\xef\xbf\xbd\xef\xbf\xbd!");
  const TaggedVal* headers = kiv_map_get_bytes(m, reinterpret_cast<const uint8_t*>("headers"), 7);
  ASSERT_NE(headers, nullptr);
  ASSERT_EQ(headers->tag, KIV_TAG_MAP);
  const KivMap* h = payload_ptr<KivMap>(headers);
  // The object keeps one value per name, so the later "3" replaces "1". Names keep their case, and
  // "a" is not found.
  EXPECT_EQ(text_at(h, "A"), "3");
  EXPECT_EQ(text_at(h, "b"), "2");
  EXPECT_EQ(text_at(h, "a"), "<absent>");
}

// Segments are compared one by one and case matters. A trailing slash adds an empty segment, so
// "/users/42/" has one too many, while "/" gives `:p` an empty capture. Captures are raw text:
// "%20?q" is neither decoded nor cut. When a name occurs twice, the later capture wins.
TEST(ServerRoute, PathMatching) {
  struct Case {
    std::string pattern, path;
    std::optional<std::string> want;  // JSON text of the captures
  };
  const Case cases[] = {
      {"/users/:id", "/users/42", R"({"id":"42"})"},
      {"/users/:id", "/users/42/", std::nullopt},
      {"/a/b", "/a/b", "{}"},
      {"/a", "/A", std::nullopt},
      {"/:p", "/", R"({"p":""})"},
      {"/:a/x/:b", "/1/x/%20?q", R"({"a":"1","b":"%20?q"})"},
      {"/:a/:a", "/1/2", R"({"a":"2"})"},
      {"/:", "/v", R"({"":"v"})"},
      {"/a", "/a\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    OwnedString pattern(c.pattern), path(c.path);
    OwnedVal got(kiv_server_path_match(pattern.get(), path.get()));
    // Null means no match; a match without captures is an empty map, shown as "{}".
    if (!c.want) {
      EXPECT_EQ(got.get(), nullptr) << c.pattern << " " << c.path;
      continue;
    }
    ASSERT_NE(got.get(), nullptr) << c.pattern << " " << c.path;
    KivString* json = kiv_to_json(got.get());
    EXPECT_EQ(string_view_of(json), *c.want) << c.pattern << " " << c.path;
    kiv_string_release(json);
  }
  // A boxed String and a bare string are both accepted, even mixed in one call.
  OwnedVal boxed_pattern(alloc_tagged(KIV_TAG_STRING, ptr_payload(make_string("/:x"))));
  OwnedString bare_path("/y");
  OwnedVal got(kiv_server_path_match(boxed_pattern.get(), bare_path.get()));
  EXPECT_NE(got.get(), nullptr);
  EXPECT_EQ(kiv_server_path_match(nullptr, bare_path.get()), nullptr);
}

}  // namespace

namespace {

// The handler owns the request it receives and has to release it, which the owner here does on
// return.
TaggedVal* answer_without_env(TaggedVal* request) {
  kiv::rt::OwnedVal owned(request);
  return kiv_box_int32(1);
}
TaggedVal* answer_with_env(void* env, TaggedVal* request) {
  kiv::rt::OwnedVal owned(request);
  return kiv_box_int32(*static_cast<int32_t*>(env));
}

// `env` is set in all three rows, so the result shows that the flag alone decides whether it is
// passed: 0 calls with the request only and gives 1, 1 puts `env` first and gives the 7 stored
// there. A null function yields null instead of a call.
TEST(ServerHandler, FlagChoosesTheCallingConvention) {
  int32_t env = 7;
  struct Case {
    kiv::rt::server::Handler handler;
    bool null_result;
    int32_t want;
  };
  const Case cases[] = {
      {{reinterpret_cast<void*>(&answer_without_env), &env, 0}, false, 1},
      {{reinterpret_cast<void*>(&answer_with_env), &env, 1}, false, 7},
      {{nullptr, &env, 1}, true, 0},
  };
  for (const auto& c : cases) {
    kiv::rt::OwnedVal got(kiv::rt::server::call_serve_handler(c.handler, kiv_box_int32(0)));
    ASSERT_EQ(got.get() == nullptr, c.null_result);
    if (got.get() != nullptr) {
      EXPECT_EQ(static_cast<int32_t>(got.get()->payload), c.want);
    }
  }
}

}  // namespace
