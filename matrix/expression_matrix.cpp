#include "matrix/expression_matrix.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <new>
#include <set>
#include <string_view>
#include <unordered_map>

#include "core/table_memory.h"
#include "core/thread_count.h"
#include "core/thread_pool.h"
#include "core/velix_error.h"
#include "matrix/delimited_file.h"

namespace velix {
namespace {

// A value above this is not a log2 expression value.
constexpr double unlogged_value = 100.0;

// The memory is checked before every this many rows are held.
constexpr int MEMORY_CHECK_PROBES = 1 << 14;
// What a row read holds beside its text: a node of the map of probe IDs, and
// for a probe left out its entry in the list (two strings each).
constexpr std::uint64_t ROW_HELD_BYTES = 96, EXCLUDED_HELD_BYTES = 64;

bool looks_like_decimal_comma(const std::string& cell) {
  const std::size_t comma = cell.find(',');
  if (comma == std::string::npos || comma == 0 || comma + 1 == cell.size()) return false;
  for (std::size_t i = 0; i < cell.size(); ++i)
    if (i != comma && !(cell[i] >= '0' && cell[i] <= '9') && !(i == 0 && cell[i] == '-')) return false;
  return true;
}

// A header name that is `sample` with an ending ("S05.CEL" for "S05") or in
// another case ("s05"); empty when there is none.
std::string near_name(const std::map<std::string, std::size_t>& column_of, const std::string& sample) {
  for (const auto& [name, column] : column_of) {
    const bool with_ending = name.size() > sample.size() && name.compare(0, sample.size(), sample) == 0 &&
                             !std::isalnum(static_cast<unsigned char>(name[sample.size()]));
    if (with_ending || strcasecmp(name.c_str(), sample.c_str()) == 0) return name;
  }
  return "";
}

// What the threads make of one row; the rows are then taken in file order.
struct RowReading {
  std::string id;     // without the blanks around it
  std::string fault;  // the first fault of its length or its cells; empty when none
  bool length_fault = false;
  std::string missing;  // the reason for its first missing value; empty when none
  long read_values = 0, above_100 = 0;
};

// A thread's room for splitting rows, on cache lines of its own: the threads
// write theirs at every cell.
struct alignas(64) SplitScratch {
  std::vector<std::string> cells;  // a row with quotes, unquoted
  std::vector<std::string_view> views;
};

class MatrixReader {
 public:
  MatrixReader(const std::string& file, const SampleSheet& sheet, bool take_log2, int threads)
      : sheet_(sheet), take_log2_(take_log2), pool_(threads), scratch_(static_cast<std::size_t>(pool_.threads())) {
    m_.file = file;
  }

  // The rows are read on the pool's threads, then taken in file order: the
  // first fault in the file stops the reading, whatever the threads.
  void take_batch(const DelimitedBatch& batch) {
    const std::size_t n_rows = batch.size(), n_arrays = columns_.size();
    readings_.resize(std::max(readings_.size(), n_rows));
    if (m_.probes_read == 0) reserve_values(batch);
    // The batch's values go in place, unfilled until the threads write their
    // rows; the rows left out are then closed up.
    const std::size_t base = m_.values.size();
    m_.values.resize(base + n_rows * n_arrays);
    double* const values = m_.values.data() + base;
    const int n_tasks = static_cast<int>(std::min<std::size_t>(n_rows, static_cast<std::size_t>(pool_.threads()) * 8));
    const int rows_before = m_.probes_read;
    pool_.parallel_for(n_tasks, [&](int task) {
      SplitScratch& scratch = scratch_[static_cast<std::size_t>(ThreadPool::slot())];
      const std::size_t from = n_rows * static_cast<std::size_t>(task) / static_cast<std::size_t>(n_tasks);
      const std::size_t to = n_rows * static_cast<std::size_t>(task + 1) / static_cast<std::size_t>(n_tasks);
      for (std::size_t r = from; r < to; ++r)
        read_row(batch.row(r), batch.separator, rows_before + static_cast<int>(r) == 0, scratch, readings_[r],
                 values + r * n_arrays);
    });
    std::size_t kept = 0;
    for (std::size_t r = 0; r < n_rows; ++r) {
      double* const row = values + r * n_arrays;
      if (!take_row(batch.lines[r], readings_[r], row)) continue;
      if (kept != r) std::copy(row, row + n_arrays, values + kept * n_arrays);
      ++kept;
    }
    m_.values.resize(base + kept * n_arrays);
  }

