/*
 * Turns the numbers and file names that a run's warnings speak of into the names its user knows,
 * falling back to the number or the bare name where RunNames holds nothing better.
 */
#include "core/run_names.h"

#include <vector>

#include "core/analysis_state.h"
#include "core/velix_error.h"

namespace velix {
namespace {

// Entry `number` (from 1) of `names`, or the number where there is none.
std::string name_or_number(const std::vector<std::string>& names, int number) {
  // Numbers count from 1: of two names, 2 gives the second, while 0 and 3 come back as "0" and
  // "3".
  if (number >= 1 && number <= static_cast<int>(names.size())) return names[static_cast<std::size_t>(number - 1)];
  return std::to_string(number);
}

std::string under(const std::filesystem::path& folder, const std::string& name) {
  return folder.empty() ? name : (folder / name).string();
}

}  // namespace

std::string RunNames::effect(int k) const { return name_or_number(design.effect_names, k); }

std::string RunNames::level(int k, int level) const {
  if (k < 1 || k > static_cast<int>(design.level_names.size())) return std::to_string(level);
  return name_or_number(design.level_names[static_cast<std::size_t>(k - 1)], level);
}

std::string RunNames::group(int g) const { return name_or_number(design.group_names, g); }

std::string RunNames::input_file(const std::string& name) const { return under(input_folder, name); }

std::string RunNames::result_file(const std::string& name) const { return under(results_folder, name); }

std::string RunNames::input_place(const SourcePlace& place) const {
  // An empty file name is passed on as empty, as input_file would make the input folder's own path
  // of it.
  return place_text(place.file.empty() ? "" : input_file(place.file), place.line);
}

}  // namespace velix
