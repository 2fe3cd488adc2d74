#include "speech/tensor/OneTeam.h"

#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>

namespace tovik::speech {

namespace {

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Waits between loops: spins first (a step's serial stretches are a few microseconds), then
// gives the core away on every round, and at last sleeps until the state moves on, so a long
// stretch on a busy machine neither starves the thread that works nor burns a core.
class Waiter {
 public:
  void operator()(const std::atomic<std::uint64_t>& state, std::uint64_t seen) {
    ++rounds_;
    if (rounds_ < kSpins) {
      pause();
    } else if (rounds_ < kSpins + kYields) {
      ::sched_yield();
    } else {
      state.wait(seen, std::memory_order_acquire);
    }
  }

 private:
  static constexpr int kSpins = 1024, kYields = 64;
  int rounds_ = 0;
};

// One loop at a time. `state` holds the loop's number in its high 32 bits and the chunks not
// yet taken in its low 32: a thread takes a chunk only while both are what it read, so a
// thread late from one loop can never take a chunk of the next with the first's function.
// The leader writes a loop's function only after every chunk of the previous one is done.
struct Team {
  std::atomic<std::uint64_t> state{0};
  std::atomic<std::int64_t> done{0};
  std::atomic<detail::ChunkFunction> function{nullptr};
  std::atomic<const void*> context{nullptr};
  std::atomic<std::int64_t> count{0}, chunk{0}, chunks{0};
  std::atomic<bool> finished{false};
  int threads = 1;
};

thread_local Team* led = nullptr;

constexpr std::uint64_t kUntaken = 0xffffffffu;

// Runs chunks of the loop numbered `loop` until none is left; the loop's parameters as read
// after `loop` was seen.
void work(Team& team, std::uint64_t loop) {
  const detail::ChunkFunction function = team.function.load(std::memory_order_relaxed);
  const void* context = team.context.load(std::memory_order_relaxed);
  const std::int64_t count = team.count.load(std::memory_order_relaxed);
  const std::int64_t chunk = team.chunk.load(std::memory_order_relaxed);
  const std::int64_t chunks = team.chunks.load(std::memory_order_relaxed);
  std::uint64_t state = team.state.load(std::memory_order_acquire);
  while ((state >> 32) == loop && (state & kUntaken) > 0) {
    if (!team.state.compare_exchange_weak(state, state - 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
    const std::int64_t begin = (chunks - static_cast<std::int64_t>(state & kUntaken)) * chunk;
    function(context, begin, std::min(count, begin + chunk));
    team.done.fetch_add(1, std::memory_order_release);
    state = team.state.load(std::memory_order_acquire);
  }
}

void follow(Team& team) {
  std::uint64_t seen = 0;
  Waiter wait;
  while (true) {
    const std::uint64_t state = team.state.load(std::memory_order_acquire);
    if ((state >> 32) != seen) {
      seen = state >> 32;
      work(team, seen);
      wait = Waiter();
    } else if (team.finished.load(std::memory_order_acquire)) {
      return;
    } else {
      wait(team.state, state);
    }
  }
}

// Starts the next loop (chunks 0: none, as when the team finishes) and wakes sleeping threads.
std::uint64_t post(Team& team, std::int64_t chunks) {
  const std::uint64_t loop = (team.state.load(std::memory_order_relaxed) >> 32) + 1;
  team.state.store((loop << 32) | static_cast<std::uint64_t>(chunks), std::memory_order_release);
  team.state.notify_all();
  return loop;
}

void lead(Team& team, std::int64_t count, std::int64_t chunk, detail::ChunkFunction function, const void* context) {
  const std::int64_t chunks = (count + chunk - 1) / chunk;
  team.function.store(function, std::memory_order_relaxed);
  team.context.store(context, std::memory_order_relaxed);
  team.count.store(count, std::memory_order_relaxed);
  team.chunk.store(chunk, std::memory_order_relaxed);
  team.chunks.store(chunks, std::memory_order_relaxed);
  team.done.store(0, std::memory_order_relaxed);
  work(team, post(team, chunks));
  for (int round = 0; team.done.load(std::memory_order_acquire) < chunks; ++round) {
    // The last chunks are being worked on; a preempted holder gets the core back sooner.
    if (round < 4096) {
      pause();
    } else {
      ::sched_yield();
    }
  }
}

}  // namespace

bool leadsTeam() { return led != nullptr; }

std::int64_t evenChunk(std::int64_t count, std::int64_t most) {
  const std::int64_t threads = led != nullptr ? led->threads : omp_get_max_threads();
  most = std::max<std::int64_t>(most, 1);
  const std::int64_t rounds = std::max<std::int64_t>(1, (count + most * threads - 1) / (most * threads));
  return std::max<std::int64_t>(1, (count + rounds * threads - 1) / (rounds * threads));
}

void inOneTeam(const std::function<void()>& body) {
  if (led != nullptr || omp_in_parallel() || omp_get_max_threads() < 2) {
    body();
    return;
  }
  Team team;
  std::exception_ptr failure;
#pragma omp parallel
  {
    if (omp_get_thread_num() == 0) {
      team.threads = omp_get_num_threads();
      led = &team;
      try {
        body();
      } catch (...) {
        failure = std::current_exception();
      }
      led = nullptr;
      team.finished.store(true, std::memory_order_release);
      post(team, 0);
    } else {
      follow(team);
    }
  }
  if (failure) std::rethrow_exception(failure);
}

namespace detail {

void parallelChunks(std::int64_t count, std::int64_t chunk, ChunkFunction function, const void* context) {
  if (count <= 0) return;
  chunk = std::max<std::int64_t>(chunk, 1);
  const std::int64_t chunks = (count + chunk - 1) / chunk;
  if (chunks == 1) {
    function(context, 0, count);
  } else if (led != nullptr) {
    lead(*led, count, chunk, function, context);
  } else {
#pragma omp parallel for schedule(dynamic, 1)
    for (std::int64_t c = 0; c < chunks; ++c) function(context, c * chunk, std::min(count, (c + 1) * chunk));
  }
}

}  // namespace detail

}  // namespace tovik::speech