  ExpressionMatrix finish() {
    if (header_size_ == 0) fail(0, "the file is empty; it needs a header row of sample names");
    if (m_.probes_read == 0)
      fail(0, series_matrix_ ? "the series matrix's table holds no probe below its header: the series keeps its "
                               "values elsewhere (in its supplementary files)"
                             : "the file holds no probe below its header");
    if (m_.probe_ids.empty())
      fail(0, "every one of its " + std::to_string(m_.probes_read) +
                  " probes has a missing value on a sample of the sheet; none is left" + missing_everywhere());
    if (!take_log2_ && above_100_ * 10 >= read_values_ && above_100_ > 0)
      fail(0, std::to_string(above_100_) + " of its " + std::to_string(read_values_) +
                  " values are above 100: they look like raw intensities, and VELIX models log2 values; "
                  "add --log2 to take the log2 of every value");
    return std::move(m_);
  }

 private:
  // Room for the values of as many rows as the first batch's share of the
  // file foretells: grown a row at a time, the values would be copied to new
  // memory again and again, and memory first touched costs more than the
  // copy. Where the room cannot be had, the values grow as they come.
  void reserve_values(const DelimitedBatch& first) {
    if (first.share_read <= 0.0) return;
    const double rows = static_cast<double>(first.size()) / first.share_read * 1.05 + 1.0;
    try {
      m_.values.reserve(static_cast<std::size_t>(std::min(rows, static_cast<double>(MAX_COUNT))) * columns_.size());
    } catch (const std::bad_alloc&) {
    }
  }

  // Before the next share of rows is read: their values here and the run's
  // own expression table of every value read, with what the rows read hold
  // beside (IDs, the probes left out), must fit.
  void check_memory(int line) const {
    const std::uint64_t probes = static_cast<std::uint64_t>(m_.n_probes()) + MEMORY_CHECK_PROBES;
    const std::uint64_t values = probes * m_.array_samples.size();
    const std::uint64_t read = static_cast<std::uint64_t>(std::max(m_.probes_read, 1));
    const std::uint64_t beside = held_bytes_ / read * (read + MEMORY_CHECK_PROBES);
    require_table_memory(2 * values * sizeof(double) + beside,
                         std::to_string(m_.probes_read + MEMORY_CHECK_PROBES) + " probes on " +
                             std::to_string(m_.n_arrays()) + " samples",
                         m_.file, line);
  }

  [[noreturn]] void fail(int line, const std::string& what) const {
    throw VelixError("invalid input", m_.file, line, what);
  }

  // "; the sample S has no value at all: ..." for the samples missing on every probe.
  std::string missing_everywhere() const {
    std::string names;
    int count = 0;
    for (std::size_t a = 0; a < missing_on_.size(); ++a)
      if (missing_on_[a] == m_.probes_read) {
        if (++count <= 10) names += (count > 1 ? ", " : "") + quoted_cell(m_.array_samples[a]);
      }
    if (count == 0) return "";
    return std::string("; ") + (count == 1 ? "the sample " : "the samples ") + names + (count > 10 ? ", ..." : "") +
           (count == 1 ? " has" : " have") + " no value on any probe: leave " + (count == 1 ? "it" : "them") +
           " out of the sheet";
  }

 public:
  void take_header(const DelimitedRow& row) {
    header_size_ = row.cells.size();
    series_matrix_ = row.series_matrix;
    separator_is_comma_ = row.separator == ',';
    std::vector<std::string> names;
    for (const std::string& cell : row.cells) names.push_back(trim_blanks(cell));
    std::map<std::string, std::size_t> column_of;
    for (std::size_t c = 1; c < names.size(); ++c) {
      const auto [at, fresh] = column_of.emplace(names[c], c);
      if (!fresh)
        fail(row.line, "columns " + std::to_string(at->second + 1) + " and " + std::to_string(c + 1) +
                           " both name the sample " + quoted_cell(names[c]));
    }
    check_sheet_samples(column_of, names[0]);
    std::map<std::string, int> sheet_row;
    for (std::size_t r = 0; r < sheet_.samples.size(); ++r) sheet_row[sheet_.samples[r]] = static_cast<int>(r);
    const std::set<std::string> left_out(sheet_.left_out.begin(), sheet_.left_out.end());
    for (std::size_t c = 1; c < names.size(); ++c) {
      const auto listed = sheet_row.find(names[c]);
      if (listed == sheet_row.end()) {
        m_.unlisted_columns += left_out.count(names[c]) == 0;
        continue;
      }
      columns_.push_back(c);
      m_.array_samples.push_back(names[c]);
      m_.sheet_rows.push_back(listed->second);
    }
    missing_on_.assign(columns_.size(), 0);
  }

