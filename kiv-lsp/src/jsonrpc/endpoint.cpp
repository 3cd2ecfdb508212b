/*
 * Serves JSON-RPC over two file descriptors with two threads. The reader decodes frames, checks
 * the messages and queues them; the dispatcher, on a large stack, takes them in arrival order and
 * calls the registered handlers. A request travels with a Responder, which may be answered after
 * its handler has returned, and whose answer frees an in-progress slot. mutex_ and changed_ cover
 * the queue, the slot count and the end of input, while write_mutex_ keeps outgoing messages from
 * mixing. The handler tables have no lock, so registration has to be done before serve starts.
 */
#include "kiv/lsp/jsonrpc/endpoint.hpp"

#include <cerrno>
#include <poll.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "kiv/common/stack_thread.hpp"
#include "kiv/lsp/jsonrpc/framing.hpp"
#include "kiv/lsp/jsonrpc/json_reader.hpp"

namespace kiv::lsp::jsonrpc {
namespace {

// Handlers walk syntax trees recursively; give them room well beyond the default.
constexpr std::size_t dispatcher_stack_bytes = std::size_t{256} << 20;

}  // namespace

void run_on_large_stack(std::function<void()> body) { run_on_stack_of(dispatcher_stack_bytes, std::move(body)); }

namespace {

// Integers, strings and null pass; a fractional number such as 1.5 does not.
bool valid_id(const Json& id) { return id.is_number_integer() || id.is_string() || id.is_null(); }

}  // namespace

// Held through a pointer so that moving a Responder hands over the duty to answer: the moved-from
// one has no state and stays silent.
struct Responder::State {
  Endpoint* endpoint = nullptr;
  Json id;
  bool answered = false;
};

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // The request held until now would lose its last chance of an answer, so it is failed before
    // its state is replaced.
    if (state_ && !state_->answered) error(internal_error, "request dropped without an answer");
    state_ = std::move(other.state_);
  }
  return *this;
}

// Guarantees that a dropped request still gets a reply and gives back its slot; otherwise the
// dispatcher could wait for it forever.
Responder::~Responder() {
  if (state_ && !state_->answered) error(internal_error, "request dropped without an answer");
}

const Json& Responder::id() const {
  static const Json none;
  return state_ ? state_->id : none;
}

void Responder::result(Json value) {
  // Only the first answer counts; later ones, and those on a moved-from Responder, do nothing.
  if (!state_ || state_->answered) return;
  state_->answered = true;
  state_->endpoint->send(Json{{"jsonrpc", "2.0"}, {"id", state_->id}, {"result", std::move(value)}});
  // The slot is freed after the send, so with a limit of 1 the reply is written before the next
  // message is dispatched.
  state_->endpoint->finish_request();
}

void Responder::result(JsonText value) {
  if (!state_ || state_->answered) return;
  state_->answered = true;
  // The members in the order the DOM form above dumps them. The result is written
  // out between its envelope's two halves rather than copied into it: a large
  // reply would otherwise be held three times over on its way out.
  JsonWriter w;
  w.begin_object();
  w.key("id");
  w.json(state_->id);
  write_member(w, "jsonrpc", "2.0");
  w.key("result");
  // The writer's object is left open after the result key; the last part supplies the closing
  // brace.
  state_->endpoint->send_parts({std::move(w).take().text, value.text, "}"});
  state_->endpoint->finish_request();
}

void Responder::error(int code, std::string message) {
  if (!state_ || state_->answered) return;
  state_->answered = true;
  state_->endpoint->send_error(state_->id, code, message);
  state_->endpoint->finish_request();
}

Endpoint::Endpoint(int in_fd, int out_fd, Limits limits) : in_fd_(in_fd), out_fd_(out_fd), limits_(limits) {
  // With a limit of 0 the dispatcher's wait could never be satisfied by a queued message.
  if (limits_.in_progress == 0) limits_.in_progress = 1;
  // Without a pipe both ends are -1, and the users of the pipe test for that: the reader then
  // polls the input alone.
  if (::pipe(wake_pipe_) != 0) wake_pipe_[0] = wake_pipe_[1] = -1;
}

Endpoint::~Endpoint() {
  for (int fd : wake_pipe_)
    if (fd >= 0) ::close(fd);
}

void Endpoint::on_request(std::string method, RequestHandler handler) {
  requests_[std::move(method)] = std::move(handler);
}

namespace {

// A handler that returns its result: its faults become error replies; the reply
// has been moved out of the dispatcher's reach, so it is answered here.
template <class Result>
RequestHandler answering(std::function<Result(const Json&)> handler) {
  // The result is built inside the try but sent outside it, so each path through here answers
  // exactly once.
  return [h = std::move(handler)](const Json& params, Responder reply) {
    std::optional<Result> result;
    try {
      result.emplace(h(params));
    } catch (const InvalidParams& e) {
      return reply.error(invalid_params, e.what());
    } catch (const RequestFailed& e) {
      return reply.error(request_failed, e.what());
    } catch (const std::exception& e) {
      return reply.error(internal_error, e.what());
    } catch (...) {
      return reply.error(internal_error, "internal error");
    }
    reply.result(std::move(*result));
  };
}

}  // namespace

