// The settings of a run beside its parameter file: those that change its
// results (the seed, the number of chains, the model's choices) and the
// threads, which do not. One reader takes them from every command line that
// runs or checks an analysis, so that an option means, bounds and refuses
// its values alike everywhere, and one writer gives the classic options that
// repeat them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model_choice.h"

namespace velix {

// The seed of a run without --seed: std::mt19937_64's own, the classic
// program's stream.
inline constexpr std::uint64_t DEFAULT_SEED = 5489;
inline constexpr int MAX_CHAINS = 64;
inline constexpr int MAX_THREADS = 1024;

struct RunSettings {
  std::uint64_t seed = DEFAULT_SEED;  // of chain 1; chain k draws from seed + k - 1
  // Independent chains, run side by side and pooled into one set of results;
  // chain k > 1 traces VARIANCES_chainK.vlx.
  int chains = 1;
  // Threads of the sampler and of reading the data files; 0 takes the
  // default (default_threads). The results do not depend on it.
  int threads = 0;
  ModelChoice model;  // the array effects and residual priors; the classic ones unless set
};

// The shared options, each named "--seed", ... on every command line.
enum class SettingOption { seed, chains, threads, residual_prior, array_effect };
inline constexpr SettingOption ALL_SETTING_OPTIONS[] = {SettingOption::seed, SettingOption::chains,
                                                        SettingOption::threads, SettingOption::residual_prior,
                                                        SettingOption::array_effect};

const char* option_name(SettingOption option);

// Reads the shared options of one command line into `settings`: each value
// checked against its bounds, each option at most once.
class SettingsReader {
 public:
  // Reads the options `taken`, each named "--seed", ... (option_name).
  SettingsReader(RunSettings& settings, std::span<const SettingOption> taken);

  // Sets `option` from `value`. Returns what is wrong, for after
  // "--NAME: " (a value out of bounds, not a number, or the option given a
  // second time); empty when the value is taken.
  std::string take(SettingOption option, std::string_view value);

  // Reads argv[1] to argv[argc - 1]: every option taken, as --NAME VALUE or
  // --NAME=VALUE; the other words stay in `rest`, in order. Returns the
  // message of the first wrong option, "--seed: '7x' is not ...", empty when
  // all are right.
  std::string read(int argc, const char* const* argv, std::vector<std::string>& rest);

 private:
  // The option that `name` ("--seed") names among those taken.
  std::optional<SettingOption> option_named(std::string_view name) const;

  RunSettings& settings_;
  std::span<const SettingOption> taken_;
  std::vector<std::pair<SettingOption, std::string>> given_;
};

// The classic command's options that repeat `settings`, each followed by a
// blank: those set otherwise than a classic run sets them (never the threads,
// which change no result).
std::string settings_options(const RunSettings& settings);

}  // namespace velix
