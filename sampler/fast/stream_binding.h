// A stream of the fast sampler and the UniformSource it stands for: where the
// stream starts, how it takes over what the source gave elsewhere, and how it
// gives its place back, so that the source ends each iteration where the
// plain sampler leaves it.
#pragma once

#include <random>
#include <stdexcept>
#include <vector>

#include "sampler/fast/uniforms.h"
#include "sampler/uniform_source.h"

namespace velix::fast {

// A stream and the source it stands for. initial() is a stream at the
// source's place; take(), at the start of an iteration, catches the stream up
// with whatever read the source since it last gave it back; give() hands the
// stream's place to the source; finish() ends the iteration.
template <class Stream>
struct Binding;

template <>
struct Binding<FastMersenneStream> {
  MersenneUniforms* source;
  std::mt19937_64 mirror;  // what the source held when this stream last gave it back
  FastMersenneStream initial() {
    FastMersenne mt;
    if (!mt.load(source->engine())) throw std::logic_error("the engine's state cannot be read");
    mirror = source->engine();
    return FastMersenneStream(mt);
  }
  void take(FastMersenneStream& stream) {
    if (!(source->engine() == mirror)) stream = initial();
  }
  void give(const FastMersenneStream& stream) {
    if (!stream.generator().store(source->engine())) throw std::logic_error("the engine did not take its state");
    mirror = source->engine();
  }
  void finish(FastMersenneStream&) {}
};

template <>
struct Binding<LibraryMersenneStream> {
  MersenneUniforms* source;
  LibraryMersenneStream initial() { return LibraryMersenneStream(source->engine()); }
  void take(LibraryMersenneStream& stream) { stream = initial(); }
  void give(LibraryMersenneStream stream) { source->engine() = stream.engine(); }
  void finish(LibraryMersenneStream&) {}
};

template <>
struct Binding<RecordedStream> {
  UniformSource* source;
  std::vector<double>* record;
  RecordedStream initial() { return RecordedStream(*source, *record); }
  void take(RecordedStream&) {}
  void give(const RecordedStream&) {}
  void finish(RecordedStream& stream) { stream.drop_read(); }
};

}  // namespace velix::fast