void Endpoint::on_request(std::string method, SyncRequestHandler handler) {
  requests_[std::move(method)] = answering(std::move(handler));
}

void Endpoint::on_request(std::string method, TextRequestHandler handler) {
  requests_[std::move(method)] = answering(std::move(handler));
}

void Endpoint::on_notification(std::string method, NotificationHandler handler) {
  notifications_[std::move(method)] = std::move(handler);
}

void Endpoint::notify(const std::string& method, Json params) {
  send(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

void Endpoint::notify(const std::string& method, JsonText params) {
  JsonWriter w;
  w.begin_object();
  write_member(w, "jsonrpc", "2.0");
  write_member(w, "method", method);
  w.key("params");
  send_parts({std::move(w).take().text, params.text, "}"});
}

void Endpoint::send(const Json& message) { send_text(dump_json(message)); }

void Endpoint::send_text(std::string body) { send_parts({body}); }

void Endpoint::send_parts(std::initializer_list<std::string_view> parts) {
  // The length covers the body parts only and must be known before the header can be written.
  std::size_t length = 0;
  for (std::string_view part : parts) length += part.size();
  std::lock_guard lock(write_mutex_);
  // Checked under write_mutex_, which request_exit also takes to set exited_, so no message starts
  // after the exit.
  if (exited_ || peer_gone_) return;
  // One write for the header and every part: a message is one system call.
  std::string header = frame_header(length);
  std::vector<std::string_view> all{header};
  all.insert(all.end(), parts.begin(), parts.end());
  // A failed write may have left half a message behind, after which the stream has no usable
  // boundaries; all later sends are discarded.
  if (!write_all(out_fd_, all)) peer_gone_ = true;
}

void Endpoint::send_error(const Json& id, int code, const std::string& message) {
  send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void Endpoint::finish_request() {
  // The count changes under the lock that the dispatcher's wait holds, so the wake-up cannot be
  // missed.
  std::lock_guard lock(mutex_);
  if (in_progress_ > 0) --in_progress_;
  changed_.notify_all();
}

int Endpoint::serve() {
  // Reading goes on while a handler runs, which lets a cancellation reach requests that are still
  // queued.
  std::thread reader([this] { read_loop(); });
  run_on_large_stack([this] { dispatch_loop(); });
  request_exit();  // wakes the reader whichever way serving ended
  reader.join();
  return 0;
}

void Endpoint::read_loop() {
  FrameDecoder decoder;
  char buf[1 << 16];
  for (;;) {
    // One read may bring several messages or part of one, so the decoder is emptied before polling
    // for more.
    while (auto frame = decoder.next()) {
      if (exited_) return;
      if (!frame->ok) send_error(nullptr, parse_error, "Parse error: header without a valid Content-Length");
      else admit(frame->body);
    }
    if (exited_) return;
    // The second descriptor lets request_exit interrupt a poll that has no timeout, even when the
    // peer sends nothing.
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    int ready = ::poll(fds, wake_pipe_[0] >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (exited_ || (wake_pipe_[0] >= 0 && (fds[1].revents & POLLIN))) return;
    // A poll failure is treated like a failed read and, like end of file, ends the input.
    ssize_t n = ready < 0 ? -1 : ::read(in_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::lock_guard lock(mutex_);
      // Queued messages are still served after this; the dispatcher stops once the queue is empty
      // and no request is in progress.
      input_ended_ = true;
      changed_.notify_all();
      return;
    }
    decoder.feed(std::string_view(buf, std::size_t(n)));
  }
}

// Runs on the reader thread. Malformed messages are answered here and never reach the queue, and
// cancellations are acted on at once.
void Endpoint::admit(std::string_view body) {
  std::optional<Json> read = read_json(body);
  if (!read) return send_error(nullptr, parse_error, "Parse error");
  Json& message = *read;
  if (!message.is_object()) return send_error(nullptr, invalid_request, "Invalid request");
  auto method = message.find("method");
  auto id = message.find("id");
  if (method == message.end() || !method->is_string()) {
    // An id together with a result or error marks a response, which must not be answered with an
    // error of our own.
    bool is_response = id != message.end() && (message.contains("result") || message.contains("error"));
    if (!is_response)
      send_error(id != message.end() && valid_id(*id) ? *id : Json(), invalid_request, "Invalid request");
    return;  // replies to our own requests are not expected; ignore them
  }
  if (id != message.end() && !valid_id(*id)) return send_error(nullptr, invalid_request, "Invalid request");
  Incoming in;
  // The presence of an id makes a message a request, so an explicit null id still gets a reply.
  in.is_request = id != message.end();
  if (in.is_request) in.id = *id;
  in.method = method->get<std::string>();
  if (auto params = message.find("params"); params != message.end()) in.params = std::move(*params);
  // Handled ahead of the queue: placed in it, the cancellation would come up only after the
  // request it is meant to stop.
  if (!in.is_request && in.method == "$/cancelRequest") {
    if (in.params.is_object() && in.params.contains("id")) cancel(in.params["id"]);
    return;
  }
  std::unique_lock lock(mutex_);
  // A full queue blocks the reader, so unread input waits in the descriptor instead of growing in
  // memory.
  changed_.wait(lock, [&] { return exited_ || queue_.size() < limits_.waiting; });
  if (exited_) return;
  queue_.push_back(std::move(in));
  changed_.notify_all();
}

// Only a request still in the queue can be cancelled; one already dispatched runs on and gives its
// own answer. A removed request never took a slot, so in_progress_ stays as it is.
void Endpoint::cancel(const Json& id) {
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->is_request && it->id == id) {
        queue_.erase(it);
        found = true;
        break;
      }
    }
    changed_.notify_all();
  }
  // Sent after mutex_ is released, so a slow write does not hold up the dispatcher.
  if (found) send_error(id, request_cancelled, "Request cancelled");
}

void Endpoint::dispatch_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Wakes for an exit, for a message with a free slot, or for the end of input with all work
    // finished. Notifications take no slot but wait for one too, which keeps the arrival order.
    changed_.wait(lock, [&] {
      return exited_ || (!queue_.empty() && in_progress_ < limits_.in_progress) ||
             (input_ended_ && queue_.empty() && in_progress_ == 0);
    });
    if (exited_ || queue_.empty()) return;
    Incoming msg = std::move(queue_.front());
    queue_.pop_front();
    // Counted before the lock is released; the matching decrement comes from the Responder's
    // answer, perhaps on another thread.
    if (msg.is_request) ++in_progress_;
    changed_.notify_all();  // room in the queue for the reader
    // Handlers run unlocked: an answer calls finish_request, which takes this same mutex.
    lock.unlock();
    dispatch(std::move(msg));
    lock.lock();
  }
}

