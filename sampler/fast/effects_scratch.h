// The rows of the effects pass that each thread of the pool works in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "sampler/fast/model_layout.h"
#include "sampler/fast/vectors.h"

namespace velix::fast {

// One thread's rows of the effects pass, sized for the largest model seen.
struct EffectsScratch {
  std::vector<double> solution, weight, prefix, level_sum, level_precision, residual_ss, deviates, work;
  std::vector<double> uniforms;  // per effect: one block's, padded to whole vectors
  std::vector<double> y_padded;  // the last block's values, padded (sized where it is used)
  std::vector<const double*> y, effect_uniforms;

  // The rows of one effect's deviates: a value per (probe, level), and a vector to pad.
  static std::size_t deviate_rows(const Layout& m) {
    return static_cast<std::size_t>(block) * static_cast<std::size_t>(m.max_levels) + vec::lanes;
  }
  void fit(const Layout& m) {
    const std::size_t B = block;
    auto at_least = [](auto& v, std::size_t size) {
      if (v.size() < size) v.resize(size);
    };
    const std::size_t deviate_count = deviate_rows(m);
    const std::size_t effects = static_cast<std::size_t>(m.n_effects()) + 1;
    at_least(solution, B * static_cast<std::size_t>(std::max(m.n_columns, 1)));
    at_least(weight, B * static_cast<std::size_t>(std::max(m.n_groups, 1)));
    at_least(residual_ss, B * static_cast<std::size_t>(std::max(m.n_groups, 1)));
    at_least(prefix, B * static_cast<std::size_t>(std::max(m.n_arrays, 1)));
    at_least(level_sum, B * static_cast<std::size_t>(m.max_levels));
    at_least(level_precision, B * static_cast<std::size_t>(m.max_levels));
    at_least(deviates, deviate_count);
    at_least(work, deviate_count);
    at_least(uniforms, deviate_count * effects);
    at_least(y, static_cast<std::size_t>(m.n_arrays));
    at_least(effect_uniforms, effects);
  }
};

}  // namespace velix::fast
