// One segment of the stream walked for one group's residual draws, before the
// path of the group's candidates is known to pass through it (see
// parallel_group_layout.h): from the segment's first place and from its second
// up to where those two walks meet, and once from there to its end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sampler/fast/candidate_walk.h"
#include "sampler/fast/scale_free_chin.h"

namespace velix::fast {

// The accepted candidates and the doubtful ones of one part of a path.
struct PathPart {
  std::vector<std::uint32_t> at;     // accepted candidates' places, from the segment's start
  std::vector<double> uniform;       // their first uniforms
  std::vector<std::uint32_t> doubt;  // places of candidates decided with doubt
  void clear() {
    at.clear();
    uniform.clear();
    doubt.clear();
  }
};

// A walked segment. Entries 0 and 1 are the walks from its first and second
// place up to where they meet and join the shared walk; where they do not meet
// there is no shared walk and an exit per entry. The segment where a group
// starts has only the shared walk, from the group's start: its entry is 2.
struct WalkedSegment {
  static constexpr int group_start = 2;
  PathPart entry[2], shared;
  std::uint32_t exit[2] = {0, 0};  // place of the first candidate past the end, by entry
  bool met = false;

  // The parts of the path by its entry, in order; returns how many.
  int parts(int by, const PathPart* out[2]) const {
    if (by == group_start) {
      out[0] = &shared;
      return 1;
    }
    out[0] = &entry[by];
    out[1] = &shared;
    return met ? 2 : 1;
  }
  // Room for `accepted` candidates on the shared walk.
  void reserve(std::size_t accepted) {
    shared.at.reserve(accepted);
    shared.uniform.reserve(accepted);
  }
  std::uint32_t exit_of(int by) const { return by == group_start || met ? exit[0] : exit[by]; }
  std::size_t accepted(int by) const {
    const PathPart* p[2];
    std::size_t n = 0;
    for (int i = 0, count = parts(by, p); i < count; ++i) n += p[i]->at.size();
    return n;
  }
  // The place of the path's t-th accepted candidate. REQUIRES: t < accepted(by).
  std::uint32_t accepted_at(int by, std::size_t t) const {
    const PathPart* p[2];
    const int count = parts(by, p);
    int i = 0;
    while (i + 1 < count && t >= p[i]->at.size()) t -= p[i++]->at.size();
    return p[i]->at[t];
  }
};

namespace segment_walk {

// Accepted candidates a walk keeps before it hands them on.
inline constexpr std::size_t accepted_chunk = 512;
// Uniforms of a segment a thread holds at a time.
inline constexpr std::size_t max_window = 2048;

// Per thread of the pool (ThreadPool::slot): a window's uniforms and steps,
// and room for a chunk of a path's accepted candidates.
struct Scratch {
  std::vector<double> uniforms;
  std::vector<std::uint8_t> steps;
  std::uint32_t at[accepted_chunk];
  double accepted[accepted_chunk];
};

// What a walk keeps of each candidate: its place (`offset` is the window's
// first) and first uniform at the count of draws before it, and the doubtful ones.
struct PartSink {
  std::uint32_t* at;
  double* accepted;
  std::vector<std::uint32_t>& doubts;
  std::size_t offset;
  void take(std::size_t n, std::size_t i, double u) {
    at[n] = static_cast<std::uint32_t>(offset + i);
    accepted[n] = u;
  }
  void doubt(std::size_t, std::size_t i) { doubts.push_back(static_cast<std::uint32_t>(offset + i)); }
};

}  // namespace segment_walk

// Walks one segment of `length` uniforms that starts at stream place
// `origin`, from `snapshot`, a stream at that place, through a window of
// `scratch`, the walking thread's.
template <class Stream>
class SegmentWalker {
 public:
  SegmentWalker(const Stream& snapshot, std::uint64_t origin, std::size_t length, const ScaleFreeChin& chin,
                const ChinSabotage& wrong, segment_walk::Scratch& scratch)
      : snapshot_(snapshot),
        stream_(snapshot),
        origin_(origin),
        length_(length),
        window_(std::min(length, segment_walk::max_window)),
        chin_(chin),
        wrong_(wrong),
        sc_(scratch) {
    if (sc_.uniforms.size() < window_ + 2) {
      sc_.uniforms.resize(window_ + 2);
      sc_.steps.resize(window_ + 2);
    }
  }

