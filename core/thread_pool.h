// A small pool of threads for the fast sampler: loops split into tasks that
// the calling thread and the workers take in turn, and one background job that
// runs beside them. Idle workers sleep on a condition variable; on a shared
// machine a spinning worker steals the core the serial work needs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/thread_count.h"

namespace velix {

class WarningLog;

// How a pool starts one worker. A system at its limit of processes or of
// memory refuses a thread with std::system_error; a test puts in a starter
// that does so on purpose.
using WorkerStarter = std::thread (*)(std::function<void()> work);
// The starter of every pool made from now on; returns the one before.
WorkerStarter replace_worker_starter(WorkerStarter starter);
// Starts one thread outside a pool with the pools' starter, so that the
// system's refusal (or a test's) reaches it as it reaches their workers.
std::thread start_worker(std::function<void()> work);

// Where a pool says that it could not start every thread: as one warning in
// `log` for as long as the object lives (a run), else once on standard error.
class ThreadShortfallWarnings {
 public:
  explicit ThreadShortfallWarnings(WarningLog& log);
  ~ThreadShortfallWarnings();
  ThreadShortfallWarnings(const ThreadShortfallWarnings&) = delete;
  ThreadShortfallWarnings& operator=(const ThreadShortfallWarnings&) = delete;

 private:
  WarningLog* previous_;
  bool previous_told_;
};

class ThreadPool {
 public:
  // `threads` counts the calling thread: threads - 1 workers are started.
  // Where the system refuses one, the pool works with those that did start
  // (at least the calling thread) and says so once; every loop still runs
  // each of its tasks exactly once.
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }

  // The slot of the thread running a task or the background job of a pool:
  // 0 for the thread that called parallel_for, 1 to threads() - 1 for the
  // workers. A loop's tasks on one thread share its slot, and no two threads
  // have one slot at once: working memory indexed by it needs no thread_local
  // (whose first use, in a new thread, the C library may fail to register
  // when memory is short, and then aborts).
  static int slot();

  // Runs body(task) for every task in [0, n_tasks) and returns when all are
  // done. The caller works too; a worker busy with the background job joins
  // in when it is free. Where a task throws, the tasks not yet begun are
  // left, and once the others have ended the first exception is thrown here.
  template <class Body>
  void parallel_for(int n_tasks, Body&& body) {
    run_tasks(n_tasks, &invoke<Body>, &body);
  }

  // Starts job() on a worker and returns at once; without workers it runs
  // here before returning. One job at a time; wait_background() ends it and
  // throws what the job threw.
  template <class Job>
  void start_background(Job& job) {
    start(&invoke_job<Job>, &job);
  }
  void wait_background();
  // The same for a caller that is being left by an exception already: what
  // the job threw is dropped.
  void end_background() noexcept;
  bool has_workers() const { return !workers_.empty(); }

 private:
  using TaskFn = void (*)(void*, int);
  using JobFn = void (*)(void*);
  template <class Body>
  static void invoke(void* body, int task) {
    (*static_cast<Body*>(body))(task);
  }
  template <class Job>
  static void invoke_job(void* job) {
    (*static_cast<Job*>(job))();
  }
  void run_tasks(int n_tasks, TaskFn fn, void* context);
  void start(JobFn fn, void* context);
  void work_on_tasks(std::unique_lock<std::mutex>& lock);
  void worker_loop(int slot);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;      // workers: a loop or a job is there, or stop
  std::condition_variable finished_;  // caller: the loop or the job is done
  bool stop_ = false;

  // The current loop; guarded by mutex_ except next_task.
  TaskFn task_fn_ = nullptr;
  void* task_context_ = nullptr;
  int n_tasks_ = 0;
  std::atomic<int> next_task_{0};
  int tasks_done_ = 0;
  int active_ = 0;                   // threads that took the current loop's description
  std::exception_ptr task_failure_;  // the first a task of the loop threw

  // The background job.
  JobFn job_fn_ = nullptr;
  void* job_context_ = nullptr;
  bool job_pending_ = false;
  bool job_running_ = false;
  std::exception_ptr job_failure_;
};

}  // namespace velix
