/*
 * Turns the words of `velix run` into a RunCommandLine in two passes. The add_ functions bind the
 * options to fields of the request or to local texts, with the checks CLI11 can make on one value.
 * Once app.parse has filled them, the texts are split into effects, priors and shared settings,
 * and rules that span several options are tested. Order matters there: the settings are read
 * before the settling choice, which looks at the number of chains, and nuisance names are matched
 * once the effects are in place. Both passes report a wrong value as a CLI11 exception, so one
 * handler gives the message and status 2.
 */
#include "driver/run_command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

#include "core/model_choice.h"
#include "core/quoted_text.h"
#include "matrix/delimited_file.h"

namespace velix {
namespace {

// Starts from one empty field, so the result is never empty and no field is dropped: "a,,b" gives
// a, an empty field and b, "a," ends with an empty field, and empty text gives one empty field.
// The callers need this to notice missing names and numbers.
std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> fields(1);
  for (char c : text) {
    if (c == at)
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

// NAME or NAME=L1,L2,..., without the blanks around each name, as the sheet's cells are read.
EffectRequest effect_request(const std::string& text) {
  // Cuts at the first equals sign, so a later one belongs to a level name: "Dose = low,a=b" gives
  // column Dose with the levels low and a=b. Without a sign, substr takes the whole text as the
  // column and the levels stay empty.
  const std::size_t equals = text.find('=');
  EffectRequest effect{trim_blanks(text.substr(0, equals)), {}};
  if (equals != std::string::npos)
    for (const std::string& level : split(text.substr(equals + 1), ',')) effect.levels.push_back(trim_blanks(level));
  if (effect.column.empty()) throw CLI::ValidationError("--effect", quoted_input(text) + " names no sheet column");
  // "Dose=" arrives here with one empty level, so it is refused and not read as plain "Dose"; a
  // doubled or trailing comma ends the same way.
  for (const std::string& level : effect.levels)
    if (level.empty()) throw CLI::ValidationError("--effect", quoted_input(text) + " holds an empty level name");
  return effect;
}

// NAME=SCALE,DF with both numbers positive and finite.
std::pair<std::string, Prior> prior_request(const std::string& text) {
  const std::size_t equals = text.find('=');
  const std::vector<std::string> numbers = split(equals == std::string::npos ? "" : text.substr(equals + 1), ',');
  Prior prior;
  // stod stops at the first character it cannot use and reports how many it took. Comparing that
  // count with the field's length refuses "4x", which would otherwise pass as 4.
  std::size_t used_scale = 0, used_df = 0;
  bool ok = equals != std::string::npos && equals > 0 && numbers.size() == 2;
  try {
    if (ok) prior = {std::stod(numbers[0], &used_scale), std::stod(numbers[1], &used_df)};
  } catch (const std::exception&) {
    // stod throws on text without a number and on a number outside the range of a double; both
    // join the other malformed cases.
    ok = false;
  }
  // ok is tested first because numbers[1] exists only when two fields were found. stod also
  // accepts inf and nan, hence the finite tests. "Dose=0.5,4" passes with scale 0.5 and df 4;
  // "Dose=0.5,0" fails on its df.
  ok = ok && used_scale == numbers[0].size() && used_df == numbers[1].size() && std::isfinite(prior.scale) &&
       std::isfinite(prior.df) && prior.scale > 0.0 && prior.df > 0.0;
  if (!ok)
    throw CLI::ValidationError("--prior", quoted_input(text) + " is not NAME=SCALE,DF with a positive scale and df");
  return {text.substr(0, equals), prior};
}

// The options hold references to the request and to both vectors, so these must outlive app.parse,
// which fills them. Effects and priors stay raw text here because effect_request and prior_request
// split them after parsing.
void add_model_options(CLI::App& app, RunCommandLine& line, std::vector<std::string>& effects,
                       std::vector<std::string>& priors) {
  RunRequest& r = line.request;
  app.add_option("--expr", r.expr_file,
                 "the expression matrix (tab- or comma-separated, or a series matrix as the archive serves it; may be "
                 ".gz)")
      ->required()
      ->type_name("FILE");
  app.add_option("--samples", r.samples_file,
                 "the sample sheet; its first column names the samples (velix sheet makes one from a series matrix)")
      ->required()
      ->type_name("FILE");
  app.add_option("--sample-column", r.sample_column, "the sheet column of the sample names (default: the first)")
      ->type_name("NAME");
  app.add_option("--effect", effects,
                 "a discrete effect from the sheet column NAME; NAME=L1,L2,... orders its levels and leaves out the "
                 "samples of other levels")
      ->type_name("NAME[=L1,L2,...]");
  app.add_option("--covariate", r.covariates, "a covariate from the numeric sheet column NAME")->type_name("NAME");
  app.add_option("--nuisance", r.nuisance,
                 "fit the effect or covariate NAME but leave it out of the results (a NAME that no --effect or "
                 "--covariate gives becomes a discrete effect)")
      ->type_name("NAME");
  app.add_option("--groups", r.groups, "residual groups from the sheet column NAME (default: one group)")
      ->type_name("NAME");
  app.add_option("--prior", priors, "the prior of an effect, mean or a covariate")->type_name("NAME=SCALE,DF");
  app.add_flag("--log2", r.take_log2, "take log2 of every value; a value of 0 or below becomes missing");
}

// The shared options of a run, their values as given, which the shared
// reader takes once the command line is parsed. --residual-prior is not
// among them: here its words (estimated, flat) ask for priors to be
// estimated from the matrix, which the classic option then gives as numbers.
struct SettingTexts {
  // An option's position here is also the index of its texts in values, and the order in which
  // read_settings hands them over.
  static constexpr SettingOption taken[] = {SettingOption::seed, SettingOption::threads, SettingOption::chains,
                                            SettingOption::array_effect};
  std::vector<std::string> values[std::size(taken)];
};

void add_setting_option(CLI::App& app, SettingTexts& texts, SettingOption option, const std::string& help,
                        const char* type_name) {
  // The option has to be listed in taken: find would otherwise return the end, and the index would
  // lie one past values.
  const std::size_t i = static_cast<std::size_t>(std::find(std::begin(texts.taken), std::end(texts.taken), option) -
                                                 std::begin(texts.taken));
  app.add_option(option_name(option), texts.values[i], help)
      ->type_name(type_name)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);  // the shared reader refuses a repeat
}

// The model's choices beside the parameter file, as words.
void add_model_choice_options(CLI::App& app, std::string& residual_prior, SettingTexts& texts) {
  app.add_option("--residual-prior", residual_prior,
                 "the residual variances' prior: estimated from all probes, or flat (the classic model)")
      ->check(CLI::IsMember({"estimated", "flat"}))
      ->capture_default_str();
  add_setting_option(app, texts, SettingOption::array_effect,
                     "the array effects: none (off, the default, for normalised data), equal weights, or weighted by "
                     "each probe's precision (the classic model)",
                     "off|equal|weighted");
}

// capture_default_str copies what a variable holds at this moment into the help, so the defaults
// must be set before this call. CLI::Range admits both of its ends; check_settings narrows the
// ranges where an end is not allowed.
void add_run_options(CLI::App& app, RunCommandLine& line, std::string& sort, bool& no_fdr, SettingTexts& texts) {
  RunRequest& r = line.request;
  app.add_option("--burn-in", r.burn_in,
                 "burn-in iterations, fixed (default: the chain's burn-in ends once it has settled, within " +
                     std::to_string(SETTLING_BURN_IN_CAP) + ")")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--sampling", r.sampling,
                 "sampling iterations, fixed (default: sampling ends once the results have settled, within " +
                     std::to_string(SETTLING_SAMPLING_CAP) + "; with --chains, 5000 each)")
      ->check(CLI::Range(2, 1 << 30));
  app.add_option("--upper", r.upper, "upper bound for the posterior probability of a listed probe")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  app.add_option("--ratio", r.ratio,
                 "lower bound for the ratio of a listed probe (in the tables too when given; and the bound of "
                 "prob_ratio)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--sort", sort, "order of the contrast files")
      ->check(CLI::IsMember({"probability", "ratio", "probe"}))
      ->capture_default_str();
  auto* fdr = app.add_option("--fdr", r.fdr_alpha,
                             "the false discovery rate level; the tables list the probes with q at most it")
                  ->check(CLI::Range(0.0, 1.0))
                  ->capture_default_str();
  // Giving both --fdr and --no-fdr is an error, so a typed level is not dropped silently.
  app.add_flag("--no-fdr", no_fdr, "no false discovery rate count")->excludes(fdr);
  app.add_option("--pi0", r.prior_null, "the a priori probability of null differences")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  add_setting_option(
      app, texts, SettingOption::seed,
      "the seed of the random stream (default " + std::to_string(DEFAULT_SEED) + ", the stream of a classic run)", "N");
  add_setting_option(app, texts, SettingOption::threads,
                     "threads of the sampler and of reading input/expression.txt, at most " +
                         std::to_string(MAX_THREADS) +
                         " (default, or 0: VELIX_THREADS, else the cores the process may use within its CPU quota)",
                     "N");
  auto* chain =
      app.add_option("--chain", line.chain, "run chain I of --of K alone, with seed N+I-1, for velix combine to pool")
          ->type_name("I")
          ->check(CLI::Range(1, MAX_CHAINS));
  app.add_option("--of", line.chain_of, "the number of chains of --chain")
      ->type_name("K")
      ->check(CLI::Range(1, MAX_CHAINS))
      ->needs(chain);
  add_setting_option(app, texts, SettingOption::chains,
                     "independent chains (1 to " + std::to_string(MAX_CHAINS) +
                         ", default 1), seeds N, N+1, ..., pooled into one set of results",
                     "K");
  app.add_option("--out", line.out, "the results folder")->type_name("DIR")->capture_default_str();
  app.add_flag("--force", line.force, "write into a results folder that already holds files");
  app.add_flag("--check", line.check,
               "read and check everything, show the design, the warnings and the chain's cost; write nothing");
}

// A --nuisance column that no --effect or --covariate names is a discrete
// effect of its own, after those of --effect.
void add_nuisance_effects(RunRequest& r) {
  // r.effects must already hold the --effect entries. It grows during the loop, so a new name
  // given twice is added once. The trimmed name is written back, so that r.nuisance spells it as
  // the added effect does.
  for (std::string& name : r.nuisance) {
    name = trim_blanks(name);
    const bool given =
        std::any_of(r.effects.begin(), r.effects.end(), [&](const EffectRequest& e) { return e.column == name; }) ||
        std::find(r.covariates.begin(), r.covariates.end(), name) != r.covariates.end();
    // "mean" stays in r.nuisance but gets no effect of its own. The last value records which
    // option the effect came from.
    if (!given && name != "mean") r.effects.push_back({name, {}, "--nuisance"});
  }
}

// What the option checks cannot say alone.
void check_settings(const RunRequest& r) {
  // The option's range admits 0 and 1, which are refused here when the count is wanted. The
  // negated form also refuses a NaN, for which both comparisons are false.
  if (r.fdr && !(r.fdr_alpha > 0.0 && r.fdr_alpha < 1.0))
    throw CLI::ValidationError("--fdr", "the false discovery rate level must lie strictly between 0 and 1");
  if (!(r.prior_null > 0.0))
    throw CLI::ValidationError("--pi0", "the a priori probability of null differences must be above 0");
  // Added as long long because the sum can pass an int: 1073741824 iterations of each kind make
  // 2147483648, one more than INT_MAX.
  if (static_cast<long long>(r.burn_in) + r.sampling > INT_MAX)
    throw CLI::ValidationError("--burn-in", "the chain of burn-in plus sampling iterations is too long");
}

// One reader takes all the texts, so it can see a second value of the same option. An empty answer
// means the value was accepted; any other becomes a ValidationError under the option's name,
// handled like CLI11's own errors.
void read_settings(const SettingTexts& texts, RunSettings& settings) {
  SettingsReader reader(settings, SettingTexts::taken);
  for (std::size_t i = 0; i < std::size(texts.taken); ++i)
    for (const std::string& value : texts.values[i])
      if (const std::string why = reader.take(texts.taken[i], value); !why.empty())
        throw CLI::ValidationError(option_name(texts.taken[i]), why);
}

}  // namespace

