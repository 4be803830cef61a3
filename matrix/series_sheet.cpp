/*
 * Turns the sample lines of a series matrix into a table with one row per sample, and such a table
 * into tab-separated text. read_series_sheet hands the rows to a SheetBuilder, which at first only
 * files them by tag. finish then takes the accession row, whose sample count the other rows are
 * measured against, and after it the other rows in tag order. Values go into columns looked up by
 * key, and the keys become unique column names only at the end. The tag order of the columns
 * therefore does not depend on where the lines stand in the file.
 */
#include "matrix/series_sheet.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include "core/velix_error.h"
#include "matrix/delimited_file.h"

namespace velix {
namespace {

constexpr const char* characteristics = "!Sample_characteristics_ch1";

// The columns as they fill: a column per key, in the order the keys come.
class SheetBuilder {
 public:
  explicit SheetBuilder(const std::string& file) : file_(file) {}

  // Keeps the lines of the sheet, to be taken in the order of its columns.
  void keep(const DelimitedRow& row) {
    // Rows of one tag stay in file order, and a row with another tag is dropped. The row must hold
    // at least one cell, since its first is read unchecked.
    for (std::size_t order = 0; order < tags.size(); ++order)
      if (row.cells[0] == tags[order]) kept_[order].push_back(row);
  }

  SeriesSheet finish() {
    if (kept_[0].empty())
      throw VelixError(
          "invalid input", file_, 0,
          "the file has no !Sample_geo_accession line: it is not a series matrix as the archive serves it");
    if (kept_[0].size() > 1)
      throw VelixError("invalid input", file_, kept_[0][1].line, "a second !Sample_geo_accession line");
    // Must come before any take(): it sets samples_, which take() checks against and slot() sizes
    // new columns by.
    take_accessions(kept_[0][0]);
    for (std::size_t order = 1; order < tags.size(); ++order)
      for (const DelimitedRow& row : kept_[order]) take(row);
    return sheet();
  }

 private:
  // The order here is the order of the columns. Entry 0 must stay the accession tag, because
  // finish() reads kept_[0] as the accessions.
  static constexpr std::array<const char*, 4> tags = {"!Sample_geo_accession", "!Sample_title",
                                                      "!Sample_source_name_ch1", characteristics};

  void take(const DelimitedRow& row) {
    const std::string& tag = row.cells[0];
    // One empty cell too many is let through, as a tab at the line's end leaves it. With 3 samples
    // a row may hold 4 cells, or 5 if the last is empty.
    if (row.cells.size() != samples_ + 1 && !(row.cells.size() == samples_ + 2 && row.cells.back().empty()))
      throw VelixError("invalid input", file_, row.line,
                       "the line holds " + std::to_string(row.cells.size() - 1) +
                           " sample cells; !Sample_geo_accession holds " + std::to_string(samples_));
    for (std::size_t s = 0; s < samples_; ++s) {
      const std::string cell = trim_blanks(row.cells[s + 1]);
      if (tag == "!Sample_title")
        set("title", s, cell);
      else if (tag == "!Sample_source_name_ch1")
        set("source", s, cell);
      else if (!cell.empty())
        take_characteristic(s, cell);
    }
  }

  SeriesSheet sheet() const {
    SeriesSheet sheet;
    std::set<std::string> taken = {"mean"};  // the probe mean's name
    for (const std::string& key : keys_) {
      // Without a colon find gives npos, and npos + 1 wraps to 0, so "title" is kept whole;
      // "characteristic:sex" is cut to "sex".
      const std::string base = key == "geo_accession" ? "sample" : column_name(key.substr(key.find(':') + 1));
      std::string name = base;
      // insert reports false for a name already taken, so the number grows until one is free: a
      // characteristic "title" beside the title column becomes title_2, and a characteristic
      // "mean" becomes mean_2.
      for (int n = 2; !taken.insert(name).second; ++n) name = base + "_" + std::to_string(n);
      sheet.columns.push_back(name);
      sheet.keys.push_back(key);
    }
    // Every cell starts as "NA" and only a non-empty value replaces it, so an empty title and a
    // characteristic that a sample lacks read the same.
    sheet.rows.assign(samples_, std::vector<std::string>(keys_.size(), "NA"));
    for (std::size_t k = 0; k < keys_.size(); ++k)
      for (std::size_t s = 0; s < samples_; ++s)
        if (!values_[k][s].empty()) sheet.rows[s][k] = values_[k][s];
    return sheet;
  }

