// The standard normal quantile function, for rank normalisation.
#pragma once

namespace velix {

// Phi^{-1}(p) for 0 < p < 1 by Wichura's algorithm AS 241 (about 1e-16
// relative accuracy); -infinity at 0 and +infinity at 1.
double normal_quantile(double p);

}  // namespace velix
