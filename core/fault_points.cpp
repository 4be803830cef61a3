/*
 * Counts the calls made to it, across all threads, and raises a signal at the call whose number
 * the environment names; both numbers are read once, at the first call.
 */
#include "core/fault_points.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace velix {
namespace {

long step_from(const char* variable) {
  const char* text = std::getenv(variable);
  return text ? std::atol(text) : 0;
}

}  // namespace

void fault_point() {
  static const long kill_at = step_from("VELIX_KILL_AT");
  static const long interrupt_at = step_from("VELIX_INTERRUPT_AT");
  static std::atomic<long> steps{0};
  if (kill_at == 0 && interrupt_at == 0) return;
  const long step = ++steps;
  if (step == kill_at) std::raise(SIGKILL);
  if (step == interrupt_at) std::raise(SIGINT);
}

}  // namespace velix
