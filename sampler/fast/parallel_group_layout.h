// The residual draws of one group laid out along the stream by many threads.
//
// A group's candidates form one path along the stream: from a candidate's
// place the next is one or two places on, by its first uniform alone. So a
// segment of the stream can be walked before the path's place in it is
// known: the path enters a segment at its first or its second place, and the
// walks from those two places meet within a few candidates, after which they
// are one (segment_walker.h). Each segment is walked on a thread of its
// own, from a snapshot of the generator at its start; the segments are then
// joined in order, each by the entry at which the path before it leaves off,
// and the draws numbered. The snapshots are taken ahead (on the background
// thread) for as many uniforms as the groups took last time, and more where
// that falls short.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "core/thread_pool.h"
#include "sampler/fast/scale_free_chin.h"
#include "sampler/fast/segment_walker.h"
#include "sampler/fast/uniforms.h"

namespace velix::fast {

// A place in the stream as a snapshot and the uniforms after it.
struct SnapshotPlace {
  std::size_t snapshot;
  std::uint32_t offset;
};

template <class Stream>
class SegmentedWalk {
 public:
  // Uniforms per segment, and each group's draws by their decisions
  // (chin[g], where valid[g]) and count.
  void fit(std::size_t length, const std::vector<ScaleFreeChin>& chin, const std::vector<bool>& valid,
           std::size_t draws) {
    length_ = length;
    expected_.assign(chin.size(), 0);
    for (std::size_t g = 1; g < chin.size(); ++g)
      if (valid[g]) {
        const double per_draw = uniforms_per_draw(chin[g]);
        expected_[g] = static_cast<std::uint64_t>(static_cast<double>(draws) * per_draw);
        accepted_per_uniform_ = std::max(accepted_per_uniform_, 1.0 / per_draw);
      }
  }

  // Snapshots of `stream` from its place on, one every segment, enough for
  // the uniforms the groups took last time; the stream is left past them.
  void take_snapshots(Stream& stream, const std::atomic<bool>& cancel) {
    origin_ = stream.position();
    std::uint64_t uniforms = 0;
    for (std::size_t g = 1; g < expected_.size(); ++g) uniforms += expected_[g] + expected_[g] / 128;
    const std::size_t count = static_cast<std::size_t>(uniforms / length_) + 2;
    snapshots_.clear();
    // Room for groups that run a little longer than last time.
    snapshots_.reserve(count + count / 16 + 2);
    for (std::size_t k = 0; k < count && !cancel.load(std::memory_order_relaxed); ++k) {
      snapshots_.push_back(stream);
      stream.discard(length_);
    }
  }

  SnapshotPlace place_of(std::uint64_t position) const {
    const std::uint64_t from = position - origin_;
    return {static_cast<std::size_t>(from / length_), static_cast<std::uint32_t>(from % length_)};
  }
  const Stream& snapshot(std::size_t k) const { return snapshots_[k]; }
  std::uint64_t origin() const { return origin_; }
  // Groups whose path ran past the segments first walked for them.
  long walked_again() const { return walked_again_; }

  // Lays out group g's `draws` draws with `chin` from stream place `start`:
  // out[n] is the first uniform of draw n's accepted candidate, or -1 where
  // one of its decisions was not certain. mark(n, place) is called for
  // n = first_mark, first_mark + every, ... below `draws` with the place
  // where draw n starts. Returns the place after the last draw. The
  // candidates `wrong` hits are decided the wrong way (a test of the repair).
  template <class Mark>
  std::uint64_t lay_out_group(ThreadPool& pool, int g, const ScaleFreeChin& chin, std::uint64_t start,
                              std::size_t draws, double* out, std::size_t first_mark, std::size_t every,
                              const ChinSabotage& wrong, Mark&& mark) {
    if (draws == 0) return start;
    const std::uint64_t end = join(pool, g, chin, wrong, start, draws);
    // The marks and the end may lie at the start of the segment after the last walked.
    ensure_snapshots(place_of(end).snapshot + 1);
    copy_draws(draws, out);
    for (std::size_t n = first_mark, leg = 0; n < draws; n += every) {
      if (n == 0) {
        mark(n, start);
        continue;
      }
      // A draw starts where the accepted candidate of the one before it ends.
      while (leg + 1 < legs_.size() && legs_[leg + 1].first_draw <= n - 1) ++leg;
      const Leg& l = legs_[leg];
      mark(n, segment_start(l.segment) + segment(l).accepted_at(l.entry, n - 1 - l.first_draw) + 2);
    }
    return end;
  }

 private:
  // A segment on the joined path, the entry it is taken by, and the group's
  // draws accepted before it.
  struct Leg {
    std::size_t segment;
    int entry;
    std::size_t first_draw;
  };

  std::uint64_t segment_start(std::size_t k) const { return origin_ + static_cast<std::uint64_t>(k) * length_; }
  const WalkedSegment& segment(const Leg& leg) const { return segments_[leg.segment - first_]; }

