// The sample sheet that a series matrix holds in its !Sample_ lines, one
// cell per sample on each: the accession (!Sample_geo_accession) names the
// sample, !Sample_title and !Sample_source_name_ch1 give a column each, and
// every key of the !Sample_characteristics_ch1 lines ("key: value" cells,
// one line per key) gives one column, named so that options can name it.
#pragma once

#include <string>
#include <vector>

namespace velix {

inline constexpr const char* characteristic_prefix = "characteristic:";

struct SeriesSheet {
  std::vector<std::string> columns;            // "sample", "title", ..., then one per characteristic key
  std::vector<std::string> keys;               // [column]: "geo_accession", "title", "source", "characteristic:KEY"
  std::vector<std::vector<std::string>> rows;  // [sample][column]; "NA" where a sample has no value
};

// Throws a VelixError naming the file and line of a !Sample_ line it cannot
// take, or when the file has no !Sample_geo_accession line.
SeriesSheet read_series_sheet(const std::string& file);

// `key` as a column name: lower case, letters, digits and "_" ("disease
// state" becomes disease_state, "age (years)" age_years); "x" where nothing is left.
std::string column_name(const std::string& key);

// The sheet as a tab-separated file's text, its header first.
std::string sheet_text(const SeriesSheet& sheet);

}  // namespace velix
