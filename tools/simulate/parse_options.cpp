// The command line of velix-simulate read into its options.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "simulate/options.h"

namespace simulate {

// The defaults in parentheses are typed in by hand and nothing ties them to the initializers in
// Options, so a changed default has to be changed in both places.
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

namespace {

// std::from_chars ignores the locale and skips neither blanks nor a plus sign, so " 5" and "+5"
// are refused. A value too large for long comes back as an error code and ends in the same
// message.
long parse_long(std::string_view opt, std::string_view text) {
  long v = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The pointer test catches trailing text: for "12x" the conversion succeeds with 12 but stops at
  // the x.
  if (ec != std::errc() || p != text.data() + text.size() || text.empty())
    throw UsageError(std::string(opt) + " needs an integer, got '" + std::string(text) + "'");
  return v;
}

// Accepts exponents such as 1e-3. std::from_chars also reads "inf" and "nan" as valid numbers,
// which is why the result must pass isfinite too.
double parse_double(std::string_view opt, std::string_view text) {
  double v = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || text.empty() || !std::isfinite(v))
    throw UsageError(std::string(opt) + " needs a number, got '" + std::string(text) + "'");
  return v;
}

// The parts are views into text, so they hold only as long as the caller's string does. For "1,2"
// the first part ends at the comma at position 1, start moves to 2, and the rest is the last part.
std::vector<std::string_view> split_commas(std::string_view opt, std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view part =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // A trailing comma lands here too: for "1," start becomes 2, the length of the text, where
    // substr still succeeds and gives an empty part. Empty text fails on the first pass, so a
    // returned list has at least one entry.
    if (part.empty()) throw UsageError(std::string(opt) + " has an empty entry in '" + std::string(text) + "'");
    parts.push_back(part);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

// A bad entry is reported by itself, not with the whole list: "1,x" complains about 'x'.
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

// The match is exact and case-sensitive, so "On" is an error, not a synonym of "on".
bool parse_switch(std::string_view opt, std::string_view text, std::string_view yes, std::string_view no) {
  if (text == yes) return true;
  if (text == no) return false;
  throw UsageError(std::string(opt) + " must be " + std::string(yes) + " or " + std::string(no) + ", got '" +
                   std::string(text) + "'");
}

// Seeds have their own parser because a signed long cannot hold the upper half of the unsigned
// 64-bit range. For an unsigned type std::from_chars takes no minus sign, so "-1" is refused
// instead of wrapping round.
std::uint64_t parse_seed(const std::string& value) {
  std::uint64_t v = 0;
  const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec != std::errc() || p != value.data() + value.size() || value.empty())
    throw UsageError("--seed needs an unsigned integer, got '" + value + "'");
  return v;
}

// Stores one value, replacing what was there: a repeated option keeps its last value, and a list
// replaces the default list instead of extending it. Only the form of the value is checked here;
// main calls validate afterwards for the options as a whole.
void set_option(Options& o, std::string_view a, const std::string& value) {
  if (a == "--out") {
    // "--out=" arrives with an empty value. The other options' parsers refuse empty text
    // themselves, but this one is stored as it is.
    if (value.empty()) throw UsageError("--out needs a folder name");
    o.out = value;
  } else if (a == "--probes") {
    o.probes = parse_long(a, value);
  } else if (a == "--files") {
    o.files = parse_long(a, value);
  } else if (a == "--arrays-per-file") {
    o.arrays_per_file = parse_long(a, value);
  } else if (a == "--levels") {
    o.levels = parse_long_list(a, value);
  } else if (a == "--covariates") {
    o.covariates = parse_long(a, value);
  } else if (a == "--cov-prior") {
    o.cov_normal = parse_switch(a, value, "normal", "flat");
  } else if (a == "--groups") {
    o.groups = parse_long(a, value);
  } else if (a == "--group-sd") {
    o.group_sd = parse_double_list(a, value);
  } else if (a == "--de-fraction") {
    o.de_fraction = parse_double(a, value);
  } else if (a == "--de-size") {
    o.de_size = parse_double(a, value);
  } else if (a == "--upper-bound") {
    o.upper_bound = parse_double(a, value);
  } else if (a == "--ratio-bound") {
    o.ratio_bound = parse_double(a, value);
  } else if (a == "--sort") {
    o.sort = parse_long(a, value);
  } else if (a == "--fdr") {
    o.fdr = parse_switch(a, value, "on", "off");
  } else if (a == "--burn-in") {
    o.burn_in = parse_long(a, value);
  } else if (a == "--sampling") {
    o.sampling = parse_long(a, value);
  } else if (a == "--seed") {
    o.seed = parse_seed(value);
  } else if (a == "--output-flags") {
    o.output_flags = parse_long_list(a, value);
  } else {
    throw UsageError("unknown option " + std::string(a));
  }
}

}  // namespace

// Options are applied from left to right, so when a later argument throws or asks for help, o
// already holds the earlier ones.
bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // This comes before the prefix test below, which would refuse "-h".
    if (arg == "--help" || arg == "-h") return false;
    if (arg.rfind("--", 0) != 0) throw UsageError("unexpected argument '" + arg + "'");
    std::string value;
    // Only the first '=' separates, so "--out=a=b" gives the value "a=b".
    const std::size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else {
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      // The next argument is taken whatever it looks like. That lets "--de-size -1" through as a
      // negative number, and also makes "--out --help" name a folder.
      value = argv[++i];
    }
    set_option(o, arg, value);
  }
  return true;
}

}  // namespace simulate