  void take_accessions(const DelimitedRow& row) {
    std::size_t n = row.cells.size() - 1;
    if (n > 0 && row.cells.back().empty()) --n;  // a tab at the line's end
    if (n == 0) throw VelixError("invalid input", file_, row.line, "!Sample_geo_accession names no sample");
    samples_ = n;
    std::set<std::string> seen;
    for (std::size_t s = 0; s < samples_; ++s) {
      const std::string name = trim_blanks(row.cells[s + 1]);
      // Only one empty cell at the end was dropped above, so a further one counts as a sample and
      // is refused here as an empty accession.
      if (name.empty() || !seen.insert(name).second)
        throw VelixError("invalid input", file_, row.line,
                         "sample " + std::to_string(s + 1) + ": the accession " + quoted_cell(name) +
                             (name.empty() ? " is empty" : " comes twice"));
      set("geo_accession", s, name);
    }
  }

  // "key: value"; a cell without a colon is a value of "characteristics".
  // Keys that make the same column name ("Sex", "sex") are one key.
  void take_characteristic(std::size_t s, const std::string& cell) {
    // Only the first colon splits, so "time: 10:30" gives the key "time" and the value "10:30".
    const std::size_t colon = cell.find(':');
    const std::string key = colon == std::string::npos ? "characteristics" : column_name(cell.substr(0, colon));
    const std::string value = colon == std::string::npos ? cell : trim_blanks(cell.substr(colon + 1));
    // The prefix keeps a characteristic called "title" apart from the title column, which has the
    // bare key.
    std::string& held = slot(characteristic_prefix + key, s);
    // A sample that has the key twice keeps both values in line order: "Sex: F" and then "sex: M"
    // give "F; M".
    held = held.empty() ? value : held + "; " + value;
  }

  void set(const std::string& key, std::size_t s, const std::string& value) { slot(key, s) = value; }

  // Finds the key's column or appends an empty one, so keys_ and values_ grow together and share
  // their index. A column gets its length from samples_ when it is made, so samples_ must be set
  // by then.
  std::string& slot(const std::string& key, std::size_t s) {
    auto at = std::find(keys_.begin(), keys_.end(), key);
    if (at == keys_.end()) {
      keys_.push_back(key);
      values_.emplace_back(samples_);
      at = keys_.end() - 1;
    }
    return values_[static_cast<std::size_t>(at - keys_.begin())][s];
  }

  std::string file_;
  // Indexed like tags: kept_[i] holds the rows whose first cell is tags[i].
  std::array<std::vector<DelimitedRow>, tags.size()> kept_;
  std::size_t samples_ = 0;
  std::vector<std::string> keys_;
  std::vector<std::vector<std::string>> values_;  // [key][sample]
};

// A cell of the written sheet: blanks for tabs and line ends; quoted where
// it starts with a quote, as the sheet reader reads it back.
std::string sheet_cell(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  // A quote further inside the text needs no quoting; only a leading one does. The text "a" with
  // its quotes is written as """a""".
  if (text.empty() || text[0] != '"') return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

std::string column_name(const std::string& key) {
  std::string name;
  bool gap = false;
  for (char c : key) {
    // The character functions are undefined for negative values, which a plain char can hold for
    // bytes outside ASCII.
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      // The "_" is written only when a further letter or digit follows, so a run of other
      // characters gives one "_" and none stands at either end: "age (years)" gives age_years.
      if (gap && !name.empty()) name += '_';
      name += static_cast<char>(std::tolower(u));
      gap = false;
    } else {
      gap = true;
    }
  }
  return name.empty() ? "x" : name;
}

SeriesSheet read_series_sheet(const std::string& file) {
  SheetBuilder builder(file);
  read_series_lines(file, [&](const DelimitedRow& row) { builder.keep(row); });
  return builder.finish();
}

std::string sheet_text(const SeriesSheet& sheet) {
  std::string text;
  auto line = [&](const std::vector<std::string>& cells) {
    for (std::size_t c = 0; c < cells.size(); ++c) text += (c ? "\t" : "") + sheet_cell(cells[c]);
    text += '\n';
  };
  line(sheet.columns);
  for (const std::vector<std::string>& row : sheet.rows) line(row);
  return text;
}

}  // namespace velix
