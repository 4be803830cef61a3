/*
 * Checks the shared options of a command line and stores their values in a RunSettings.
 * SettingsReader::read splits the words into names and values and hands each pair to take, which
 * refuses repeats and checks the value by the option's kind. Errors travel back as text, empty for
 * success, and read puts the option's name before it. settings_options goes the other way, from
 * settings to options.
 */
#include "core/run_settings.h"

#include <charconv>
#include <random>

namespace velix {
namespace {

// The header writes the seed as a plain number; the build stops here if it ever differs from the
// generator's own default.
static_assert(DEFAULT_SEED == std::mt19937_64::default_seed);

// Decimal digits only, from `low` to `high`.
template <typename Number>
bool whole_number(std::string_view text, Number low, Number high, Number& value) {
  // Checked first because from_chars would take a minus sign for a signed type; "+7", " 7" and
  // "7x" fail here too.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  Number read = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), read);
  // A number too large for the type sets `fault`. `value` is written only after every check, so a
  // refused text leaves the setting as it was.
  if (fault != std::errc() || end != text.data() + text.size() || read < low || read > high) return false;
  value = read;
  return true;
}

template <typename Number>
std::string not_whole(std::string_view text, Number low, Number high) {
  return "'" + std::string(text) + "' is not a whole number from " + std::to_string(low) + " to " +
         std::to_string(high);
}

// What a missing value is called, after "--NAME: the ".
const char* value_noun(SettingOption option) { return option == SettingOption::seed ? "seed" : "value"; }

}  // namespace

const char* option_name(SettingOption option) {
  switch (option) {
    case SettingOption::seed: return "--seed";
    case SettingOption::chains: return "--chains";
    case SettingOption::threads: return "--threads";
    case SettingOption::residual_prior: return "--residual-prior";
    case SettingOption::array_effect: return "--array-effect";
  }
  return "";
}

// Both `settings` and the array behind `taken` are referred to, not copied, so they must outlive
// the reader.
SettingsReader::SettingsReader(RunSettings& settings, std::span<const SettingOption> taken)
    : settings_(settings), taken_(taken) {}

std::optional<SettingOption> SettingsReader::option_named(std::string_view name) const {
  for (SettingOption option : taken_)
    if (name == option_name(option)) return option;
  return std::nullopt;
}

std::string SettingsReader::take(SettingOption option, std::string_view value) {
  for (const auto& [earlier, text] : given_)
    if (earlier == option) return "given twice, as '" + text + "' and as '" + std::string(value) + "'";
  // Noted before the value is checked, so an option counts as given even when its value is
  // refused.
  given_.emplace_back(option, value);
  RunSettings& s = settings_;
  std::string why;
  switch (option) {
    case SettingOption::seed:
      // The type is spelled out because 0 is an int and UINT64_MAX is not, so it could not be
      // deduced.
      if (!whole_number<std::uint64_t>(value, 0, UINT64_MAX, s.seed))
        why = not_whole<std::uint64_t>(value, 0, UINT64_MAX);
      break;
    case SettingOption::chains:
      if (!whole_number(value, 1, MAX_CHAINS, s.chains)) why = not_whole(value, 1, MAX_CHAINS);
      break;
    case SettingOption::threads:
      if (!whole_number(value, 0, MAX_THREADS, s.threads)) why = not_whole(value, 0, MAX_THREADS) + " (0: the default)";
      break;
    case SettingOption::residual_prior: parse_residual_prior(value, s.model.residual_priors, why); break;
    case SettingOption::array_effect:
      if (!parse_array_effect(value, s.model.array_effect))
        why = "'" + std::string(value) + "' is not weighted, equal or off";
      break;
  }
  return why;
}

std::string SettingsReader::read(int argc, const char* const* argv, std::vector<std::string>& rest) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    // Without a '=' find gives npos and the name is the whole word; "--seed=7" gives the name
    // "--seed".
    const std::string_view name = word.substr(0, word.find('='));
    const std::optional<SettingOption> option = option_named(name);
    if (!option) {
      // An option outside `taken_` lands here as well, for the caller to judge.
      rest.emplace_back(word);
      continue;
    }
    const bool joined = name != word;
    if (!joined && i + 1 == argc) return std::string(name) + ": the " + value_noun(*option) + " is missing";
    // The next word is the value whatever it looks like: "--seed --chains" is refused because
    // '--chains' is no number. "--seed=" gives an empty value, refused likewise.
    const std::string_view value = joined ? word.substr(name.size() + 1) : std::string_view(argv[++i]);
    if (const std::string why = take(*option, value); !why.empty()) return std::string(name) + ": " + why;
  }
  return "";
}

std::string settings_options(const RunSettings& settings) {
  std::string options;
  // Seed 7 with 4 chains gives "--seed 7 --chains 4 " before the model's options; the default seed
  // and a single chain add nothing.
  if (settings.seed != DEFAULT_SEED) options += "--seed " + std::to_string(settings.seed) + " ";
  if (settings.chains != 1) options += "--chains " + std::to_string(settings.chains) + " ";
  return options + model_options(settings.model);
}

}  // namespace velix
