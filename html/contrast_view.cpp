#include "html/contrast_view.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "report/normal_cdf.h"
#include "report/vlx_lines.h"
#include "tables/q_values.h"
#include "tables/table_names.h"

namespace velix {
namespace {

// A probability to rank by: one that could not be computed ranks last.
double rank_key(const ContrastView& v, std::size_t i) {
  return std::isfinite(v.probability[i]) ? v.probability[i] : 2.0;
}

// Probe indices (0-based) from the smallest probability up; a larger |mean|
// first among equal probabilities, then probe order.
std::vector<std::size_t> by_strength(const ContrastView& v) {
  std::vector<std::size_t> order(v.probability.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  auto key = [&](std::size_t i) { return rank_key(v, i); };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (key(a) != key(b)) return key(a) < key(b);
    auto size = [&](std::size_t i) { return std::isfinite(v.mean[i]) ? std::fabs(v.mean[i]) : -1.0; };
    return size(a) > size(b);
  });
  return order;
}

// `by_probability`: ranked by the table's probabilities rather than in its
// order, for a table in probe order, which has no top.
void take_table(ContrastView& v, const ContrastTable& table, bool by_probability) {
  v.from_table = true;
  v.table_file = table.file;
  v.has_prob_ratio = table.has_prob_ratio;
  if (table.has_ave_expr) v.ave_expr.resize(v.mean.size());
  for (const ContrastTableRow& row : table.rows) {
    const std::size_t i = static_cast<std::size_t>(row.probe - 1);
    v.mean[i] = row.mean;
    v.probability[i] = row.prob;
    v.q[i] = row.q;
    v.ratio[i] = row.ratio;
    v.prob_ratio[i] = row.prob_ratio;
    if (table.has_ave_expr) v.ave_expr[i] = row.ave_expr;
    if (row.listed) v.mark[i] = Mark::selected;
    v.ranked.push_back(row.probe);
  }
  if (by_probability) {
    v.ranked.clear();
    for (std::size_t i : by_strength(v)) v.ranked.push_back(static_cast<int>(i) + 1);
  }
}

// The classic view: the contrast file's list and FDR set on the probabilities
// of the overall files.
void take_overall_files(ContrastView& v, const RunFolder& run, const ContrastListing& listing, double prior_null) {
  const int n = run.settings->n_probes;
  for (int p = 1; p <= n; ++p) {
    const std::size_t i = static_cast<std::size_t>(p - 1);
    v.mean[i] = run.means.at(p, listing.result_column);
    v.probability[i] = posterior_tail_probability(v.mean[i], run.sds.at(p, listing.result_column));
    v.ratio[i] = NAN;
  }
  for (std::size_t r = 0; r < listing.listed.size(); ++r) {
    const std::size_t i = static_cast<std::size_t>(listing.listed[r] - 1);
    v.mark[i] = Mark::listed;
    if (const auto ratio = vlx_number(listing.ratios[r])) v.ratio[i] = *ratio;
  }
  v.q = q_values(v.probability, prior_null);
  // The FDR set ranks by probability alone, in probe order among ties.
  std::vector<std::size_t> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return rank_key(v, a) < rank_key(v, b); });
  if (listing.has_fdr)
    for (std::size_t k = 0; k < std::min<std::size_t>(static_cast<std::size_t>(listing.fdr_count), order.size()); ++k) {
      Mark& m = v.mark[order[k]];
      m = m == Mark::listed ? Mark::listed_and_fdr : Mark::fdr_only;
      ++v.n_fdr;
    }
  for (std::size_t i : by_strength(v)) v.ranked.push_back(static_cast<int>(i) + 1);
}

}  // namespace

ContrastView view_contrast(const RunFolder& run, const ContrastListing& listing,
                           const std::optional<ContrastTable>& table, double prior_null, std::size_t n_strongest) {
  const std::size_t n = static_cast<std::size_t>(run.settings->n_probes);
  ContrastView v;
  v.listing = &listing;
  v.mean.resize(n);
  v.probability.resize(n);
  v.q.resize(n);
  v.ratio.resize(n);
  v.prob_ratio.assign(n, NAN);
  v.mark.assign(n, Mark::none);
  if (table)
    take_table(v, *table, run.settings->sort_criterion == 0);
  else
    take_overall_files(v, run, listing, prior_null);
  for (std::size_t i = 0; i < n; ++i)
    if (v.mark[i] == Mark::selected || v.mark[i] == Mark::listed || v.mark[i] == Mark::listed_and_fdr) {
      ++v.n_listed;
      v.n_up += v.mean[i] > 0.0;
      v.n_down += v.mean[i] < 0.0;
    }
  const auto strongest = by_strength(v);
  for (std::size_t k = 0; k < std::min(n_strongest, strongest.size()); ++k)
    v.strongest.push_back(static_cast<int>(strongest[k]) + 1);
  return v;
}

std::vector<ContrastView> view_contrasts(const RunFolder& run, const DesignNames& names) {
  const std::vector<std::string> table_name = table_names(run.columns, names);
  // q without a table takes the run's a priori null probability, or 1 without
  // an FDR request, as the tables do.
  const double prior_null = run.settings->fdr_applied ? run.settings->prior_null_prob : 1.0;
  std::vector<ContrastView> views;
  for (const ContrastListing& listing : run.contrasts) {
    const ColumnKind kind = listing.column.kind;
    const bool has_table = kind == ColumnKind::level_pair || kind == ColumnKind::covariate;
    const std::optional<ContrastTable> table =
        has_table
            ? read_contrast_table(run.folder, table_name[static_cast<std::size_t>(listing.result_column - 1)], names)
            : std::nullopt;
    views.push_back(view_contrast(run, listing, table, prior_null));
  }
  return views;
}

}  // namespace velix
