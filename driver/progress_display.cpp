/*
 * Turns a call at the start of each iteration into progress text, rewriting one line on a terminal
 * and printing separate lines elsewhere. The first show starts the clock that later times are
 * measured from, and finish closes with the iterations that ran. Nothing resets this state, so one
 * object serves one chain.
 */
#include "driver/progress_display.h"

#include <chrono>
#include <cmath>

namespace velix {
namespace {

// A terminal line is rewritten at most this often, in seconds.
constexpr double terminal_refresh = 0.2;
// Lines off a terminal: one for every 1/steps of the chain.
constexpr int steps = 20;

}  // namespace

double ProgressDisplay::steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string clock_text(double seconds) {
  // Rounded before it is split into fields, so 59.6 seconds prints as 1:00 and not 0:60; a
  // negative time counts as zero.
  const long total = std::lround(std::max(seconds, 0.0));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

ProgressDisplay::ProgressDisplay(std::FILE* out, bool terminal, std::function<double()> seconds)
    : out_(out), terminal_(terminal), seconds_(std::move(seconds)) {}

std::string ProgressDisplay::status(int done, int last) const {
  const double elapsed = seconds_() - start_;
  std::string text =
      " " + std::to_string(done) + " of " + std::to_string(last) + " iterations, " + clock_text(elapsed) + " spent";
  // Mean time per finished iteration times those left: 50 of 200 done in 10 seconds gives 0:30.
  // With none done there is no mean to divide out.
  if (done > 0 && done < last)
    text += std::string(caps_ ? ", at most about " : ", about ") + clock_text(elapsed / done * (last - done)) + " left";
  return text;
}

void ProgressDisplay::show(int iteration, int last) {
  if (last_ == 0) start_ = seconds_();
  last_ = last;
  const int done = iteration - 1;
  if (terminal_) {
    const double now = seconds_();
    if (iteration > 1 && now - shown_at_ < terminal_refresh) return;
    shown_at_ = now;
    // The padding covers what a longer text before it left on the line.
    std::fprintf(out_, "\r%-70s", status(done, last).c_str());
  } else {
    // With last at 1000, done 49 is still step 0 and done 50 starts step 1. The product is taken
    // in long long so that a long chain cannot overflow int.
    const int step = static_cast<int>(static_cast<long long>(done) * steps / last);
    if (step == step_shown_) return;
    step_shown_ = step;
    std::fprintf(out_, "%s\n", status(done, last).c_str());
  }
  std::fflush(out_);
}

void ProgressDisplay::finish() { finish(last_); }

void ProgressDisplay::finish(int ran) {
  // Without an earlier show there is no line to close and no start time.
  if (last_ == 0) return;
  std::fprintf(out_, terminal_ ? "\r%-70s\n" : "%s\n", status(ran, ran).c_str());
  std::fflush(out_);
}

}  // namespace velix
