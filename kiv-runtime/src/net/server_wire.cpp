// Reading the wire format of a request head and writing that of a response.
#include <charconv>
#include <cstring>

#include "rt/string.hpp"
#include "net/server.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace kiv::rt::server {
namespace {

constexpr std::string_view CRLF = "\r\n";

// Works on whole code points, so Unicode white space of several bytes is trimmed too. The decoding
// needs valid UTF-8, which both callers check on the entire head first.
std::string_view trim_white_space(std::string_view s) {
  auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t next = start;
    if (!unicode::is_white_space(utf8::next(bytes, s.size(), next))) break;
    start = next;
  }
  std::size_t end = s.size();
  // Unless everything was white, the character at start is not, so the backward walk stops there
  // at the latest and never steps before it.
  while (end > start) {
    std::size_t prev = end;
    if (!unicode::is_white_space(utf8::prev(bytes, prev))) break;
    end = prev;
  }
  return s.substr(start, end - start);
}

// Splits at runs of white space, empty pieces skipped; stops after `limit` tokens.
std::vector<std::string_view> white_space_tokens(std::string_view s, std::size_t limit) {
  std::vector<std::string_view> tokens;
  auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  std::size_t i = 0;
  // npos means the scan is between tokens; any other value is where the current token began.
  std::size_t start = std::string_view::npos;
  while (i < s.size() && tokens.size() < limit) {
    // The decoder moves i past the character, so its own offset is kept to end a token before the
    // white space or to begin one at its first byte.
    std::size_t at = i;
    bool white = unicode::is_white_space(utf8::next(bytes, s.size(), i));
    if (white && start != std::string_view::npos) {
      tokens.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!white && start == std::string_view::npos) {
      start = at;
    }
  }
  // A token that runs to the end of the text has no white space after it to close it. With a limit
  // of 2, "GET /a HTTP/1.1" never reaches this push: the loop ends once "/a" is stored.
  if (start != std::string_view::npos && tokens.size() < limit) tokens.push_back(s.substr(start));
  return tokens;
}

// Calls fn(line) for each "\r\n"-separated line; fn returns false to stop.
template <typename Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  // A text without a line break is one line, and a text that ends in one yields a final empty
  // line.
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(CRLF, start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!fn(line) || end == std::string_view::npos) return;
    start = end + CRLF.size();
  }
}

// Folds only A to Z, independent of the locale; other bytes must be identical. The size check
// keeps b[i] in range.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The whole text has to be a number: "+12" gives 12, while "12a", "-5" and a value beyond 64 bits
// give 0.
std::uint64_t parse_length(std::string_view text) {
  // from_chars takes no leading plus sign, so it is removed by hand.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// The framing is the server's: a length or transfer coding from the handler
// that disagrees with the body would make the client read the rest of it as
// another response.
bool frames_the_body(std::string_view name) {
  return equals_ignoring_ascii_case(name, "Content-Length") || equals_ignoring_ascii_case(name, "Transfer-Encoding");
}

}  // namespace

// The offset is that of the blank line's first byte, so the head excludes the four-byte terminator
// and the body begins four bytes later. For "GET / HTTP/1.1" plus terminator it is 14.
std::optional<std::size_t> find_head_end(std::string_view bytes) {
  std::size_t at = bytes.find("\r\n\r\n");
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

// The request line is walked like the others, but the text before a colon in it does not equal the
// header name. Without such a header the result is 0.
std::uint64_t content_length_of(std::string_view head) {
  if (!utf8_valid(head)) return 0;
  std::uint64_t length = 0;
  for_each_line(head, [&](std::string_view line) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    if (!equals_ignoring_ascii_case(trim_white_space(line.substr(0, colon)), "Content-Length")) return true;
    length = parse_length(trim_white_space(line.substr(colon + 1)));
    // Returning false ends the walk, so the first Content-Length line decides.
    return false;
  });
  return length;
}

std::optional<ParsedRequest> parse_request(std::string_view head, std::string_view body) {
  if (!utf8_valid(head)) return std::nullopt;
  std::size_t first_end = head.find(CRLF);
  // When there is no line break first_end is npos, and substr then takes the entire head.
  std::string_view request_line = head.substr(0, first_end);
  // Only method and target are needed, so whatever follows them on the line is not looked at.
  auto tokens = white_space_tokens(request_line, 2);
  if (tokens.size() < 2) return std::nullopt;

  ParsedRequest request;
  request.method = tokens[0];
  std::string_view target = tokens[1];
  std::size_t question = target.find('?');
  // Only the first "?" separates: "/a?b?c" gives the path "/a" and the query "b?c". Without one,
  // npos makes the path the full target.
  request.path = target.substr(0, question);
  if (question != std::string_view::npos) request.query = target.substr(question + 1);

  if (first_end != std::string_view::npos) {
    for_each_line(head.substr(first_end + CRLF.size()), [&](std::string_view line) {
      if (line.empty()) return false;
      std::size_t colon = line.find(':');
      // A line without a colon is skipped rather than failing the request. Only the first colon
      // splits, so a value such as "localhost:80" stays complete.
      if (colon != std::string_view::npos)
        request.headers.emplace_back(trim_white_space(line.substr(0, colon)), trim_white_space(line.substr(colon + 1)));
      return true;
    });
  }
  request.body = body;
  return request;
}

std::string_view reason_phrase(std::int32_t status) {
  switch (status) {
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "OK";
  }
}

std::string wire_response(std::int32_t status, const HeaderList& headers, std::string_view body) {
  std::string out;
  out.reserve(64 + body.size());
  out += "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  out += reason_phrase(status);
  out += CRLF;
  for (const auto& [name, value] : headers) {
    if (frames_the_body(name)) continue;
    out += name;
    out += ": ";
    out += value;
    out += CRLF;
  }
  out += "Content-Length: ";
  // The length counts bytes, not characters, and comes from the body actually appended below, so
  // the two agree.
  out += std::to_string(body.size());
  out += CRLF;
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

Response bad_request() { return Response{400, {}, "Bad Request"}; }
Response payload_too_large() { return Response{413, {}, "Payload Too Large"}; }
Response internal_error() { return Response{500, {}, "Internal Server Error"}; }

}  // namespace kiv::rt::server
