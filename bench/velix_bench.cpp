// velix_bench: times the plain and the fast sampler on VELIX input cases and
// prints one table.
//
//   velix_bench --velix PATH [--threads N] NAME DIR PLAIN_ITERATIONS FAST_ITERATIONS ...
//
// For each case (a folder with params.txt) it reads the input through the
// program's readers, times iterations of the plain sampler on one thread
// and of the fast one on 1 thread, 2 threads and every core, or N threads
// (the median of the iterations; an iteration is both draws and one
// accumulation), checks that the fast chains match the plain one bit for
// bit, times the writing of every result file, and runs the whole program on
// the case (in the case's folder) for its peak resident memory. Each time
// per iteration is also given per value (probes x arrays) and per unit of
// the work an iteration does: a value or a uniform it reads, most of which,
// where arrays are few, are the residual draws' CHIN candidates (the table
// shows both counts).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "core/table_memory.h"
#include "core/thread_pool.h"
#include "input/input_files.h"
#include "report/contrast_files.h"
#include "report/overall_files.h"
#include "report/summary_report.h"
#include "sampler/fast/sampler.h"
#include "sampler/gibbs_sampler.h"
#include "sampler/posterior.h"

extern char** environ;

namespace {

using namespace velix;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Counts the uniforms that pass through it.
class CountingUniforms final : public UniformSource {
 public:
  double next() override {
    ++count;
    return engine.next();
  }
  MersenneUniforms engine;
  double count = 0.0;
};

// The uniforms one plain iteration from `start` reads, all and those of the
// residual draws: with the values, the work an iteration does, since each
// residual draw takes many uniforms (a CHIN candidate each one or two) where
// arrays are few.
struct IterationUniforms {
  double all = 0.0, residual = 0.0;
};
IterationUniforms uniforms_per_iteration(const AnalysisState& start, const std::vector<ResultColumn>& columns) {
  AnalysisState s(start);
  CountingUniforms uniforms;
  PlainSampler sampler(uniforms);
  sampler.draw_effects(s);
  const double before = uniforms.count;
  sampler.draw_residual_variances(s);
  const double residual = uniforms.count - before;
  sampler.accumulate(s, columns);
  return {uniforms.count, residual};
}

struct Chain {
  std::unique_ptr<AnalysisState> state;
  std::unique_ptr<MersenneUniforms> uniforms;
};

Chain copy_of(const AnalysisState& start) {
  return {std::make_unique<AnalysisState>(start), std::make_unique<MersenneUniforms>()};
}

// Median ms of one iteration; the first is left out when there are more
// than two (it sizes the working tables and wakes the threads).
double time_iterations(ChainSampler& sampler, AnalysisState& s, const std::vector<ResultColumn>& columns,
                       int iterations) {
  std::vector<double> ms;
  for (int i = 0; i < iterations; ++i) {
    const Clock::time_point start = Clock::now();
    sampler.draw_effects(s);
    sampler.draw_residual_variances(s);
    sampler.accumulate(s, columns);
    ms.push_back(1e3 * seconds_since(start));
  }
  if (ms.size() > 2) ms.erase(ms.begin());
  return median(ms);
}

bool same_bits(const ProbeTable& a, const ProbeTable& b) {
  return a.n_probes() == b.n_probes() && a.n_columns() == b.n_columns() &&
         (a.bytes() == 0 || std::memcmp(a.column(1), b.column(1), a.bytes()) == 0);
}

template <class T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

bool same_chain(const Chain& x, const Chain& y) {
  const AnalysisState &a = *x.state, &b = *y.state;
  return same_bits(a.array_effect, b.array_effect) && same_bits(a.effect_variance, b.effect_variance) &&
         same_bits(a.solution, b.solution) && same_bits(a.precision_sum, b.precision_sum) &&
         same_bits(a.residual_variance, b.residual_variance) && same_bits(a.col_sum, b.col_sum) &&
         same_bits(a.col_sum_sq, b.col_sum_sq) && same_bits(a.var_sum, b.var_sum) &&
         same_bits(a.var_sum_sq, b.var_sum_sq) && x.uniforms->engine() == y.uniforms->engine();
}

// Runs `program params.txt` in `dir`; its wall seconds and peak resident kB.
bool run_program(const std::string& program, const std::filesystem::path& dir, double& wall, long& peak_kb) {
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string arg0 = program, arg1 = "params.txt";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  const Clock::time_point start = Clock::now();
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::current_path(here);
  if (failed != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  wall = seconds_since(start);
  peak_kb = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Result {
  std::string name, shape;
  double read_s = 0.0, write_s = 0.0, run_s = 0.0;
  double plain_ms = 0.0;
  std::vector<double> fast_ms;
  std::size_t tables = 0;
  std::uint64_t need = 0;          // what the run's memory check counts, sampler tables included
  double values = 0.0;             // probes x arrays
  double work = 0.0;               // values and the uniforms of one iteration
  double draws = 0.0;              // residual draws of one iteration: probes x residual groups
  double residual_uniforms = 0.0;  // the uniforms those draws read
  long peak_kb = 0;
  bool identical = true, run_ok = false;
  int run_iterations = 0;
};

Result measure(const std::string& name, const std::filesystem::path& dir, int plain_iterations, int fast_iterations,
               const std::vector<int>& thread_counts) {
  Result r;
  r.name = name;
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  auto start_state = std::make_unique<AnalysisState>();
  AnalysisState& s = *start_state;
  std::string answer = "params.txt";
  answer.resize(20, ' ');
  s.parameter_file_name = answer;
  Clock::time_point start = Clock::now();
  read_parameter_file(s);
  read_model_file(s);
  read_data_files(s);
  r.read_s = seconds_since(start);
  std::filesystem::current_path(here);
  const std::vector<ResultColumn> columns = result_columns(s);
  allocate_tables(s, static_cast<int>(columns.size()));
  set_starting_values(s);
  r.tables = allocated_table_bytes(s);
  r.need = table_bytes(s, static_cast<int>(columns.size()));
  r.values = static_cast<double>(s.n_probes) * s.n_arrays;
  const IterationUniforms uniforms = uniforms_per_iteration(s, columns);
  r.work = r.values + uniforms.all;
  r.draws = static_cast<double>(s.n_probes) * s.n_residual_groups;
  r.residual_uniforms = uniforms.residual;
  r.shape = std::to_string(s.n_probes) + "x" + std::to_string(s.n_arrays);
  r.run_iterations = s.burn_in + s.n_sampling;

  Chain plain = copy_of(s);
  {
    PlainSampler sampler(*plain.uniforms);
    r.plain_ms = time_iterations(sampler, *plain.state, columns, plain_iterations);
  }
  Chain last;
  for (int threads : thread_counts) {
    Chain fast = copy_of(s);
    FastSampler sampler(*fast.state, *fast.uniforms, threads);
    // The first plain_iterations are compared with the plain chain.
    const double head = time_iterations(sampler, *fast.state, columns, plain_iterations);
    r.identical = r.identical && same_chain(plain, fast);
    const double tail = time_iterations(sampler, *fast.state, columns, fast_iterations);
    r.fast_ms.push_back(fast_iterations > 0 ? tail : head);
    last = std::move(fast);
  }
  plain = {};

  // The result files of the last chain, written in a scratch folder.
  AnalysisState& f = *last.state;
  f.n_sampling = plain_iterations + fast_iterations;
  f.date_start = f.date_end = "01/01/2000";
  f.time_start = f.time_end = "00:00:00";
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("velix_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(out);
  std::filesystem::current_path(out);
  start = Clock::now();
  {
    VarianceTrace trace(f);
    trace.write_variance_trace(f);
    const ColumnLabels labels = build_column_labels(columns);
    finish_variance_summaries(f);
    write_overall_files(f, columns, labels);
    write_contrast_files(f, columns);
    write_summary_report(f);
    trace.close();
  }
  r.write_s = seconds_since(start);
  std::filesystem::current_path(here);
  std::filesystem::remove_all(out);
  return r;
}

void print_table(const std::vector<Result>& results, const std::vector<int>& thread_counts) {
  std::vector<std::string> labels;
  std::vector<std::vector<std::string>> cells(results.size());
  auto row = [&](const std::string& label, auto&& cell) {
    labels.push_back(label);
    for (std::size_t i = 0; i < results.size(); ++i) cells[i].push_back(cell(results[i]));
  };
  auto fmt = [](const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return std::string(text);
  };
  row("case (probes x arrays)", [](const Result& r) { return r.name + " " + r.shape; });
  row("work: values + uniforms of an iteration",
      [&](const Result& r) { return fmt("%.0f", r.values) + " + " + fmt("%.0f", r.work - r.values); });
  row("  residual draws; their uniforms each",
      [&](const Result& r) { return fmt("%.0f", r.draws) + "; " + fmt("%.1f", r.residual_uniforms / r.draws); });
  row("plain, 1 thread      ms/iteration", [&](const Result& r) { return fmt("%.1f", r.plain_ms); });
  row("plain, 1 thread      ns/value/iteration",
      [&](const Result& r) { return fmt("%.2f", r.plain_ms * 1e6 / r.values); });
  for (std::size_t t = 0; t < thread_counts.size(); ++t) {
    const std::string n = std::to_string(thread_counts[t]);
    const std::string threads = n + (thread_counts[t] == 1 ? " thread " : " threads");
    row("fast, " + threads + "        ms/iteration", [&](const Result& r) { return fmt("%.2f", r.fast_ms[t]); });
    row("  plain(1 thread) / fast, " + threads,
        [&](const Result& r) { return fmt("%.2f", r.plain_ms / r.fast_ms[t]); });
    if (t > 0)
      row("  fast(1 thread) / fast, " + threads,
          [&](const Result& r) { return fmt("%.2f", r.fast_ms[0] / r.fast_ms[t]); });
    row("fast, " + threads + "        ns/value/iteration",
        [&](const Result& r) { return fmt("%.2f", r.fast_ms[t] * 1e6 / r.values); });
    row("fast, " + threads + "        ns/(value or uniform)/iteration",
        [&](const Result& r) { return fmt("%.2f", r.fast_ms[t] * 1e6 / r.work); });
  }
  row("read the input                   s", [&](const Result& r) { return fmt("%.3f", r.read_s); });
  row("write all results                s", [&](const Result& r) { return fmt("%.3f", r.write_s); });
  row("  read, in fast iterations (all cores)",
      [&](const Result& r) { return fmt("%.1f", r.read_s * 1e3 / r.fast_ms.back()); });
  row("  write, in fast iterations (all cores)",
      [&](const Result& r) { return fmt("%.1f", r.write_s * 1e3 / r.fast_ms.back()); });
  row("whole run of velix (all cores)   s", [&](const Result& r) {
    return r.run_ok ? fmt("%.2f", r.run_s) + " (" + std::to_string(r.run_iterations) + " it.)" : std::string("failed");
  });
  row("peak resident memory of that run MB", [&](const Result& r) { return fmt("%.1f", r.peak_kb / 1024.0); });
  row("tables of the run                MB", [&](const Result& r) { return fmt("%.1f", r.tables / 1048576.0); });
  row("  peak / tables",
      [&](const Result& r) { return fmt("%.3f", r.peak_kb * 1024.0 / static_cast<double>(r.tables)); });
  row("tables the memory check counts     MB", [&](const Result& r) { return fmt("%.1f", r.need / 1048576.0); });
  row("  peak / counted tables",
      [&](const Result& r) { return fmt("%.3f", r.peak_kb * 1024.0 / static_cast<double>(r.need)); });
  row("fast chains equal the plain one bit for bit",
      [](const Result& r) { return std::string(r.identical ? "yes" : "NO"); });

  std::size_t width = 0;
  for (const std::string& l : labels) width = std::max(width, l.size());
  std::vector<std::size_t> column_width(results.size(), 0);
  for (std::size_t i = 0; i < results.size(); ++i)
    for (const std::string& c : cells[i]) column_width[i] = std::max(column_width[i], c.size());
  for (std::size_t j = 0; j < labels.size(); ++j) {
    std::printf("%-*s", static_cast<int>(width), labels[j].c_str());
    for (std::size_t i = 0; i < results.size(); ++i)
      std::printf("  %*s", static_cast<int>(column_width[i]), cells[i][j].c_str());
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string velix;
  int all = default_thread_count();
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    if (std::strcmp(argv[i], "--velix") == 0)
      velix = argv[i + 1];
    else if (std::strcmp(argv[i], "--threads") == 0)
      all = std::atoi(argv[i + 1]);
    else
      break;
  }
  if (velix.empty() || (argc - i) % 4 != 0 || argc == i) {
    std::fprintf(stderr,
                 "usage: velix_bench --velix PATH [--threads N] NAME DIR PLAIN_ITERATIONS FAST_ITERATIONS ...\n");
    return 2;
  }
  std::vector<int> thread_counts = {1};
  for (int n : {2, all})
    if (n <= all && n > thread_counts.back()) thread_counts.push_back(n);
  std::vector<Result> results;
  try {
    // The whole runs first, while this process is small: a child's peak
    // resident size starts from its parent's when it is spawned.
    std::vector<Result> runs;
    for (int c = i; c < argc; c += 4) {
      Result r;
      r.run_ok = run_program(std::filesystem::absolute(velix).string(), argv[c + 1], r.run_s, r.peak_kb);
      runs.push_back(r);
    }
    for (int c = i; c < argc; c += 4) {
      Result r = measure(argv[c], argv[c + 1], std::atoi(argv[c + 2]), std::atoi(argv[c + 3]), thread_counts);
      const Result& run = runs[static_cast<std::size_t>((c - i) / 4)];
      r.run_ok = run.run_ok;
      r.run_s = run.run_s;
      r.peak_kb = run.peak_kb;
      results.push_back(r);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velix_bench: %s\n", error.what());
    return 1;
  }
  print_table(results, thread_counts);
  bool ok = true;
  for (const Result& r : results) ok = ok && r.identical && r.run_ok;
  return ok ? 0 : 1;
}
