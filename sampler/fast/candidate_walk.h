// One walk of CHIN candidates along uniforms already read, as every layout of
// the residual draws makes it: the whole stream on one thread, or a segment
// of it on each of many (parallel_group_layout.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sampler/fast/scale_free_chin.h"

namespace velix::fast {

// Decides the candidates at u[i], u[i + 1], ... while i < limit and fewer
// than `stop` draws are accepted; returns the place of the first candidate
// left. For each candidate, with n the draws accepted before it,
// sink.take(n, i, u[i]) is called, so that the last call for n names the
// accepted one; sink.doubt(n, i) is called for a candidate whose decision is
// not certain. u[limit] must be readable; steps[] holds each place's step
// (ScaleFreeChin::steps). With `wrong`, the candidates that `sabotage` hits
// (u[0] being the stream's place `origin`) are decided the wrong way, a test
// of the repair.
template <bool wrong, class Sink>
inline std::size_t walk_candidates(const ScaleFreeChin& chin, const double* u, const std::uint8_t* steps, std::size_t i,
                                   std::size_t limit, std::size_t& n_accepted, std::size_t stop, Sink& sink,
                                   const ChinSabotage& sabotage, std::uint64_t origin) {
  std::size_t n = n_accepted;
  // Every candidate is given to the sink where the draw's result goes and
  // only an accepted one moves on: no branch on the outcome. A candidate's
  // step comes from steps[], not from the table, so that finding the next
  // one waits on a single load.
  while (i < limit && n < stop) {
    // The table's answers, with no call in the loop: a call would make the
    // compiler keep the loop's values in memory.
    if (!wrong) {
      while (i < limit && n < stop) {
        bool accept;
        if (!chin.quick(u[i], u[i + 1], accept)) break;
        sink.take(n, i, u[i]);
        n += static_cast<std::size_t>(accept);
        i += steps[i];
      }
      if (!(i < limit && n < stop)) break;
    }
    // A candidate the table leaves open, or any candidate when testing the
    // repair.
    ChinDecision d = chin.decide(u[i], u[i + 1]);
    if (wrong && sabotage.hits(origin + i)) d = ScaleFreeChin::sabotaged(d);
    if (!d.certain) sink.doubt(n, i);
    sink.take(n, i, u[i]);
    n += static_cast<std::size_t>(d.verdict == ChinVerdict::accepted);
    i += d.verdict == ChinVerdict::nonpositive ? 1 : 2;
  }
  n_accepted = n;
  return i;
}

}  // namespace velix::fast