  // Walks and joins the segments from `start` until the path has `draws`
  // accepted candidates, walking more wherever it runs past the walked
  // ones; legs_ holds the path. Returns the place after the last draw.
  std::uint64_t join(ThreadPool& pool, int g, const ScaleFreeChin& chin, const ChinSabotage& wrong, std::uint64_t start,
                     std::size_t draws) {
    const SnapshotPlace from = place_of(start);
    first_ = from.snapshot;
    std::uint64_t& expected = expected_[static_cast<std::size_t>(g)];
    legs_.clear();
    std::size_t walked = 0, count = 0;
    std::uint64_t place = start;
    for (std::size_t k = first_;; ++k) {
      if (k - first_ == walked) {
        // First what the group took last time, and past that as much as the
        // rest of its draws take at the rate seen so far.
        std::uint64_t more = expected + expected / 256;
        if (walked > 0) {
          ++walked_again_;
          const double rate =
              static_cast<double>(place - start + 1) / static_cast<double>(std::max<std::size_t>(count, 1));
          more = static_cast<std::uint64_t>(static_cast<double>(draws - count) * rate * 1.05) + length_;
        }
        const std::size_t batch = static_cast<std::size_t>((more + from.offset) / length_) + 1;
        walk_segments(pool, chin, wrong, walked, batch, from.offset);
        walked += batch;
      }
      const WalkedSegment& s = segments_[k - first_];
      const int entry = k == first_ ? WalkedSegment::group_start : static_cast<int>(place - segment_start(k));
      legs_.push_back({k, entry, count});
      const std::size_t on_path = s.accepted(entry);
      if (count + on_path >= draws) {
        const std::uint64_t end = segment_start(k) + s.accepted_at(entry, draws - count - 1) + 2;
        expected = end - start;
        return end;
      }
      count += on_path;
      place = segment_start(k) + s.exit_of(entry);
    }
  }

  // Walks segments first_ + [done, done + count) with `chin`; the first of
  // the group from `start_offset` alone.
  void walk_segments(ThreadPool& pool, const ScaleFreeChin& chin, const ChinSabotage& wrong, std::size_t done,
                     std::size_t count, std::uint32_t start_offset) {
    ensure_snapshots(first_ + done + count);
    if (segments_.size() < done + count) segments_.resize(done + count);
    // The segments' room is made here, from this thread's heap, rather than
    // by each thread as the walk fills it: a few percent above a segment's
    // share of the draws.
    const std::size_t share = static_cast<std::size_t>(static_cast<double>(length_) * accepted_per_uniform_ * 1.1) + 64;
    for (std::size_t i = done; i < done + count; ++i) segments_[i].reserve(share);
    if (scratch_.size() < static_cast<std::size_t>(pool.threads()))
      scratch_.resize(static_cast<std::size_t>(pool.threads()));
    pool.parallel_for(static_cast<int>(count), [&](int task) {
      const std::size_t i = done + static_cast<std::size_t>(task);
      SegmentWalker<Stream> walker(snapshots_[first_ + i], segment_start(first_ + i), length_, chin, wrong,
                                   scratch_[static_cast<std::size_t>(ThreadPool::slot())]);
      walker.walk(i == 0, start_offset, segments_[i]);
    });
  }

  // Each draw's accepted uniform from the legs of the path, then -1 for
  // the draws with a doubtful candidate. On this thread: waking the others
  // would take longer than the copy.
  void copy_draws(std::size_t draws, double* out) const {
    for (const Leg& leg : legs_) {
      const PathPart* parts[2];
      const int n_parts = segment(leg).parts(leg.entry, parts);
      std::size_t n = leg.first_draw;
      for (int p = 0; p < n_parts && n < draws; ++p) {
        const std::size_t take = std::min(parts[p]->uniform.size(), draws - n);
        std::copy_n(parts[p]->uniform.begin(), take, out + n);
        n += take;
      }
    }
    for (const Leg& leg : legs_) {
      const PathPart* parts[2];
      const int n_parts = segment(leg).parts(leg.entry, parts);
      std::size_t before = leg.first_draw;
      for (int p = 0; p < n_parts; ++p) {
        // A doubtful candidate belongs to the draw of the next accepted one.
        for (const std::uint32_t q : parts[p]->doubt) {
          const auto& at = parts[p]->at;
          const std::size_t n =
              before + static_cast<std::size_t>(std::lower_bound(at.begin(), at.end(), q) - at.begin());
          if (n < draws) out[n] = -1.0;
        }
        before += parts[p]->at.size();
      }
    }
  }

  void ensure_snapshots(std::size_t count) {
    while (snapshots_.size() < count) {
      Stream next = snapshots_.back();
      next.discard(length_);
      snapshots_.push_back(next);
    }
  }

  // The uniforms a draw takes with `chin`, over a thousand draws of a stream of its own.
  static double uniforms_per_draw(const ScaleFreeChin& chin) {
    FastMersenne mt;
    (void)mt.load(std::mt19937_64());
    FastMersenneStream stream(mt);
    const ChinSabotage none;
    bool uncertain = false;
    constexpr int n = 1000;
    for (int d = 0; d < n; ++d) (void)chin.draw(stream, none, uncertain);
    return static_cast<double>(stream.position()) / n;
  }

  std::size_t length_ = 4096;
  std::uint64_t origin_ = 0;
  std::vector<Stream> snapshots_;
  std::vector<std::uint64_t> expected_;  // per group: the uniforms it took last time
  std::size_t first_ = 0;                // the snapshot of the segment where the group being laid out starts
  std::vector<WalkedSegment> segments_;  // of that group, from its first
  std::vector<Leg> legs_;
  std::vector<segment_walk::Scratch> scratch_;  // per slot of the pool
  long walked_again_ = 0;
  double accepted_per_uniform_ = 0.0;  // the most of any group
};

}  // namespace velix::fast
