/*
 * Saves one chain's sums to a text file and reads them back into an analysis state without losing
 * a bit of the finite values. The file has no index, so write_chain_sums, read_identity and
 * read_chain_sums must agree on the order of the lines: a line added or moved in one must be
 * changed in the other. ChainReader goes forward only and checks the key of each header line, so a
 * mismatch fails at the line where it occurs. read_chain_identity stops after the header, while
 * read_chain_sums goes through the header again to reach the tables.
 */
#include "report/chain_sums.h"

#include <charconv>
#include <fstream>
#include <span>
#include <system_error>

#include "core/output_file.h"
#include "core/posterior_sums.h"
#include "core/velix_error.h"

namespace velix {
namespace {

// Written as the first line and compared whole on reading, so changing this text makes existing
// chain files unreadable.
constexpr const char* format_line = "velix chain sums 1";

std::string hex(double value) {
  char text[40];
  // Without a precision, to_chars writes the shortest hexadecimal digits that read back to the
  // same double, and no "0x": 1.0 becomes 1p+0. from_chars in hex format expects just that form.
  const auto [end, fault] = std::to_chars(text, text + sizeof text, value, std::chars_format::hex);
  return fault == std::errc() ? std::string(text, end) : std::string("nan");
}

void write_table(OutputFile& out, const std::string& name, std::span<const double> values) {
  // The count lets the reader refuse a table of another size before it takes a value.
  out.line("table " + name + " " + std::to_string(values.size()));
  for (double v : values) out.line(hex(v));
}

// The file line by line, each failure naming it and the line.
class ChainReader {
 public:
  explicit ChainReader(const std::filesystem::path& file) : file_(file.string()), in_(file) {
    if (!in_) throw VelixError("cannot open", file_, 0, system_reason());
    // Checked on opening, so a file of another kind is refused before any key is looked for.
    if (next() != format_line)
      fail("not a chain file of velix run --chain (its first line is not \"" + std::string(format_line) + "\")");
  }
  std::string next() {
    std::string line;
    if (!std::getline(in_, line)) fail("the file ends too soon");
    // Counted only after a successful read, so an early end is reported at the last line that was
    // there.
    ++line_;
    return line;
  }
  // `key value` with the expected key.
  std::string value_of(const std::string& key) {
    const std::string line = next();
    // rfind from position 0 tests for a prefix. The space belongs to it, so the key "group" does
    // not match a "groups 2" line, and an empty value still passes because the writer puts the
    // space.
    if (line.rfind(key + " ", 0) != 0) fail("\"" + key + " ...\" expected");
    return line.substr(key.size() + 1);
  }
  long long number_of(const std::string& key) {
    const std::string text = value_of(key);
    long long n = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The number must fill the whole value: "12x" and an empty value are both refused.
    if (fault != std::errc() || end != text.data() + text.size()) fail("\"" + text + "\" is not a whole number");
    return n;
  }
  void table(const std::string& name, std::span<double> values) {
    // The table's name is made part of the key, so "table trace 3000" is read as the key "table
    // trace" with the value 3000.
    if (number_of("table " + name) != static_cast<long long>(values.size()))
      fail("the table " + name + " is not of this input's size");
    for (double& v : values) {
      const std::string text = next();
      // Values go straight into the caller's span, so a failure partway leaves the earlier ones
      // already replaced.
      const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::hex);
      if (fault != std::errc() || end != text.data() + text.size()) fail("\"" + text + "\" is not a number");
    }
  }
  [[noreturn]] void fail(const std::string& what) const { throw VelixError("invalid input", file_, line_, what); }

