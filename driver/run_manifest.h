// velix-run.txt, the manifest of a `velix run` in its results folder. It is
// written when the run first writes into the folder, saying the run is
// unfinished, rewritten before every set of files is moved into place (so
// that it names every file the run may have put there), and written last
// saying the run is finished: a folder whose run did not finish says so.
//   velix run finished            (or: velix run unfinished)
//   process 12345
//   file SIZE HASH NAME           one a file: bytes, 64-bit FNV-1a hash in
//                                 hex, name in the folder ("tables/probes.tsv")
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result_folder.h"

namespace velix {

inline constexpr const char* RUN_MANIFEST_FILE = "velix-run.txt";

struct RunManifest {
  bool finished = false;
  long process = 0;
  std::vector<ResultFile> files;
};

// The manifest of the folder opened as `folder` (a descriptor); none when
// there is none. Throws VelixError when it is a link. `shown` names it.
std::optional<RunManifest> read_run_manifest(int folder, const std::string& shown);
// The same for a folder named by its path.
std::optional<RunManifest> read_run_manifest(const std::filesystem::path& folder);

// Writes the manifest of the run that holds `folder`, naming its files.
void write_run_manifest(ResultFolder& folder, bool finished);

// After `velix report` wrote a file into the folder it holds: where the
// folder's manifest says its run finished, it names that file as it is now.
void update_run_manifest(ResultFolder& folder);

// Throws VelixError when the folder's manifest says its run did not finish.
void refuse_unfinished_run(const std::filesystem::path& folder);

// The words for a folder whose run did not finish.
std::string unfinished_run_text(const RunManifest& manifest);

}  // namespace velix
