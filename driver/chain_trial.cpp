/*
 * Times a few iterations of the fast sampler on a private copy of the state and scales the mean up
 * to the whole run. The copy needs its tables and starting values before the sampler is built on
 * it. One chain is timed, and the schedule supplies its threads and the number of rounds the
 * chains take.
 */
#include "driver/chain_trial.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "core/result_columns.h"
#include "core/table_memory.h"
#include "driver/several_chains.h"
#include "sampler/conditional_tails.h"
#include "sampler/fast/sampler.h"
#include "sampler/uniform_source.h"

namespace velix {
namespace {

constexpr int MIN_TRIAL = 2, MAX_TRIAL = 20;
constexpr double TRIAL_SECONDS = 0.5;

}  // namespace

ChainEstimate estimate_chain(const AnalysisState& state, int threads, int chains) {
  auto trial = std::make_unique<AnalysisState>(state);
  trial->warnings.show_on(nullptr);
  const std::vector<ResultColumn> columns = result_columns(*trial);
  allocate_tables(*trial, static_cast<int>(columns.size()));
  set_starting_values(*trial);
  // The tails are computed on one sampling iteration of every tail_interval:
  // the trial's first is one, so that its time holds their cost, if anything
  // more than its share.
  trial->accumulated_iterations = tail_interval - 1;
  const ChainSchedule schedule = schedule_chains(chains, threads);
  MersenneUniforms uniforms;
  FastSampler sampler(*trial, uniforms, schedule.threads_each);

  ChainEstimate estimate;
  estimate.chains = std::max(chains, 1);
  estimate.at_once = schedule.at_once;
  estimate.threads = sampler.threads();
  estimate.chain_table_bytes = allocated_table_bytes(*trial);
  estimate.table_bytes = estimate.chain_table_bytes * static_cast<std::size_t>(estimate.chains);
  // The clock starts after the tables and the sampler are set up, so their cost stays out of the
  // time per iteration.
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0.0;
  // The minimum holds however slow an iteration is, and the maximum however fast. At 2 s each the
  // loop stops after 2, at 0.2 s after 3, and at 1 ms after 20.
  while (estimate.iterations_timed < MAX_TRIAL && (estimate.iterations_timed < MIN_TRIAL || elapsed < TRIAL_SECONDS)) {
    sampler.draw_effects(*trial);
    sampler.draw_residual_variances(*trial);
    sampler.accumulate(*trial, columns);
    ++estimate.iterations_timed;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  estimate.seconds_per_iteration = elapsed / estimate.iterations_timed;
  // Chains side by side share a round, so the time grows with the rounds and not the chains: 0.01
  // s x 5000 iterations x 2 rounds = 100 s.
  estimate.chain_seconds =
      estimate.seconds_per_iteration * (static_cast<double>(state.burn_in) + state.n_sampling) * schedule.rounds;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives this in kilobytes. It is the peak of the whole process so far, including what was
  // used before the trial.
  estimate.peak_resident_kb = usage.ru_maxrss;
  return estimate;
}

}  // namespace velix
