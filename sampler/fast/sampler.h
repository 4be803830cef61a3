// The fast sampler: the plain sampler's chain, bit for bit, from the same
// uniforms in the same order, for any number of threads.
//
// Where the time goes and what is done about it:
// - The data passes run over blocks of probes, one probe per vector lane, and
//   one pass per iteration draws every discrete and continuous effect of a
//   probe and then sums its squared residuals: a probe's effects depend only
//   on its own data, the array effects and normal deviates whose places in
//   the stream are fixed by the counts.
// - The array effects' sums run over the probes in order, one array per task.
// - The residual variances' CHIN draws are laid out along the stream without
//   their scales (see scale_free_chin.h): the generator's snapshots are taken on a
//   background thread while the effects are drawn, and the stream's segments
//   walked from them in parallel (parallel_group_layout.h); the draws are then
//   made in parallel, and a draw whose decisions cannot be proven to match
//   CHIN's is redone by CHIN from its place in the stream.
//
// docs/design.md maps the files, the stream of one iteration and the rules
// that keep the chain bit-identical, each with the test that guards it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/analysis_state.h"
#include "sampler/gibbs_sampler.h"
#include "sampler/uniform_source.h"

namespace velix {

class FastSampler final : public ChainSampler {
 public:
  struct Tuning {
    // Residual draws between two marks of the stream that a redo starts from.
    int draws_per_mark = 4096;
    // Uniforms per segment of the stream where many threads lay the
    // residual draws out (0: chosen from the model and the threads).
    int segment_uniforms = 0;
    // Testing aids: every n-th CHIN candidate of the residual draws is laid
    // out the wrong way (0: never); the variance components' share of the
    // stream is guessed one uniform too long; the library's own engine is
    // used instead of the faster copy of it.
    std::uint64_t wrong_candidate_every = 0;
    bool wrong_component_guess = false;
    bool library_engine = false;
  };
  struct Stats {
    long literal_draws = 0;   // residual draws redone by CHIN from their place
    long replayed_draws = 0;  // laid-out residual draws replayed to reach the place of a redone one
    long redone_chains = 0;   // iterations whose later residual draws CHIN made one by one
    long relaid_streams = 0;  // iterations whose residual draws were laid out again
    long walked_again = 0;    // groups whose draws ran past the segments of the stream first walked for them
  };

  // `threads` counts all threads, this one too; 0 means default_thread_count().
  // `state` gives the counts the working tables are sized for.
  FastSampler(const AnalysisState& state, UniformSource& source, int threads = 0);
  FastSampler(const AnalysisState& state, UniformSource& source, int threads, const Tuning& tuning);
  ~FastSampler() override;
  FastSampler(const FastSampler&) = delete;
  FastSampler& operator=(const FastSampler&) = delete;

  void draw_effects(AnalysisState& state) override;
  void draw_residual_variances(AnalysisState& state) override;
  void accumulate(AnalysisState& state, const std::vector<ResultColumn>& columns) override;

  int threads() const;
  const Stats& stats() const;

  class Chain;

 private:
  std::unique_ptr<std::vector<double>> record_;  // what a source other than MersenneUniforms gave
  std::unique_ptr<Chain> chain_;
};

}  // namespace velix
