// velix-simulate: writes a complete VELIX input case (parameter file, model
// file, data files) together with the true values it was drawn from.
//
// Everything random comes from one std::mt19937_64 stream turned into
// uniforms and normals by hand, so the same options and seed give the same
// bytes with any standard library.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Random numbers

class Rng {
 public:
  // All methods advance this one engine, so adding, dropping or reordering a call shifts every
  // later value and changes the files that a given seed produces.
  explicit Rng(std::uint64_t seed) : eng_(seed) {}

  // Uniform on the open interval (0, 1), 53 random bits.
  double uniform() { return (static_cast<double>(eng_() >> 11) + 0.5) * 0x1p-53; }

  // Uniform integer in [0, n), without the bias of a plain modulo.
  std::uint64_t below(std::uint64_t n) {
    // The largest multiple of n that fits, so every remainder is equally likely among the values
    // kept. For n = 10 the maximum ends in 5, and the six highest values are drawn again. n must
    // not be 0.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    std::uint64_t x;
    do {
      x = eng_();
    } while (x >= limit);
    return x % n;
  }

  // Uses the top bit of one engine value.
  bool coin() { return (eng_() >> 63) != 0; }

  // Standard normal by Marsaglia's polar method (only sqrt and log).
  double normal() {
    // Each accepted point yields two normals. The second is stored and returned by the next call,
    // which then takes nothing from the engine.
    if (have_spare_) {
      have_spare_ = false;
      return spare_;
    }
    double u, v, s;
    // Draws points in the square from -1 to 1 until one falls inside the unit circle, about 1.27
    // tries on average. The centre is refused too, because s = 0 has no logarithm and would be
    // divided by.
    do {
      u = 2.0 * uniform() - 1.0;
      v = 2.0 * uniform() - 1.0;
      s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double f = std::sqrt(-2.0 * std::log(s) / s);
    spare_ = v * f;
    have_spare_ = true;
    return u * f;
  }

  double normal(double mean, double sd) { return mean + sd * normal(); }

 private:
  std::mt19937_64 eng_;
  double spare_ = 0.0;
  bool have_spare_ = false;
};

// ---------------------------------------------------------------------------
// Options

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The settings of one case. The defaults are repeated by hand in kHelp, so a change here needs the
// same change there. validate fills in the lists that depend on other options.
struct Options {
  std::string out = "simulated";
  long probes = 1000;
  long files = 2;
  long arrays_per_file = 6;
  // By default the first effect has one level and carries the probe mean, and the second has two
  // and is the treatment.
  std::vector<long> levels{1, 2};
  long covariates = 0;
  bool cov_normal = true;
  long groups = 1;
  // A single value stands for all groups until validate repeats it once per group.
  std::vector<double> group_sd{0.3};
  double de_fraction = 0.1;
  double de_size = 1.0;
  double upper_bound = 0.05;
  double ratio_bound = 1.5;
  long sort = 1;
  bool fdr = true;
  long burn_in = 200;
  long sampling = 1000;
  std::uint64_t seed = 1;
  std::vector<long> output_flags;  // empty: all 1
};

const char* const kHelp =
    "usage: velix-simulate [options]\n"
    "Writes a simulated VELIX input case (params.txt, model.txt, data files,\n"
    "truth.txt) into a folder.\n"
    "\n"
    "  --out DIR               folder to write into, created if missing (simulated)\n"
    "  --probes N              number of probes (1000)\n"
    "  --files F               number of data files (2)\n"
    "  --arrays-per-file A     arrays in each data file (6)\n"
    "  --levels L1,L2,...      levels of each discrete effect (1,2)\n"
    "  --covariates N          number of continuous effects (0)\n"
    "  --cov-prior normal|flat prior of the covariates (normal)\n"
    "  --groups G              residual groups, contiguous blocks of arrays (1)\n"
    "  --group-sd s1,s2,...    residual sd per group, or one for all (0.3)\n"
    "  --de-fraction f         fraction of probes differentially expressed in the\n"
    "                          last discrete effect with 2+ levels (0.1)\n"
    "  --de-size d             log2 size of their level differences (1.0)\n"
    "  --upper-bound u         upper bound written to the parameter file (0.05)\n"
    "  --ratio-bound r         ratio bound written to the parameter file (1.5)\n"
    "  --sort 0|1|2            sort criterion (1)\n"
    "  --fdr on|off            request Benjamini-Hochberg FDR control (on)\n"
    "  --burn-in B             burn-in iterations (200)\n"
    "  --sampling S            sampling iterations (1000)\n"
    "  --seed N                random seed, unsigned 64-bit (1)\n"
    "  --output-flags f1,...   0/1 per effect, discrete then continuous (all 1)\n"
    "  --help                  print this text\n"
    "\n"
    "Options take their value as the next argument or after '='.\n";

// from_chars ignores the locale and takes no leading blank or plus sign. The end pointer must
// reach the end of the text, so "12x" is refused, and a value too large for a long is reported
// through ec.
long parse_long(std::string_view opt, std::string_view text) {
  long v = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || text.empty())
    throw UsageError(std::string(opt) + " needs an integer, got '" + std::string(text) + "'");
  return v;
}

