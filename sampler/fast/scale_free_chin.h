// CHIN's accept/reject decisions without the scale.
//
// With x = a * xi the log-density difference of CHIN's test is
//   D(xi) = -c (ln xi - ln xi_m) - (b/2) / xi + c,   c = (b + 2) / 2, xi_m = b / (b + 2),
// which does not depend on the scale a, and the window is a (1 -+ 14 / sqrt(b)).
// So the uniforms a draw uses, and which of them it takes, follow from the
// stream and the degrees of freedom alone: the draws of many probes can be
// laid out along the stream before their scales are known, and each made
// later, in parallel, from its accepted uniform.
//
// A decision is called certain only when it holds for every scale in
// [chin_min_scale, chin_max_scale] despite the rounding of CHIN's literal evaluation:
// the gap between the uniform and the density ratio must exceed a bound on
// that rounding (glibc's log and exp are within one ulp; the bound allows
// 64 times what the operations can lose). A draw with an uncertain candidate,
// or a scale outside that range, must be redone by CHIN itself.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "sampler/variates.h"

namespace velix {

// Scales for which the certain decisions hold.
inline constexpr double chin_min_scale = 1e-39;
inline constexpr double chin_max_scale = 1e39;
inline bool chin_scale_in_range(double a) { return a >= chin_min_scale && a <= chin_max_scale; }

enum class ChinVerdict : std::uint8_t { nonpositive, rejected, accepted };

struct ChinDecision {
  ChinVerdict verdict;
  bool certain;
};

// Testing aid: a candidate whose first uniform's place in the stream is a
// multiple of `every` (0: none) is decided the wrong way and flagged, so that
// the repair of a wrongly laid-out stream can be checked. By place rather
// than by count, so that a walk can start anywhere in the stream.
struct ChinSabotage {
  std::uint64_t every = 0;
  bool hits(std::uint64_t place) const { return every != 0 && place % every == 0; }
};

class ScaleFreeChin {
 public:
  ScaleFreeChin() = default;
  // `with_table` precomputes bounds on a grid of the first uniform, so that
  // most candidates are decided by two comparisons; without it every
  // candidate takes the full evaluation. REQUIRES: df positive and finite.
  ScaleFreeChin(double df, bool with_table);

  // The decision for the candidate (u1, u2); u2 is used only when the first
  // uniform gives a positive candidate. An uncertain decision is the likelier
  // one. Every pass that lays out draws decides through this function (or
  // through quick(), which agrees with it wherever it answers), so that a
  // replay takes the same path.
  ChinDecision decide(double u1, double u2) const {
    const int s = first(u1);
    if (s <= 0) return {ChinVerdict::nonpositive, s < 0};
    if (s == 1) return {ChinVerdict::rejected, false};
    return second(u1, u2);
  }

  // The certain decisions of the table alone, without a branch on the
  // outcome: false where decide() must be asked. The step a candidate takes
  // (1 or 2 uniforms) is given by steps(), which a walk along the stream can
  // compute ahead for every place, so that finding the next candidate waits
  // on one load rather than on this lookup.
  // REQUIRES: made with the table; u1 in [0, 1) and u2's sign bit clear, as
  // for every uniform of the stream.
  bool quick(double u1, double u2, bool& accept) const {
    // One load and two integer comparisons, the one saying what the table
    // answers, the other whether it does. No branch on the outcome: it is
    // random, and a mispredicted branch costs more than the whole decision.
    const Cell& c = cells_[cell(u1)];
    const std::uint32_t high = high_bits(u2);
    accept = accepts(c, high);
    return answers(c, high);
  }
  // The steps of candidates at u[0, n): 1 + (u >= u_zero), as bytes.
  void steps(const double* __restrict u, std::uint8_t* __restrict out, std::size_t n) const {
    const double zero = u_zero_;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(1 + static_cast<int>(u[i] >= zero));
  }

  // Reads one draw's candidates from `stream` and returns the first uniform of
  // the accepted one; `uncertain` is set if any decision was.
  template <class Stream>
  double draw(Stream& stream, const ChinSabotage& sabotage, bool& uncertain) const;

  // The wrong decision a sabotaged candidate takes instead of `d`: one that
  // uses two uniforms and is flagged.
  static ChinDecision sabotaged(ChinDecision d) {
    return {d.verdict == ChinVerdict::rejected ? ChinVerdict::accepted : ChinVerdict::rejected, false};
  }

