/*
 * Lists the accumulators of an analysis state as named spans over its own storage. Nothing is
 * copied, so writing through a span changes the state, and the state must outlive the array. One
 * template serves both overloads, which differ only in constness.
 */
#include "core/posterior_sums.h"

namespace velix {
namespace {

// A table's cells in storage order, column after column.
template <class Table>
auto cells(Table& table) {
  // One span from column 1 onwards needs the columns to lie back to back.
  return std::span(table.column(1),
                   static_cast<std::size_t>(table.n_probes()) * static_cast<std::size_t>(table.n_columns()));
}

template <class Value, class State>
std::array<PosteriorSum<Value>, n_posterior_sums> sums_of(State& s) {
  return {{{"col_sum", cells(s.col_sum)},
           {"col_sum_sq", cells(s.col_sum_sq)},
           {"tail_below_sum", cells(s.tail_below_sum)},
           {"tail_above_sum", cells(s.tail_above_sum)},
           {"beyond_ratio_sum", cells(s.beyond_ratio_sum)},
           {"var_sum", std::span<Value>(s.var_sum)},
           {"var_sum_sq", std::span<Value>(s.var_sum_sq)}}};
}

}  // namespace

std::array<PosteriorSum<double>, n_posterior_sums> posterior_sums(AnalysisState& s) { return sums_of<double>(s); }

std::array<PosteriorSum<const double>, n_posterior_sums> posterior_sums(const AnalysisState& s) {
  return sums_of<const double>(s);
}

}  // namespace velix
