#include "driver/several_chains.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "core/thread_pool.h"
#include "diagnostics/chain_statistics.h"
#include "report/posterior_summary.h"
#include "sampler/fast/sampler.h"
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

// `chains` holds every chain, `s` first.
void set_probe_rhats(AnalysisState& s, const std::vector<const AnalysisState*>& chains) {
  const int n_columns = s.col_sum.n_columns();
  s.column_rhat.resize(s.n_probes, n_columns);
  std::vector<double> means(chains.size()), variances(chains.size());
  for (int m = 1; m <= n_columns; ++m)
    for (int p = 1; p <= s.n_probes; ++p) {
      for (std::size_t k = 0; k < chains.size(); ++k) {
        const AnalysisState& c = *chains[k];
        const PosteriorSummary post = summarise(c.col_sum.at(p, m), c.col_sum_sq.at(p, m), c.n_sampling);
        means[k] = post.mean;
        variances[k] = post.sd * post.sd;
      }
      s.column_rhat.at(p, m) = rhat_from_moments(means, variances, s.n_sampling);
    }
}

void pool_sums(AnalysisState& s, const std::vector<const AnalysisState*>& chains) {
  for (std::size_t k = 1; k < chains.size(); ++k) {
    const AnalysisState& c = *chains[k];
    for (int m = 1; m <= s.col_sum.n_columns(); ++m)
      for (int p = 1; p <= s.n_probes; ++p) {
        s.col_sum.at(p, m) += c.col_sum.at(p, m);
        s.col_sum_sq.at(p, m) += c.col_sum_sq.at(p, m);
      }
    for (int m = 1; m <= s.tail_below_sum.n_columns(); ++m)
      for (int p = 1; p <= s.n_probes; ++p) {
        s.tail_below_sum.at(p, m) += c.tail_below_sum.at(p, m);
        s.tail_above_sum.at(p, m) += c.tail_above_sum.at(p, m);
        s.beyond_ratio_sum.at(p, m) += c.beyond_ratio_sum.at(p, m);
      }
    for (int e = 1; e <= s.n_discrete; ++e) {
      s.var_sum[e] += c.var_sum[e];
      s.var_sum_sq[e] += c.var_sum_sq[e];
    }
  }
  s.n_chains = static_cast<int>(chains.size());
}

}  // namespace

void pool_chains(AnalysisState& s, const std::vector<const AnalysisState*>& chains) {
  set_probe_rhats(s, chains);
  pool_sums(s, chains);
}

std::unique_ptr<ChainSampler> choose_sampler(AnalysisState& s, MersenneUniforms& uniforms, bool plain_sampler,
                                             int threads) {
  if (plain_sampler) return std::make_unique<PlainSampler>(uniforms);
  return std::make_unique<FastSampler>(s, uniforms, threads);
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
