/*
 * Turns the sums that the chain left in the state into text files. write_tables checks the names,
 * averages the expression once, writes a ranked file per level pair or covariate, and last the
 * wide probe file. Both writers hand a row formatter to write_rows, which shares the rows out over
 * one thread pool. The state's tables count probes and columns from 1 while the vectors count from
 * 0, hence the many shifts by one.
 */
#include "tables/write_tables.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/output_file.h"
#include "core/posterior_summary.h"
#include "core/thread_count.h"
#include "core/thread_pool.h"
#include "core/tsv_text.h"
#include "core/velix_error.h"
#include "report/normal_cdf.h"
#include "report/overall_files.h"
#include "tables/average_expression.h"
#include "tables/q_values.h"
#include "tables/table_names.h"

namespace velix {
namespace {

// One probe's row of a contrast table.
struct TableRow {
  // contrast_rows fills these by position, so the order of the fields must match its braces. q and
  // listed get their real values in its second pass.
  int probe;
  double mean, sd, z, prob, ratio, q, prob_ratio;
  bool listed;
};

// An order key in which a value that is not a number comes last.
double ordered(double key) { return std::isnan(key) ? -std::numeric_limits<double>::infinity() : key; }

// The ranking key of the sorting criterion, larger first: the smaller prob,
// the ratio farther from 1, or the earlier probe.
double rank_key(const AnalysisState& s, const TableRow& r) {
  // Keys are negated where the smaller value should rank first. Ratios 0.25 and 4 both get key 4,
  // so halving and doubling rank alike.
  switch (s.sort_criterion) {
    case 1: return -r.prob;
    case 2: return std::max(r.ratio, 1.0 / r.ratio);
    default: return -static_cast<double>(r.probe);
  }
}

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// A dry run has no posterior: every value is then not a number.
PosteriorSummary posterior(const AnalysisState& s, int probe, int column) {
  if (s.n_sampling <= 0) return {not_a_number, not_a_number};
  return summarise(s.col_sum.at(probe, column), s.col_sum_sq.at(probe, column), s.draws_summarised());
}

// The posterior probability of the other sign of an effect column: the
// smaller of its averaged conditional tails.
double other_sign_probability(const AnalysisState& s, int probe, int column) {
  if (s.n_sampling <= 0) return not_a_number;
  // The smaller sum can be picked before dividing, because both tails are sums over the same
  // draws.
  return std::min(s.tail_below_sum.at(probe, column), s.tail_above_sum.at(probe, column)) / s.draws_summarised();
}

// The run's a priori probability of null differences; without an FDR
// request the run has none, and q takes 1 (plain Benjamini-Hochberg).
double null_probability(const AnalysisState& s) { return s.fdr_applied ? s.prior_null_prob : 1.0; }

// A table: `header`, then rows [0, n_rows) as put_row(text, row) appends
// them, made in parts on the pool's threads and written in order, so that the
// file is the same on any number of them. Whole, or not at all under its
// name: a result file of the run's folder.
template <class PutRow>
void write_rows(ThreadPool& pool, ResultFolder* results, const std::filesystem::path& file, std::string_view header,
                int n_rows, const PutRow& put_row) {
  constexpr int rows_per_part = 128;
  // Rounded up, so that a last short part is not lost: 300 rows make (300 + 127) / 128 = 3 parts,
  // the third holding rows 256 to 299. No rows make no parts, and the file has its header alone.
  std::vector<std::string> parts(static_cast<std::size_t>((n_rows + rows_per_part - 1) / rows_per_part));
  // Each task writes only its own slot of parts, which has its full size beforehand, so no lock is
  // needed. put_row runs on several threads at once and must only read what it shares.
  pool.parallel_for(static_cast<int>(parts.size()), [&](int part) {
    std::string text;  // the task's own: strings side by side share cache lines
    for (int row = part * rows_per_part; row < std::min(n_rows, (part + 1) * rows_per_part); ++row) put_row(text, row);
    parts[static_cast<std::size_t>(part)] = std::move(text);
  });
  OutputFile out(results, file.string());
  out.text(header);
  for (const std::string& text : parts) out.text(text);
  out.close();
}

void check_names(const AnalysisState& s, const DesignNames& names, std::size_t n_columns) {
  // The writers index these vectors without a check of their own, so the sizes must be settled
  // before any row is made.
  bool fits = names.probe_ids.size() == static_cast<std::size_t>(s.n_probes) &&
              names.effect_names.size() == static_cast<std::size_t>(s.n_effects) &&
              names.level_names.size() == static_cast<std::size_t>(s.n_effects);
  // fits in the loop condition keeps level_names from being indexed when its size is already
  // wrong. Only the discrete effects have their levels counted.
  for (int e = 1; fits && e <= s.n_discrete; ++e)
    fits = names.level_names[static_cast<std::size_t>(e - 1)].size() == static_cast<std::size_t>(s.effect_levels[e]);
  if (!fits)
    throw VelixError("invalid input", "probes.tsv", 0,
                     "the probe, effect and level names do not fit the run's " + std::to_string(s.n_probes) +
                         " probes and " + std::to_string(s.n_effects) + " effects");
  if (s.tail_below_sum.n_columns() != static_cast<int>(n_columns))
    throw VelixError("invalid input", "probes.tsv", 0, "the run kept no conditional tails for the tables' prob");
}

// Works in two passes, since q of one probe depends on prob of all the others. m is the column's
// number in the state's tables, from 1. The rows come back in probe order.
std::vector<TableRow> contrast_rows(const AnalysisState& s, const ResultColumn& column, int m, const ListRule& rule) {
  std::vector<TableRow> rows;
  rows.reserve(static_cast<std::size_t>(s.n_probes));
  const double n = s.draws_summarised();
  for (int p = 1; p <= s.n_probes; ++p) {
    const PosteriorSummary post = posterior(s, p, m);
    // n divides only when there was sampling; a dry run gives not a number instead.
    const double beyond = s.n_sampling > 0 ? s.beyond_ratio_sum.at(p, m) / n : not_a_number;
    rows.push_back({p, post.mean, post.sd, post.mean / post.sd, other_sign_probability(s, p, m),
                    column_ratio(s, column, post.mean), not_a_number, beyond, false});
  }
  std::vector<double> probs(rows.size());
  std::transform(rows.begin(), rows.end(), probs.begin(), [](const TableRow& r) { return r.prob; });
  const std::vector<double> q = q_values(probs, null_probability(s));
  for (TableRow& r : rows) {
    // The rows are still in probe order here, so q at probe - 1 belongs to this row. Sorting must
    // wait until this is done.
    r.q = q[static_cast<std::size_t>(r.probe - 1)];
    // A bound of 2 takes a ratio of 0.4 as well as one of 2.5, as 1 / 0.4 = 2.5.
    const bool far_enough = !rule.ratio_bound || std::max(r.ratio, 1.0 / r.ratio) >= s.ratio_lower_bound;
    // A q that is not a number compares false, which leaves the probe unlisted.
    r.listed = r.q <= rule.q_level && far_enough;
  }
  return rows;
}

void write_contrast_table(ThreadPool& pool, const AnalysisState& s, const ResultColumn& column, int m,
                          const DesignNames& names, const ListRule& rule, const std::vector<double>& ave_expr,
                          const std::filesystem::path& file) {
  std::vector<TableRow> rows = contrast_rows(s, column, m, rule);
  // ordered keeps NaN out of the comparisons, where it would break the strict ordering std::sort
  // requires. The last tie goes to the probe number, which is unique, so the order is fully
  // determined although std::sort is not stable.
  std::sort(rows.begin(), rows.end(), [&](const TableRow& x, const TableRow& y) {
    const double kx = ordered(rank_key(s, x)), ky = ordered(rank_key(s, y));
    if (kx != ky) return kx > ky;
    const double zx = ordered(std::fabs(x.z)), zy = ordered(std::fabs(y.z));
    if (zx != zy) return zx > zy;
    return x.probe < y.probe;
  });

  const auto put_row = [&](std::string& text, int row) {
    const TableRow& r = rows[static_cast<std::size_t>(row)];
    put_tsv_text(text, names.probe_ids[static_cast<std::size_t>(r.probe - 1)]);
    // The fields go out in the order of the header given to write_rows below, with listed between
    // the two groups; a new column has to be added in both places.
    for (double v : {r.mean, r.sd, r.z, r.prob, r.ratio}) {
      text += '\t';
      put_tsv_number(text, v);
    }
    text += r.listed ? "\t1" : "\t0";
    for (double v : {r.q, r.prob_ratio, ave_expr[static_cast<std::size_t>(r.probe - 1)]}) {
      text += '\t';
      put_tsv_number(text, v);
    }
    text += '\n';
  };
  write_rows(pool, s.results, file, "id\tmean\tsd\tz\tprob\tratio\tlisted\tq\tprob_ratio\tave_expr\n",
             static_cast<int>(rows.size()), put_row);
}

// Writes one row per probe, unsorted, with a group of fields for each result column, whatever its
// kind. column_names must run parallel to columns.
void write_probe_table(ThreadPool& pool, const AnalysisState& s, const std::vector<ResultColumn>& columns,
                       const std::vector<std::string>& column_names, const DesignNames& names,
                       const std::vector<double>& ave_expr, const std::filesystem::path& file) {
  const std::size_t n_columns = columns.size();
  // With several chains each column also has the R-hat of its chains.
  const bool rhat = s.n_chains > 1 && s.column_rhat.n_columns() == static_cast<int>(n_columns);
  std::string header = "id\tave_expr";
  for (const std::string& name : column_names) {
    // The suffixes stand in the order in which put_row appends the values, R-hat last; the same
    // rhat flag decides both, so header and rows keep equal widths.
    for (const char* suffix : {"_mean", "_sd", "_prob"}) header.append("\t").append(name).append(suffix);
    if (rhat) header.append("\t").append(name).append("_rhat");
  }
  header += '\n';
  const auto put_row = [&](std::string& text, int row) {
    const int p = row + 1;
    put_tsv_text(text, names.probe_ids[static_cast<std::size_t>(p - 1)]);
    text += '\t';
    put_tsv_number(text, ave_expr[static_cast<std::size_t>(p - 1)]);
    for (std::size_t j = 1; j <= n_columns; ++j) {
      const PosteriorSummary post = posterior(s, p, static_cast<int>(j));
      // Effect columns take prob from the tail sums, as their contrast tables do; the residual
      // variance columns take it from mean and SD.
      const double prob = columns[j - 1].is_effect_column() ? other_sign_probability(s, p, static_cast<int>(j))
                                                            : posterior_tail_probability(post.mean, post.sd);
      for (double v : {post.mean, post.sd, prob}) {
        text += '\t';
        put_tsv_number(text, v);
      }
      if (rhat) {
        text += '\t';
        put_tsv_number(text, s.column_rhat.at(p, static_cast<int>(j)));
      }
    }
    text += '\n';
  };
  write_rows(pool, s.results, file, header, s.n_probes, put_row);
}

}  // namespace

std::vector<std::string> table_files(const std::vector<ResultColumn>& columns, const DesignNames& names) {
  const std::vector<std::string> column_names = table_names(columns, names);
  std::vector<std::string> files;
  // write_tables picks its columns by this same test and takes the files in this order. If one of
  // the two changes alone, tables land under the wrong names.
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i].kind == ColumnKind::level_pair || columns[i].kind == ColumnKind::covariate)
      files.push_back(column_names[i] + ".tsv");
  // Last by rule: write_tables finds it with files.back(), and it is there even when no column has
  // a table of its own.
  files.push_back("probes.tsv");
  return files;
}

void write_tables(const AnalysisState& s, const std::vector<ResultColumn>& columns, const DesignNames& names,
                  const std::filesystem::path& folder, const ListRule& rule, int threads) {
  // Comes before the folder is made, so that names that do not fit throw without leaving anything
  // on disk.
  check_names(s, names, columns.size());
  ThreadPool pool(threads > 0 ? threads : default_thread_count());
  make_output_folder_for(s.results, folder);
  const std::vector<std::string> column_names = table_names(columns, names);
  const std::vector<double> ave_expr = average_expression(s);
  const std::vector<std::string> files = table_files(columns, names);
  std::size_t file = 0;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ColumnKind kind = columns[i].kind;
    // file moves on only for columns with a table, while i + 1 stays the column's number in the
    // state. With a level pair, a single level and a covariate, columns 1 and 3 take files 0 and
    // 1, and file 2 is probes.tsv.
    if (kind == ColumnKind::level_pair || kind == ColumnKind::covariate)
      write_contrast_table(pool, s, columns[i], static_cast<int>(i) + 1, names, rule, ave_expr, folder / files[file++]);
  }
  write_probe_table(pool, s, columns, column_names, names, ave_expr, folder / files.back());
}

}  // namespace velix
