// A uniform source that plays back a given sequence and counts what it gives.
#pragma once

#include <stdexcept>
#include <vector>

#include "sampler/uniform_source.h"

namespace velix::testing {

class ScriptedUniforms final : public UniformSource {
 public:
  explicit ScriptedUniforms(std::vector<double> values) : values_(std::move(values)) {}
  double next() override {
    if (used_ == values_.size()) throw std::logic_error("the scripted uniforms ran out");
    return values_[used_++];
  }
  std::size_t used() const { return used_; }

 private:
  std::vector<double> values_;
  std::size_t used_ = 0;
};

}  // namespace velix::testing
