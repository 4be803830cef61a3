// The names of a run's result columns in the tables: the table file of a
// column is NAME.tsv and its columns in probes.tsv are NAME_mean, NAME_sd and
// NAME_prob.
//   level pair of a discrete effect   EFFECT_A_vs_B   (level A minus level B)
//   one-level effect, covariate       EFFECT
//   residual variance of group g      residual_variance_g
//   difference of two of them         residual_variance_g_vs_h
// Every ASCII character outside A-Za-z0-9._- becomes _, every byte of a
// non-ASCII character %XX (its hexadecimal value), so that such names stay
// apart and readable; a leading - or . becomes _, and a name is cut to
// MAX_TABLE_NAME_BYTES. A name that an earlier column already took, or
// "probes", in any case (on a file system that ignores case A and a are one
// name), gets _2 (then _3, ...) appended, so that no table overwrites another.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/design_names.h"
#include "core/result_columns.h"

namespace velix {

// Room for the _N, the .tsv and what a file is written under before it is
// complete, within the 255 bytes a file name may have.
inline constexpr std::size_t MAX_TABLE_NAME_BYTES = 160;

// `text` as a table's name, before it is made distinct.
std::string sanitized(std::string_view text);

// One distinct name per result column, in column order.
std::vector<std::string> table_names(const std::vector<ResultColumn>& columns, const DesignNames& names);

}  // namespace velix
