// The residual variances' draws laid out along the stream before their
// scales are known (see scale_free_chin.h), and the repair of the draws whose
// decisions could not be proven to be CHIN's.
//
// The layout walks the stream once, group after group, probe after probe,
// and keeps for each draw the first uniform of its accepted candidate, or -1
// where a decision was uncertain. Every `draws_per_mark` draws it keeps a
// mark of the stream, so that the repair can go to any draw's place: it
// replays the layout's decisions up to the draw, from the end of the draw it
// last redid or, where that lies before the draw's mark, from the mark, and
// lets CHIN make the draw itself. So each laid-out draw is replayed at most
// once, however many draws are redone. If CHIN takes another count of
// uniforms than the layout did, every later draw's place has moved, and CHIN
// makes them all, one by one. Where many draws are left to CHIN (scales
// outside the range the decisions are proven for), CHIN makes every draw
// from the first of them on at once, as the plain sampler does.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/analysis_state.h"
#include "sampler/fast/candidate_walk.h"
#include "sampler/fast/chain.h"
#include "sampler/fast/parallel_group_layout.h"
#include "sampler/fast/sampler.h"
#include "sampler/fast/scale_free_chin.h"
#include "sampler/fast/uniforms.h"
#include "sampler/variates.h"

namespace velix::fast {

template <class Stream>
class ResidualLayout {
 public:
  ResidualLayout(ResidualDraws& draws, const FastSampler::Tuning& tuning, FastSampler::Stats& stats,
                 const std::atomic<bool>& cancel, const Stream& start)
      : draws_(draws),
        tuning_(tuning),
        stats_(stats),
        cancel_(cancel),
        every_(static_cast<std::size_t>(std::max(tuning.draws_per_mark, 1))),
        wrong_{tuning.wrong_candidate_every},
        end_(start.mark()),
        fill_mark_(start.mark()),
        previous_fill_mark_(start.mark()) {}

  // Sizes the marks for the draws of the layout's model, and the segments
  // for `threads` walking them.
  void fit(const Stream& start, int threads) {
    const Layout& m = *draws_.layout;
    marks_.assign(m.draws() / every_ + 1, Mark{start.mark(), 0});
    window_.assign(window_chunk + 2, 0.0);
    steps_.assign(window_chunk + 2, 1);
    flagged_.reserve(1024);
    // About three segments a thread in each group at a dozen uniforms a
    // draw: long ones, as each keeps a snapshot of the generator (2.6 kB),
    // and at least 8192 uniforms (some 20 microseconds of walking), so that
    // a small problem does not wake every thread for less.
    const std::size_t chosen = static_cast<std::size_t>(m.n_probes) * 12 / (3 * static_cast<std::size_t>(threads));
    const std::size_t length = tuning_.segment_uniforms > 0 ? static_cast<std::size_t>(tuning_.segment_uniforms)
                                                            : std::clamp<std::size_t>(chosen, 8192, 65536);
    segmented_.fit(length, draws_.chin, draws_.valid, static_cast<std::size_t>(m.n_probes));
  }

  // Where many threads lay the draws out: the snapshots of the stream from
  // its place on that they start from (the stream is left past them), and
  // then the layout from the place of the first snapshot.
  void take_snapshots(Stream& stream) { segmented_.take_snapshots(stream, cancel_); }
  void lay_out_in_segments(Stream& stream, ThreadPool& pool);

  // Lays out the residual draws from the stream's place: for each, the first
  // uniform of its accepted candidate, or -1 where a decision was not certain.
  void lay_out(Stream& stream) {
    if constexpr (std::is_same_v<Stream, RecordedStream>) {
      // Another source is read no further than the draws go.
      draw_by_draw(stream);
    } else {
      start_window(stream);
      if (wrong_.every != 0)
        walk<true>(stream);
      else
        walk<false>(stream);
      if (cancel_.load(std::memory_order_relaxed)) return;
      restore(stream, mark_at(window_first_ + at_));
    }
    end_ = stream.mark();
  }

  // The `marked` draws left to CHIN, by CHIN from their places in the
  // stream, into the state's residual variances; the stream ends where the
  // last draw leaves it.
  void repair(Stream& stream, AnalysisState& s, long marked);

 private:
  // Uniforms read ahead at a time by the walk.
  static constexpr std::size_t window_chunk = 4096;
  // A place in the stream: `offset` uniforms after the mark `at`.
  struct Mark {
    typename Stream::Mark at;
    std::uint32_t offset;
  };

