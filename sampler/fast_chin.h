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
// [min_scale, max_scale] despite the rounding of CHIN's literal evaluation:
// the gap between the uniform and the density ratio must exceed a bound on
// that rounding (glibc's log and exp are within one ulp; the bound allows
// 64 times what the operations can lose). A draw with an uncertain candidate,
// or a scale outside that range, must be redone by CHIN itself.
#pragma once

#include <cstdint>
#include <vector>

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

// Testing aid: every `every`-th candidate (0: none) is decided the wrong way
// and flagged, so that the repair of a wrongly laid-out stream can be checked.
struct ChinSabotage {
  std::uint64_t every = 0;
  std::uint64_t count = 0;
};

class ScaleFreeChin {
 public:
  ScaleFreeChin() = default;
  // `with_table` precomputes bounds on a grid of the first uniform, so that
  // most candidates are decided by two comparisons; without it every
  // candidate takes the full evaluation. REQUIRES: df positive and finite.
  ScaleFreeChin(double df, bool with_table);

  double df() const { return b_; }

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
  // outcome: false where decide() must be asked. The step (1 or 2 uniforms)
  // comes from comparing u1 with the uniform of xi = 0, off the table's
  // load, so that a walk along the stream waits on as little as possible.
  bool quick(double u1, double u2, int& step, bool& accept) const {
    const int k = cell(u1);
    if (k < 0) return false;
    const Kind kind = kind_[static_cast<std::size_t>(k)];
    const Bounds& bound = bounds_[static_cast<std::size_t>(k)];
    const bool positive = u1 >= u_zero_;
    step = 1 + static_cast<int>(positive);
    accept = positive && u2 < bound.accept_below;
    const bool reject = u2 >= bound.reject_from && u2 > 0x1p-900;
    return kind == cell_nonpositive ? !positive : kind == cell_positive && positive && (accept || reject);
  }

  // Reads one draw's candidates from `stream` and returns the first uniform of
  // the accepted one; `uncertain` is set if any decision was.
  template <class Stream>
  double draw(Stream& stream, ChinSabotage& sabotage, bool& uncertain) const;

  // The wrong decision a sabotaged candidate takes instead of `d`: one that
  // uses two uniforms and is flagged.
  static ChinDecision sabotaged(ChinDecision d) {
    return {d.verdict == ChinVerdict::rejected ? ChinVerdict::accepted : ChinVerdict::rejected, false};
  }

 private:
  enum Kind : std::uint8_t { cell_nonpositive, cell_positive, cell_mixed };
  struct Bounds {
    double accept_below;  // a second uniform below this is accepted at every scale
    double reject_from;   // one at or above this is rejected at every scale
  };
  static constexpr int n_cells = 4096;

  // What u1 alone says: -1 surely not positive, 0 not positive by a guess,
  // 1 positive by a guess (rejected then, as xi is about 0), 2 surely positive.
  int first(double u1) const;
  // The decision on a candidate surely positive.
  ChinDecision second(double u1, double u2) const;
  double xi_of(double u1) const { return 1.0 - wp_ + 2.0 * wp_ * u1; }
  double log_ratio(double xi) const;            // D(xi)
  double tolerance(double xi, double d) const;  // bound on |literal - D| in the log
  int cell(double u1) const {
    if (kind_.empty() || !(u1 >= 0.0 && u1 < 1.0)) return -1;
    const int k = static_cast<int>(u1 * n_cells);
    return k < n_cells ? k : n_cells - 1;
  }

  double b_ = 0.0, c_ = 0.0, wp_ = 0.0, log_xi_m_ = 0.0, xi_m_ = 0.0;
  double tau_ = 0.0;     // below this |xi| the sign of the literal x is not sure
  double fixed_ = 0.0;   // the scale-free part of the rounding bound
  double u_zero_ = 0.0;  // the first uniform of xi = 0 (inside a mixed cell)
  std::vector<Kind> kind_;
  std::vector<Bounds> bounds_;
};

template <class Stream>
double ScaleFreeChin::draw(Stream& stream, ChinSabotage& sabotage, bool& uncertain) const {
  for (;;) {
    const double u1 = stream.next();
    const int s = first(u1);
    ChinDecision d;
    if (s <= 0) {
      d = {ChinVerdict::nonpositive, s < 0};
    } else {
      const double u2 = stream.next();
      d = s == 1 ? ChinDecision{ChinVerdict::rejected, false} : second(u1, u2);
    }
    if (sabotage.every != 0 && ++sabotage.count % sabotage.every == 0) {
      if (d.verdict == ChinVerdict::nonpositive) (void)stream.next();
      d = sabotaged(d);
    }
    if (!d.certain) uncertain = true;
    if (d.verdict == ChinVerdict::accepted) return u1;
  }
}

}  // namespace velix
