// What `velix --version` says of the build beside the version: the commit
// (written into velix_commit.h by cmake/commit.cmake at every build) and the
// build type.
#include "driver/commands.h"
#include "velix_commit.h"

namespace velix {

const char* program_build() { return "commit " VELIX_COMMIT ", " VELIX_BUILD_TYPE " build"; }

}  // namespace velix
