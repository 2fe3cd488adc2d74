#pragma once

#include <exception>
#include <optional>
#include <type_traits>

#include "core/async/Executor.h"
#include "core/async/Task.h"
#include "core/async/TaskScope.h"

namespace tovik {

namespace detail {

template <class T>
struct BlockOnResult {
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
  std::exception_ptr error;
};

template <class T>
Task<void> blockOnBody(Task<T> task, BlockOnResult<T>* out, RunLoopExecutor* loop) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      out->value.emplace(co_await std::move(task));
    }
  } catch (...) {
    out->error = std::current_exception();
  }
  loop->stop();
}

}  // namespace detail

// For command-line programs: runs `task` on `loop` (on the calling thread) until it ends and
// returns its value or rethrows its exception.
template <class T>
T blockOn(RunLoopExecutor& loop, Task<T> task) {
  detail::BlockOnResult<T> result;
  {
    TaskScope scope(loop);
    scope.spawn(detail::blockOnBody(std::move(task), &result, &loop));
    loop.run();
  }
  if (result.error) std::rethrow_exception(result.error);
  if constexpr (!std::is_void_v<T>) return std::move(*result.value);
}

}  // namespace tovik
