// `velix combine OUT DIR...`: the chains of one analysis run apart with
// `velix run --chain I --of K` pooled into the results folder OUT, the same
// as `velix run --chains K` would have written it.
#pragma once

namespace velix {

// argv[0] is "combine"; returns the exit status.
int combine_command(int argc, char** argv);

}  // namespace velix