  // Walks the segment from both entries, or, where a group starts in it,
  // from `start` alone.
  void walk(bool group_starts, std::uint32_t start, WalkedSegment& result) {
    if (group_starts) {
      result.met = true;
      result.entry[0].clear();
      result.entry[1].clear();
      load(start / window_ * window_);
      result.exit[0] = walk_part(start, length_, result.shared);
      return;
    }
    load(0);
    // Where the walks from the first and the second place meet, looked for
    // in the first window (beyond it, they are taken as not meeting).
    const std::uint8_t* steps = sc_.steps.data();
    const std::size_t seen = std::min(length_, window_);
    std::size_t a = 0, b = 1;
    while (a != b && std::max(a, b) < seen) {
      if (a < b)
        a += steps[a];
      else
        b += steps[b];
    }
    result.met = a == b && a < seen;
    if (result.met) {
      walk_part(0, a, result.entry[0]);
      walk_part(1, a, result.entry[1]);
      result.exit[0] = walk_part(a, length_, result.shared);
    } else {
      result.exit[0] = walk_part(0, length_, result.entry[0]);
      load(0);
      result.exit[1] = walk_part(1, length_, result.entry[1]);
      result.shared.clear();
    }
  }

 private:
  // The window holds places [first_, first_ + window_ + 2) of the segment.
  void load(std::size_t first) {
    stream_ = snapshot_;
    stream_.discard(first);
    first_ = first;
    stream_.fill(sc_.uniforms.data(), window_ + 2);
    chin_.steps(sc_.uniforms.data(), sc_.steps.data(), window_ + 2);
    mark_wrong_steps(0);
  }
  void advance() {
    double* u = sc_.uniforms.data();
    std::copy_n(u + window_, 2, u);
    std::copy_n(sc_.steps.data() + window_, 2, sc_.steps.data());
    first_ += window_;
    stream_.fill(u + 2, window_);
    chin_.steps(u + 2, sc_.steps.data() + 2, window_);
    mark_wrong_steps(2);
  }
  // A candidate decided the wrong way takes two uniforms.
  void mark_wrong_steps(std::size_t begin) {
    const std::uint64_t every = wrong_.every;
    if (every == 0) return;
    const std::uint64_t from = origin_ + first_ + begin;
    for (std::uint64_t i = begin + (every - from % every) % every; i < window_ + 2; i += every) sc_.steps[i] = 2;
  }

  // One part of a path, from place `from` (in the window) while below
  // `limit`; returns where it leaves off.
  std::uint32_t walk_part(std::size_t from, std::size_t limit, PathPart& part) {
    part.clear();
    segment_walk::PartSink sink{sc_.at, sc_.accepted, part.doubt, 0};
    constexpr std::size_t chunk = segment_walk::accepted_chunk;
    std::size_t i = from;
    while (i < limit) {
      if (i >= first_ + window_) {
        advance();
        continue;
      }
      const std::size_t below = std::min(limit, first_ + window_) - first_;
      const double* u = sc_.uniforms.data();
      const std::uint8_t* steps = sc_.steps.data();
      const std::uint64_t at = origin_ + first_;
      std::size_t n = 0;
      sink.offset = first_;
      i = first_ + (wrong_.every != 0
                        ? walk_candidates<true>(chin_, u, steps, i - first_, below, n, chunk, sink, wrong_, at)
                        : walk_candidates<false>(chin_, u, steps, i - first_, below, n, chunk, sink, wrong_, at));
      // Room for exactly what is kept, so that a part holds no more than its most.
      part.at.reserve(part.at.size() + n);
      part.uniform.reserve(part.uniform.size() + n);
      part.at.insert(part.at.end(), sc_.at, sc_.at + n);
      part.uniform.insert(part.uniform.end(), sc_.accepted, sc_.accepted + n);
    }
    return static_cast<std::uint32_t>(i);
  }

  const Stream& snapshot_;
  Stream stream_;  // at place first_ + window_ + 2
  const std::uint64_t origin_;
  const std::size_t length_, window_;
  const ScaleFreeChin& chin_;
  const ChinSabotage& wrong_;
  segment_walk::Scratch& sc_;
  std::size_t first_ = 0;
};

}  // namespace velix::fast