// As parse_long, with a test for finite values added because from_chars accepts "inf" and "nan".
double parse_double(std::string_view opt, std::string_view text) {
  double v = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || text.empty() || !std::isfinite(v))
    throw UsageError(std::string(opt) + " needs a number, got '" + std::string(text) + "'");
  return v;
}

// The parts are views into text, so they are valid only as long as the caller's string. There is
// always at least one part, and "1,,3", "1," and the empty text all throw because of an empty
// entry.
std::vector<std::string_view> split_commas(std::string_view opt, std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view part =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (part.empty()) throw UsageError(std::string(opt) + " has an empty entry in '" + std::string(text) + "'");
    parts.push_back(part);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

std::vector<long> parse_long_list(std::string_view opt, std::string_view text) {
  std::vector<long> v;
  for (const auto part : split_commas(opt, text)) v.push_back(parse_long(opt, part));
  return v;
}

std::vector<double> parse_double_list(std::string_view opt, std::string_view text) {
  std::vector<double> v;
  for (const auto part : split_commas(opt, text)) v.push_back(parse_double(opt, part));
  return v;
}

// Only the two exact spellings count, so "ON" is refused where "on" is expected.
bool parse_switch(std::string_view opt, std::string_view text, std::string_view yes, std::string_view no) {
  if (text == yes) return true;
  if (text == no) return false;
  throw UsageError(std::string(opt) + " must be " + std::string(yes) + " or " + std::string(no) + ", got '" +
                   std::string(text) + "'");
}

// Returns false when --help was asked for.
bool parse_options(int argc, char** argv, Options& o) {
  // Reads the arguments from left to right, and a repeated option overwrites its earlier value.
  // Only the form of a value is checked here; ranges and the fit between options are left to
  // validate.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Help ends the reading at once, so later arguments are not looked at, while a mistake before
    // it has already thrown.
    if (arg == "--help" || arg == "-h") return false;
    if (arg.rfind("--", 0) != 0) throw UsageError("unexpected argument '" + arg + "'");
    std::string value;
    const std::size_t eq = arg.find('=');
    // Splits at the first equals sign, so --out=a=b gives the folder "a=b". The value is copied
    // before arg is cut down to the option's name.
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else {
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      // The next argument is taken whatever it looks like, which lets negative numbers through to
      // the parsers.
      value = argv[++i];
    }
    // A view of arg, which must not change from here to the end of the loop body.
    const std::string_view a = arg;
    if (a == "--out") {
      if (value.empty()) throw UsageError("--out needs a folder name");
      o.out = value;
    } else if (a == "--probes")
      o.probes = parse_long(a, value);
    else if (a == "--files")
      o.files = parse_long(a, value);
    else if (a == "--arrays-per-file")
      o.arrays_per_file = parse_long(a, value);
    else if (a == "--levels")
      o.levels = parse_long_list(a, value);
    else if (a == "--covariates")
      o.covariates = parse_long(a, value);
    else if (a == "--cov-prior")
      o.cov_normal = parse_switch(a, value, "normal", "flat");
    else if (a == "--groups")
      o.groups = parse_long(a, value);
    else if (a == "--group-sd")
      o.group_sd = parse_double_list(a, value);
    else if (a == "--de-fraction")
      o.de_fraction = parse_double(a, value);
    else if (a == "--de-size")
      o.de_size = parse_double(a, value);
    else if (a == "--upper-bound")
      o.upper_bound = parse_double(a, value);
    else if (a == "--ratio-bound")
      o.ratio_bound = parse_double(a, value);
    else if (a == "--sort")
      o.sort = parse_long(a, value);
    else if (a == "--fdr")
      o.fdr = parse_switch(a, value, "on", "off");
    else if (a == "--burn-in")
      o.burn_in = parse_long(a, value);
    else if (a == "--sampling")
      o.sampling = parse_long(a, value);
    else if (a == "--seed") {
      // Parsed here and not with parse_long, because a seed may use the full unsigned 64-bit
      // range. For an unsigned type from_chars also refuses a minus sign.
      std::uint64_t v = 0;
      const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      if (ec != std::errc() || p != value.data() + value.size() || value.empty())
        throw UsageError("--seed needs an unsigned integer, got '" + value + "'");
      o.seed = v;
    } else if (a == "--output-flags")
      o.output_flags = parse_long_list(a, value);
    else
      throw UsageError("unknown option " + arg);
  }
  return true;
}

