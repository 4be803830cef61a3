/*
 * Settles a thread count together with the text that says what set it. VELIX_THREADS ends the
 * search at once; otherwise the affinity mask gives the start, and the cgroup quota and
 * OMP_NUM_THREADS can only lower it. The quota comes from a walk down the cgroup tree, which
 * parses the cpu.max text of each folder it visits and keeps the smallest.
 */
#include "core/thread_count.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace velix {
namespace {

namespace fs = std::filesystem;

// A positive whole number and nothing after it but blanks; 0 else.
long positive_count(const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || value <= 0) return 0;
  while (*end == ' ') ++end;
  // "8 " gives 8, "8x" gives 0.
  return *end == '\0' ? value : 0;
}

std::string file_text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The cgroup v2 path of the "0::PATH" line of /proc/self/cgroup.
fs::path unified_path(const std::string& self_cgroup) {
  // The leading slash has to go: appending an absolute path to a folder would replace the mounted
  // root instead of extending it.
  std::istringstream lines(self_cgroup);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("0::", 0) == 0) return fs::path(line.substr(3)).relative_path();
  return {};
}

int affinity_cpus() {
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  // hardware_concurrency may return 0 when it cannot tell, hence the floor of 1.
  return std::max(cores, 1);
}

}  // namespace

int quota_cpus(const std::string& cpu_max_line) {
  std::istringstream in(cpu_max_line);
  std::string quota;
  long long period = 0;
  if (!(in >> quota >> period) || quota == "max" || period <= 0) return 0;
  char* end = nullptr;
  const long long microseconds = std::strtoll(quota.c_str(), &end, 10);
  if (*end != '\0' || microseconds <= 0) return 0;
  // Rounds up: quota 150000 with period 100000 gives 249999 / 100000 = 2. The cap keeps the result
  // within an int.
  return static_cast<int>(std::min<long long>((microseconds + period - 1) / period, 1 << 20));
}

int cgroup_quota_cpus(const fs::path& root, const std::string& self_cgroup) {
  int smallest = 0;
  fs::path folder = root;
  auto take = [&] {
    const int cpus = quota_cpus(file_text(folder / "cpu.max"));
    // A 0 means no quota at this level and must not win as the smallest.
    if (cpus > 0 && (smallest == 0 || cpus < smallest)) smallest = cpus;
  };
  take();
  for (const fs::path& step : unified_path(self_cgroup)) {
    if (step == "..") return smallest;  // outside the mounted tree
    folder /= step;
    take();
  }
  return smallest;
}

ThreadCount default_threads() {
  if (const long given = positive_count(std::getenv("VELIX_THREADS")))
    return {static_cast<int>(std::min<long>(given, 1 << 20)), "VELIX_THREADS"};
  ThreadCount count{affinity_cpus(), "the cores the process may use"};
  if (const int quota = cgroup_quota_cpus("/sys/fs/cgroup", file_text("/proc/self/cgroup"));
      quota > 0 && quota < count.threads)
    count = {quota, "the CPU quota of the process's cgroup"};
  // OMP_NUM_THREADS may list one count per nesting level; the first is ours.
  if (const char* text = std::getenv("OMP_NUM_THREADS")) {
    char* end = nullptr;
    // strtol stops at the comma, so "4,2" gives 4.
    const long limit = std::strtol(text, &end, 10);
    if (end != text && limit > 0 && limit < count.threads) count = {static_cast<int>(limit), "OMP_NUM_THREADS"};
  }
  return count;
}

int default_thread_count() { return default_threads().threads; }

}  // namespace velix
