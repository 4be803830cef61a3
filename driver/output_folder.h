// The results folder of `velix run`: checked before anything is read, made
// only once every check has passed.
#pragma once

#include <filesystem>

namespace velix {

// Throws a VelixError when `folder` is a file, or a folder that holds files
// and `force` is not given.
void check_output_folder(const std::filesystem::path& folder, bool force);

// Makes `folder` where it is missing.
void make_output_folder(const std::filesystem::path& folder);

// Removes what an earlier run left in `folder` (its .vlx files,
// diagnostics.txt, report.html, input/ and tables/), then makes an empty
// input/ there. Called with the folder's lock held.
void clear_output_folder(const std::filesystem::path& folder);

}  // namespace velix
