// The R-hat of every probe's result columns over several chains, as the
// results folder's tables/probes.tsv gives it in its NAME_rhat columns.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velix {

struct ProbeRhat {
  std::string id, column;  // the probe's ID and the result column's NAME
  double value;
};

struct ProbeRhats {
  std::size_t probe_columns = 0;  // the values read (NA left out)
  std::size_t above = 0;          // of them above `alarm`
  std::vector<ProbeRhat> worst;   // the largest first
};

// Empty (probe_columns 0) when the file is absent or has no NAME_rhat column.
ProbeRhats read_probe_rhats(const std::filesystem::path& probes_table, double alarm, std::size_t n_worst);

}  // namespace velix
