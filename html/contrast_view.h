// What the report shows of one contrast, computed from the run: every probe's
// full-precision posterior probability, the probes the contrast file lists,
// the FDR set and the strongest probes.
#pragma once

#include <string>
#include <vector>

#include "html/run_folder.h"

namespace velix {

enum class Mark { none, listed, fdr_only, listed_and_fdr };

struct ContrastView {
  std::vector<double> mean, probability;  // [probe - 1]
  std::vector<Mark> mark;                 // [probe - 1]
  std::vector<int> strongest;             // probe numbers, the strongest first
  int n_listed = 0, n_fdr = 0;
};

// The FDR set is the fdr_count probes with the smallest probability (ties in
// probe order), the rule of the contrast file applied to the same ranking.
ContrastView view_contrast(const RunFolder& run, const ContrastListing& listing, std::size_t n_strongest = 10);

}  // namespace velix
