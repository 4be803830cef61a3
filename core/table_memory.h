// The memory a run's tables take, computed from its counts before any table
// is made, and the memory the machine and the process leave for them. The
// numbers of probes and arrays are bounded by this alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/analysis_state.h"

namespace velix {

// The bytes of the run's tables: the expression table, the solutions and
// their precision sums, the residual variances, the posterior sums of every
// result column (and their tail sums where the state keeps them), the fast
// sampler's three values per probe and residual group, and the per-array
// tables. The counts of `state` come from the parameter file.
std::uint64_t table_bytes(const AnalysisState& state, int n_result_columns);

// The bytes the tables of `state` hold now that they are made (the same
// tables without the sampler's).
std::uint64_t allocated_table_bytes(const AnalysisState& state);

struct AvailableMemory {
  std::uint64_t bytes = 0;
  std::string source;  // where the figure comes from, for the message that cites it
};

// The smaller of MemAvailable in /proc/meminfo and the room the address-space
// limit (RLIMIT_AS) leaves, where either is known; nothing when neither is.
std::optional<AvailableMemory> available_memory();

// "1.50 GB", "320.00 MB", "812 bytes": a size as messages give it.
std::string memory_text(std::uint64_t bytes);

// Throws "too large" naming `file` and `line` when `need` bytes do not fit
// in the available memory.
void require_table_memory(std::uint64_t need, const std::string& what, const std::string& file, int line);

}  // namespace velix
