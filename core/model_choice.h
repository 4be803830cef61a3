// The model's choices beside the parameter file: how the array effects are
// drawn and the residual variances' priors. The classic program takes the
// classic ones; the command line can set others, in the words this file
// reads and writes, so that a run's input folder can say how to repeat it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/analysis_state.h"

namespace velix {

struct ModelChoice {
  ArrayEffectMode array_effect = ArrayEffectMode::weighted;
  // One prior per residual group, in group order; empty: flat for every group.
  std::vector<ResidualPrior> residual_priors;
};

// "weighted", "equal" or "off".
const char* array_effect_word(ArrayEffectMode mode);
bool parse_array_effect(std::string_view word, ArrayEffectMode& mode);

// The residual priors as the option gives them: "flat" for all groups, or
// one item per group separated by '/', each "flat" or "D0,S0SQ" (the prior's
// degrees of freedom and scale, both positive and finite). Numbers are
// written so that they read back as the same doubles.
std::string residual_prior_text(const std::vector<ResidualPrior>& priors);
// False, with the reason in `why`, for a text that is none of these.
bool parse_residual_prior(std::string_view text, std::vector<ResidualPrior>& priors, std::string& why);

// The classic command's options that set `choice`, each followed by a blank;
// empty for the classic choices.
std::string model_options(const ModelChoice& choice);

// Sets the choice in the state, whose residual groups are known. Throws a
// VelixError naming the parameter file when the priors are not one per group.
void apply_model_choice(const ModelChoice& choice, AnalysisState& state);

}  // namespace velix
