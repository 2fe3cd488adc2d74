#include "speech/tensor/OneTeam.h"

#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tovik::speech {

namespace {

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// A worker's own word to sleep on, rung only by a leader that needs this worker. std::atomic's
// wait on a 64-bit value sleeps on a word shared by every address of a hash bucket, so one
// notify woke every sleeping worker of the crew, members of the team or not: a system call and
// a wake-up each on the leader's path.
class Bell {
 public:
  // Sleeps until rung, unless `ready` holds once the bell shows that this thread sleeps. The
  // ringer stores what `ready` reads before it looks (both sequentially consistent), so either
  // it sees the sleeper or the sleeper sees what it stored.
  template <class Ready>
  void sleepUnless(const Ready& ready) {
    const std::uint32_t asleep = word_.fetch_or(kSleeping, std::memory_order_seq_cst) | kSleeping;
    if (!ready()) word_.wait(asleep, std::memory_order_seq_cst);
    word_.fetch_and(~kSleeping, std::memory_order_relaxed);
  }

  // After storing what the sleeper awaits.
  void ring() {
    if ((word_.load(std::memory_order_seq_cst) & kSleeping) == 0) return;
    word_.fetch_add(kRing, std::memory_order_seq_cst);  // a sleep about to begin sees the word moved
    word_.notify_one();
    woken_.fetch_add(1, std::memory_order_relaxed);
  }

  std::uint64_t woken() const { return woken_.load(std::memory_order_relaxed); }
  bool sleeping() const { return (word_.load(std::memory_order_relaxed) & kSleeping) != 0; }

 private:
  static constexpr std::uint32_t kSleeping = 1, kRing = 2;
  alignas(64) std::atomic<std::uint32_t> word_{0};
  std::atomic<std::uint64_t> woken_{0};
};

// Waits between loops: spins first (a step's serial stretches are a few microseconds), then
// gives the core away on every round, and at last sleeps until rung, so a long stretch on a
// busy machine neither starves the thread that works nor burns a core.
class Waiter {
 public:
  explicit Waiter(Bell& bell) : bell_(&bell) {}

  void operator()(const std::atomic<std::uint64_t>& state, std::uint64_t seen) {
    ++rounds_;
    if (rounds_ < kSpins) {
      pause();
    } else if (rounds_ < kSpins + kYields) {
      ::sched_yield();
    } else {
      bell_->sleepUnless([&] { return state.load(std::memory_order_seq_cst) != seen; });
    }
  }

 private:
  static constexpr int kSpins = 1024, kYields = 64;
  Bell* bell_;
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
  const std::unique_ptr<Bell>* bells = nullptr;  // of its threads − 1 workers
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

void follow(Team& team, Bell& bell) {
  std::uint64_t seen = 0;
  Waiter wait(bell);
  while (true) {
    const std::uint64_t state = team.state.load(std::memory_order_acquire);
    if ((state >> 32) != seen) {
      seen = state >> 32;
      work(team, seen);
      wait = Waiter(bell);
    } else if (team.finished.load(std::memory_order_acquire)) {
      return;
    } else {
      wait(team.state, state);
    }
  }
}

// Starts the next loop (chunks 0: none, as when the team finishes) and wakes sleeping workers.
std::uint64_t post(Team& team, std::int64_t chunks) {
  const std::uint64_t loop = (team.state.load(std::memory_order_relaxed) >> 32) + 1;
  team.state.store((loop << 32) | static_cast<std::uint64_t>(chunks), std::memory_order_seq_cst);
  for (int i = 0; i < team.threads - 1; ++i) team.bells[i]->ring();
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
  awaitAtLeast(team.done, chunks);  // the last chunks are being worked on
}

// Threads of our own that run teams' chunks. Between teams they wait as between loops (spin,
// yield, then sleep), so back-to-back decoding steps find them awake, where an OpenMP region's
// workers would have gone to sleep in libgomp after its short spin, and an idle program
// sleeps. They live as long as the process. One team at a time has them.
class Crew {
 public:
  static Crew& shared() {
    static Crew* crew = new Crew;  // never destroyed: its threads may outlive static destructors
    return *crew;
  }

  std::mutex busy;  // held by the thread that leads

