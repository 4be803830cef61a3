// The record of a `velix run`, written into its results folder as
// input/run.txt while it runs, so that the report can show what was run on
// what, and of a classic run that `--record FILE` asks for (written once it
// has finished, with no list line): a tab-separated list of items, one a line,
//   version  the program's version
//   command  the command line, each argument quoted as a shell reads it back
//   folder   the working directory it was started in
//   started  the local date and time
//   seed     the seed of the random stream (of chain 1)
//   chains   how many chains ran
//   model    the model's choices beside the parameter file, in words
//   list     the rule of the tables' list, in words
//   file     ROLE, PATH (as given), BYTES, SHA-256: one line per input file
// The digests are those `sha256sum` prints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/model_choice.h"

namespace velix {

class ResultFolder;

inline constexpr const char* run_record_name = "run.txt";

struct RecordedFile {
  std::string role, path;
  std::uintmax_t bytes = 0;
  std::string sha256;
};

struct RunRecord {
  std::string version, command, folder, started;
  std::uint64_t seed = 0;
  int chains = 1;
  std::vector<RecordedFile> files;
  std::string model, list;  // empty in a record that has none
};

// `program` and the arguments as one line a shell reads back as they were.
std::string command_text(const std::string& program, int argc, const char* const* argv);

// The file's size and digest now; throws VelixError when it cannot be read.
RecordedFile recorded_file(std::string role, const std::filesystem::path& path);

// The model's choices in a user's words, for the record's model line.
std::string model_words(const ModelChoice& model);

// The local date and time as 2026-03-05 14:07:31.
std::string local_time_text();

// A result file of `results` (core/output_file.h). Throws VelixError when
// the file cannot be written.
void write_run_record(ResultFolder* results, const std::filesystem::path& file, const RunRecord& record);

// Nothing when the file is absent or is not a run record.
std::optional<RunRecord> read_run_record(const std::filesystem::path& file);

}  // namespace velix
