// The run's uniform stream as the fast sampler reads it: the same numbers in
// the same order as MersenneUniforms or any other UniformSource, read in bulk,
// with marks that a later pass can rewind to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "sampler/uniform_source.h"

namespace velix {

// std::mt19937_64, output for output, with the twist written as loops the
// compiler vectorizes and without the library's branch on the low bit (its
// misprediction costs more than the rest of the step).
class FastMersenne {
 public:
  static constexpr int n = 312;

  // Takes over the state of `engine`. False when that state cannot be read
  // in the form this library writes it, or does not continue the same way.
  bool load(const std::mt19937_64& engine);
  // Gives the state back to `engine`; false if the library did not take it.
  bool store(std::mt19937_64& engine) const;

  std::uint64_t next_bits() {
    if (p_ >= n) twist();
    return temper(x_[p_++]);
  }
  double next() { return uniform_from_bits(next_bits()); }
  void fill(double* out, std::size_t count);
  void discard(std::uint64_t count);

  bool operator==(const FastMersenne& other) const;

 private:
  static std::uint64_t temper(std::uint64_t z) {
    z ^= (z >> 29) & 0x5555555555555555ULL;
    z ^= (z << 17) & 0x71D67FFFEDA60000ULL;
    z ^= (z << 37) & 0xFFF7EEE000000000ULL;
    return z ^ (z >> 43);
  }
  void twist();

  alignas(64) std::uint64_t x_[n] = {};
  int p_ = n;
};

// The streams the sampler's passes are written against. Each gives next(),
// fill(), position() (uniforms read so far), and mark()/rewind() to come back
// to a point. Copies of the two Mersenne streams are independent.
class FastMersenneStream {
 public:
  using Mark = FastMersenneStream;
  explicit FastMersenneStream(const FastMersenne& mt = {}) : mt_(mt) {}
  double next() {
    ++position_;
    return mt_.next();
  }
  void fill(double* out, std::size_t count) {
    mt_.fill(out, count);
    position_ += count;
  }
  void discard(std::uint64_t count) {
    mt_.discard(count);
    position_ += count;
  }
  std::uint64_t position() const { return position_; }
  const Mark& mark() const { return *this; }
  void rewind(const Mark& mark) { *this = mark; }
  FastMersenne& generator() { return mt_; }
  const FastMersenne& generator() const { return mt_; }

 private:
  FastMersenne mt_;
  std::uint64_t position_ = 0;
};

// The library's engine itself, for a library whose state FastMersenne cannot read.
class LibraryMersenneStream {
 public:
  using Mark = LibraryMersenneStream;
  explicit LibraryMersenneStream(const std::mt19937_64& engine = {}) : engine_(engine) {}
  double next() {
    ++position_;
    return uniform_from_bits(engine_());
  }
  void fill(double* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = uniform_from_bits(engine_());
    position_ += count;
  }
  void discard(std::uint64_t count) {
    engine_.discard(count);
    position_ += count;
  }
  std::uint64_t position() const { return position_; }
  const Mark& mark() const { return *this; }
  void rewind(const Mark& mark) { *this = mark; }
  std::mt19937_64& engine() { return engine_; }

 private:
  std::mt19937_64 engine_;
  std::uint64_t position_ = 0;
};

// Any other source (a test's scripted one): what it gave is kept, so that a
// rewind replays it; what was read ahead and then rewound over is given again
// later instead of new numbers, so the source's own order is never broken.
// Copies share the record: one may read, at a place already read, while
// another is not reading new numbers.
class RecordedStream {
 public:
  using Mark = std::size_t;
  RecordedStream(UniformSource& source, std::vector<double>& record) : source_(&source), record_(&record) {}
  double next() {
    if (read_ == record_->size()) record_->push_back(source_->next());
    return (*record_)[read_++];
  }
  void fill(double* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = next();
  }
  void discard(std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) (void)next();
  }
  std::uint64_t position() const { return read_; }
  Mark mark() const { return read_; }
  void rewind(Mark mark) { read_ = mark; }
  // Forgets what was read; the unread rest stays first in line. No mark may
  // be in use.
  void drop_read();

 private:
  UniformSource* source_;
  std::vector<double>* record_;
  std::size_t read_ = 0;
};

}  // namespace velix
