// What a `velix run` asks for: the files, the model made from the sheet's
// columns, the priors given on the command line and the settings of the
// parameter file it writes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "matrix/default_priors.h"

namespace velix {

struct EffectRequest {
  std::string column;  // the sheet column, which names the effect
  // Their order, and the samples of the analysis; empty: every level, sorted by byte order.
  std::vector<std::string> levels;
  std::string option = "--effect";  // the option that asked for it, for the messages
};

struct RunRequest {
  std::string expr_file, samples_file;
  std::string sample_column;  // the sheet column of the sample names; empty: the first
  std::vector<EffectRequest> effects;
  std::vector<std::string> covariates;
  // Effects and covariates fitted but not reported (output flag 0): no
  // result columns, contrast files or tables; each names one of the above.
  std::vector<std::string> nuisance;
  std::string groups;                   // the sheet column of the residual groups; empty: one group
  std::map<std::string, Prior> priors;  // by effect name: "mean", an effect or a covariate
  bool take_log2 = false;

  int burn_in = 1000;
  int sampling = 5000;
  double upper = 0.05;
  double ratio = 1.5;
  int sort_criterion = 1;  // 0 probe, 1 probability, 2 ratio
  bool fdr = true;
  double fdr_alpha = 0.05;
  double prior_null = 0.9;
};

}  // namespace velix
