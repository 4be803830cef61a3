// The design of a `velix run`: the probe mean, the discrete effects and the
// covariates taken from the sample sheet, and the residual groups, each with
// its value on every array (the arrays in the matrix's order).
#pragma once

#include <string>
#include <vector>

#include "matrix/default_priors.h"
#include "matrix/expression_matrix.h"
#include "matrix/run_request.h"
#include "matrix/sample_sheet.h"

namespace velix {

struct DiscreteEffect {
  std::string name;
  std::vector<std::string> levels;
  std::vector<int> codes;  // [array - 1]: the level, 1 to levels.size()
  Prior prior;
  bool reported = true;  // output flag 1; a nuisance effect has 0
};

struct Covariate {
  std::string name;
  std::vector<double> values;  // [array - 1]
  Prior prior;                 // used only under normal priors
  bool reported = true;
};

struct ExperimentDesign {
  std::vector<DiscreteEffect> discrete;  // the probe mean first
  std::vector<Covariate> covariates;
  bool covariates_normal = false;
  std::vector<std::string> group_names;  // one name per residual group
  std::vector<int> groups;               // [array - 1]: the group, 1 to group_names.size()
};

// Builds and checks the design. Throws a VelixError naming the sheet, the
// line and the column of the first value it cannot take, or what exceeds the
// program's capacities.
ExperimentDesign build_design(const RunRequest& request, const SampleSheet& sheet, const ExpressionMatrix& matrix);

}  // namespace velix
