// The options of velix-simulate checked against each other.
#include <algorithm>
#include <string>
#include <string_view>

#include "simulate/options.h"

namespace simulate {
namespace {

constexpr long kMaxCount = 100000000;

// Both bounds are inclusive.
void check_range(std::string_view opt, long v, long lo, long hi) {
  if (v < lo || v > hi)
    throw UsageError(std::string(opt) + " must be between " + std::to_string(lo) + " and " + std::to_string(hi) +
                     ", got " + std::to_string(v));
}

}  // namespace

// Throws UsageError at the first failed check. It also modifies o by filling in defaults, so it
// must run before params_text reads output_flags. The range checks come first because later steps
// multiply these counts and cast them to sizes.
void validate(Options& o) {
  check_range("--probes", o.probes, 1, kMaxCount);
  check_range("--files", o.files, 1, 9999);
  check_range("--arrays-per-file", o.arrays_per_file, 1, kMaxCount);
  if (o.files * o.arrays_per_file > kMaxCount) throw UsageError("too many arrays in all");
  for (const long l : o.levels) check_range("--levels", l, 1, 10000);
  check_range("--covariates", o.covariates, 0, 1000);
  check_range("--groups", o.groups, 1, kMaxCount);
  const long n = o.files * o.arrays_per_file;
  // make_design splits the arrays into blocks as even as possible, so the smallest holds n /
  // groups rounded down. Ten arrays in 3 groups pass (9 needed); in 4 groups they fail (12
  // needed).
  if (n < 3 * o.groups)
    throw UsageError("--groups " + std::to_string(o.groups) + " leaves a group with fewer than 3 arrays (" +
                     std::to_string(n) + " arrays in all)");
  if (o.group_sd.size() == 1 && o.groups > 1) o.group_sd.assign(static_cast<std::size_t>(o.groups), o.group_sd[0]);
  if (o.group_sd.size() != static_cast<std::size_t>(o.groups))
    throw UsageError("--group-sd needs one value for all groups or one per group (" + std::to_string(o.groups) +
                     "), got " + std::to_string(o.group_sd.size()));
  // Written as a negated comparison so that NaN, which compares false with everything, is rejected
  // too; the floating-point checks below do the same.
  for (const double s : o.group_sd)
    if (!(s > 0.0)) throw UsageError("--group-sd values must be positive");
  if (!(o.de_fraction >= 0.0 && o.de_fraction <= 1.0)) throw UsageError("--de-fraction must be between 0 and 1");
  if (!(o.de_size > 0.0)) throw UsageError("--de-size must be positive");
  if (!(o.upper_bound > 0.0 && o.upper_bound <= 1.0)) throw UsageError("--upper-bound must be in (0, 1]");
  if (!(o.ratio_bound > 0.0)) throw UsageError("--ratio-bound must be positive");
  check_range("--sort", o.sort, 0, 2);
  check_range("--burn-in", o.burn_in, 0, 1000000000);
  check_range("--sampling", o.sampling, 1, 1000000000);
  const std::size_t n_effects = o.levels.size() + static_cast<std::size_t>(o.covariates);
  // No flags given means every effect gets 1. Levels {3, 1} with 2 covariates need 4 flags, the
  // first two for the discrete effects.
  if (o.output_flags.empty()) o.output_flags.assign(n_effects, 1);
  if (o.output_flags.size() != n_effects)
    throw UsageError("--output-flags needs " + std::to_string(n_effects) + " values (discrete then continuous), got " +
                     std::to_string(o.output_flags.size()));
  for (const long f : o.output_flags)
    if (f != 0 && f != 1) throw UsageError("--output-flags values must be 0 or 1");
  // Without an effect of 2 or more levels, make_design leaves treatment at -1, so only a fraction
  // of 0 is accepted. An empty levels list counts as having none.
  const bool has_treatment = std::any_of(o.levels.begin(), o.levels.end(), [](long l) { return l >= 2; });
  if (!has_treatment && o.de_fraction > 0.0)
    throw UsageError("--de-fraction needs a discrete effect with at least 2 levels (or use --de-fraction 0)");
}

}  // namespace simulate