 private:
  // A cell's bounds on the second uniform, as the high 32 bits of doubles
  // (sign, exponent, 20 bits of the fraction), rounded outwards to doubles
  // whose low 32 bits are 0: a nonnegative double is below such a bound
  // exactly when its high bits are, so the tests are integer comparisons.
  // A second uniform whose high bits h are below accept_below is accepted
  // at every scale; one with h - accept_below (unsigned, wrapping below
  // accept_below) above open_width is rejected at every scale, and is above
  // 2^-900; those between are left open. Infinity and the positive NaNs,
  // which CHIN rejects, are rejected. 8 bytes a cell, so that the part of
  // the table that most candidates use fits the first-level cache beside the
  // walk's other data.
  struct Cell {
    std::uint32_t accept_below;
    std::uint32_t open_width;
  };
  // A nonpositive cell decides every second uniform but those with h = 0
  // (none of the stream's) and accepts none; a mixed one decides none.
  static constexpr Cell nonpositive_cell{0, 0}, mixed_cell{0, UINT32_MAX};
  static bool is_nonpositive(const Cell& c) { return c.accept_below == 0 && c.open_width == 0; }
  static bool is_mixed(const Cell& c) { return c.open_width == UINT32_MAX; }
  static bool is_positive(const Cell& c) { return !is_nonpositive(c) && !is_mixed(c); }
  static std::uint32_t high_bits(double u) { return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(u) >> 32); }
  // Whether a cell decides a second uniform with high bits h, and whether it accepts it.
  static bool answers(const Cell& c, std::uint32_t h) { return h - c.accept_below > c.open_width; }
  static bool accepts(const Cell& c, std::uint32_t h) { return h < c.accept_below; }

  // The cells follow the bits of the first uniform: 2^fine_bits to an octave
  // from first_key_ up to 1, so that they are finest below the middle, where
  // the density rises; last one cell for [0, first_key_): where the window
  // starts below 0, the widest such cell that is nonpositive, so that the
  // table holds little more than the candidates that can be positive and
  // stays small; otherwise [0, 2^-min_octave). A first uniform outside
  // [0, 1) would be given that last cell.
  static constexpr int fine_bits = 9;
  static constexpr int shift = 52 - fine_bits;
  static constexpr int min_octave = 16;
  static constexpr std::uint64_t one_key = std::uint64_t{0x3FF} << fine_bits;  // the key of 1.0
  std::size_t cell(double u1) const {
    const std::uint64_t key = std::bit_cast<std::uint64_t>(u1) >> shift;
    return static_cast<std::size_t>(std::min(key - first_key_, std::uint64_t{cells_.size() - 1}));
  }
  // Whether cell() gives u1 the cell that holds it.
  bool in_table(double u1) const { return !cells_.empty() && u1 >= 0.0 && u1 < 1.0; }
  // The bounds for the first uniforms in [u_lo, u_hi).
  Cell cell_over(double u_lo, double u_hi) const;

  // What u1 alone says: -1 surely not positive, 0 not positive by a guess,
  // 1 positive by a guess (rejected then, as xi is about 0), 2 surely positive.
  int first(double u1) const;
  // The decision on a candidate surely positive.
  ChinDecision second(double u1, double u2) const;
  double xi_of(double u1) const { return chin_candidate(1.0, wp_, u1); }
  double log_ratio(double xi) const;            // D(xi)
  double tolerance(double xi, double d) const;  // bound on |literal - D| in the log

  double b_ = 0.0, c_ = 0.0, wp_ = 0.0, log_xi_m_ = 0.0, xi_m_ = 0.0;
  double tau_ = 0.0;             // below this |xi| the sign of the literal x is not sure
  double fixed_ = 0.0;           // the scale-free part of the rounding bound
  double u_zero_ = 0.0;          // the first uniform of xi = 0 (inside a mixed cell)
  std::uint64_t first_key_ = 0;  // the key of the first cell's start
  std::vector<Cell> cells_;      // the octaves' cells, then the cell below them
};

template <class Stream>
double ScaleFreeChin::draw(Stream& stream, const ChinSabotage& sabotage, bool& uncertain) const {
  for (;;) {
    const std::uint64_t place = stream.position();
    const double u1 = stream.next();
    const int s = first(u1);
    ChinDecision d;
    if (s <= 0) {
      d = {ChinVerdict::nonpositive, s < 0};
    } else {
      const double u2 = stream.next();
      d = s == 1 ? ChinDecision{ChinVerdict::rejected, false} : second(u1, u2);
    }
    if (sabotage.hits(place)) {
      if (d.verdict == ChinVerdict::nonpositive) (void)stream.next();
      d = sabotaged(d);
    }
    if (!d.certain) uncertain = true;
    if (d.verdict == ChinVerdict::accepted) return u1;
  }
}

}  // namespace velix
