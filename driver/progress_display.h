// The progress of a `velix run` chain: in a terminal one line rewritten in
// place, with the iteration, the total, the time spent and the time left;
// elsewhere (a log file, a pipe) the same as a line at about every 5%.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace velix {

class ProgressDisplay {
 public:
  // `seconds` reads a clock that only goes forward.
  ProgressDisplay(std::FILE* out, bool terminal, std::function<double()> seconds = steady_seconds);

  // Iteration `iteration` of `last` is about to start.
  void show(int iteration, int last);
  // The chain may end before `last`: the time left is shown as at most.
  void lengths_are_caps() { caps_ = true; }
  // The chain has ended: the closing line, after `ran` iterations where it
  // ended before its last.
  void finish();
  void finish(int ran);

  static double steady_seconds();

 private:
  std::string status(int done, int last) const;

  std::FILE* out_;
  bool terminal_;
  std::function<double()> seconds_;
  double start_ = 0.0, shown_at_ = -1.0;
  int last_ = 0, step_shown_ = -1;
  bool caps_ = false;
};

// m:ss, or h:mm:ss from an hour on.
std::string clock_text(double seconds);

}  // namespace velix