 private:
  // Every sheet sample must be in the header; `first_cell` heads the probe IDs.
  void check_sheet_samples(const std::map<std::string, std::size_t>& column_of, const std::string& first_cell) const {
    std::vector<std::size_t> absent;
    for (std::size_t r = 0; r < sheet_.samples.size(); ++r)
      if (!column_of.count(sheet_.samples[r])) absent.push_back(r);
    if (absent.empty()) return;
    std::string names;
    for (std::size_t i = 0; i < absent.size() && i < 10; ++i)
      names += (i ? ", " : "") + quoted_cell(sheet_.samples[absent[i]]);
    if (absent.size() > 10) names += ", ...";
    if (const std::string near = near_name(column_of, sheet_.samples[absent[0]]); !near.empty())
      names += "; the header has " + quoted_cell(near) + ": the sheet must name each sample exactly as the header does";
    for (std::size_t r : absent)
      if (sheet_.samples[r] == first_cell)
        names += "; " + quoted_cell(first_cell) +
                 " is the header's first cell, over the probe IDs: a header without "
                 "that cell (as R's write.table writes it) needs one; write with col.names = NA";
    if (sheet_.sample_column == 0 && sheet_.columns[0].empty())
      names +=
          "; the sheet's first column has no name, as when R's write.csv writes row names: the sample names "
          "belong in the first column; write the sheet with row.names = FALSE";
    else if (const std::string other = column_of_header_names(column_of); !other.empty())
      names += "; the sheet's column " + quoted_cell(other) + " holds the header's names: add --sample-column " + other;
    throw VelixError("invalid input", sheet_.file, sheet_.lines[absent[0]],
                     sheet_.sample_column_text() + ": " + std::to_string(absent.size()) +
                         " sample(s) of the sheet are not in the header of " + m_.file + ": " + names);
  }

  // The sheet column other than the sample names' whose every cell names a
  // sample of the header; empty when there is none.
  std::string column_of_header_names(const std::map<std::string, std::size_t>& column_of) const {
    for (std::size_t c = 0; c < sheet_.columns.size(); ++c) {
      if (static_cast<int>(c) == sheet_.sample_column || sheet_.columns[c].empty()) continue;
      const bool all =
          std::all_of(sheet_.cells.begin(), sheet_.cells.end(),
                      [&](const std::vector<std::string>& cells) { return column_of.count(cells[c]) > 0; });
      if (all) return sheet_.columns[c];
    }
    return "";
  }

  std::string length_fault(std::size_t cells, bool first_row) const {
    std::string what = "the row holds " + std::to_string(cells) + " cells; the header holds " +
                       std::to_string(header_size_) + " (a probe ID and one value per sample)";
    if (cells == header_size_ + 1 && first_row)
      what += "; a header without a first cell (as R's write.table writes it) needs one: write with col.names = NA";
    else if (cells > header_size_ && separator_is_comma_)
      what += "; in a comma-separated file a decimal comma splits a value in two: write 8.5, not 8,5";
    return what;
  }

  // The cells of a row's text into scratch.views: views of the text itself
  // where it holds no quote, else of its unquoted cells.
  static void split_row(std::string_view text, char separator, SplitScratch& scratch) {
    scratch.views.clear();
    if (text.find('"') != std::string_view::npos) {
      split_delimited(text, separator, scratch.cells);
      scratch.views.assign(scratch.cells.begin(), scratch.cells.end());
      return;
    }
    std::size_t from = 0;
    for (std::size_t at = 0; at < text.size(); ++at)
      if (text[at] == separator) {
        scratch.views.push_back(text.substr(from, at - from));
        from = at + 1;
      }
    scratch.views.push_back(text.substr(from));
  }

  // Reads one row into `reading` and its values, one per array, into `values`
  // (NaN for a missing one): on any thread, touching nothing shared.
  void read_row(std::string_view text, char separator, bool first_row, SplitScratch& scratch, RowReading& reading,
                double* values) const {
    split_row(text, separator, scratch);
    const std::vector<std::string_view>& cells = scratch.views;
    reading = RowReading{};
    if (cells.size() != header_size_) {
      reading.fault = length_fault(cells.size(), first_row);
      reading.length_fault = true;
      return;
    }
    reading.id = trim_blanks(cells[0]);
    for (std::size_t a = 0; a < columns_.size(); ++a) {
      const std::string_view cell = cells[columns_[a]];
      values[a] = cell_value(cell, a, reading);
      if (!reading.fault.empty()) return;
      if (std::isnan(values[a]) && reading.missing.empty()) reading.missing = reason_missing(cell, a);
    }
  }

