// velix: Bayesian analysis of probe-level gene expression by Gibbs sampling.
#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "driver/analysis_state.h"
#include "driver/run.h"
#include "input/velix_error.h"

int main() {
  try {
    auto state = std::make_unique<velix::AnalysisState>();
    velix::run_analysis(*state, stdin, stdout);
    return 0;
  } catch (const velix::VelixError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "velix: %s\n", error.what());
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "velix: out of memory\n");
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "velix: internal error: %s\n", error.what());
  }
  return 1;
}
