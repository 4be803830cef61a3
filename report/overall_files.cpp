/*
 * Turns the running sums of each probe and result column into four text tables of means, SDs, tail
 * probabilities and ratios. The headers are written first, on the calling thread; then pool tasks
 * format ranges of probes into their own buffers, and the calling thread appends these in probe
 * order, so the thread count doesn't change the output. finish_variance_summaries has to run
 * before write_overall_files, because the variance sections print var_sum and var_sum_sq as a
 * finished mean and SD.
 */
#include "report/overall_files.h"

#include <algorithm>
#include <cmath>

#include "core/output_fields.h"
#include "core/output_file.h"
#include "core/posterior_summary.h"
#include "core/thread_pool.h"
#include "core/two_digits.h"
#include "report/normal_cdf.h"

namespace velix {
namespace {

// Joins the first count labels, the probe column's included, so m result columns need m + 1. count
// must not exceed labels.size(), as nothing here checks it.
std::string header_line(const std::vector<std::string>& labels, std::size_t count) {
  std::string line;
  for (std::size_t i = 0; i < count; ++i) line += labels[i];
  return line;
}

// Expects var_sum and var_sum_sq to hold the mean and SD already. A skipped effect leaves a gap in
// the numbering, since i stays the effect's own number.
void write_variance_section(OutputFile& file, const AnalysisState& s, bool sd) {
  file.line(" VARIANCES FOR DISCRETE EFFECTS");
  std::string line;
  for (int i = 1; i <= s.n_discrete; ++i) {
    if (s.effect_output[i] != 1) continue;
    line = " Discrete effect ";
    line += two_digits(i);
    line += "   ";
    put_small_value(line, sd ? s.var_sum_sq[i] : s.var_sum[i]);
    file.line(line);
  }
  file.line(BLANK_LINE);
}

// Together with the pool size this bounds the text held in memory: 4 threads keep at most 256
// probes formatted at a time.
constexpr int PROBES_PER_TASK = 64;

// The lines of a range of probes in the means, SD, probability and ratio files.
struct ProbeLines {
  // Set by write_overall_files before the task starts; the task works out its last probe from it.
  int first = 0;
  std::string text[4];
};

// Handles probes first to last, both included. It writes to nothing but its own lines, which lets
// several calls run side by side on the same state.
void format_probe_lines(const AnalysisState& s, const std::vector<ResultColumn>& columns, int first, int last,
                        ProbeLines& lines) {
  const std::size_t m = columns.size();
  const double n = s.draws_summarised();
  std::string& mean_line = lines.text[0];
  std::string& sd_line = lines.text[1];
  std::string& prob_line = lines.text[2];
  std::string& ratio_line = lines.text[3];
  // The buffers are reused from batch to batch, so text left in them would be written a second
  // time.
  for (std::string& text : lines.text) text.clear();
  for (int p = first; p <= last; ++p) {
    for (std::string& text : lines.text) put_integer(text, p, 15);
    for (std::size_t j = 0; j < m; ++j) {
      // columns counts from 0, while the sums are stored under result columns counted from 1.
      const int column = static_cast<int>(j) + 1;
      const PosteriorSummary post = summarise(s.col_sum.at(p, column), s.col_sum_sq.at(p, column), n);
      put_fixed(mean_line, post.mean, 15, 5);
      put_fixed(sd_line, post.sd, 15, 5);
      put_probability(prob_line, posterior_probability(post.mean, post.sd));
      if (j + 1 < m) put_fixed(ratio_line, column_ratio(s, columns[j], post.mean), 15, 5);
    }
    for (std::string& text : lines.text) text += '\n';
  }
}

}  // namespace

// Each column adds one entry to both top and bottom, so index k means the same column in both
// rows. The labels are as wide as the 15-character number fields, which keeps headings above their
// values; a new kind needs the same width.
ColumnLabels build_column_labels(const std::vector<ResultColumn>& columns) {
  ColumnLabels labels;
  labels.top.push_back(std::string(15, ' '));
  labels.bottom.push_back("          PROBE");
  for (const ResultColumn& c : columns) {
    switch (c.kind) {
      case ColumnKind::single_level:
        labels.top.push_back("    D_EFFECT " + two_digits(c.effect));
        labels.bottom.push_back("    01 vs. null");
        break;
      case ColumnKind::level_pair:
        labels.top.push_back("    D_EFFECT " + two_digits(c.effect));
        labels.bottom.push_back("      " + two_digits(c.first) + " vs. " + two_digits(c.second));
        break;
      case ColumnKind::covariate:
        labels.top.push_back("       C_EFFECT");
        labels.bottom.push_back(std::string(13, ' ') + two_digits(c.effect));
        break;
      case ColumnKind::residual_variance:
        labels.top.push_back("       RESIDUAL");
        labels.bottom.push_back("    VARIANCE " + two_digits(c.first));
        break;
      case ColumnKind::residual_pair:
        labels.top.push_back("  RESIDUAL VAR.");
        labels.bottom.push_back("      " + two_digits(c.first) + " vs. " + two_digits(c.second));
        break;
    }
  }
  return labels;
}

// Overwrites the sums in place, so it must run once: a second call would take the means for sums.
// Draws 1, 2, 3 have sum 6 and sum of squares 14, giving mean 2 and variance (3 * 14 - 36) / (3 *
// 2) = 1.
void finish_variance_summaries(AnalysisState& s) {
  for (int i = 1; i <= s.n_discrete; ++i) {
    const PosteriorSummary summary = summarise(s.var_sum[i], s.var_sum_sq[i], s.draws_summarised());
    s.var_sum[i] = summary.mean;
    s.var_sum_sq[i] = summary.sd;
  }
}

// A mean of 1 gives ratio 2 and a mean of -1 gives 0.5. For a covariate with standard deviation
// 1.5, a mean of 1 gives 2^3 = 8.
double column_ratio(const AnalysisState& s, const ResultColumn& column, double mean) {
  if (column.kind == ColumnKind::covariate) return std::pow(2.0, 2.0 * s.cov_sd_out[column.covariate_rank] * mean);
  return std::pow(2.0, mean);
}

void write_overall_files(const AnalysisState& s, const std::vector<ResultColumn>& columns, const ColumnLabels& labels,
                         int threads) {
  const std::size_t m = columns.size();
  OutputFile means(s.results, "OVERALL_MEANS.vlx");
  write_banner(means);
  write_variance_section(means, s, false);
  means.line(header_line(labels.top, m + 1));
  means.line(header_line(labels.bottom, m + 1));

  OutputFile sds(s.results, "OVERALL_SD.vlx");
  write_banner(sds);
  write_variance_section(sds, s, true);
  sds.line(header_line(labels.top, m + 1));
  sds.line(header_line(labels.bottom, m + 1));

  OutputFile probs(s.results, "OVERALL_PROB.vlx");
  write_banner(probs);
  probs.line(header_line(labels.top, m + 1));
  probs.line(header_line(labels.bottom, m + 1));

  // The last result column has no ratio.
  OutputFile ratios(s.results, "OVERALL_RATIOS.vlx");
  write_banner(ratios);
  // One label fewer than in the other files, to match format_probe_lines, which leaves out the
  // ratio of the last column.
  ratios.line(header_line(labels.top, m));
  ratios.line(header_line(labels.bottom, m));

  // Probe lines are formatted in parallel, a bounded batch of probe ranges at
  // a time, and written in probe order.
  ThreadPool pool(threads > 0 ? threads : default_thread_count());
  std::vector<ProbeLines> batch(static_cast<std::size_t>(pool.threads()));
  // The order must match the text indices in format_probe_lines: means, SDs, probabilities,
  // ratios.
  OutputFile* files[4] = {&means, &sds, &probs, &ratios};
  // first is advanced by the inner loop. With 2 threads and 300 probes the batches start at 1 and
  // 65, then 129 and 193, then 257 alone, whose range is cut at 300.
  for (int first = 1; first <= s.n_probes;) {
    int n_tasks = 0;
    for (; n_tasks < pool.threads() && first <= s.n_probes; ++n_tasks, first += PROBES_PER_TASK)
      batch[static_cast<std::size_t>(n_tasks)].first = first;
    pool.parallel_for(n_tasks, [&](int task) {
      ProbeLines& lines = batch[static_cast<std::size_t>(task)];
      format_probe_lines(s, columns, lines.first, std::min(lines.first + PROBES_PER_TASK - 1, s.n_probes), lines);
    });
    // Counts to n_tasks and not to batch.size(): a short last batch leaves old text in the unused
    // buffers. Reading the buffers here relies on parallel_for having finished its tasks.
    for (int task = 0; task < n_tasks; ++task)
      for (int f = 0; f < 4; ++f) files[f]->text(batch[static_cast<std::size_t>(task)].text[f]);
  }
  means.close();
  sds.close();
  probs.close();
  ratios.close();
}

}  // namespace velix
