// The residual variances: their distribution over the probes, per group.
#include <algorithm>
#include <cmath>

#include "html/html_text.h"
#include "html/report_page.h"
#include "html/run_plots.h"

namespace velix {
namespace {

// Takes its own copy because nth_element reorders the values. NaN is removed first, as it has no
// place in an ordering, and no values give NaN. An even count yields the upper middle value: 1, 2,
// 3, 4 have middle index 2, so the result is 3.
double median(std::vector<double> values) {
  std::erase_if(values, [](double v) { return !(v == v); });
  if (values.empty()) return NAN;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

std::string residuals_section(const RunFolder& run, const ReportContext& context) {
  std::vector<std::vector<double>> groups;
  for (std::size_t m = 0; m < run.columns.size(); ++m) {
    if (run.columns[m].kind != ColumnKind::residual_variance) continue;
    // m counts from 0 but column() from 1. The values are copied, one per probe, so the groups
    // follow the order of the residual variance columns.
    const double* column = run.means.column(static_cast<int>(m) + 1);
    groups.emplace_back(column, column + run.settings->n_probes);
  }
  std::string t =
      "<section id=\"residuals\"><h2>Residual variances</h2><p>The posterior mean of each probe's residual "
      "variance, per residual group, on a log scale.</p><table class=\"numbers\"><thead><tr><th>group</th>";
  if (context.input != nullptr) t += "<th>arrays</th>";
  t += "<th>median</th><th>smallest</th><th>largest</th></tr></thead><tbody>";
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // minmax_element needs values that can be ordered, so NaN is left out. With nothing left, low
    // and high are both the end iterator, and the row below tests for that before reading them.
    std::vector<double> finite;
    for (double v : groups[g])
      if (v == v) finite.push_back(v);
    const auto [low, high] = std::minmax_element(finite.begin(), finite.end());
    t += "<tr><td><span class=\"swatch series" + std::to_string(g % 8 + 1) + "\"></span>" + std::to_string(g + 1) +
         "</td>";
    if (context.input != nullptr) {
      // Each comparison adds 0 or 1. Arrays and residual groups count from 1, hence g + 1.
      int arrays = 0;
      for (int a = 1; a <= context.input->n_arrays; ++a)
        arrays += context.input->residual_group(a) == static_cast<int>(g) + 1;
      t += "<td class=\"num\">" + std::to_string(arrays) + "</td>";
    }
    t += "<td class=\"num\">" + short_number(median(finite)) + "</td><td class=\"num\">" +
         (finite.empty() ? std::string("–") : short_number(*low)) + "</td><td class=\"num\">" +
         (finite.empty() ? std::string("–") : short_number(*high)) + "</td></tr>";
  }
  t += "</tbody></table><figure class=\"wide\">" +
       log_density_plot(groups, "posterior mean of the residual variance", "residual variances per group") +
       "<figcaption>Residual variances per group</figcaption></figure>";
  return t + "</section>";
}

}  // namespace velix
