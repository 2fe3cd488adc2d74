#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace tovik::speech {

// A decoder step is some thirty short loops with serial stretches between them. An OpenMP
// region for each costs a wake-up of the workers and a wait for the slowest of them every
// time. Inside inOneTeam the other threads stay with it and take chunks of each loop
// the calling thread hands out through parallelChunks; a loop ends when its last chunk is
// done, so a preempted worker holds up only a chunk it took, never a loop it did not join.
//
// Runs body on the calling thread with as many threads as an OpenMP region of its would have
// (omp_get_max_threads) as its team: workers of our own that outlive the team and wait a short
// while for the next one. Any OpenMP region the body or a chunk opens itself runs on its thread
// alone: only for bodies whose parallel work goes through parallelChunks. Inside a team
// already, or while another thread leads one, runs body as it is. The body's exception ends
// the team and is thrown again here.
void inOneTeam(const std::function<void()>& body);

// Whether this thread leads a team (runs the body of inOneTeam).
bool leadsTeam();

// The threads of the team this thread leads, else of a region it would open. Inside a team
// OpenMP's own count is 1 (regions there run on their thread), so loops that size their
// chunks by thread count ask this instead.
int teamThreads();

// A chunk of at most `most` indices that splits [0, count) into a whole number of chunks for
// each thread of the team this thread leads (else of a region it would open), nearly equal:
// a short loop of 20 chunks on 8 threads waits for the threads that took a third one.
std::int64_t evenChunk(std::int64_t count, std::int64_t most);

namespace detail {
// One round of a short wait: a pause at first, then giving the core away, so a preempted
// thread that holds the awaited work gets it back sooner.
void backOff(int round);
using ChunkFunction = void (*)(const void* context, std::int64_t begin, std::int64_t end);
// For tests: each worker of the teams (worker 1 first) with how often a leader woke it from
// sleep and whether it sleeps now.
struct WorkerWaking {
  std::uint64_t woken = 0;
  bool sleeping = false;
};
std::vector<WorkerWaking> crewWaking();
void parallelChunks(std::int64_t count, std::int64_t chunk, ChunkFunction function, const void* context);
}  // namespace detail

// Waits until `counter` reaches `value`: for work another thread of the team is doing now
// and finishes within microseconds.
template <class T>
void awaitAtLeast(const std::atomic<T>& counter, T value) {
  for (int round = 0; counter.load(std::memory_order_acquire) < value; ++round) detail::backOff(round);
}

// fn(begin, end) for every chunk of at most `chunk` indices of [0, count): on the team this
// thread leads, else in an OpenMP region of its own with chunks handed out as threads ask.
// fn must not throw; chunks run on any thread. A team hands them out in increasing order (a
// chunk may wait for earlier ones to finish there); a region of its own promises no order.
template <class F>
void parallelChunks(std::int64_t count, std::int64_t chunk, const F& fn) {
  detail::parallelChunks(
      count, chunk,
      [](const void* context, std::int64_t begin, std::int64_t end) { (*static_cast<const F*>(context))(begin, end); },
      &fn);
}

}  // namespace tovik::speech
