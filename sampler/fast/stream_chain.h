// The order of one iteration's uniforms: the array effects' and effects'
// deviates, the variance components' CHIN draws, the residual variances'.
// With a background thread, the first share is read there, and the
// snapshots the residual draws are walked from are taken there, while this
// thread works through the data; the components' draws are guessed there
// scale-free and made here by CHIN, and if the guess used another count of
// uniforms the snapshots are taken again. The residual draws are then laid
// out by every thread (parallel_group_layout.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "core/analysis_state.h"
#include "sampler/fast/chain.h"
#include "sampler/fast/residual_layout.h"
#include "sampler/fast/scale_free_chin.h"
#include "sampler/fast/stream_binding.h"

namespace velix::fast {

template <class Stream>
class StreamChain final : public FastSampler::Chain {
 public:
  StreamChain(const AnalysisState& s, int threads, const FastSampler::Tuning& tuning, Binding<Stream> binding,
              bool background)
      : Chain(s, threads, tuning),
        binding_(std::move(binding)),
        stream_(binding_.initial()),
        side_(stream_),
        component_start_(stream_.mark()),
        residual_layout_(residuals_, tuning_, stats, cancel_, stream_),
        background_(background && pool_.has_workers()),
        segmented_(background_) {
    size_for_model();
  }

  ~StreamChain() override {
    cancel_ = true;
    pool_.end_background();
  }

  void draw_effects(AnalysisState& s) override {
    pool_.wait_background();
    binding_.take(stream_);
    if (background_) {
      {
        std::lock_guard<std::mutex> lock(stage_mutex_);
        stage_ = 0;
      }
      cancel_ = false;
      pool_.start_background(job_);
      weights_pass(s);
      array_effect_sums(s);
      wait_stage(1);
    } else {
      weights_pass(s);
      array_effect_sums(s);
      lay_out_deviates(stream_);
    }
    draw_array_effects(s);
    effects_pass(s);
    component_sums(s);
    if (background_) {
      wait_stage(2);
      side_.rewind(component_start_);
      draw_components(s, side_);
      guess_held_ = guess_made_ && side_.position() == residual_start_position_;
      binding_.give(side_);
    } else {
      draw_components(s, stream_);
      binding_.give(stream_);
    }
  }

  void draw_residual_variances(AnalysisState& s) override {
    if (background_) {
      pool_.wait_background();
      if (!guess_held_) {
        ++stats.relaid_streams;
        stream_ = side_;
        prepare_residual_layout();
      }
      if (segmented_) residual_layout_.lay_out_in_segments(stream_, pool_);
    } else {
      residual_layout_.lay_out(stream_);
    }
    residual_pass(s);
    if (draws_for_chin_ > 0) residual_layout_.repair(stream_, s, draws_for_chin_);
    binding_.give(stream_);
    binding_.finish(stream_);
  }

 private:
  // A background that fails lets this thread go on past its stages; the
  // pool then throws the failure at the iteration's wait_background().
  struct Job {
    StreamChain* chain;
    void operator()() {
      try {
        chain->background();
      } catch (...) {
        chain->guess_made_ = false;
        chain->set_stage(2);
        throw;
      }
    }
  };

  // The array effects' uniforms, and for every task of the effects pass and
  // every effect a copy of the stream at the task's first deviate, which the
  // task reads on from: the effects' share of the stream is never held whole.
  void lay_out_deviates(Stream& stream) {
    stream.fill(array_uniforms_.data(), array_uniforms_.size());
    const int E = m_.n_effects();
    for (int k = 1; k <= E; ++k)
      for (int t = 0; t < effect_tasks_; ++t) {
        cursors_[static_cast<std::size_t>(t) * E + (k - 1)] = stream;
        stream.discard(task_deviates(t, k));
      }
  }

  void read_uniforms(int task, int k, double* out, std::size_t count) override {
    cursors_[static_cast<std::size_t>(task) * m_.n_effects() + (k - 1)].fill(out, count);
  }

  void size_for_model() {
    cursors_.assign(static_cast<std::size_t>(effect_tasks_) * m_.n_effects(), stream_);
    residual_layout_.fit(stream_, pool_.threads());
  }

  // The background's stages: 1 once the effects' uniforms are laid out, 2
  // once the components' share of the stream is guessed.
  void set_stage(int stage) {
    {
      std::lock_guard<std::mutex> lock(stage_mutex_);
      stage_ = stage;
    }
    stage_changed_.notify_all();
  }
  void wait_stage(int stage) {
    std::unique_lock<std::mutex> lock(stage_mutex_);
    stage_changed_.wait(lock, [&] { return stage_ >= stage; });
  }

  void background() {
    lay_out_deviates(stream_);
    set_stage(1);
    component_start_ = stream_.mark();
    guess_made_ = true;
    ChinSabotage none;
    for (int k = 1; k <= m_.n_components && guess_made_; ++k) {
      bool uncertain = false;
      if (component_valid_[k])
        (void)component_chin_[k].draw(stream_, none, uncertain);
      else
        guess_made_ = false;
    }
    if (tuning_.wrong_component_guess) (void)stream_.next();
    residual_start_position_ = stream_.position();
    set_stage(2);
    if (guess_made_) prepare_residual_layout();
  }

  // What can be done of the residual draws' layout from stream_'s place on
  // before the variance components are drawn: all of it on one thread, the
  // snapshots where many threads walk it.
  void prepare_residual_layout() {
    if (segmented_)
      residual_layout_.take_snapshots(stream_);
    else
      residual_layout_.lay_out(stream_);
  }

  Binding<Stream> binding_;
  Stream stream_;  // the background's while it runs
  Stream side_;    // the variance components' draws in the background order
  typename Stream::Mark component_start_;
  std::uint64_t residual_start_position_ = 0;
  std::vector<Stream> cursors_;  // per task of the effects pass and effect
  std::atomic<bool> cancel_{false};
  ResidualLayout<Stream> residual_layout_;
  const bool background_;
  const bool segmented_;  // the residual draws laid out by many threads
  bool guess_made_ = false, guess_held_ = false;
  std::mutex stage_mutex_;
  std::condition_variable stage_changed_;
  int stage_ = 0;
  Job job_{this};
};

}  // namespace velix::fast