constexpr long kMaxCount = 100000000;

// Both bounds are allowed values.
void check_range(std::string_view opt, long v, long lo, long hi) {
  if (v < lo || v > hi)
    throw UsageError(std::string(opt) + " must be between " + std::to_string(lo) + " and " + std::to_string(hi) +
                     ", got " + std::to_string(v));
}

// ---------------------------------------------------------------------------
// The simulated case

struct Design {
  // Arrays are numbered through all data files: array j of file f, both from 0, has index f * A +
  // j in every per-array vector below.
  long n_arrays = 0;
  int treatment = -1;                    // index of the treatment effect, -1 if none
  int mean_effect = -1;                  // first one-level effect, carries the probe mean
  std::vector<std::vector<int>> code;    // [effect][array], 1-based level codes
  // The rounding comes before the data are computed, so model.txt shows exactly the values that
  // went into them.
  std::vector<std::vector<double>> cov;  // [covariate][array], rounded to 3 decimals
  std::vector<int> group;                // [array], 1-based
  std::vector<double> array_effect;      // [array]
};

// Checks the options and completes them in place: afterwards group_sd has one entry per group and
// output_flags one per effect, which the code below indexes without further tests.
void validate(Options& o) {
  check_range("--probes", o.probes, 1, kMaxCount);
  check_range("--files", o.files, 1, 9999);
  check_range("--arrays-per-file", o.arrays_per_file, 1, kMaxCount);
  // Each factor has been checked by now, so the product is at most about 1e12 before this limit is
  // applied.
  if (o.files * o.arrays_per_file > kMaxCount) throw UsageError("too many arrays in all");
  for (const long l : o.levels) check_range("--levels", l, 1, 10000);
  check_range("--covariates", o.covariates, 0, 1000);
  check_range("--groups", o.groups, 1, kMaxCount);
  const long n = o.files * o.arrays_per_file;
  // Groups are blocks as even as possible, so three arrays per group on average means at least
  // three in each: 7 arrays in 2 groups give 4 and 3.
  if (n < 3 * o.groups)
    throw UsageError("--groups " + std::to_string(o.groups) + " leaves a group with fewer than 3 arrays (" +
                     std::to_string(n) + " arrays in all)");
  // Must come before the size test below, which would refuse the single value otherwise.
  if (o.group_sd.size() == 1 && o.groups > 1) o.group_sd.assign(static_cast<std::size_t>(o.groups), o.group_sd[0]);
  if (o.group_sd.size() != static_cast<std::size_t>(o.groups))
    throw UsageError("--group-sd needs one value for all groups or one per group (" + std::to_string(o.groups) +
                     "), got " + std::to_string(o.group_sd.size()));
  for (const double s : o.group_sd)
    if (!(s > 0.0)) throw UsageError("--group-sd values must be positive");
  if (!(o.de_fraction >= 0.0 && o.de_fraction <= 1.0)) throw UsageError("--de-fraction must be between 0 and 1");
  if (!(o.de_size > 0.0)) throw UsageError("--de-size must be positive");
  if (!(o.upper_bound > 0.0 && o.upper_bound <= 1.0)) throw UsageError("--upper-bound must be in (0, 1]");
  if (!(o.ratio_bound > 0.0)) throw UsageError("--ratio-bound must be positive");
  check_range("--sort", o.sort, 0, 2);
  check_range("--burn-in", o.burn_in, 0, 1000000000);
  check_range("--sampling", o.sampling, 1, 1000000000);
  // Flags are counted over discrete effects first and covariates after them, the order in which
  // params_text uses them up.
  const std::size_t n_effects = o.levels.size() + static_cast<std::size_t>(o.covariates);
  if (o.output_flags.empty()) o.output_flags.assign(n_effects, 1);
  if (o.output_flags.size() != n_effects)
    throw UsageError("--output-flags needs " + std::to_string(n_effects) + " values (discrete then continuous), got " +
                     std::to_string(o.output_flags.size()));
  for (const long f : o.output_flags)
    if (f != 0 && f != 1) throw UsageError("--output-flags values must be 0 or 1");
  // Without an effect of two or more levels there is no contrast to put a difference in, so the
  // fraction must then be 0.
  const bool has_treatment = std::any_of(o.levels.begin(), o.levels.end(), [](long l) { return l >= 2; });
  if (!has_treatment && o.de_fraction > 0.0)
    throw UsageError("--de-fraction needs a discrete effect with at least 2 levels (or use --de-fraction 0)");
}