  // The walk's window on the stream: window_[at_, held_) are the uniforms
  // from stream position window_first_ + at_ on; the stream itself is at
  // window_first_ + held_. Marks are taken from the start of one of the last
  // two fills, which is where any place in the window lies.
  void start_window(Stream& stream) {
    held_ = at_ = 0;
    window_first_ = fill_first_ = previous_fill_first_ = stream.position();
    fill_mark_ = previous_fill_mark_ = stream.mark();
  }
  void refill(Stream& stream) {
    std::copy(window_.begin() + static_cast<std::ptrdiff_t>(at_), window_.begin() + static_cast<std::ptrdiff_t>(held_),
              window_.begin());
    window_first_ += at_;
    held_ -= at_;
    at_ = 0;
    previous_fill_mark_ = fill_mark_;
    previous_fill_first_ = fill_first_;
    fill_mark_ = stream.mark();
    fill_first_ = stream.position();
    stream.fill(window_.data() + held_, window_chunk);
    steps_for_ = nullptr;
    held_ += window_chunk;
  }
  Mark mark_at(std::uint64_t position) const {
    const bool last = position >= fill_first_;
    return {last ? fill_mark_ : previous_fill_mark_,
            static_cast<std::uint32_t>(position - (last ? fill_first_ : previous_fill_first_))};
  }
  void restore(Stream& stream, const Mark& mark) {
    stream.rewind(mark.at);
    stream.discard(mark.offset);
  }
  Mark mark_of(std::uint64_t position) const {
    const SnapshotPlace place = segmented_.place_of(position);
    return {segmented_.snapshot(place.snapshot).mark(), place.offset};
  }

  void draw_by_draw(Stream& stream);
  // One draw in 16 left to CHIN, and more than a few: replaying the layout
  // to reach each of them would cost more than CHIN making them all.
  static bool chin_makes_all(std::size_t left, std::size_t draws) { return left >= 256 && left * 16 >= draws; }
  // Whether, judged from every 61st draw (a prime: probes in a pattern do
  // not line up with it), so many scales lie outside the range the
  // decisions are proven for that the repair would have CHIN make every draw.
  bool mostly_outside_proven_scales() const {
    const std::size_t n = draws_.layout->draws();
    std::size_t seen = 0, outside = 0;
    for (std::size_t d = 0; d < n; d += 61, ++seen) {
      const ChinArguments arguments = draws_.arguments(d);
      outside += chin_arguments_valid(arguments.scale, arguments.df) && !chin_scale_in_range(arguments.scale);
    }
    return seen > 0 && chin_makes_all(outside * n / seen, n);
  }
  template <bool wrong>
  void walk(Stream& stream);
  // Draw d by CHIN from the stream's place at its start, into the state;
  // true when CHIN took as many uniforms as the layout did.
  bool redo(Stream& stream, AnalysisState& s, std::size_t d);
  // Every draw from d on by CHIN, from the stream's place at d's start.
  void draw_rest(Stream& stream, AnalysisState& s, std::size_t d);

