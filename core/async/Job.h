#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace tovik {

// A move-only `void()` callable: the unit of work executors and timers carry. Unlike
// std::function it accepts move-only captures (coroutine slots, promises, buffers).
class Job {
 public:
  Job() = default;

  template <class F>
    requires(!std::same_as<std::decay_t<F>, Job> && std::invocable<std::decay_t<F>&>)
  Job(F&& fn)  // NOLINT(google-explicit-constructor): lambdas convert implicitly by design
      : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(fn))) {}

  Job(Job&&) noexcept = default;
  Job& operator=(Job&&) noexcept = default;

  void operator()() { impl_->call(); }
  explicit operator bool() const noexcept { return impl_ != nullptr; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void call() = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F&& f) : fn(std::move(f)) {}
    explicit Impl(const F& f) : fn(f) {}
    void call() override { fn(); }
    F fn;
  };
  std::unique_ptr<Base> impl_;
};

}  // namespace tovik
