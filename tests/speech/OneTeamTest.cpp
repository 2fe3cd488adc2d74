#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "speech/tensor/OneTeam.h"

namespace tovik::speech {
namespace {

struct Loop {
  std::int64_t count, chunk;
};

// Every index of each loop is visited exactly once and no chunk is wider than asked.
void runAndCheck(const std::vector<Loop>& loops) {
  for (const Loop& loop : loops) {
    std::vector<std::atomic<int>> hits(static_cast<std::size_t>(loop.count));
    std::atomic<bool> tooWide{false};
    parallelChunks(loop.count, loop.chunk, [&](std::int64_t begin, std::int64_t end) {
      if (end - begin > loop.chunk || begin >= end) tooWide = true;
      for (std::int64_t i = begin; i < end; ++i) hits[static_cast<std::size_t>(i)].fetch_add(1);
    });
    EXPECT_FALSE(tooWide) << loop.count << " by " << loop.chunk;
    for (std::int64_t i = 0; i < loop.count; ++i) {
      ASSERT_EQ(hits[static_cast<std::size_t>(i)].load(), 1) << "index " << i << " of " << loop.count << " by " << loop.chunk;
    }
  }
}

const std::vector<Loop> kLoops = {{0, 4}, {1, 1}, {5, 16}, {64, 16}, {65, 16}, {1000, 7}, {20, 1}, {12966, 16}};

TEST(OneTeamTest, EveryIndexOnceInsideAndOutsideATeam) {
  runAndCheck(kLoops);
  bool led = false;
  inOneTeam([&] {
    led = leadsTeam();
    runAndCheck(kLoops);
  });
  EXPECT_EQ(led, omp_get_max_threads() > 1);
  EXPECT_FALSE(leadsTeam());
}

// Thousands of short loops back to back in one team: a thread late from one loop must never
// take a chunk of the next with the old loop's function.
TEST(OneTeamTest, ManyShortLoopsInOneTeamStaySeparate) {
  constexpr int kRounds = 3000;
  std::int64_t expected = 0;
  std::atomic<std::int64_t> total{0};
  inOneTeam([&] {
    for (int round = 0; round < kRounds; ++round) {
      const std::int64_t count = 2 + round % 37;
      std::atomic<std::int64_t> seen{0};
      parallelChunks(count, 1 + round % 3, [&, round](std::int64_t begin, std::int64_t end) {
        seen.fetch_add(end - begin);
        total.fetch_add((end - begin) * (round + 1));
      });
      ASSERT_EQ(seen.load(), count) << "round " << round << " returned before all of its chunks were done";
      expected += count * (round + 1);
    }
  });
  EXPECT_EQ(total.load(), expected);
}

// The team's other threads take chunks: two chunks that each wait for the other to start can
// only finish when two threads run them at once.
TEST(OneTeamTest, ChunksRunOnSeveralThreadsAtOnce) {
  if (omp_get_max_threads() < 2) GTEST_SKIP() << "one thread";
  std::atomic<int> started{0};
  std::atomic<bool> met{true};
  inOneTeam([&] {
    parallelChunks(2, 1, [&](std::int64_t, std::int64_t) {
      started.fetch_add(1);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (started.load() < 2) {
        if (std::chrono::steady_clock::now() > deadline) {
          met = false;
          return;
        }
      }
    });
  });
  EXPECT_TRUE(met.load());
  EXPECT_EQ(started.load(), 2);
}

// Chunks no wider than asked, and as many for every thread: the busiest thread does at most
// one index per round more than an even share (a fixed 16 gives 8 threads 20 chunks of 320).
TEST(OneTeamTest, EvenChunksShareALoopEquallyAmongTheThreads) {
  const int threads = omp_get_max_threads();
  for (const int team : {1, 2, 3, 8}) {
    omp_set_num_threads(team);
    for (const std::int64_t count : {1, 7, 20, 320, 960, 1280, 12967}) {
      for (const std::int64_t most : {1, 16, 64}) {
        const std::int64_t chunk = evenChunk(count, most);
        const std::int64_t chunks = (count + chunk - 1) / chunk, rounds = (chunks + team - 1) / team;
        const std::int64_t share = (count + team - 1) / team;
        EXPECT_GE(chunk, 1);
        EXPECT_LE(chunk, most) << count << " on " << team;
        EXPECT_LE(rounds * chunk, share + rounds) << count << " by at most " << most << " on " << team;
      }
    }
  }
  omp_set_num_threads(threads);
}

// Loops inside a team size their chunks by the team, not by OpenMP's count there (which is 1).
TEST(OneTeamTest, ChunksInsideATeamAreSizedForTheTeam) {
  const int threads = omp_get_max_threads();
  for (const int team : {2, 3, 8}) {
    omp_set_num_threads(team);
    const std::int64_t outside = evenChunk(1280, 64);
    int inside = 0;
    std::int64_t chunk = 0;
    inOneTeam([&] {
      inside = teamThreads();
      chunk = evenChunk(1280, 64);
    });
    EXPECT_EQ(inside, team);
    EXPECT_EQ(chunk, outside) << "on " << team;
  }
  omp_set_num_threads(threads);
}

TEST(OneTeamTest, TheBodysErrorEndsTheTeamAndIsThrownAgain) {
  EXPECT_THROW(inOneTeam([] {
                 parallelChunks(100, 10, [](std::int64_t, std::int64_t) {});
                 throw std::runtime_error("body failed");
               }),
               std::runtime_error);
  EXPECT_FALSE(leadsTeam());
  const bool many = omp_get_max_threads() > 1;
  int nested = 0;
  inOneTeam([&] {
    inOneTeam([&] { nested += leadsTeam() == many; });  // inside a team: runs as it is
    runAndCheck({{100, 3}});
  });
  EXPECT_EQ(nested, 1);
}

// Inside a team, an OpenMP region opened by the body or by a chunk runs on its own thread
// alone, and the thread count outside is what it was.
TEST(OneTeamTest, RegionsOpenedInsideATeamRunOnOneThread) {
  const int threads = omp_get_max_threads();
  std::atomic<int> widest{0};
  const auto region = [&] {
#pragma omp parallel
    {
      int seen = widest.load();
      while (omp_get_num_threads() > seen && !widest.compare_exchange_weak(seen, omp_get_num_threads())) {
      }
    }
  };
  inOneTeam([&] {
    region();
    parallelChunks(64, 1, [&](std::int64_t, std::int64_t) { region(); });
  });
  EXPECT_EQ(widest.load(), 1);
  EXPECT_EQ(omp_get_max_threads(), threads);
}

// A team wakes only its own workers: those a larger team started sleep on through smaller
// teams (each wake-up was a system call and a thread to schedule on the leader's path).
TEST(OneTeamTest, ASmallerTeamWakesOnlyItsOwnWorkers) {
  const int threads = omp_get_max_threads();
  omp_set_num_threads(4);
  inOneTeam([] { runAndCheck({{100, 3}}); });  // starts workers 1 to 3 if none were
  const auto allAsleep = [](const std::vector<detail::WorkerWaking>& workers) {
    return std::all_of(workers.begin(), workers.end(), [](const detail::WorkerWaking& w) { return w.sleeping; });
  };
  std::vector<detail::WorkerWaking> before = detail::crewWaking();
  while (!allAsleep(before)) {  // they spin and yield a little while first
    std::this_thread::yield();
    before = detail::crewWaking();
  }
  omp_set_num_threads(2);
  inOneTeam([] { runAndCheck({{100, 3}, {1000, 7}}); });
  const std::vector<detail::WorkerWaking> after = detail::crewWaking();
  omp_set_num_threads(threads);
  ASSERT_GE(after.size(), 3u);
  EXPECT_GT(after[0].woken, before[0].woken) << "the team's worker was not woken";
  for (std::size_t i = 1; i < after.size(); ++i) EXPECT_EQ(after[i].woken, before[i].woken) << "worker " << i + 1;
}

// Teams led from several threads at once: one has the workers, the others run their loops in
// regions of their own; every loop still visits every index once.
TEST(OneTeamTest, TeamsFromSeveralThreadsAtOnce) {
  std::vector<std::thread> leaders;
  for (int i = 0; i < 3; ++i) {
    leaders.emplace_back([] {
      for (int round = 0; round < 50; ++round) inOneTeam([] { runAndCheck({{100, 3}, {1000, 7}}); });
    });
  }
  for (std::thread& leader : leaders) leader.join();
}

}  // namespace
}  // namespace tovik::speech