  ResidualDraws& draws_;
  const FastSampler::Tuning& tuning_;
  FastSampler::Stats& stats_;
  const std::atomic<bool>& cancel_;
  const std::size_t every_;  // draws from one mark to the next
  const ChinSabotage wrong_;
  typename Stream::Mark end_;  // where the laid-out draws end
  std::vector<Mark> marks_;
  SegmentedWalk<Stream> segmented_;
  std::vector<std::size_t> flagged_;  // draws of the group being laid out with an uncertain decision
  std::vector<double> window_;
  std::vector<std::uint8_t> steps_;           // per place in the window: the step of a candidate there
  const ScaleFreeChin* steps_for_ = nullptr;  // whose steps those are
  std::size_t held_ = 0, at_ = 0;
  std::uint64_t window_first_ = 0, fill_first_ = 0, previous_fill_first_ = 0;
  typename Stream::Mark fill_mark_, previous_fill_mark_;
};

template <class Stream>
void ResidualLayout<Stream>::draw_by_draw(Stream& stream) {
  const Layout& m = *draws_.layout;
  const std::size_t P = static_cast<std::size_t>(m.n_probes);
  for (int g = 1; g <= m.n_groups; ++g) {
    if (!draws_.valid[g]) return;
    for (std::size_t p = 0; p < P; ++p) {
      const std::size_t d = (g - 1) * P + p;
      if (d % every_ == 0) marks_[d / every_] = {stream.mark(), 0};
      bool uncertain = false;
      const double u = draws_.chin[g].draw(stream, wrong_, uncertain);
      draws_.accepted_uniform[d] = uncertain ? -1.0 : u;
    }
  }
}

// What the walk of one group keeps: each draw's accepted uniform, and which
// draws had a candidate decided with doubt.
struct GroupSink {
  double* out;
  std::vector<std::size_t>& flagged;
  void take(std::size_t n, std::size_t, double u) { out[n] = u; }
  void doubt(std::size_t n, std::size_t) {
    if (flagged.empty() || flagged.back() != n) flagged.push_back(n);
  }
};

// The walk reads ahead, so the next candidate's place is known from one
// comparison while the last one's table lookups are still on their way.
template <class Stream>
template <bool wrong>
void ResidualLayout<Stream>::walk(Stream& stream) {
  const Layout& m = *draws_.layout;
  const std::size_t P = static_cast<std::size_t>(m.n_probes);
  std::size_t next_mark = 0;  // the next draw whose start is marked
  for (int g = 1; g <= m.n_groups; ++g) {
    // A group whose draws CHIN cannot make stops the run in residual_pass
    // before any of its draws is needed.
    if (!draws_.valid[g]) return;
    const ScaleFreeChin& chin = draws_.chin[g];
    const std::size_t base = static_cast<std::size_t>(g - 1) * P;
    double* const out = draws_.accepted_uniform.data() + base;
    std::size_t n = 0;
    flagged_.clear();
    GroupSink sink{out, flagged_};
    while (n < P) {
      if (held_ - at_ < 2) refill(stream);
      // The inner loop stops where a mark is due, so that it need not ask.
      if (base + n == next_mark) {
        marks_[next_mark / every_] = mark_at(window_first_ + at_);
        next_mark += every_;
      }
      const std::size_t stop = std::min(P, next_mark - base);
      if (steps_for_ != &chin) {
        chin.steps(window_.data() + at_, steps_.data() + at_, held_ - at_);
        steps_for_ = &chin;
      }
      at_ = walk_candidates<wrong>(chin, window_.data(), steps_.data(), at_, held_ - 1, n, stop, sink, wrong_,
                                   window_first_);
    }
    for (const std::size_t f : flagged_) out[f] = -1.0;
    if (cancel_.load(std::memory_order_relaxed)) return;
  }
}

template <class Stream>
void ResidualLayout<Stream>::lay_out_in_segments(Stream& stream, ThreadPool& pool) {
  const Layout& m = *draws_.layout;
  const std::size_t P = static_cast<std::size_t>(m.n_probes);
  std::uint64_t place = segmented_.origin();
  if (mostly_outside_proven_scales()) {
    // The repair will have CHIN make every draw from the first on: no
    // layout is needed, only the place where the draws start.
    std::fill(draws_.accepted_uniform.begin(), draws_.accepted_uniform.end(), -1.0);
    marks_[0] = mark_of(place);
    restore(stream, marks_[0]);
    end_ = stream.mark();
    return;
  }
  for (int g = 1; g <= m.n_groups; ++g) {
    // A group whose draws CHIN cannot make stops the run in residual_pass
    // before any of its draws is needed.
    if (!draws_.valid[g]) break;
    const std::size_t base = static_cast<std::size_t>(g - 1) * P;
    place = segmented_.lay_out_group(
        pool, g, draws_.chin[g], place, P, draws_.accepted_uniform.data() + base, (every_ - base % every_) % every_,
        every_, wrong_, [&](std::size_t n, std::uint64_t at) { marks_[(base + n) / every_] = mark_of(at); });
  }
  restore(stream, mark_of(place));
  end_ = stream.mark();
  stats_.walked_again = segmented_.walked_again();
}

template <class Stream>
bool ResidualLayout<Stream>::redo(Stream& stream, AnalysisState& s, std::size_t d) {
  const Layout& m = *draws_.layout;
  const int g = m.group_of_draw(d);
  const typename Stream::Mark start = stream.mark();
  bool uncertain = false;
  (void)draws_.chin[g].draw(stream, wrong_, uncertain);
  const std::uint64_t laid_end = stream.position();
  stream.rewind(start);
  const ChinArguments arguments = draws_.arguments(d);
  s.residual_variance.at(m.probe_of_draw(d), g) = CHIN(stream, arguments.scale, arguments.df);
  return stream.position() == laid_end;
}

template <class Stream>
void ResidualLayout<Stream>::draw_rest(Stream& stream, AnalysisState& s, std::size_t d) {
  const Layout& m = *draws_.layout;
  ++stats_.redone_chains;
  for (std::size_t e = d; e < m.draws(); ++e) {
    const ChinArguments arguments = draws_.arguments(e);
    s.residual_variance.at(m.probe_of_draw(e), m.group_of_draw(e)) = CHIN(stream, arguments.scale, arguments.df);
  }
}

template <class Stream>
void ResidualLayout<Stream>::repair(Stream& stream, AnalysisState& s, long marked) {
  const Layout& m = *draws_.layout;
  const std::size_t n = m.draws();
  const bool many = chin_makes_all(static_cast<std::size_t>(marked), n);
  std::size_t at = n;  // the draw at whose start the stream stands; n: none known
  for (std::size_t d = 0; d < n; ++d) {
    if (draws_.accepted_uniform[d] >= 0.0) continue;
    ++stats_.literal_draws;
    const std::size_t marked = d / every_ * every_;
    if (at > d || at < marked) {
      restore(stream, marks_[d / every_]);
      at = marked;
    }
    for (; at < d; ++at) {
      bool uncertain = false;
      (void)draws_.chin[m.group_of_draw(at)].draw(stream, wrong_, uncertain);
      ++stats_.replayed_draws;
    }
    if (many) return draw_rest(stream, s, d);
    if (!redo(stream, s, d)) return draw_rest(stream, s, d + 1);
    at = d + 1;
  }
  stream.rewind(end_);
}

}  // namespace velix::fast
