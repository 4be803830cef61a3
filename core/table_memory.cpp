/*
 * Weighs the bytes a run's tables need against what the machine and the process can still give.
 * The need follows from the counts in the state, in 64-bit arithmetic, so it can be asked for
 * before a table exists. The supply is the smaller of two readings from the system, either of
 * which may be missing. The final check compares a need passed in by its caller with that supply
 * and throws only when a known supply is too small.
 */
#include "core/table_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>

#include "core/velix_error.h"

namespace velix {
namespace {

constexpr std::uint64_t DOUBLE_BYTES = sizeof(double);

// The fast sampler keeps, per probe and residual group, the weight, the sum
// of squared residuals and the accepted uniform of the draw.
constexpr std::uint64_t SAMPLER_VALUES_PER_DRAW = 3;

// sizeof looks only at the type of design[0], so this works while the design is still empty.
std::uint64_t per_array_bytes(const AnalysisState& s) {
  const auto rows = static_cast<std::uint64_t>(s.n_arrays) + 1;
  return rows * (sizeof(s.design[0]) + sizeof(SourcePlace) + DOUBLE_BYTES);
}

std::optional<std::uint64_t> meminfo_available() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  // getline drops the rest of the line, the unit where there is one, so that the next read starts
  // at a key.
  while (meminfo >> key >> kib) {
    std::getline(meminfo, unit);
    if (key == "MemAvailable:") return kib * 1024;
  }
  return std::nullopt;
}

// The process's virtual size now, from /proc/self/statm (pages).
std::uint64_t virtual_size() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

std::optional<std::uint64_t> address_space_room() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const std::uint64_t used = virtual_size(), cap = limit.rlim_cur;
  // The subtraction is unsigned: a process already past its limit would otherwise seem to have an
  // enormous room.
  return cap > used ? cap - used : 0;
}

}  // namespace

std::uint64_t table_bytes(const AnalysisState& s, int n_result_columns) {
  const auto probes = static_cast<std::uint64_t>(s.n_probes);
  const auto arrays = static_cast<std::uint64_t>(s.n_arrays);
  const auto solutions = static_cast<std::uint64_t>(s.n_solution_columns);
  const auto groups = static_cast<std::uint64_t>(s.n_residual_groups);
  const auto results = static_cast<std::uint64_t>(n_result_columns);
  const std::uint64_t tail_sums = s.conditional_tails ? 3 * results : 0;
  const std::uint64_t per_probe =
      arrays + 2 * solutions + groups + 2 * results + tail_sums + SAMPLER_VALUES_PER_DRAW * groups;
  // Counts too large for any memory give the largest need rather than wrap around.
  const std::uint64_t most = UINT64_MAX / 2;
  // Dividing keeps the test itself from overflowing: with 10 values per probe the bound is most /
  // 80 probes. Stopping at half the 64-bit range leaves space to add the per-array bytes.
  if (per_probe != 0 && probes > most / DOUBLE_BYTES / per_probe) return most;
  return probes * per_probe * DOUBLE_BYTES + per_array_bytes(s);
}

std::uint64_t allocated_table_bytes(const AnalysisState& s) {
  return s.expr.bytes() + s.solution.bytes() + s.precision_sum.bytes() + s.residual_variance.bytes() +
         s.col_sum.bytes() + s.col_sum_sq.bytes() + s.tail_below_sum.bytes() + s.tail_above_sum.bytes() +
         s.beyond_ratio_sum.bytes();
}

std::optional<AvailableMemory> available_memory() {
  std::optional<AvailableMemory> best;
  if (const auto bytes = meminfo_available()) best = AvailableMemory{*bytes, "MemAvailable in /proc/meminfo"};
  // The limit's room wins only when strictly smaller, or when there is no other figure.
  if (const auto room = address_space_room(); room && (!best || *room < best->bytes))
    best = AvailableMemory{*room, "what the address-space limit (ulimit -v) leaves"};
  return best;
}

// Units step by 1024: 1572864 bytes give "1.50 MB".
std::string memory_text(std::uint64_t bytes) {
  char text[64];
  if (bytes >= (1ull << 30))
    std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / (1ull << 30));
  else if (bytes >= (1ull << 20))
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / (1ull << 20));
  else
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  return text;
}

void require_table_memory(std::uint64_t need, const std::string& what, const std::string& file, int line) {
  const std::optional<AvailableMemory> available = available_memory();
  // Without a figure from the system nothing is refused; a need equal to the available bytes still
  // fits.
  if (!available || need <= available->bytes) return;
  throw VelixError("too large", file, line,
                   what + ": the run's tables need " + memory_text(need) + " and the memory available is " +
                       memory_text(available->bytes) + " (" + available->source + ")");
}

}  // namespace velix
