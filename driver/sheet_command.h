// `velix sheet SERIES_MATRIX [-o FILE]`: the sample sheet of a series matrix,
// made from its !Sample_ lines, so that `velix run` takes the download with it.
#pragma once

namespace velix {

// argv[0] is "sheet"; returns the exit status.
int sheet_command(int argc, char** argv);

}  // namespace velix
