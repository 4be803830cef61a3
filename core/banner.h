// The banner block that opens the screen dialogue and every result file.
#pragma once

#include <array>
#include <string_view>

namespace velix {

inline constexpr std::array<std::string_view, 5> BANNER = {
    " *************************************************",
    " VELIX - Bayesian analysis of gene expression",
    " Linear mixed model fitted by Gibbs sampling",
    " *************************************************",
    "  ",
};

}  // namespace velix
