// The input files of the simulated case: the parameter file, the model file
// and the names of the data files, and the writing of any of them.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "simulate/design.h"
#include "simulate/options.h"

namespace simulate {

// A file or folder that cannot be written: one message, exit status 1.
struct IoError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void write_file(const std::filesystem::path& path, const std::string& text);

// chip01.txt, chip02.txt, ...: at least two digits, as many as the count needs.
std::string data_file_name(long f, long files);

std::string params_text(const Options& o);

std::string model_text(const Options& o, const Design& d);

}  // namespace simulate