  // Hands `team` to its first team.threads − 1 workers, starting workers up to that count, and
  // wakes only those: the others sleep on through teams too small to need them.
  // The caller holds `busy`.
  void start(Team& team) {
    const std::uint64_t previous = state_.load(std::memory_order_relaxed) >> 32;
    for (; started_ < team.threads - 1; ++started_) {
      Bell& bell = *bells_.emplace_back(std::make_unique<Bell>());
      std::thread([this, index = started_ + 1, previous, &bell] { serve(index, previous, bell); }).detach();
    }
    team.bells = bells_.data();
    team_.store(&team, std::memory_order_relaxed);
    left_.store(0, std::memory_order_relaxed);
    const std::uint64_t generation = previous + 1;
    state_.store((generation << 32) | static_cast<std::uint32_t>(team.threads), std::memory_order_seq_cst);
    for (int i = 0; i < team.threads - 1; ++i) bells_[i]->ring();
  }

  // Waits until the team's workers have left it (after it finished), so it can go.
  void awaitLeaving(int workers) { awaitAtLeast(left_, workers); }

  std::vector<detail::WorkerWaking> waking() {
    std::lock_guard hold(busy);
    std::vector<detail::WorkerWaking> out;
    for (const auto& bell : bells_) out.push_back({bell->woken(), bell->sleeping()});
    return out;
  }

 private:
  // Worker `index` (1 …) serves every team of more than index threads. `state_` holds a
  // team's generation and size together, so a worker that reads itself a member also knows the
  // team cannot end (nor team_ change) before it leaves. A worker that is no member reads the
  // next generation only if it is still awake: no team waits for it.
  void serve(int index, std::uint64_t seen, Bell& bell) {
    omp_set_num_threads(1);  // a chunk's own region stays on its thread
    Waiter wait(bell);
    while (true) {
      const std::uint64_t state = state_.load(std::memory_order_acquire);
      if ((state >> 32) == seen) {
        wait(state_, state);
        continue;
      }
      seen = state >> 32;
      if (index < static_cast<int>(state & 0xffffffffu)) {
        follow(*team_.load(std::memory_order_relaxed), bell);
        left_.fetch_add(1, std::memory_order_release);
        wait = Waiter(bell);  // back-to-back steps: the next team is likely near
      }
    }
  }

  std::atomic<std::uint64_t> state_{0};
  std::atomic<Team*> team_{nullptr};
  std::atomic<int> left_{0};
  int started_ = 0;
  std::vector<std::unique_ptr<Bell>> bells_;  // of workers 1 …; each lives as long as its worker
};

}  // namespace

bool leadsTeam() { return led != nullptr; }

int teamThreads() { return led != nullptr ? led->threads : omp_get_max_threads(); }

std::int64_t evenChunk(std::int64_t count, std::int64_t most) {
  const std::int64_t threads = teamThreads();
  most = std::max<std::int64_t>(most, 1);
  const std::int64_t rounds = std::max<std::int64_t>(1, (count + most * threads - 1) / (most * threads));
  return std::max<std::int64_t>(1, (count + rounds * threads - 1) / (rounds * threads));
}

void inOneTeam(const std::function<void()>& body) {
  const int threads = omp_get_max_threads();
  if (led != nullptr || omp_in_parallel() || threads < 2) {
    body();
    return;
  }
  Crew& crew = Crew::shared();
  std::unique_lock hold(crew.busy, std::try_to_lock);
  if (!hold.owns_lock()) {
    body();  // another thread's team has the workers: this body's loops open regions of their own
    return;
  }
  Team team;
  team.threads = threads;
  crew.start(team);
  // A region the body opens runs on this thread, as a nested region did inside an OpenMP team.
  omp_set_num_threads(1);
  led = &team;
  std::exception_ptr failure;
  try {
    body();
  } catch (...) {
    failure = std::current_exception();
  }
  led = nullptr;
  omp_set_num_threads(threads);
  team.finished.store(true, std::memory_order_release);
  post(team, 0);
  crew.awaitLeaving(threads - 1);
  if (failure) std::rethrow_exception(failure);
}

namespace detail {

std::vector<WorkerWaking> crewWaking() { return Crew::shared().waking(); }

void backOff(int round) {
  if (round < 4096) {
    pause();
  } else {
    ::sched_yield();
  }
}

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