 private:
  std::string file_;
  std::ifstream in_;
  int line_ = 0;
};

ChainIdentity read_identity(ChainReader& in) {
  ChainIdentity id;
  id.index = static_cast<int>(in.number_of("chain"));
  id.of = static_cast<int>(in.number_of("of"));
  const std::string seed = in.value_of("seed");
  // Parsed apart from number_of, since a 64-bit unsigned seed can exceed what a long long holds.
  const auto [end, fault] = std::from_chars(seed.data(), seed.data() + seed.size(), id.seed);
  if (fault != std::errc() || end != seed.data() + seed.size()) in.fail("\"" + seed + "\" is not a seed");
  id.burn_in = static_cast<int>(in.number_of("burn-in"));
  id.sampling = static_cast<int>(in.number_of("sampling"));
  const long long groups = in.number_of("groups");
  // Checked before the loop, so a damaged count fails at its own line and not after a long run of
  // reads.
  if (groups < 0 || groups > MAX_RESIDUAL_GROUPS) in.fail("the number of residual groups is out of range");
  for (long long g = 0; g < groups; ++g) id.group_names.push_back(in.value_of("group"));
  id.matrix_file = in.value_of("matrix");
  id.sheet_file = in.value_of("sheet");
  id.groups_column = in.value_of("groups-column");
  const long long samples = in.number_of("samples");
  if (samples < 0 || samples > MAX_COUNT) in.fail("the number of samples is out of range");
  for (long long a = 0; a < samples; ++a) id.array_samples.push_back(in.value_of("sample"));
  if (!parse_array_effect(in.value_of("array-effect"), id.model.array_effect))
    in.fail("the array effects are neither weighted, equal nor off");
  std::string why;
  if (!parse_residual_prior(in.value_of("residual-prior"), id.model.residual_priors, why)) in.fail(why);
  const std::string level = in.value_of("list-q");
  const auto [level_end, level_fault] =
      std::from_chars(level.data(), level.data() + level.size(), id.q_level, std::chars_format::hex);
  if (level_fault != std::errc() || level_end != level.data() + level.size())
    in.fail("\"" + level + "\" is not a q level");
  id.ratio_bound = in.number_of("list-ratio") != 0;
  // Both numbers count from 1, so chain 3 of 3 passes while 0 of 3 and 4 of 3 do not.
  if (id.of < 1 || id.index < 1 || id.index > id.of)
    in.fail("chain " + std::to_string(id.index) + " of " + std::to_string(id.of) + " is not a chain of a run");
  return id;
}

}  // namespace

void write_chain_sums(const std::filesystem::path& file, const ChainIdentity& id, const AnalysisState& s,
                      const ChainTrace& trace) {
  OutputFile out(s.results, file.string());
  out.line(format_line);
  out.line("chain " + std::to_string(id.index));
  out.line("of " + std::to_string(id.of));
  out.line("seed " + std::to_string(id.seed));
  out.line("burn-in " + std::to_string(id.burn_in));
  out.line("sampling " + std::to_string(id.sampling));
  out.line("groups " + std::to_string(id.group_names.size()));
  for (const std::string& name : id.group_names) out.line("group " + name);
  out.line("matrix " + id.matrix_file);
  out.line("sheet " + id.sheet_file);
  out.line("groups-column " + id.groups_column);
  out.line("samples " + std::to_string(id.array_samples.size()));
  for (const std::string& name : id.array_samples) out.line("sample " + name);
  out.line(std::string("array-effect ") + array_effect_word(id.model.array_effect));
  out.line("residual-prior " + residual_prior_text(id.model.residual_priors));
  out.line("list-q " + hex(id.q_level));
  out.line(std::string("list-ratio ") + (id.ratio_bound ? "1" : "0"));
  out.line("trace-width " + std::to_string(trace.width));
  // posterior_sums also drives the reading loop, so names and order agree on both sides as long as
  // both use it.
  for (const PosteriorSum<const double>& sum : posterior_sums(s)) write_table(out, sum.name, sum.values);
  write_table(out, "trace", trace.values);
  write_table(out, "array_effect", s.array_effect);
  out.close();
}

ChainIdentity read_chain_identity(const std::filesystem::path& file) {
  ChainReader in(file);
  return read_identity(in);
}

ChainTrace read_chain_sums(const std::filesystem::path& file, AnalysisState& s) {
  ChainReader in(file);
  // The result is dropped; the call is needed to move the reader past the header to the
  // trace-width line.
  read_identity(in);
  ChainTrace trace;
  trace.width = static_cast<std::size_t>(in.number_of("trace-width"));
  for (const PosteriorSum<double>& sum : posterior_sums(s)) in.table(sum.name, sum.values);
  // The size comes from this state's sampling count, not from the table's own line, so a chain of
  // another length fails in table(). Width 3 over 1000 iterations asks for 3000 values.
  trace.values.resize(trace.width * static_cast<std::size_t>(s.n_sampling));
  in.table("trace", trace.values);
  // Sized first because table() fills a span of fixed length and compares the count in the file
  // with it.
  s.array_effect.resize(static_cast<std::size_t>(s.n_arrays) + 1);
  in.table("array_effect", s.array_effect);
  return trace;
}

}  // namespace velix
