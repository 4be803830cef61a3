// The results folder of `velix run`: checked before anything is read, made
// only once every check has passed.
#pragma once

#include <filesystem>

namespace velix {

// Throws a VelixError when `folder` is a file, or a folder that holds files
// and `force` is not given.
void check_output_folder(const std::filesystem::path& folder, bool force);

// Makes `folder` and its input/ sub-folder. With `force`, first removes what
// an earlier run left there: its .vlx files, diagnostics.txt, report.html,
// input/ and tables/.
void make_output_folder(const std::filesystem::path& folder, bool force);

}  // namespace velix
