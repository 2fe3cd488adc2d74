#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tovik {

// Ends an observation when destroyed or cancelled; may outlive what it observes.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::exchange(other.cancel_, {});
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  void cancel() {
    if (auto fn = std::exchange(cancel_, {})) fn();
  }

 private:
  std::function<void()> cancel_;
};

// A value that tells its observers when it changes. Writing an equal value notifies no one
// (for types that can be compared). Observers may subscribe, unsubscribe (themselves or
// others) and write the value while being notified: an observer removed during a round is
// not called; a write during a round notifies everyone of the newer value and ends the
// older round, so every observer's last notification carries the current value.
// Used on one thread (the main executor).
template <class T>
class Observable {
 public:
  using Observer = std::function<void(const T&)>;

  Observable() = default;
  explicit Observable(T initial) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  const T& get() const noexcept { return value_; }

  // Returns whether observers were notified.
  bool set(T value) {
    if constexpr (std::equality_comparable<T>) {
      if (value == value_) return false;
    }
    value_ = std::move(value);
    notify();
    return true;
  }

  // Tells every observer the current value, changed or not: for the few operations whose
  // observers must hear of every call.
  void notify() {
    const std::uint64_t round = ++generation_;
    const auto observers = state_->observers;  // observers may change the list while notified
    for (const auto& observer : observers) {
      if (!observer->active) continue;
      observer->fn(value_);
      if (generation_ != round) break;  // a newer value was already delivered to everyone
    }
  }

  [[nodiscard]] Subscription subscribe(Observer fn) {
    auto entry = std::make_shared<Entry>(Entry{std::move(fn), true});
    state_->observers.push_back(entry);
    std::weak_ptr<State> weakState = state_;
    std::weak_ptr<Entry> weakEntry = entry;
    return Subscription([weakState, weakEntry] {
      auto entry = weakEntry.lock();
      if (!entry) return;
      entry->active = false;
      if (auto state = weakState.lock()) std::erase(state->observers, entry);
    });
  }

  std::size_t observerCount() const noexcept { return state_->observers.size(); }

 private:
  struct Entry {
    Observer fn;
    bool active;
  };
  struct State {
    std::vector<std::shared_ptr<Entry>> observers;
  };

  T value_{};
  std::uint64_t generation_ = 0;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tovik
