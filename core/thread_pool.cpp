#include "core/thread_pool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "core/warnings.h"

namespace velix {
namespace {

std::thread start_thread(std::function<void()> work) { return std::thread(std::move(work)); }

std::atomic<WorkerStarter> worker_starter{&start_thread};

// The pool slot of this thread; an int, which the C library keeps without
// registering anything.
thread_local int current_slot = 0;

// The caller's slot 0 while it runs a loop's tasks, its own again after.
class CallerSlot {
 public:
  CallerSlot() : previous_(std::exchange(current_slot, 0)) {}
  ~CallerSlot() { current_slot = previous_; }
  CallerSlot(const CallerSlot&) = delete;
  CallerSlot& operator=(const CallerSlot&) = delete;

 private:
  int previous_;
};

// Guarded by shortfall_mutex.
std::mutex shortfall_mutex;
WarningLog* shortfall_log = nullptr;
bool shortfall_told = false;

void tell_shortfall(int wanted, int started, const std::system_error& error) {
  std::lock_guard<std::mutex> lock(shortfall_mutex);
  if (shortfall_told) return;
  shortfall_told = true;
  const std::string text = "only " + std::to_string(started) + " of " + std::to_string(wanted) +
                           " threads could be started (" + error.code().message() + "); the run goes on with " +
                           std::to_string(started) + ", more slowly, to the same results";
  if (shortfall_log != nullptr) {
    shortfall_log->add(text);
  } else {
    std::fprintf(stderr, "velix: warning: %s\n", text.c_str());
    std::fflush(stderr);
  }
}

}  // namespace

WorkerStarter replace_worker_starter(WorkerStarter starter) { return worker_starter.exchange(starter); }

std::thread start_worker(std::function<void()> work) { return worker_starter.load()(std::move(work)); }

ThreadShortfallWarnings::ThreadShortfallWarnings(WarningLog& log) {
  std::lock_guard<std::mutex> lock(shortfall_mutex);
  previous_ = std::exchange(shortfall_log, &log);
  previous_told_ = std::exchange(shortfall_told, false);
}

ThreadShortfallWarnings::~ThreadShortfallWarnings() {
  std::lock_guard<std::mutex> lock(shortfall_mutex);
  shortfall_log = previous_;
  shortfall_told = previous_told_;
}

ThreadPool::ThreadPool(int threads) {
  workers_.reserve(static_cast<std::size_t>(std::max(threads - 1, 0)));
  const WorkerStarter start = worker_starter.load();
  try {
    for (int i = 1; i < threads; ++i) workers_.push_back(start([this, i] { worker_loop(i); }));
  } catch (const std::system_error& error) {
    tell_shortfall(threads, this->threads(), error);
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

int ThreadPool::slot() { return current_slot; }

void ThreadPool::run_tasks(int n_tasks, TaskFn fn, void* context) {
  if (n_tasks <= 0) return;
  const CallerSlot caller;
  if (workers_.empty() || n_tasks == 1) {
    for (int task = 0; task < n_tasks; ++task) fn(context, task);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  task_fn_ = fn;
  task_context_ = context;
  n_tasks_ = n_tasks;
  tasks_done_ = 0;
  next_task_.store(0, std::memory_order_relaxed);
  // Only as many workers as there are tasks beyond the caller's first: a
  // small loop should not wake, and wait for, every core.
  const int wanted = std::min(n_tasks - 1, static_cast<int>(workers_.size()));
  for (int i = 0; i < wanted; ++i) wake_.notify_one();
  work_on_tasks(lock);
  // A thread that took the loop's description stays counted in active_ until
  // it has left, so that none runs a task of this loop with the next loop's
  // counter.
  finished_.wait(lock, [&] { return tasks_done_ == n_tasks_ && active_ == 0; });
  task_fn_ = nullptr;
  n_tasks_ = 0;
  if (task_failure_) std::rethrow_exception(std::exchange(task_failure_, nullptr));
}

void ThreadPool::work_on_tasks(std::unique_lock<std::mutex>& lock) {
  const TaskFn fn = task_fn_;
  void* const context = task_context_;
  const int n = n_tasks_;
  ++active_;
  lock.unlock();
  int done = 0;
  std::exception_ptr failure;
  for (int task; (task = next_task_.fetch_add(1, std::memory_order_relaxed)) < n;) {
    try {
      fn(context, task);
    } catch (...) {
      failure = std::current_exception();
      // No thread begins another task; those never begun count as done.
      done += n - std::min(next_task_.exchange(n, std::memory_order_relaxed), n);
    }
    ++done;
  }
  lock.lock();
  if (failure && !task_failure_) task_failure_ = failure;
  tasks_done_ += done;
  --active_;
  if (tasks_done_ == n_tasks_ && active_ == 0) finished_.notify_all();
}

void ThreadPool::start(JobFn fn, void* context) {
  if (workers_.empty()) {
    const CallerSlot caller;
    fn(context);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_fn_ = fn;
    job_context_ = context;
    job_pending_ = true;
  }
  wake_.notify_one();
}

void ThreadPool::wait_background() {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [&] { return !job_pending_ && !job_running_; });
  if (job_failure_) std::rethrow_exception(std::exchange(job_failure_, nullptr));
}

void ThreadPool::end_background() noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [&] { return !job_pending_ && !job_running_; });
  job_failure_ = nullptr;
}

void ThreadPool::worker_loop(int slot) {
  current_slot = slot;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] {
      return stop_ || job_pending_ || (task_fn_ != nullptr && next_task_.load(std::memory_order_relaxed) < n_tasks_);
    });
    if (job_pending_) {
      // The background job is the serial part of an iteration: it goes first.
      const JobFn fn = job_fn_;
      void* const context = job_context_;
      job_pending_ = false;
      job_running_ = true;
      lock.unlock();
      std::exception_ptr failure;
      try {
        fn(context);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      job_failure_ = failure;
      job_running_ = false;
      finished_.notify_all();
      continue;
    }
    if (stop_) return;
    work_on_tasks(lock);
  }
}

}  // namespace velix
