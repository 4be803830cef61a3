// A system that refuses threads (a limit on processes or on memory) slows a
// run down and changes nothing else: the pool works with the threads that did
// start, the run says so once, and every result file is as with all threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/thread_pool.h"
#include "core/warnings.h"
#include "tests/test_support.h"

namespace velix::testing {
namespace {

namespace fs = std::filesystem;

std::atomic<int> starts_left{0};

std::thread start_until_refused(std::function<void()> work) {
  if (starts_left.fetch_sub(1) <= 0) throw std::system_error(EAGAIN, std::generic_category(), "thread");
  return std::thread(std::move(work));
}

// While it lives, every pool gets `allowed` workers at most in all: the next
// start is refused as pthread_create refuses it at the system's limit.
class RefusedThreads {
 public:
  explicit RefusedThreads(int allowed) : previous_(replace_worker_starter(&start_until_refused)) {
    starts_left = allowed;
  }
  ~RefusedThreads() { replace_worker_starter(previous_); }
  RefusedThreads(const RefusedThreads&) = delete;
  RefusedThreads& operator=(const RefusedThreads&) = delete;

 private:
  WorkerStarter previous_;
};

int count_shortfall_warnings(const WarningLog& log) {
  int n = 0;
  for (const std::string& text : log.all()) n += text.find("threads could be started") != std::string::npos;
  return n;
}

TEST(RefusedThreads, PoolRunsEveryTaskOnceWithTheThreadsItHas) {
  for (int allowed : {0, 1, 2}) {
    SCOPED_TRACE("workers allowed: " + std::to_string(allowed));
    RefusedThreads refusal(allowed);
    WarningLog log;
    log.show_on(nullptr);
    const ThreadShortfallWarnings told(log);
    ThreadPool pool(6);
    EXPECT_EQ(pool.threads(), allowed + 1);
    EXPECT_EQ(pool.has_workers(), allowed > 0);
    std::atomic<int> background{0};
    auto job = [&] { background += 1; };
    pool.start_background(job);
    std::vector<std::atomic<int>> runs(300);
    for (int round = 0; round < 10; ++round) pool.parallel_for(300, [&](int task) { runs[task] += 1; });
    pool.wait_background();
    for (const auto& r : runs) ASSERT_EQ(r.load(), 10);
    EXPECT_EQ(background.load(), 1);
    ASSERT_EQ(log.all().size(), 1u);
    EXPECT_EQ(log.all()[0],
              "only " + std::to_string(allowed + 1) +
                  " of 6 threads could be started (Resource temporarily unavailable); the run goes on with " +
                  std::to_string(allowed + 1) + ", more slowly, to the same results");
  }
}

TEST(RefusedThreads, APoolThatGetsAllItsThreadsSaysNothing) {
  RefusedThreads refusal(3);
  WarningLog log;
  log.show_on(nullptr);
  const ThreadShortfallWarnings told(log);
  ThreadPool pool(4);
  EXPECT_EQ(pool.threads(), 4);
  EXPECT_TRUE(log.all().empty());
}

// The sampler's pool and the pool that formats the overall files both come
// short; the run warns once and writes the files of a run with every thread.
TEST(RefusedThreads, RunWritesTheSameFilesAndWarnsOnce) {
  for (int allowed : {0, 1}) {
    SCOPED_TRACE("workers allowed: " + std::to_string(allowed));
    ScratchDir scratch;
    copy_fixture("basic");
    RefusedThreads refusal(allowed);
    RunOptions options;
    options.threads = 4;
    auto state = std::make_unique<AnalysisState>();
    state->warnings.show_on(nullptr);
    const RunResult run = run_here("params.txt", *state, options);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(count_shortfall_warnings(state->warnings), 1);
    for (const auto& entry : fs::directory_iterator(fixture_path("basic", "expected"))) {
      const std::string name = entry.path().filename().string();
      if (name == "SUMMARY.vlx" || name == "screen.txt") continue;
      EXPECT_EQ(read_file(name), read_file(entry.path())) << name;
    }
  }
}

// The result files of a run here, SUMMARY.vlx (its clock lines) left out.
std::map<std::string, std::string> result_files() {
  std::map<std::string, std::string> files;
  for (const std::string& name : files_here())
    if (name.ends_with(".vlx") && name != "SUMMARY.vlx") files[name] = read_file(name);
  return files;
}

std::vector<std::string> chain_shortfall_warnings(const WarningLog& log) {
  std::vector<std::string> found;
  for (const std::string& text : log.all())
    if (text.find("chains could run at once") != std::string::npos) found.push_back(text);
  return found;
}

// Several chains run side by side, each on a thread of its own; a thread the
// system refuses leaves its chains to the others, and the run says so once
// and writes the files of a run with every thread.
TEST(RefusedThreads, SeveralChainsRunFewerAtOnceAndSaySo) {
  ScratchDir scratch;
  copy_fixture("basic");
  RunOptions options;
  options.threads = 4;
  options.chains = 4;  // four at once, one thread each
  auto full = std::make_unique<AnalysisState>();
  full->warnings.show_on(nullptr);
  ASSERT_TRUE(run_here("params.txt", *full, options).ok);
  EXPECT_TRUE(chain_shortfall_warnings(full->warnings).empty());
  const std::map<std::string, std::string> expected = result_files();
  ASSERT_EQ(expected.count("VARIANCES_chain4.vlx"), 1u);

  for (int allowed : {0, 2}) {
    SCOPED_TRACE("threads allowed: " + std::to_string(allowed));
    RefusedThreads refusal(allowed);
    auto state = std::make_unique<AnalysisState>();
    state->warnings.show_on(nullptr);
    const RunResult run = run_here("params.txt", *state, options);
    ASSERT_TRUE(run.ok) << run.error;
    const std::string started = std::to_string(allowed + 1);
    EXPECT_EQ(chain_shortfall_warnings(state->warnings),
              std::vector<std::string>{"only " + started +
                                       " of 4 chains could run at once (a thread could not be started: Resource "
                                       "temporarily unavailable); the run went on with " +
                                       started + " at a time, more slowly, to the same results"});
    EXPECT_EQ(result_files(), expected);
  }
}

}  // namespace
}  // namespace velix::testing
