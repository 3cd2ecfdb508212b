// The request object handed to a handler, the handler call under the
// server's boundary, and the handler's result turned into a response.
#include "net/http_token.hpp"
#include "rt/fault.hpp"
#include "rt/map.hpp"
#include "rt/record.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"
#include "net/server.hpp"
#include "text/utf8.hpp"

namespace kiv::rt::server {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the longest prefix of a well-formed sequence at p (at least 1),
// so that a cut-off sequence becomes one replacement character.
std::size_t invalid_run_length(const std::uint8_t* p, std::size_t avail) {
  std::uint8_t b = p[0];
  std::size_t need = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
  if (need == 1 || avail < 2) return 1;
  std::uint8_t lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
  std::uint8_t hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
  if (p[1] < lo || p[1] > hi) return 1;
  std::size_t n = 2;
  while (n < need && n < avail && (p[n] & 0xC0) == 0x80) ++n;
  return n;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  if (utf8_valid(bytes)) return std::string(bytes);
  auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t n = utf8::sequence_length(p + i, bytes.size() - i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(REPLACEMENT);
      i += invalid_run_length(p + i, bytes.size() - i);
    }
  }
  return out;
}

std::uint32_t headers_map_room(std::size_t count) {
  std::uint32_t room = 8;
  while (room < count) room *= 2;
  return room;
}

TaggedVal map_slot(KivMap* m) { return TaggedVal{KIV_TAG_MAP, {}, ptr_payload(m)}; }

// CR or LF would end the header line early and NUL cuts it short for some
// clients; both let a handler echoing request data split the response.
bool is_header_value(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The String text of a borrowed lookup result, if it is one.
std::optional<std::string_view> string_text(const TaggedVal* v) {
  if (v == nullptr || v->tag != KIV_TAG_STRING) return std::nullopt;
  return string_view_of(payload_ptr<KivString>(v));
}

// A Map value's map borrowed, or a Record's converted into one owned here.
class ResponseMap {
 public:
  explicit ResponseMap(const TaggedVal* v) {
    if (v == nullptr) return;
    if (v->tag == KIV_TAG_MAP) {
      map_ = payload_ptr<KivMap>(v);
    } else if (v->tag == KIV_TAG_RECORD && v->payload != 0) {
      map_ = record_to_map(payload_ptr<SealedRecord>(v));
      owned_ = true;
    }
  }
  ~ResponseMap() {
    if (owned_) kiv_map_release(map_);
  }
  ResponseMap(const ResponseMap&) = delete;
  ResponseMap& operator=(const ResponseMap&) = delete;
  const KivMap* get() const { return map_; }

 private:
  KivMap* map_ = nullptr;
  bool owned_ = false;
};

const TaggedVal* lookup(const KivMap* m, std::string_view key) {
  return kiv_map_get_bytes(m, reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
}

// Headers whose name is not a token or whose value could end the line early
// are left out.
HeaderList response_headers(const TaggedVal* value) {
  HeaderList headers;
  ResponseMap map(value);
  const KivMap* m = map.get();
  if (m == nullptr || map_has_int_keys(m)) return headers;
  map_for_each_slot(m, [&](std::uint64_t key_word, const TaggedVal& slot) {
    if (key_word == 0 || slot.tag != KIV_TAG_STRING || slot.payload == 0) return;
    std::string_view name = string_view_of(reinterpret_cast<const KivString*>(static_cast<std::uintptr_t>(key_word)));
    std::string_view text = string_view_of(payload_ptr<KivString>(&slot));
    if (!is_http_token(name) || !utf8_valid(text) || !is_header_value(text)) return;
    headers.emplace_back(name, text);
  });
  return headers;
}

Response response_from_map(const KivMap* m) {
  if (string_text(lookup(m, "type")) == std::optional<std::string_view>("error")) {
    auto message = string_text(lookup(m, "message"));
    return Response{500, {}, std::string(message.value_or("error"))};
  }
  Response response;
  const TaggedVal* status = lookup(m, "status");
  if (status != nullptr && status->tag == KIV_TAG_INT32) response.status = static_cast<std::int32_t>(status->payload);
  response.headers = response_headers(lookup(m, "headers"));
  response.body = std::string(string_text(lookup(m, "body")).value_or(""));
  return response;
}

}  // namespace

TaggedVal* build_request_value(const ParsedRequest& request) {
  KivMap* headers = kiv_map_alloc_mixed(headers_map_room(request.headers.size()), 0);
  for (const auto& [name, value] : request.headers) map_set_text(headers, name, value);

  KivMap* m = kiv_map_alloc_mixed(8, 0);
  map_set_text(m, "method", request.method);
  map_set_text(m, "path", request.path);
  map_set_text(m, "query", request.query);
  map_set_owned(m, "headers", map_slot(headers));
  map_set_text(m, "body", replace_invalid_utf8(request.body));
  return alloc_tagged(KIV_TAG_MAP, ptr_payload(m));
}

Response serialize_response(const TaggedVal* result) {
  if (result == nullptr || (result->tag != KIV_TAG_MAP && result->tag != KIV_TAG_RECORD) || result->payload == 0)
    return internal_error();
  ResponseMap map(result);
  return response_from_map(map.get());
}

TaggedVal* call_serve_handler(const Handler& handler, TaggedVal* request) {
  if (handler.code == nullptr) return nullptr;
  if (handler.takes_env != 0) {
    auto code = reinterpret_cast<TaggedVal* (*)(void*, TaggedVal*)>(handler.code);
    return code(handler.env, request);
  }
  auto code = reinterpret_cast<TaggedVal* (*)(TaggedVal*)>(handler.code);
  return code(request);
}

Response respond_to(const Handler& handler, const ParsedRequest& request) {
  TaggedVal* request_value = build_request_value(request);
  BoundaryResult result = with_async_boundary([&] { return call_serve_handler(handler, request_value); });
  if (result.faulted) return internal_error();
  Response response = serialize_response(result.value);
  kiv_tagged_release(result.value);
  return response;
}

}  // namespace kiv::rt::server
