#pragma once
// The JSON-RPC serve loop: a reader thread feeding a bounded queue, one dispatcher
// thread running handlers one at a time in arrival order, and the
// initialize/shutdown/exit life cycle. It knows nothing of the language.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "kiv/lsp/jsonrpc/json_writer.hpp"

namespace kiv::lsp::jsonrpc {

using Json = nlohmann::json;

enum ErrorCode : int {
  parse_error = -32700,
  invalid_request = -32600,
  method_not_found = -32601,
  invalid_params = -32602,
  internal_error = -32603,
  server_not_initialized = -32002,
  request_cancelled = -32800,
  request_failed = -32803,
};

struct Limits {
  std::size_t in_progress = 4;  // requests started and not yet answered
  std::size_t waiting = 100;    // admitted but not started; beyond it input is not read
};

class Endpoint;

// Runs `body` on a thread with the stack that handlers get, and waits for it:
// the syntax tree of a long chain of calls is as deep as the chain is long.
void run_on_large_stack(std::function<void()> body);

// The one way to answer a request; it may be kept and answered later, from any thread.
// Dropping it unanswered answers with an internal error.
class Responder {
 public:
  Responder() = default;
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void result(Json value);
  // A result already written as text, sent as it is.
  void result(JsonText value);
  void error(int code, std::string message);
  const Json& id() const;

 private:
  friend class Endpoint;
  struct State;
  explicit Responder(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// A typed handler may throw this while reading its parameters: the request is
// answered with invalid_params and the message.
struct InvalidParams : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A handler may throw this when the parameters are sound but the request cannot be
// carried out: the request is answered with request_failed and the message.
struct RequestFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// An absent optional result is JSON null. A result with a text writer is written
// straight to text; anything else converts through its to_json.
template <class T>
auto encode_result(const T& value) {
  if constexpr (writes_json_text<T>) {
    JsonWriter w;
    write_json(w, value);
    return std::move(w).take();
  } else if constexpr (is_optional<T>::value) {
    return value ? encode_result(*value) : Json(nullptr);
  } else {
    return Json(value);
  }
}
}  // namespace detail

using RequestHandler = std::function<void(const Json& params, Responder reply)>;
using SyncRequestHandler = std::function<Json(const Json& params)>;
using TextRequestHandler = std::function<JsonText(const Json& params)>;
using NotificationHandler = std::function<void(const Json& params)>;

class Endpoint {
 public:
  Endpoint(int in_fd, int out_fd, Limits limits = {});
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  void on_request(std::string method, RequestHandler handler);
  void on_request(std::string method, SyncRequestHandler handler);
  void on_request(std::string method, TextRequestHandler handler);
  void on_notification(std::string method, NotificationHandler handler);

  // `Result handler(const Params&)`: the params are read with their from_json and
  // the result written with its write_json, or else its to_json (an empty
  // optional as null).
  template <class Params, class Handler>
  void on_typed_request(std::string method, Handler handler) {
    auto body = [h = std::move(handler)](const Json& json) {
      Params params{};
      from_json(json, params);
      return detail::encode_result(h(static_cast<const Params&>(params)));
    };
    using Encoded = decltype(body(std::declval<const Json&>()));
    on_request(std::move(method), std::function<Encoded(const Json&)>(std::move(body)));
  }

  // `void handler(Params)`, the params read with their from_json and handed over,
  // so a handler keeps a document's text without copying it.
  template <class Params, class Handler>
  void on_typed_notification(std::string method, Handler handler) {
    on_notification(std::move(method), [h = std::move(handler)](const Json& json) {
      Params params{};
      from_json(json, params);
      h(std::move(params));
    });
  }

  // Sends a notification to the peer; silently nothing after exit or when the peer is gone.
  void notify(const std::string& method, Json params);
  void notify(const std::string& method, JsonText params);

  // Runs until the end of input (after draining) or the exit notification; returns
  // the process exit status.
  int serve();

 private:
  friend class Responder;
  struct Incoming {
    Json id;  // null for notifications
    bool is_request = false;
    std::string method;
    Json params;
  };
  enum class Phase { uninitialized, initialized, shut_down, exited };

  void read_loop();
  void dispatch_loop();
  void admit(std::string_view body);
  void cancel(const Json& id);
  void dispatch(Incoming msg);
  void dispatch_request(Incoming& msg);
  void dispatch_notification(Incoming& msg);
  void send_error(const Json& id, int code, const std::string& message);
  void send(const Json& message);
  void send_text(std::string body);
  // One message whose text is the parts in order, framed and written as they stand.
  void send_parts(std::initializer_list<std::string_view> parts);
  void finish_request();
  void request_exit();

  int in_fd_, out_fd_;
  Limits limits_;
  int wake_pipe_[2] = {-1, -1};
  std::unordered_map<std::string, RequestHandler> requests_;
  std::unordered_map<std::string, NotificationHandler> notifications_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Incoming> queue_;
  std::size_t in_progress_ = 0;
  bool input_ended_ = false;
  std::atomic<bool> exited_ = false;
  Phase phase_ = Phase::uninitialized;  // touched by the dispatcher only

  std::mutex write_mutex_;
  bool peer_gone_ = false;
};

}  // namespace kiv::lsp::jsonrpc