// Halves are rounded away from zero, as std::round does.
double round3(double x) { return std::round(x * 1000.0) / 1000.0; }

// Lays out the arrays and draws the covariates, then the array effects. The level codes use no
// random numbers, so a design with too few arrays is refused before anything is drawn.
Design make_design(const Options& o, Rng& rng) {
  Design d;
  const long F = o.files, A = o.arrays_per_file, n = F * A;
  const std::size_t D = o.levels.size();
  d.n_arrays = n;
  // The test compares e before lowering it, so the body sees D - 1 down to 0 and the unsigned
  // index never wraps. The last effect with several levels becomes the treatment.
  for (std::size_t e = D; e-- > 0;)
    if (o.levels[e] >= 2) {
      d.treatment = static_cast<int>(e);
      break;
    }
  for (std::size_t e = 0; e < D; ++e)
    if (o.levels[e] == 1) {
      d.mean_effect = static_cast<int>(e);
      break;
    }

  // Multi-level effects form a mixed-radix count over the arrays of each
  // file, the treatment the fastest digit, then the others from the last
  // backwards. Each file starts one level further on, so that effects too
  // slow to change within a file still vary across files.
  d.code.assign(D, std::vector<int>(static_cast<std::size_t>(n), 1));
  // The number of neighbouring arrays that share a level. With levels 2,3 and six arrays per file,
  // the first file has treatment codes 1 2 3 1 2 3 and codes 1 1 1 2 2 2 for the other effect; the
  // second file starts at 2 3 1 and at 2 2 2.
  long stride = 1;
  for (std::size_t e = D; e-- > 0;) {
    const long L = o.levels[e];
    if (L < 2) continue;
    for (long f = 0; f < F; ++f)
      for (long j = 0; j < A; ++j)
        d.code[e][static_cast<std::size_t>(f * A + j)] = static_cast<int>((j / stride + f) % L) + 1;
    // Once the stride exceeds A, the level is constant within a file, so letting it grow further
    // would change nothing and could overflow with many effects.
    stride = stride > A ? stride : stride * L;
  }
  for (std::size_t e = 0; e < D; ++e) {
    // Codes start at 1, so entry 0 stays unused. Four levels over one file of six arrays give 1 2
    // 3 4 1 2, and level 3, found only once, is refused.
    std::vector<long> count(static_cast<std::size_t>(o.levels[e]) + 1, 0);
    for (const int c : d.code[e]) ++count[static_cast<std::size_t>(c)];
    for (long l = 1; l <= o.levels[e]; ++l)
      if (count[static_cast<std::size_t>(l)] < 2)
        throw UsageError("too few arrays: level " + std::to_string(l) + " of discrete effect " + std::to_string(e + 1) +
                         " would be on fewer than 2 arrays");
  }

  // Residual groups: contiguous blocks as even as possible (by data file
  // when the group count equals the file count).
  d.group.resize(static_cast<std::size_t>(n));
  // Multiplying before dividing spreads the remainder: with 7 arrays and 2 groups, indices 0 to 3
  // give group 1 and 4 to 6 give group 2.
  for (long i = 0; i < n; ++i) d.group[static_cast<std::size_t>(i)] = static_cast<int>(i * o.groups / n) + 1;

  // Covariate values: standard normal to 3 decimals, never exactly 0
  // (0 means "no value"), at least two distinct values each.
  d.cov.assign(static_cast<std::size_t>(o.covariates), {});
  for (auto& x : d.cov) {
    // A column whose values all came out alike is drawn again as a whole. validate guarantees at
    // least three arrays, so a column can always vary.
    do {
      x.clear();
      for (long i = 0; i < n; ++i) {
        double v = round3(rng.normal());
        // Negative zero also compares equal to 0.0, so a small negative draw becomes 0.001 as
        // well.
        if (v == 0.0) v = 0.001;
        x.push_back(v);
      }
    } while (std::all_of(x.begin(), x.end(), [&](double v) { return v == x.front(); }));
  }

  d.array_effect.resize(static_cast<std::size_t>(n));
  // One shift per array, shared by all probes. It goes into the data and into the header of
  // truth.txt, but not into model.txt.
  for (auto& a : d.array_effect) a = rng.normal(0.0, 0.2);
  return d;
}

