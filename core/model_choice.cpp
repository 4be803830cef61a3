/*
 * Turns the model options into text and back, and copies a choice into the analysis state. An
 * empty list of residual priors stands for flat in every group: the parser returns it for the
 * single word "flat", and the writer gives that word when no group has another prior. The number
 * of priors is compared with the number of groups only when the choice is applied.
 */
#include "core/model_choice.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/round_trip_text.h"
#include "core/velix_error.h"

namespace velix {
namespace {

// The number must fill the whole text, so "4x", "+4" and a leading blank fail. The finite check is
// needed because from_chars also reads "inf" and "nan".
bool positive_number(std::string_view text, double& value) {
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  return fault == std::errc() && end == text.data() + text.size() && std::isfinite(value) && value > 0.0;
}

bool all_flat(const std::vector<ResidualPrior>& priors) {
  for (const ResidualPrior& prior : priors)
    if (!prior.flat) return false;
  return true;
}

}  // namespace

const char* array_effect_word(ArrayEffectMode mode) {
  switch (mode) {
    case ArrayEffectMode::weighted: return "weighted";
    case ArrayEffectMode::equal: return "equal";
    case ArrayEffectMode::off: return "off";
  }
  return "";
}

// Compares with the words the writer gives, so the two cannot drift apart; mode is untouched when
// nothing matches.
bool parse_array_effect(std::string_view word, ArrayEffectMode& mode) {
  for (ArrayEffectMode m : {ArrayEffectMode::weighted, ArrayEffectMode::equal, ArrayEffectMode::off})
    if (word == array_effect_word(m)) {
      mode = m;
      return true;
    }
  return false;
}

std::string residual_prior_text(const std::vector<ResidualPrior>& priors) {
  // Flat priors collapse to one word whatever their number: two of them, read from "flat/flat",
  // are written as "flat".
  if (all_flat(priors)) return "flat";
  std::string text;
  for (const ResidualPrior& prior : priors) {
    if (!text.empty()) text += '/';
    text += prior.flat ? "flat" : round_trip_text(prior.df) + "," + round_trip_text(prior.scale);
  }
  return text;
}

bool parse_residual_prior(std::string_view text, std::vector<ResidualPrior>& priors, std::string& why) {
  priors.clear();
  if (text == "flat") return true;
  for (std::size_t begin = 0;;) {
    // In "flat/4,0.5" the first slash is at 4, so the item is "flat" and begin becomes 5; the
    // second item gives df 4 and scale 0.5 and ends at the text's end, which stops the loop. An
    // empty text or a closing slash leaves an empty item, which is refused.
    const std::size_t slash = std::min(text.find('/', begin), text.size());
    const std::string_view item = text.substr(begin, slash - begin);
    ResidualPrior prior;
    if (item != "flat") {
      const std::size_t comma = item.find(',');
      prior.flat = false;
      if (comma == std::string_view::npos || !positive_number(item.substr(0, comma), prior.df) ||
          !positive_number(item.substr(comma + 1), prior.scale)) {
        why = "'" + std::string(item) +
              "' is neither flat nor D0,S0SQ (the prior's degrees of freedom and scale, both positive numbers)";
        return false;
      }
    }
    priors.push_back(prior);
    // On this and the other failure priors keeps the items read so far, so its content counts only
    // when the result is true.
    if (priors.size() > MAX_RESIDUAL_GROUPS) {
      why = "more than " + std::to_string(MAX_RESIDUAL_GROUPS) + " residual groups";
      return false;
    }
    if (slash == text.size()) return true;
    begin = slash + 1;
  }
}

std::string model_options(const ModelChoice& choice) {
  std::string options;
  if (!all_flat(choice.residual_priors))
    options += "--residual-prior " + residual_prior_text(choice.residual_priors) + " ";
  if (choice.array_effect != ArrayEffectMode::weighted)
    options += std::string("--array-effect ") + array_effect_word(choice.array_effect) + " ";
  return options;
}

void apply_model_choice(const ModelChoice& choice, AnalysisState& s) {
  s.array_effect_mode = choice.array_effect;
  // With no priors given, those already in the state stay as they are.
  if (choice.residual_priors.empty()) return;
  const int given = static_cast<int>(choice.residual_priors.size());
  if (given != s.n_residual_groups) {
    const std::string file = s.parameter_file_name.substr(0, s.parameter_file_name.find_last_not_of(' ') + 1);
    throw VelixError("invalid input", file, 0,
                     "--residual-prior gives the priors of " + std::to_string(given) +
                         " residual group(s); the parameter file has " + std::to_string(s.n_residual_groups));
  }
  // The state counts residual groups from 1, the list from 0.
  for (int g = 1; g <= given; ++g) s.residual_prior[g] = choice.residual_priors[g - 1];
}

}  // namespace velix