std::optional<int> read_run_command_line(int argc, char** argv, RunCommandLine& line) {
  CLI::App app(
      "Runs the analysis of an expression matrix described by a sample sheet.\n"
      "The input files it makes, the .vlx files and the tables go to the results folder.",
      "velix run");
  // The options write into these locals, and their starting values are the defaults shown in the
  // help, so they are set before the add_ calls and must live past the parse.
  std::vector<std::string> effects, priors;
  std::string sort = "probability";
  bool no_fdr = false;
  std::string residual_prior = "estimated";
  SettingTexts texts;
  add_model_options(app, line, effects, priors);
  add_model_choice_options(app, residual_prior, texts);
  add_run_options(app, line, sort, no_fdr, texts);
  try {
    app.parse(argc, argv);
    read_settings(texts, line.settings);
    if (line.chain > 0 && line.chain_of == 0) throw CLI::ValidationError("--chain", "--chain I needs --of K");
    // With neither option given both numbers are 0 and the test passes; --chain 3 --of 2 is
    // refused.
    if (line.chain > line.chain_of)
      throw CLI::ValidationError("--chain", "chain " + std::to_string(line.chain) + " of " +
                                                std::to_string(line.chain_of) + " does not exist");
    if (line.chain > 0 && app.count("--chains") > 0)
      throw CLI::ValidationError("--chain", "--chain runs one chain; --chains runs them all in one folder");
    // count tells a typed option from a default, which the value alone cannot. Fixing one length
    // is enough to turn settling off; the other then keeps the value the request already holds.
    line.settle_length =
        app.count("--burn-in") == 0 && app.count("--sampling") == 0 && line.settings.chains == 1 && line.chain == 0;
    if (line.settle_length) {
      line.request.burn_in = SETTLING_BURN_IN_CAP;
      line.request.sampling = SETTLING_SAMPLING_CAP;
    }
    line.request.fdr = !no_fdr;
    line.residual_prior_estimated = residual_prior == "estimated";
    // Typing the default value still counts as given.
    line.ratio_given = app.count("--ratio") > 0;
    for (const std::string& text : effects) line.request.effects.push_back(effect_request(text));
    add_nuisance_effects(line.request);
    for (const std::string& text : priors) {
      const auto [name, prior] = prior_request(text);
      // emplace leaves an existing entry alone and returns false in second, so Dose=1,4 followed
      // by Dose=2,4 fails instead of one prior quietly winning.
      if (!line.request.priors.emplace(name, prior).second)
        throw CLI::ValidationError("--prior", quoted_input(name) + " is given two priors");
    }
    check_settings(line.request);
  } catch (const CLI::CallForHelp&) {
    // CallForHelp derives from ParseError, so its handler has to come first; placed after the
    // other, --help would print an error and return 2.
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "velix run: %s\nvelix run: see velix run --help\n", message_text(error.what()).c_str());
    return 2;
  }
  // IsMember has limited sort to these three words, so at finds its key. A word added there needs
  // an entry here too: this lies outside the try block, and std::out_of_range would escape the
  // handlers.
  const std::map<std::string, int> criterion = {{"probe", 0}, {"probability", 1}, {"ratio", 2}};
  line.request.sort_criterion = criterion.at(sort);
  return std::nullopt;
}

}  // namespace velix
