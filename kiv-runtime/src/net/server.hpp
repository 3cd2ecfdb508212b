// The HTTP server's internals: request reading and parsing, the wire format
// of responses, the handler call and the accept loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv/runtime/values.h"

namespace kiv::rt::server {

inline constexpr std::size_t READ_CHUNK = 4096;
inline constexpr std::size_t REQUEST_BUFFER_START = 1024;
inline constexpr std::size_t HEAD_LIMIT = 1048576;
// A body larger than this is refused with 413 before any of it is read, so
// one request cannot make the server buffer without bound.
inline constexpr std::uint64_t BODY_LIMIT = 16u * 1024u * 1024u;

// How long one connection may take over each phase. Connections are read and
// written side by side on the serving thread, so a slow or silent peer costs
// only its own connection; handlers still run one at a time.
struct Limits {
  std::chrono::milliseconds head{10000};   // from accept to the end of the head
  std::chrono::milliseconds body{30000};   // from the end of the head to the whole body
  std::chrono::milliseconds write{30000};  // to write the response
  std::size_t max_open = 256;              // connections held at once; more wait in the backlog
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ParsedRequest {
  std::string method;
  std::string path;
  std::string query;
  HeaderList headers;
  std::string body;
};

struct Response {
  std::int32_t status = 200;
  HeaderList headers;
  std::string body;
};

// Offset of the first "\r\n\r\n" in the bytes, if any.
std::optional<std::size_t> find_head_end(std::string_view bytes);
// The declared body length of a head (0 when absent or unreadable).
std::uint64_t content_length_of(std::string_view head);
// The strict parse of a complete head plus the bytes after it; nullopt is Bad Request.
std::optional<ParsedRequest> parse_request(std::string_view head, std::string_view body);

std::string_view reason_phrase(std::int32_t status);
std::string wire_response(std::int32_t status, const HeaderList& headers, std::string_view body);
Response bad_request();
Response payload_too_large();
Response internal_error();

// The handler's result (borrowed) as a response.
Response serialize_response(const TaggedVal* result);
// A new Map value of the request, owned by whoever receives it.
TaggedVal* build_request_value(const ParsedRequest& request);

struct Handler {
  void* code;
  void* env;
  std::uint8_t takes_env;
};
TaggedVal* call_serve_handler(const Handler& handler, TaggedVal* request);
// Runs the handler under the server's boundary and turns its result into
// the response; the request value is handed to the handler.
Response respond_to(const Handler& handler, const ParsedRequest& request);

// A listening socket on the address and the port's low 16 bits, or the
// error value kiv_serve returns.
struct Listener {
  int fd = -1;
  TaggedVal* error = nullptr;
};
Listener bind_listener(const char* address, std::int32_t port);
std::uint16_t listener_port(int fd);
// Accepts and serves connections; max_connections 0 serves for ever, any
// other number ends the loop after that many accept calls, once the
// connections it accepted are done.
void accept_loop(int listener, const Handler& handler, std::uint64_t max_connections, const Limits& limits = {});

}  // namespace kiv::rt::server
