// What the report shows of one contrast. From the contrast's table of a
// `velix run` folder where there is one: its values in full precision, its
// ranking and its one list (the `listed` column), with q. Without a table (a
// classic run): the probabilities computed in full precision from the
// overall files' means and SDs, ranked by them, q computed from them as the
// tables compute it, and the contrast file's list and FDR set.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "html/contrast_table.h"
#include "report/run_folder.h"

namespace velix {

// `selected`: in the table's list; the other marks are the contrast file's.
enum class Mark { none, listed, fdr_only, listed_and_fdr, selected };

struct ContrastView {
  const ContrastListing* listing = nullptr;
  std::string table_file;  // tables/NAME.tsv, empty without a table
  bool from_table = false, has_prob_ratio = false;
  std::vector<double> mean, probability, q, ratio, prob_ratio;  // [probe - 1]
  std::vector<double> ave_expr;                                 // [probe - 1], from the table; empty without one
  std::vector<Mark> mark;                                       // [probe - 1]
  // Every probe number: in the table's order, or by probability without a
  // table or when the table is in probe order (--sort probe).
  std::vector<int> ranked;
  std::vector<int> strongest;  // the probes of smallest probability, the smallest first
  int n_listed = 0;            // the table's list, or the contrast file's
  int n_fdr = 0;               // the contrast file's FDR set (classic view only)
  int n_up = 0, n_down = 0;    // of the listed probes, with a positive and a negative mean
};

// `prior_null`: the a priori null probability q takes without a table.
ContrastView view_contrast(const RunFolder& run, const ContrastListing& listing,
                           const std::optional<ContrastTable>& table, double prior_null, std::size_t n_strongest = 10);

// The views of every contrast of the run, the tables read from its folder
// under the names the run gave them.
std::vector<ContrastView> view_contrasts(const RunFolder& run, const DesignNames& names);

}  // namespace velix
