// An unbounded FIFO channel whose ends know whether the other side is alive:
// sending fails once the receiver is gone, receiving ends once every sender is.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kiv::rt {

template <typename T>
struct ChannelState {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<T> items;
  std::size_t senders = 1;
  bool receiver_alive = true;
};

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<ChannelState<T>> s) : state_(std::move(s)) {}
  Sender(const Sender& o) : state_(o.state_) {
    if (state_) {
      std::lock_guard guard(state_->lock);
      ++state_->senders;
    }
  }
  Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Sender() { drop(); }

  // False when the receiver is gone; the item is then dropped.
  bool send(T item) {
    if (!state_) return false;
    {
      std::lock_guard guard(state_->lock);
      if (!state_->receiver_alive) return false;
      state_->items.push_back(std::move(item));
    }
    state_->arrived.notify_one();
    return true;
  }

  void drop() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard guard(state_->lock);
      last = --state_->senders == 0;
    }
    if (last) state_->arrived.notify_all();
    state_.reset();
  }

 private:
  std::shared_ptr<ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<ChannelState<T>> s) : state_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  ~Receiver() { drop(); }

  // Blocks for the next item; none once the queue is empty and no sender is left.
  std::optional<T> recv() {
    std::unique_lock guard(state_->lock);
    state_->arrived.wait(guard, [&] { return !state_->items.empty() || state_->senders == 0; });
    if (state_->items.empty()) return std::nullopt;
    T item = std::move(state_->items.front());
    state_->items.pop_front();
    return item;
  }

  // Items still queued are dropped unread, outside the lock (their
  // destructors may drop senders of other channels).
  void drop() {
    if (!state_) return;
    std::deque<T> left;
    {
      std::lock_guard guard(state_->lock);
      state_->receiver_alive = false;
      left.swap(state_->items);
    }
    left.clear();
    state_.reset();
  }

 private:
  std::shared_ptr<ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace kiv::rt
