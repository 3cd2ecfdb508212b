// Blocking HTTP requests through libcurl. Only http and https are spoken, TLS
// peers are verified (libcurl's default, never turned off here), and the
// client adds no form content type of its own.
#include <curl/curl.h>

#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.hpp"
#include "net/http_token.hpp"
#include "kiv/runtime/http.h"
#include "kiv/runtime/maps.h"
#include "rt/map.hpp"
#include "rt/record.hpp"
#include "rt/string.hpp"
#include "text/text_arg.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace kiv::rt {
namespace {

constexpr long CONNECT_TIMEOUT_SECONDS = 30;
constexpr long MAX_REDIRECTS = 10;
// Bodies are held in one KivString, whose length field is 32 bits.
constexpr std::size_t MAX_BODY_BYTES = std::size_t{1} << 31;

struct Request {
  std::string method = "GET";
  std::optional<std::string> body;
  std::vector<std::string> header_lines;  // "Name: value", checked
  bool sets_content_type = false;
  std::string refusal;  // why the request is not sent, when not empty
};

struct Outcome {
  bool answered = false;
  long status = 0;
  std::string body;
  std::string failure;
};

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Calls fn(name, value box) for each entry of a Map or Record value; the box
// is borrowed for the call. Other values have no entries.
template <typename Fn>
void for_each_entry(const TaggedVal* v, Fn&& fn) {
  if (v == nullptr || v->payload == 0) return;
  if (v->tag == KIV_TAG_MAP) {
    const auto* m = reinterpret_cast<const KivMap*>(v->payload);
    if (m->len != 0 && map_has_int_keys(m)) return;
    map_for_each_slot(m, [&](std::uint64_t key, const TaggedVal& slot) {
      const auto* name = reinterpret_cast<const KivString*>(key);
      if (name != nullptr) fn(string_view_of(name), &slot);
    });
  } else if (v->tag == KIV_TAG_RECORD) {
    const auto* record = reinterpret_cast<const SealedRecord*>(v->payload);
    named_desc_for_each(record->named_desc, [&](const NamedField& f) {
      TaggedVal* boxed = box_field_value(record, f.offset, f.tag);
      fn(f.name, boxed);
      kiv_tagged_release(boxed);
    });
  }
}

// The option under `key` as a new box of its own, or null. A record field
// repeated under one name gives its first occurrence.
TaggedVal* opts_get_field(const TaggedVal* opts, std::string_view key) {
  if (opts == nullptr || opts->payload == 0) return nullptr;
  if (opts->tag == KIV_TAG_MAP) {
    return kiv_tagged_clone(kiv_map_get_bytes(reinterpret_cast<const KivMap*>(opts->payload),
                                              reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
  }
  TaggedVal* found = nullptr;
  bool seen = false;
  for_each_entry(opts, [&](std::string_view name, const TaggedVal* value) {
    if (seen || name != key) return;
    seen = true;
    found = kiv_tagged_clone(value);
  });
  return found;
}

// The option under `key` as a new String box of its own, or null.
TaggedVal* opts_get_str_field(const TaggedVal* opts, std::string_view key) {
  TaggedVal* found = opts_get_field(opts, key);
  if (found != nullptr && (found->tag != KIV_TAG_STRING || found->payload == 0)) {
    kiv_tagged_release(found);
    return nullptr;
  }
  return found;
}

// Visible bytes, spaces and tabs; CR, LF, NUL and the other control bytes
// could end the header line and start another header or request.
bool is_field_value(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// The framing of the body is the client's: a length or transfer coding from
// the program could make the server read part of the body as a new request.
bool frames_the_body(std::string_view name) {
  return equals_ignoring_case(name, "Content-Length") || equals_ignoring_case(name, "Transfer-Encoding");
}

// The header line for one entry, or the reason it is refused.
std::optional<std::string> header_line(std::string_view name, const TaggedVal* value, std::string& refusal) {
  if (!is_http_token(name)) {
    refusal = "invalid header name: only letters, digits and !#$%&'*+-.^_`|~ are allowed";
    return std::nullopt;
  }
  if (frames_the_body(name)) {
    refusal = "header not allowed: " + std::string(name) + " is set by the client";
    return std::nullopt;
  }
  const KivString* s =
      value != nullptr && value->tag == KIV_TAG_STRING ? reinterpret_cast<const KivString*>(value->payload) : nullptr;
  if (s == nullptr) {
    refusal = "invalid header value for " + std::string(name) + ": not a String";
    return std::nullopt;
  }
  std::string_view text = string_view_of(s);
  if (!utf8::is_valid(s->bytes, s->length) || !is_field_value(text)) {
    refusal = "invalid header value for " + std::string(name) + ": contains a line break or control byte";
    return std::nullopt;
  }
  // "Name;" is how the HTTP library sends a header with an empty value;
  // "Name:" alone would remove the header instead.
  return text.empty() ? std::string(name) + ";" : std::string(name) + ": " + std::string(text);
}

void read_headers(const TaggedVal* options, Request& req) {
  TaggedVal* headers = opts_get_field(options, "headers");
  for_each_entry(headers, [&](std::string_view name, const TaggedVal* value) {
    if (!req.refusal.empty()) return;
    std::optional<std::string> line = header_line(name, value, req.refusal);
    if (!line) return;
    if (equals_ignoring_case(name, "Content-Type")) req.sets_content_type = true;
    req.header_lines.push_back(std::move(*line));
  });
  kiv_tagged_release(headers);
}

// The valid UTF-8 text of an option, or nothing; the option box is released.
std::optional<std::string> take_option_text(TaggedVal* boxed) {
  if (boxed == nullptr) return std::nullopt;
  const auto* s = reinterpret_cast<const KivString*>(boxed->payload);
  std::optional<std::string> out;
  if (s != nullptr && utf8::is_valid(s->bytes, s->length)) out = std::string(string_view_of(s));
  kiv_tagged_release(boxed);
  return out;
}

Request request_from_options(const TaggedVal* options) {
  Request req;
  if (TaggedVal* method = opts_get_str_field(options, "method")) {
    std::string text = take_option_text(method).value_or("GET");
    req.method.clear();
    unicode::to_upper(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), req.method);
  }
  req.body = take_option_text(opts_get_str_field(options, "body"));
  read_headers(options, req);
  return req;
}

std::size_t collect_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* body = static_cast<std::string*>(user);
  std::size_t bytes = size * n;
  if (body->size() + bytes > MAX_BODY_BYTES) return 0;  // aborts the transfer
  body->append(data, bytes);
  return bytes;
}

struct CurlHandle {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlHandle() {
    curl_slist_free_all(headers);
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

curl_slist* append_header(curl_slist* list, const char* line) {
  curl_slist* grown = curl_slist_append(list, line);
  if (grown == nullptr) throw std::bad_alloc();  // the list is left as it was and freed by its owner
  return grown;
}

Outcome perform(const std::string& url, const Request& req) {
  init_curl_once();
  CurlHandle h;
  Outcome out;
  if (h.curl == nullptr) {
    out.failure = "HTTP client could not be initialised";
    return out;
  }
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = h.curl;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, HTTP_REQUEST_TIMEOUT_MS.load(std::memory_order_relaxed));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &out.body);
  if (req.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (req.method != "GET" || req.body) {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (req.body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    if (!req.sets_content_type) h.headers = append_header(h.headers, "Content-Type:");  // no form type by default
  }
  for (const std::string& line : req.header_lines) h.headers = append_header(h.headers, line.c_str());
  if (h.headers != nullptr) curl_easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    out.failure = error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(rc));
    if (rc == CURLE_WRITE_ERROR && out.body.size() >= MAX_BODY_BYTES - CURL_MAX_WRITE_SIZE) {
      out.failure = "response body too large";
    }
    return out;
  }
  out.answered = true;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  if (!utf8::is_valid(reinterpret_cast<const std::uint8_t*>(out.body.data()), out.body.size())) out.body.clear();
  return out;
}

TaggedVal* make_response_object(std::uint16_t status, std::string_view body) {
  KivMap* m = kiv_map_alloc_mixed(8, 0);
  TaggedVal status_slot{};
  status_slot.tag = KIV_TAG_INT32;
  status_slot.payload = status;
  map_set_owned(m, "status", status_slot);
  TaggedVal headers{};
  headers.tag = KIV_TAG_MAP;
  headers.payload = reinterpret_cast<std::uint64_t>(kiv_map_alloc_mixed(8, 0));
  map_set_owned(m, "headers", headers);
  map_set_text(m, "body", body);
  return kiv_box_map(m);
}

// A CR or LF in the method would end the request line early and let the
// rest of the text reach the server as further header lines or requests.
bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

TaggedVal* fetch(std::string_view url, const Request& req) {
  if (has_line_break(req.method)) return make_error_tagged("invalid method: contains a line break");
  // A space or any other separator would change the request line itself.
  if (!is_http_token(req.method)) return make_error_tagged("invalid method");
  if (!req.refusal.empty()) return make_error_tagged(req.refusal);
  Outcome out = perform(std::string(url), req);
  if (!out.answered) return make_error_tagged(out.failure);
  return make_response_object(static_cast<std::uint16_t>(out.status), out.body);
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_http_fetch(const void* url) { return kiv_http_fetch_with(url, nullptr); }

TaggedVal* kiv_http_fetch_with(const void* url, const TaggedVal* options) {
  std::optional<std::string_view> u = valid_text_arg(url);
  if (!u) return make_error_tagged("invalid URL");
  return fetch(*u, request_from_options(options));
}

}  // extern "C"
