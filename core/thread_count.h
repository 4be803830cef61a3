// How many threads a run takes unless told: the cores the process may run on
// (its CPU affinity), at most the CPU quota of its cgroup, and where an
// environment variable sets a count, that count instead.
#pragma once

#include <filesystem>
#include <string>

namespace velix {

struct ThreadCount {
  int threads = 1;
  std::string source;  // what set it, as the start-up lines say: "VELIX_THREADS", "the CPU quota", ...
};

// VELIX_THREADS where it is a positive whole number; else the process's CPU
// affinity, at most its cgroup's CPU quota rounded up, at most
// OMP_NUM_THREADS where that starts with a positive number; at least 1.
ThreadCount default_threads();
int default_thread_count();

// The CPU quota of a cgroup v2 `cpu.max` line ("QUOTA PERIOD", in
// microseconds, or "max PERIOD"), rounded up to whole CPUs; 0 for no quota
// or a line it cannot read.
int quota_cpus(const std::string& cpu_max_line);

// The smallest quota on the way from the process's cgroup up to the root of
// the cgroup tree mounted at `root`; `self_cgroup` is the text of
// /proc/self/cgroup (its "0::PATH" line names the cgroup). 0 for none.
int cgroup_quota_cpus(const std::filesystem::path& root, const std::string& self_cgroup);

}  // namespace velix