// ---------------------------------------------------------------------------
// Output helpers

void put_fixed(std::string& s, double v, int decimals) {
  // to_chars ignores the locale, so the decimal separator is a point everywhere.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  s.append(buf, r.ptr);
}

// The fewest digits that read back as the same double, so a bound given as 0.05 is written as
// 0.05.
std::string shortest(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Kept apart from UsageError so that main can give a failed write exit status 1 and a wrong option
// 2.
struct IoError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void write_file(const std::filesystem::path& path, const std::string& text) {
  // Binary mode keeps a newline as one byte on every platform, so a seed gives the same bytes
  // everywhere. An existing file is replaced.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw IoError("cannot open " + path.string() + " for writing");
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the buffer, so an error that shows only then, such as a full disk, is caught
  // by the test below.
  f.close();
  if (!f) throw IoError("cannot write " + path.string());
}

// f counts from 0 and the names from 1. Numbers are padded to the width of the highest one, at
// least two digits: chip01.txt with 2 files, chip001.txt with 120. As f + 1 is at most files, the
// padding is never negative.
std::string data_file_name(long f, long files) {
  const int width = std::max(2, static_cast<int>(std::to_string(files).size()));
  std::string num = std::to_string(f + 1);
  return "chip" + std::string(static_cast<std::size_t>(width) - num.size(), '0') + num + ".txt";
}

// The order of the lines is the format of the parameter file, so none can be moved. The file names
// come from data_file_name, which run also uses when it writes the files.
std::string params_text(const Options& o) {
  std::ostringstream s;
  s << o.files << '\n';
  for (long f = 0; f < o.files; ++f) s << data_file_name(f, o.files) << '\n' << o.arrays_per_file << '\n';
  s << o.probes << '\n' << "model.txt\n" << o.levels.size() << '\n';
  // One counter runs through both loops, so the covariates take up the flags where the discrete
  // effects stop.
  std::size_t k = 0;
  for (const long l : o.levels) s << l << ' ' << o.output_flags[k++] << (l == 1 ? " 1.0 4.0" : " 0.5 4.0") << '\n';
  s << o.covariates << '\n';
  if (o.covariates > 0) {
    s << (o.cov_normal ? "Normal" : "Flat") << '\n';
    // A normal prior has two more numbers after the flag; a flat one has the flag alone.
    for (long c = 0; c < o.covariates; ++c) s << o.output_flags[k++] << (o.cov_normal ? " 0.1 4.0" : "") << '\n';
  }
  s << o.groups << '\n';
  s << shortest(o.upper_bound) << ' ' << shortest(o.ratio_bound) << ' ' << o.sort << '\n';
  // The two FDR numbers are fixed; --fdr only decides whether the rule is requested.
  if (o.fdr)
    s << "FDR-BH\n0.05 0.9\n";
  else
    s << "NOFDR\n";
  s << o.burn_in << '\n' << o.sampling << '\n';
  return s.str();
}

// One line per array, in the order of the data columns: the level codes, the covariates and, with
// several groups, the group. An array at levels 1 and 2 with one covariate and two groups could
// read "1 2 0.531 1".
std::string model_text(const Options& o, const Design& d) {
  std::string s;
  for (long i = 0; i < d.n_arrays; ++i) {
    const auto a = static_cast<std::size_t>(i);
    bool first = true;
    auto sep = [&] {
      if (!first) s += ' ';
      first = false;
    };
    for (const auto& c : d.code) {
      sep();
      s += std::to_string(c[a]);
    }
    for (const auto& x : d.cov) {
      sep();
      put_fixed(s, x[a], 3);
    }
    // With a single group the column is left out.
    if (o.groups != 1) {
      sep();
      s += std::to_string(d.group[a]);
    }
    s += '\n';
  }
  return s;
}

// ---------------------------------------------------------------------------

int run(const Options& o) {
  // The stream serves the design first, then the choice of differentially expressed probes, then
  // the probes one by one. This order decides what a seed gives. All text is built in memory
  // before the folder is created, so a design that is refused writes nothing.
  Rng rng(o.seed);
  const Design d = make_design(o, rng);
  const std::size_t D = o.levels.size();
  const std::size_t C = static_cast<std::size_t>(o.covariates);
  const std::size_t G = static_cast<std::size_t>(o.groups);
  const long P = o.probes, F = o.files, A = o.arrays_per_file;

  // Differentially expressed probes: a partial shuffle picks them.
  std::vector<char> de(static_cast<std::size_t>(P), 0);
  if (d.treatment >= 0) {
    // Rounded to a whole number of probes: a fraction of 0.1 of 1000 probes gives exactly 100. It
    // cannot exceed P, as the fraction is at most 1.
    const long n_de = std::llround(o.de_fraction * static_cast<double>(P));
    std::vector<long> idx(static_cast<std::size_t>(P));
    for (long p = 0; p < P; ++p) idx[static_cast<std::size_t>(p)] = p;
    // Step k swaps a random one of the P - k entries not yet chosen into place k and marks it. No
    // probe is picked twice, and the argument of below stays at least 1.
    for (long k = 0; k < n_de; ++k) {
      const auto j = static_cast<std::size_t>(k) + rng.below(static_cast<std::uint64_t>(P - k));
      std::swap(idx[static_cast<std::size_t>(k)], idx[j]);
      de[static_cast<std::size_t>(idx[static_cast<std::size_t>(k)])] = 1;
    }
  }

  std::vector<std::string> data(static_cast<std::size_t>(F));
  std::string truth;

  // Truth header.
  {
    std::ostringstream h;
    h << "# True values behind the simulated VELIX case in this folder (velix-simulate, seed " << o.seed << ").\n"
      << "# probes " << P << ", arrays " << d.n_arrays << ", discrete effects " << D << ", covariates " << C
      << ", residual groups " << G << ".\n"
      << "# Columns:\n"
      << "#   probe      probe number (line of the data files)\n"
      << "#   de         1 if the probe is differentially expressed in the treatment, else 0\n";
    for (std::size_t e = 0; e < D; ++e) {
      h << "#   e" << e + 1 << "_l1";
      if (o.levels[e] > 1) h << "..e" << e + 1 << "_l" << o.levels[e];
      h << "  true level values of discrete effect " << e + 1 << " (" << o.levels[e]
        << (o.levels[e] == 1 ? " level" : " levels") << ")";
      // The three notes follow the rules by which the probe loop builds the values: the mean goes
      // into the first one-level effect or, without one, into every level of effect 1.
      if (static_cast<int>(e) == d.mean_effect) h << "; holds the probe mean";
      if (static_cast<int>(e) == d.treatment) h << "; the treatment";
      if (d.mean_effect < 0 && e == 0) h << "; every level includes the probe mean";
      h << '\n';
    }
    for (std::size_t c = 0; c < C; ++c)
      h << "#   c" << c + 1 << "_coef    true coefficient of covariate " << c + 1 << '\n';
    for (std::size_t g = 0; g < G; ++g)
      h << "#   g" << g + 1 << "_var     true residual variance (sd^2) of group " << g + 1 << '\n';
    if (d.treatment >= 0)
      h << "#   t_i_j      true treatment difference, level i minus level j, pairs (1,2),(1,3),...,(2,3),...\n";
    h << "# Every data value also carries an effect of its array, common to all probes and not\n"
      << "# part of the model; the array effects, arrays 1.." << d.n_arrays << ":\n#  ";
    std::string ae;
    for (const double a : d.array_effect) {
      ae += ' ';
      put_fixed(ae, a, 6);
    }
    h << ae << '\n';
    // The names of the columns. Their order must match the row each probe adds to truth below:
    // probe, de, levels, coefficients, variances, differences.
    h << "probe de";
    for (std::size_t e = 0; e < D; ++e)
      for (long l = 1; l <= o.levels[e]; ++l) h << " e" << e + 1 << "_l" << l;
    for (std::size_t c = 0; c < C; ++c) h << " c" << c + 1 << "_coef";
    for (std::size_t g = 0; g < G; ++g) h << " g" << g + 1 << "_var";
    if (d.treatment >= 0) {
      const long L = o.levels[static_cast<std::size_t>(d.treatment)];
      for (long i = 1; i <= L; ++i)
        for (long j = i + 1; j <= L; ++j) h << " t_" << i << '_' << j;
    }
    h << '\n';
    truth = h.str();
  }

  // Both are reused from probe to probe and filled anew each time.
  std::vector<std::vector<double>> level(D);
  std::vector<double> coef(C);
  for (long p = 0; p < P; ++p) {
    const bool is_de = de[static_cast<std::size_t>(p)] != 0;
    const double mean = rng.normal(8.0, 2.0);
    for (std::size_t e = 0; e < D; ++e) {
      const auto L = static_cast<std::size_t>(o.levels[e]);
      auto& v = level[e];
      // Back to zero for each probe, which is all that the treatment levels of a probe without
      // differential expression need.
      v.assign(L, 0.0);
      if (static_cast<int>(e) == d.treatment) {
        if (is_de) {
          // Each level at 0 or at one common +-d, not all alike, so
          // every non-zero contrast is exactly +-d.
          const double step = rng.coin() ? o.de_size : -o.de_size;
          // Draws all levels again until two of them differ. The treatment has at least two
          // levels, so this can end; with exactly two, half of the tries succeed.
          bool differ = false;
          while (!differ) {
            for (auto& x : v) x = rng.coin() ? step : 0.0;
            differ = std::any_of(v.begin(), v.end(), [&](double x) { return x != v.front(); });
          }
        }
      } else if (L >= 2) {
        // The other effects with several levels vary for every probe, differentially expressed or
        // not.
        for (auto& x : v) x = rng.normal(0.0, 0.3);
      }
      // Added after the level values are drawn, and equally to all levels of the effect, so
      // differences between levels are untouched.
      if (static_cast<int>(e) == d.mean_effect || (d.mean_effect < 0 && e == 0))
        for (auto& x : v) x += mean;
    }
    for (auto& c : coef) c = rng.normal(0.0, 0.3);

    for (long f = 0; f < F; ++f) {
      // Each probe appends one line to every data file, so line p + 1 holds probe p + 1 in all of
      // them.
      std::string& s = data[static_cast<std::size_t>(f)];
      for (long j = 0; j < A; ++j) {
        const auto a = static_cast<std::size_t>(f * A + j);
        // A value is the array's shift plus the level values of its codes, the coefficients times
        // its covariates, and noise. Codes and groups count from 1, hence the - 1 in the indices.
        double y = d.array_effect[a];
        for (std::size_t e = 0; e < D; ++e) y += level[e][static_cast<std::size_t>(d.code[e][a] - 1)];
        for (std::size_t c = 0; c < C; ++c) y += coef[c] * d.cov[c][a];
        // The noise is drawn once per value, file by file and array by array, with the sd of the
        // array's group.
        y += rng.normal(0.0, o.group_sd[static_cast<std::size_t>(d.group[a] - 1)]);
        if (j > 0) s += ' ';
        put_fixed(s, y, 6);
      }
      s += '\n';
    }

    truth += std::to_string(p + 1);
    truth += is_de ? " 1" : " 0";
    for (const auto& v : level)
      for (const double x : v) {
        truth += ' ';
        put_fixed(truth, x, 6);
      }
    for (const double c : coef) {
      truth += ' ';
      put_fixed(truth, c, 6);
    }
    // The file lists variances, so an sd of 0.3 appears as 0.090000. They are the same for every
    // probe.
    for (const double sd : o.group_sd) {
      truth += ' ';
      put_fixed(truth, sd * sd, 6);
    }
    // Pairs run as in the header. Treatment levels 1, 0 and 1 give the differences 1, 0 and -1 for
    // the pairs (1,2), (1,3) and (2,3).
    if (d.treatment >= 0) {
      const auto& v = level[static_cast<std::size_t>(d.treatment)];
      for (std::size_t i = 0; i < v.size(); ++i)
        for (std::size_t j = i + 1; j < v.size(); ++j) {
          truth += ' ';
          put_fixed(truth, v[i] - v[j], 6);
        }
    }
    truth += '\n';
  }

  const std::filesystem::path dir(o.out);
  std::error_code ec;
  // Creates missing parent folders too. A folder that is already there is no error, and files in
  // it with the same names are replaced.
  std::filesystem::create_directories(dir, ec);
  if (ec) throw IoError("cannot create folder " + o.out + ": " + ec.message());
  write_file(dir / "params.txt", params_text(o));
  write_file(dir / "model.txt", model_text(o, d));
  for (long f = 0; f < F; ++f) write_file(dir / data_file_name(f, F), data[static_cast<std::size_t>(f)]);
  write_file(dir / "truth.txt", truth);
  return 0;
}

}  // namespace

// Exit status 0 means the case was written or help was printed, 2 a wrong option, and 1 any other
// failure, such as a file that cannot be written.
int main(int argc, char** argv) {
  Options o;
  try {
    if (!parse_options(argc, argv, o)) {
      std::cout << kHelp;
      return 0;
    }
    // Must run before run, which relies on the completed lists and on the checked ranges.
    validate(o);
    return run(o);
  } catch (const UsageError& e) {
    // This handler has to stand before the one for std::exception, which would catch a UsageError
    // too and return 1. It also receives the one make_design throws for too few arrays.
    std::cerr << "velix-simulate: " << e.what() << '\n';
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "velix-simulate: " << e.what() << '\n';
    return 1;
  }
}
