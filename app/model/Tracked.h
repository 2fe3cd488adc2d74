#pragma once

#include <functional>
#include <utility>

#include "core/async/Observable.h"

namespace tovik::app {

// One observable member of the application state. Its observers hear of an assignment only
// when the value changed, and of every in-place edit (edit()), changed or not. Its owner may
// give it observer code that runs after every assignment or edit, equal or not, with the
// previous value and whether the value changed; that code runs after the observers were told.
// Used on the main executor only.
template <class T>
class Tracked {
 public:
  using Observer = typename Observable<T>::Observer;
  // (previous value, changed)
  using AfterWrite = std::function<void(const T&, bool)>;

  Tracked() = default;
  explicit Tracked(T initial, AfterWrite afterWrite = {})
      : value_(std::move(initial)), afterWrite_(std::move(afterWrite)) {}
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;

  const T& get() const noexcept { return value_.get(); }

  void set(T value) {
    if (!afterWrite_) {
      value_.set(std::move(value));
      return;
    }
    T previous = value_.get();
    const bool changed = value_.set(std::move(value));
    afterWrite_(previous, changed);
  }

  // Changes the value in place (appending to a list, one field of a record): observers are
  // told even when the edit left the value as it was.
  template <class Change>
  void edit(Change&& change) {
    T previous = value_.get();
    T edited = previous;
    std::forward<Change>(change)(edited);
    const bool changed = value_.set(std::move(edited));
    if (!changed) value_.notify();
    if (afterWrite_) afterWrite_(previous, changed);
  }

  [[nodiscard]] Subscription subscribe(Observer observer) { return value_.subscribe(std::move(observer)); }
  std::size_t observerCount() const noexcept { return value_.observerCount(); }

 private:
  Observable<T> value_;
  AfterWrite afterWrite_;
};

}  // namespace tovik::app
