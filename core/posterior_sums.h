// The posterior sums a chain accumulates, as one list: the sampler adds each
// iteration's draws to them (sampler/posterior.h), pooling chains adds them
// up, a chain file (report/chain_sums.h) writes and reads each by its name.
// A sum added to the state joins this list and every one of them follows.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "core/analysis_state.h"

namespace velix {

template <class Value>
struct PosteriorSum {
  const char* name;  // as a chain file names its table
  std::span<Value> values;
};

inline constexpr std::size_t n_posterior_sums = 7;

// Every posterior sum of `state`: per probe and result column, the sums and
// sums of squares of the draws and the sums of their conditional tails; per
// effect, the sum and sum of squares of its variance component.
std::array<PosteriorSum<double>, n_posterior_sums> posterior_sums(AnalysisState& state);
std::array<PosteriorSum<const double>, n_posterior_sums> posterior_sums(const AnalysisState& state);

}  // namespace velix
