// The names of a run's result columns in the tables: the table file of a
// column is NAME.tsv and its columns in probes.tsv are NAME_mean, NAME_sd and
// NAME_prob.
//   level pair of a discrete effect   EFFECT_A_vs_B   (level A minus level B)
//   one-level effect, covariate       EFFECT
//   residual variance of group g      residual_variance_g
//   difference of two of them         residual_variance_g_vs_h
// Every character outside A-Za-z0-9._- becomes _. A name that an earlier
// column already took, or "probes", gets _2 (then _3, ...) appended, so that
// no table overwrites another.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/design_names.h"
#include "core/result_columns.h"

namespace velix {

// `text` with every character outside A-Za-z0-9._- replaced by _.
std::string sanitized(std::string_view text);

// One distinct name per result column, in column order.
std::vector<std::string> table_names(const std::vector<ResultColumn>& columns, const DesignNames& names);

}  // namespace velix
