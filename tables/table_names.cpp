/*
 * Builds each column's name in three steps: base_name joins the design's own words, sanitized
 * makes the result fit for a file name, and table_names adds a number where the name is already
 * taken. The order matters, as two different designs' words can become equal once sanitized.
 */
#include "tables/table_names.h"

#include <set>

namespace velix {
namespace {

bool allowed(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// Effect and level numbers count from 1 and the name vectors from 0; the indices are not checked
// here.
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
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (allowed(c)) {
      out += c;
    } else if (byte >= 0x80) {
      static constexpr char hex[] = "0123456789ABCDEF";
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    } else {
      out += '_';
    }
  }
  // A file name beginning with - reads as an option, with . as hidden.
  if (!out.empty() && (out.front() == '-' || out.front() == '.')) out.front() = '_';
  // Cut, if need be, where no %XX is split.
  if (out.size() > MAX_TABLE_NAME_BYTES) {
    // A % in the text can only start an escape, since a % in the input became _. So it is enough
    // to look at the last two bytes kept: with a % at index 158 the name is cut to 158 bytes.
    std::size_t cut = MAX_TABLE_NAME_BYTES;
    for (std::size_t back = 1; back <= 2; ++back)
      if (out[cut - back] == '%') cut -= back;
    out.resize(cut);
  }
  return out;
}

std::vector<std::string> table_names(const std::vector<ResultColumn>& columns, const DesignNames& names) {
  // Compared as a file system that ignores case compares them.
  const auto folded = [](std::string name) {
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
  };
  std::set<std::string> taken = {"probes"};
  std::vector<std::string> result;
  for (const ResultColumn& c : columns) {
    const std::string base = sanitized(base_name(c, names));
    std::string name = base;
    // The number goes on the base, not on the previous try, so names run a, a_2, a_3. Numbered
    // names enter the set too, and a later column cannot take them.
    for (int n = 2; !taken.insert(folded(name)).second; ++n) name = base + "_" + std::to_string(n);
    result.push_back(std::move(name));
  }
  return result;
}

}  // namespace velix
