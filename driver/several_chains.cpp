#include "driver/several_chains.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "core/thread_pool.h"
#include "diagnostics/chain_agreement.h"
#include "sampler/posterior.h"

namespace velix {
namespace {

struct Chain {
  std::unique_ptr<AnalysisState> copy;  // none for chain 1, which runs in the run's state
  AnalysisState* state = nullptr;
  std::unique_ptr<VarianceTrace> trace;
  std::uint64_t seed = 0;
  std::exception_ptr failure;
};

void run_one(Chain& chain, const std::vector<ResultColumn>& columns, const RunOptions& options, int threads,
             const ChainProgress& progress) {
  try {
    MersenneUniforms uniforms(chain.seed);
    const std::unique_ptr<ChainSampler> sampler =
        choose_sampler(*chain.state, uniforms, options.plain_sampler, threads);
    run_chain(*chain.state, columns, *sampler, *chain.trace, progress ? progress : ChainProgress([](int, int) {}),
              [] {});
  } catch (...) {
    chain.failure = std::current_exception();
  }
}

// The chains as schedule_chains shares the threads: this thread takes chain 1
// first, then, like the helper threads, the next chain not yet taken. A helper
// thread that cannot start leaves its work to the others, and `warnings` says
// so once the chains have run (while they run, a chain's thread pool may
// warn in the same log from another thread).
void run_side_by_side(std::vector<Chain>& chains, const std::vector<ResultColumn>& columns, const RunOptions& options,
                      const ChainProgress& progress, WarningLog& warnings) {
  const ChainSchedule schedule = schedule_chains(static_cast<int>(chains.size()), options.threads);
  const int share = schedule.threads_each;
  std::atomic<std::size_t> next{1};
  const auto take_chains = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < chains.size();) run_one(chains[k], columns, options, share, {});
  };
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<std::size_t>(schedule.at_once - 1));
  std::optional<std::string> refusal;  // why a helper thread could not start
  for (int h = 1; h < schedule.at_once && !refusal; ++h) {
    try {
      helpers.push_back(start_worker(take_chains));
    } catch (const std::system_error& error) {
      refusal = error.code().message();
    }
  }
  run_one(chains[0], columns, options, share, progress);
  take_chains();
  for (std::thread& helper : helpers) helper.join();
  if (refusal) {
    const std::string started = std::to_string(helpers.size() + 1);
    warnings.add("only " + started + " of " + std::to_string(schedule.at_once) +
                 " chains could run at once (a thread could not be started: " + *refusal + "); the run went on with " +
                 started + " at a time, more slowly, to the same results");
  }
  for (const Chain& chain : chains)
    if (chain.failure) std::rethrow_exception(chain.failure);
}

}  // namespace

void pool_chains(AnalysisState& s, const std::vector<const AnalysisState*>& chains) {
  set_column_rhats(s, chains);  // from each chain's own sums, before they are pooled
  pool_posterior_sums(s, chains);
}

ChainSchedule schedule_chains(int chains, int threads) {
  const int total = threads > 0 ? threads : default_thread_count();
  ChainSchedule schedule;
  schedule.at_once = std::max(1, std::min(total, chains));
  schedule.threads_each = std::max(1, total / schedule.at_once);
  schedule.rounds = (std::max(chains, 1) + schedule.at_once - 1) / schedule.at_once;
  return schedule;
}

std::vector<TraceDraws> run_several_chains(AnalysisState& s, const std::vector<ResultColumn>& columns,
                                           const RunOptions& options, const ChainProgress& progress) {
  std::vector<Chain> chains(static_cast<std::size_t>(std::max(options.chains, 1)));
  for (std::size_t k = 0; k < chains.size(); ++k) {
    Chain& chain = chains[k];
    if (k > 0) {
      chain.copy = std::make_unique<AnalysisState>(s);
      chain.copy->warnings.show_on(nullptr);
    }
    chain.state = k > 0 ? chain.copy.get() : &s;
    chain.seed = options.seed + k;
    chain.trace = std::make_unique<VarianceTrace>(*chain.state, trace_file_name(static_cast<int>(k) + 1));
  }
  run_side_by_side(chains, columns, options, progress, s.warnings);
  std::vector<const AnalysisState*> states;
  for (const Chain& chain : chains) states.push_back(chain.state);
  pool_chains(s, states);
  std::vector<TraceDraws> traces;
  for (std::size_t k = 0; k < chains.size(); ++k) {
    chains[k].trace->close();
    traces.push_back(
        {trace_file_name(static_cast<int>(k) + 1), chains[k].trace->effects(), chains[k].trace->sampling_draws()});
  }
  return traces;
}

}  // namespace velix
