#include "tables/table_names.h"

#include <set>

namespace velix {
namespace {

bool allowed(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

std::string base_name(const ResultColumn& c, const DesignNames& names) {
  const auto group = [](int g) { return "residual_variance_" + std::to_string(g); };
  switch (c.kind) {
    case ColumnKind::level_pair: {
      const auto& levels = names.level_names[static_cast<std::size_t>(c.effect - 1)];
      return names.effect_names[static_cast<std::size_t>(c.effect - 1)] + "_" +
             levels[static_cast<std::size_t>(c.first - 1)] + "_vs_" + levels[static_cast<std::size_t>(c.second - 1)];
    }
    case ColumnKind::single_level:
    case ColumnKind::covariate: return names.effect_names[static_cast<std::size_t>(c.effect - 1)];
    case ColumnKind::residual_variance: return group(c.first);
    case ColumnKind::residual_pair: return group(c.first) + "_vs_" + std::to_string(c.second);
  }
  return {};
}

}  // namespace

std::string sanitized(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (!allowed(c)) c = '_';
  return out;
}

std::vector<std::string> table_names(const std::vector<ResultColumn>& columns, const DesignNames& names) {
  std::set<std::string> taken = {"probes"};
  std::vector<std::string> result;
  for (const ResultColumn& c : columns) {
    const std::string base = sanitized(base_name(c, names));
    std::string name = base;
    for (int n = 2; !taken.insert(name).second; ++n) name = base + "_" + std::to_string(n);
    result.push_back(std::move(name));
  }
  return result;
}

}  // namespace velix
