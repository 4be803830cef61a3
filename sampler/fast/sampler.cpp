/*
 * Picks the stream type that fits the uniform source once, at construction, and hands every later
 * call to the chain built for it. The three chain types share one interface, so the calls below
 * need not know which was chosen.
 */
#include "sampler/fast/sampler.h"

#include "sampler/fast/chain.h"
#include "sampler/fast/stream_chain.h"

namespace velix {

using fast::Binding;
using fast::StreamChain;

FastSampler::FastSampler(const AnalysisState& state, UniformSource& source, int threads)
    : FastSampler(state, source, threads, Tuning{}) {}

FastSampler::FastSampler(const AnalysisState& state, UniformSource& source, int threads, const Tuning& tuning) {
  if (auto* mersenne = dynamic_cast<MersenneUniforms*>(&source)) {
    FastMersenne probe;
    // The probe engine only tests whether the source's state can be loaded; it is then dropped,
    // and the chain gets the source itself.
    if (!tuning.library_engine && probe.load(mersenne->engine()))
      chain_ = std::make_unique<StreamChain<FastMersenneStream>>(state, threads, tuning,
                                                                 Binding<FastMersenneStream>{mersenne, {}}, true);
    else
      chain_ = std::make_unique<StreamChain<LibraryMersenneStream>>(state, threads, tuning,
                                                                    Binding<LibraryMersenneStream>{mersenne}, true);
  } else {
    // Another source cannot be read ahead, so its stream work stays on this thread.
    record_ = std::make_unique<std::vector<double>>();
    // The binding holds a bare pointer into record_, so record_ is made first; being declared
    // before chain_, it is also destroyed after it.
    chain_ = std::make_unique<StreamChain<RecordedStream>>(state, threads, tuning,
                                                           Binding<RecordedStream>{&source, record_.get()}, false);
  }
}

// Defined here because the header only declares Chain, and unique_ptr needs the complete type to
// delete it.
FastSampler::~FastSampler() = default;

void FastSampler::draw_effects(AnalysisState& state) { chain_->draw_effects(state); }
void FastSampler::draw_residual_variances(AnalysisState& state) { chain_->draw_residual_variances(state); }
void FastSampler::accumulate(AnalysisState& state, const std::vector<ResultColumn>& columns) {
  chain_->accumulate(state, columns);
}
int FastSampler::threads() const { return chain_->threads(); }
const FastSampler::Stats& FastSampler::stats() const { return chain_->stats; }

}  // namespace velix