  // Takes a row read, in file order: its faults in the order a reader meets
  // them (the row's length, the room for more rows, its ID, its cells).
  // Returns whether its probe is kept.
  bool take_row(int line, RowReading& reading, const double* values) {
    if (reading.length_fault) fail(line, reading.fault);
    if (m_.probes_read % MEMORY_CHECK_PROBES == 0) check_memory(line);
    ++m_.probes_read;
    held_bytes_ += ROW_HELD_BYTES + reading.id.size();
    if (reading.id.empty()) fail(line, "column 1: the probe has no ID");
    const auto [at, fresh] = probe_lines_.emplace(reading.id, line);
    if (!fresh)
      fail(line, "column 1: the probe ID " + quoted_cell(reading.id) + " is on lines " + std::to_string(at->second) +
                     " and " + std::to_string(line));
    if (!reading.fault.empty()) fail(line, reading.fault);
    read_values_ += reading.read_values;
    above_100_ += reading.above_100;
    const std::size_t n_arrays = columns_.size();
    if (!reading.missing.empty()) {
      for (std::size_t a = 0; a < n_arrays; ++a) missing_on_[a] += std::isnan(values[a]);
      held_bytes_ += EXCLUDED_HELD_BYTES + reading.id.size() + reading.missing.size();
      m_.excluded.push_back({std::move(reading.id), std::move(reading.missing)});
      return false;
    }
    m_.probe_ids.push_back(std::move(reading.id));
    return true;
  }

  // The value of array `a` (0-based) in `cell`; NaN when it is missing. A
  // cell that holds no value it can take sets the row's fault.
  double cell_value(std::string_view cell, std::size_t a, RowReading& reading) const {
    double value = 0.0;
    const std::size_t column = columns_[a];
    const auto where = [&] {
      return "column " + std::to_string(column + 1) + " (sample " + quoted_cell(m_.array_samples[a]) + "): ";
    };
    // No spelling of a missing value is a number: the numbers, by far the
    // most cells, are tried first.
    if (!parse_number_cell(cell, value)) {
      if (is_missing_cell(cell)) return std::nan("");
      const std::string whole(cell);
      reading.fault = where() + quoted_cell(whole) +
                      (looks_like_decimal_comma(whole) ? " has a decimal comma; write it with a decimal point"
                                                       : " is not a number");
      return 0.0;
    }
    ++reading.read_values;
    if (value > unlogged_value) ++reading.above_100;
    if (take_log2_) value = value > 0.0 ? std::log2(value) : std::nan("");
    if (std::fabs(value) > MAX_VALUE_SIZE)
      reading.fault = where() + quoted_cell(std::string(cell)) +
                      " is above 1e150 in size; such values cannot be held (their squares overflow)";
    return value;
  }

  std::string reason_missing(std::string_view cell, std::size_t a) const {
    const std::string& sample = m_.array_samples[a];
    if (is_missing_cell(cell)) return "missing value for sample " + sample;
    return "value " + std::string(cell) + " for sample " + sample + " is 0 or below and has no log2";
  }

  const SampleSheet& sheet_;
  bool take_log2_;
  ThreadPool pool_;
  std::vector<SplitScratch> scratch_;  // [pool slot]
  ExpressionMatrix m_;
  std::size_t header_size_ = 0;
  bool separator_is_comma_ = false;
  bool series_matrix_ = false;
  std::vector<int> missing_on_;       // [array - 1]: the probes it misses
  std::vector<std::size_t> columns_;  // the file column of every array
  std::unordered_map<std::string, int> probe_lines_;
  std::vector<RowReading> readings_;  // [row of the batch]
  long read_values_ = 0, above_100_ = 0;
  std::uint64_t held_bytes_ = 0;  // beside the values, by the rows read so far
};

}  // namespace

ExpressionMatrix read_expression_matrix(const std::string& file, const SampleSheet& sheet, bool take_log2,
                                        int threads) {
  MatrixReader reader(file, sheet, take_log2, threads > 0 ? threads : default_thread_count());
  read_delimited_batches(
      file, {.rows = MEMORY_CHECK_PROBES}, [&](const DelimitedRow& header) { reader.take_header(header); },
      [&](const DelimitedBatch& batch) { reader.take_batch(batch); });
  return reader.finish();
}

}  // namespace velix
