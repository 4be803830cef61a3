// The thread pool every parallel pass runs on: every task once beside a
// background job, a failing task reported to the caller, and the default
// number of threads from the environment.
#include "core/thread_pool.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/thread_count.h"
#include "tests/test_support.h"

namespace velix::testing {
namespace {

TEST(ThreadPool, RunsEveryTaskOnceBesideTheBackgroundJob) {
  // Each pool size gets fresh counters, so a miscount belongs to one number of threads.
  for (int threads : {1, 2, 4, 8}) {
    ThreadPool pool(threads);
    std::atomic<long> background{0};
    auto job = [&] {
      for (int i = 0; i < 1000; ++i) background += 1;
    };
    // The job holds a reference to the counter, so wait_background must come before the counter is
    // read or goes out of scope.
    pool.start_background(job);
    // Atomics can't be copied or moved, so the vector gets its full size here and can't grow
    // later.
    std::vector<std::atomic<int>> runs(1000);
    // Twenty rounds over the same counters must leave each at exactly 20: a skipped task shows as
    // less, a repeated one as more.
    for (int round = 0; round < 20; ++round) pool.parallel_for(1000, [&](int task) { runs[task] += 1; });
    pool.wait_background();
    for (const auto& r : runs) ASSERT_EQ(r.load(), 20);
    EXPECT_EQ(background.load(), 1000);
  }
}

// A task or a background job that throws (a thread refused memory) ends its
// loop or job; the caller gets the exception, and the pool goes on working.
TEST(ThreadPool, ATaskThatThrowsReachesTheCaller) {
  // Twelve combinations: the first, an early and the last task fail in turn, for each number of
  // threads.
  for (int threads : {1, 2, 4, 8})
    for (int failing : {0, 7, 999}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, task " + std::to_string(failing) + " throws");
      ThreadPool pool(threads);
      std::vector<std::atomic<int>> runs(1000);
      EXPECT_THROW(pool.parallel_for(1000,
                                     [&](int task) {
                                       // Counted before the throw, so the failing task itself must
                                       // show exactly 1 below.
                                       runs[task] += 1;
                                       if (task == failing) throw std::bad_alloc();
                                     }),
                   std::bad_alloc);
      // A failure may cut the loop short, so other tasks may have run once or not at all, but
      // never twice.
      for (const auto& r : runs) ASSERT_LE(r.load(), 1);
      EXPECT_EQ(runs[failing].load(), 1);
      auto job = [] { throw std::runtime_error("job"); };
      // Without workers the job runs, and throws, as it starts.
      const auto start_and_wait = [&] {
        pool.start_background(job);
        pool.wait_background();
      };
      // The exception may come out of either call, so one check spans both.
      EXPECT_THROW(start_and_wait(), std::runtime_error);
      // Starting again from zero, exactly one run of each task shows that the earlier failures
      // don't stop later loops.
      for (auto& r : runs) r = 0;
      pool.parallel_for(1000, [&](int task) { runs[task] += 1; });
      for (const auto& r : runs) ASSERT_EQ(r.load(), 1);
      // No job is pending now, so this must return without throwing the job's exception a second
      // time.
      pool.wait_background();
    }
}

TEST(ThreadPool, OmpNumThreadsLimitsTheDefault) {
  const char* saved = std::getenv("OMP_NUM_THREADS");
  // A copy is needed because later setenv calls may invalidate the pointer from getenv; nullopt
  // keeps an unset variable apart from an empty one.
  const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
  unsetenv("OMP_NUM_THREADS");
  const int all = default_thread_count();
  EXPECT_GE(all, 1);
  setenv("OMP_NUM_THREADS", "1", 1);
  EXPECT_EQ(default_thread_count(), 1);
  setenv("OMP_NUM_THREADS", "3,2", 1);
  // The first number of the list counts, and it can only lower the default: with 8 threads by
  // default the result is 3, with 2 it stays 2.
  EXPECT_EQ(default_thread_count(), std::min(all, 3));
  setenv("OMP_NUM_THREADS", "none", 1);
  // Text that is no number leaves the default as if the variable were unset.
  EXPECT_EQ(default_thread_count(), all);
  // The environment outlives this test, so the old value goes back for the tests that follow; a
  // failed EXPECT doesn't skip this.
  if (before)
    setenv("OMP_NUM_THREADS", before->c_str(), 1);
  else
    unsetenv("OMP_NUM_THREADS");
}

TEST(ThreadCount, VelixThreadsSetsTheDefault) {
  const char* saved = std::getenv("VELIX_THREADS");
  const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
  unsetenv("VELIX_THREADS");
  // The baseline is taken with the variable unset, since rejected values must fall back to it.
  const ThreadCount all = default_threads();
  // Surrounding blanks are accepted, and 200 is taken as it stands whatever the machine offers,
  // unlike the OMP_NUM_THREADS limit above. Zero, negative numbers, trailing letters and empty
  // text fall back to the baseline.
  for (const auto& [text, threads] : std::vector<std::pair<const char*, int>>{{"3", 3},
                                                                              {"200", 200},
                                                                              {" 5 ", 5},
                                                                              {"0", all.threads},
                                                                              {"-2", all.threads},
                                                                              {"4x", all.threads},
                                                                              {"", all.threads}}) {
    setenv("VELIX_THREADS", text, 1);
    EXPECT_EQ(default_threads().threads, threads) << '"' << text << '"';
    EXPECT_EQ(default_threads().source, threads == all.threads ? all.source : "VELIX_THREADS") << text;
  }
  if (before)
    setenv("VELIX_THREADS", before->c_str(), 1);
  else
    unsetenv("VELIX_THREADS");
}

TEST(ThreadCount, TheCpuQuotaOfTheCgroupAndItsParentsLimitsIt) {
  // Each line holds a quota and a period, and their quotient is rounded up: 150000 / 100000 = 1.5
  // gives 2, and 50000 / 100000 = 0.5 gives 1. Zero means no limit, which is also the answer for
  // empty text, a quota that is no number and a period of 0.
  for (const auto& [line, cpus] : std::vector<std::pair<const char*, int>>{{"max 100000\n", 0},
                                                                           {"200000 100000\n", 2},
                                                                           {"150000 100000", 2},
                                                                           {"50000 100000", 1},
                                                                           {"", 0},
                                                                           {"abc 100000", 0},
                                                                           {"100000 0", 0}})
    EXPECT_EQ(quota_cpus(line), cpus) << line;

  // The small cgroup tree below is built with relative names inside this directory and vanishes
  // with it.
  ScratchDir scratch;
  std::filesystem::create_directories("cg/machine.slice/job");
  write_file("cg/cpu.max", "max 100000\n");
  write_file("cg/machine.slice/cpu.max", "300000 100000\n");
  write_file("cg/machine.slice/job/cpu.max", "max 100000\n");
  // The job's own file says max, so the limit comes from its parent: 300000 / 100000 = 3.
  EXPECT_EQ(cgroup_quota_cpus("cg", "0::/machine.slice/job\n"), 3);
  // The line starting with 0:: decides and the other one is passed over; the root's max gives no
  // limit.
  EXPECT_EQ(cgroup_quota_cpus("cg", "12:cpu:/old\n0::/\n"), 0);
  write_file("cg/machine.slice/job/cpu.max", "100000 100000\n");
  // The job's own quota of 1 now wins over the 3 that its parent still allows.
  EXPECT_EQ(cgroup_quota_cpus("cg", "0::/machine.slice/job\n"), 1);
  // A group without a directory here, or no group line at all, ends as no limit rather than an
  // error.
  EXPECT_EQ(cgroup_quota_cpus("cg", "0::/elsewhere\n"), 0);
  EXPECT_EQ(cgroup_quota_cpus("cg", ""), 0);
}

}  // namespace
}  // namespace velix::testing