void Endpoint::dispatch(Incoming msg) {
  if (msg.is_request) dispatch_request(msg);
  else dispatch_notification(msg);
}

void Endpoint::dispatch_request(Incoming& msg) {
  Responder reply(std::make_shared<Responder::State>(Responder::State{this, msg.id, false}));
  if (msg.method == "initialize") {
    // phase_ moves from uninitialized to initialized to shut_down and is touched by the dispatcher
    // thread alone, so it needs no lock.
    if (phase_ != Phase::uninitialized) return reply.error(invalid_request, "initialize may only be sent once");
    phase_ = Phase::initialized;
  } else if (phase_ == Phase::uninitialized) {
    return reply.error(server_not_initialized, "Server not initialized");
  } else if (phase_ == Phase::shut_down) {
    return reply.error(invalid_request, "Invalid request");
  } else if (msg.method == "shutdown") {
    // Set before the handler runs, so any request dispatched later is refused.
    phase_ = Phase::shut_down;
  }
  auto handler = requests_.find(msg.method);
  if (handler == requests_.end()) {
    // Shutdown succeeds with a null result even when no handler is registered for it.
    if (msg.method == "shutdown") return reply.result(nullptr);
    return reply.error(method_not_found, "Method not found");
  }
  try {
    handler->second(msg.params, std::move(reply));
  } catch (const InvalidParams& e) {
    reply.error(invalid_params, e.what());
  } catch (const RequestFailed& e) {
    reply.error(request_failed, e.what());
  } catch (const std::exception& e) {
    reply.error(internal_error, e.what());
  } catch (...) {
    reply.error(internal_error, "internal error");
  }
}

void Endpoint::dispatch_notification(Incoming& msg) {
  // Tested before the phase, so exit works even before initialize or after shutdown.
  if (msg.method == "exit") return request_exit();
  // Notifications get no reply, so those outside the initialized phase are dropped silently.
  if (phase_ != Phase::initialized) return;
  auto handler = notifications_.find(msg.method);
  if (handler == notifications_.end()) return;
  try {
    handler->second(msg.params);
  } catch (...) {
    // A failing notification handler has no one to tell; serving goes on.
  }
}

// May be called more than once: serve calls it again after an exit notification.
void Endpoint::request_exit() {
  {
    std::lock_guard lock(mutex_);
    if (!exited_) {
      // The lock order is mutex_ then write_mutex_; taking them the other way round elsewhere
      // could deadlock. It also waits for a message being written to finish.
      std::lock_guard write_lock(write_mutex_);
      exited_ = true;
    }
    queue_.clear();
    changed_.notify_all();
  }
  if (wake_pipe_[1] >= 0) {
    char byte = 1;
    // The byte is never read back, so the pipe stays readable and a poll begun later returns at
    // once as well.
    [[maybe_unused]] ssize_t n = ::write(wake_pipe_[1], &byte, 1);
  }
}

}  // namespace kiv::lsp::jsonrpc
