// Reads back the tables of a `velix run` results folder and checks them
// against the folder's own input names and its list rule.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/tsv_text.h"
#include "tests/test_support.h"

namespace velix::testing {

inline std::vector<std::vector<std::string>> tsv_rows(const std::filesystem::path& file) {
  std::vector<std::vector<std::string>> rows;
  const std::string text = read_file(file);
  TsvRecords records(text);
  for (std::vector<std::string> cells; records.next(cells);) rows.push_back(cells);
  return rows;
}

inline bool is_number_or_na(const std::string& cell) {
  if (cell == "NA") return true;
  double value = 0.0;
  const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
  return error == std::errc() && end == cell.data() + cell.size();
}

inline std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Every level pair and covariate of `folder`'s input/levels.tsv has its
// table, with the ten columns, a row per analysed probe, numbers in every
// cell but the ID, prob_ratio a probability, and `listed` 1 for exactly the
// probes with q at most `q_level` (and, with a `ratio_bound` above 0, a ratio
// at least that far from 1); tables/probes.tsv has the probes in order.
// Returns the tables checked. Effects named in `nuisance` have no table.
inline int check_tables(const std::filesystem::path& folder, double q_level = 0.05, double ratio_bound = 0.0,
                        const std::set<std::string>& nuisance = {}) {
  const auto probes = tsv_rows(folder / "input" / "probes.tsv");
  std::map<std::string, int> line_of;
  for (std::size_t r = 1; r < probes.size(); ++r) line_of[probes[r][1]] = std::stoi(probes[r][0]);
  // effect names in order, each with its level names (none for a covariate)
  std::vector<std::pair<std::string, std::vector<std::string>>> effects;
  for (const auto& row : tsv_rows(folder / "input" / "levels.tsv")) {
    if (row[0] == "effect") continue;
    if (effects.empty() || effects.back().first != row[0]) effects.push_back({row[0], {}});
    if (row[1] != "0") effects.back().second.push_back(row[2]);
  }
  std::map<std::string, std::string> contrast_of;  // table -> contrast file
  for (std::size_t e = 0; e < effects.size(); ++e) {
    const auto& [name, levels] = effects[e];
    if (nuisance.count(name)) continue;
    const std::string number = two_digits(static_cast<int>(e) + 1);
    if (levels.empty()) contrast_of[name + ".tsv"] = "C_EFFECT" + number + ".vlx";
    for (std::size_t i = 0; i < levels.size(); ++i)
      for (std::size_t j = i + 1; j < levels.size(); ++j)
        contrast_of[name + "_" + levels[i] + "_vs_" + levels[j] + ".tsv"] =
            "D_EFFECT" + number + "_" + two_digits(static_cast<int>(i) + 1) + "vs" +
            two_digits(static_cast<int>(j) + 1) + ".vlx";
  }
  for (const auto& [table, contrast] : contrast_of) {
    SCOPED_TRACE(table);
    const auto rows = tsv_rows(folder / "tables" / table);
    EXPECT_EQ(rows.size(), probes.size());
    EXPECT_TRUE(std::filesystem::exists(folder / contrast));
    if (rows.empty()) continue;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"id", "mean", "sd", "z", "prob", "ratio", "listed", "q", "prob_ratio",
                                                 "ave_expr"}));
    for (std::size_t r = 1; r < rows.size(); ++r) {
      EXPECT_EQ(rows[r].size(), 10u);
      if (rows[r].size() != 10 || !line_of.count(rows[r][0])) {
        ADD_FAILURE() << "row " << r << " of " << table;
        continue;
      }
      for (std::size_t c = 1; c < 10; ++c) EXPECT_TRUE(is_number_or_na(rows[r][c])) << rows[r][c];
      const double ratio = std::stod(rows[r][5]), q = std::stod(rows[r][7]), prob_ratio = std::stod(rows[r][8]);
      const bool far_enough = ratio_bound <= 0.0 || std::max(ratio, 1.0 / ratio) >= ratio_bound;
      EXPECT_EQ(rows[r][6], q <= q_level && far_enough ? "1" : "0") << rows[r][0];
      EXPECT_TRUE(prob_ratio >= 0.0 && prob_ratio <= 1.0 + 1e-12) << rows[r][8];
    }
    std::set<std::string> ids;
    for (std::size_t r = 1; r < rows.size(); ++r) ids.insert(rows[r][0]);
    EXPECT_EQ(ids.size() + 1, rows.size()) << "a probe twice";
  }
  const auto all = tsv_rows(folder / "tables" / "probes.tsv");
  EXPECT_EQ(all.size(), probes.size());
  for (std::size_t r = 1; r < all.size() && r < probes.size(); ++r) EXPECT_EQ(all[r][0], probes[r][1]);
  return static_cast<int>(contrast_of.size());
}

}  // namespace velix::testing
