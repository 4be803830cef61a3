// The one uniform stream of the run. Every random draw of the sampler comes
// from it, in a fixed order, so a run can be repeated to the last digit.
#pragma once

#include <cstdint>
#include <random>

namespace velix {

// A source of uniforms on the open interval (0, 1); tests inject scripted ones.
class UniformSource {
 public:
  virtual ~UniformSource() = default;
  virtual double next() = 0;
};

// The midpoint of cell x >> 12 of 2^52 equal cells: exact in double
// precision and never 0 or 1. (The 53-bit form ((x >> 11) + 0.5) * 2^-53
// would round its top value up to exactly 1.)
inline double uniform_from_bits(std::uint64_t x) { return (static_cast<double>(x >> 12) + 0.5) * 0x1p-52; }

// std::mt19937_64 seeded once: by default with its default seed, 5489.
class MersenneUniforms final : public UniformSource {
 public:
  MersenneUniforms() = default;
  explicit MersenneUniforms(std::uint64_t seed) : engine_(seed) {}
  double next() override { return uniform_from_bits(engine_()); }
  std::mt19937_64& engine() { return engine_; }

 private:
  std::mt19937_64 engine_;
};

}  // namespace velix
