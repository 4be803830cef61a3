// The results folder of `velix run`. Its lock is taken before anything in
// it is read, removed or written, and held until the run's manifest says it
// is finished (driver/run_manifest.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result_folder.h"
#include "core/warnings.h"

namespace velix {

// For `--check`, which writes nothing: throws a VelixError when `folder` is
// a file, or a folder that holds files and `force` is not given.
void check_output_folder(const std::filesystem::path& folder, bool force);

class OutputFolder {
 public:
  // Makes `folder` where it is missing and takes its lock. Without `force`,
  // refuses (VelixError) a folder that holds anything but a lock left by a
  // run that died: the results another run finished there meanwhile stay.
  // When the run ends before it wrote anything, a folder it made goes again.
  OutputFolder(const std::filesystem::path& folder, bool force, WarningLog& warnings);

  // Before the run writes its first file. With `force`, removes what an
  // earlier run wrote: every file its manifest names that is unchanged, and
  // the .vlx files that begin with VELIX's banner, but never one of
  // `inputs`; refuses (VelixError), before it removes anything, a symbolic
  // link under a name the run writes or a partial name, and after, a file
  // that stays under a name the run writes. Then marks the run unfinished in its manifest.
  void prepare(const std::vector<std::filesystem::path>& inputs);
  // Marks the run finished in its manifest, naming every file it wrote: its last write.
  void finish();

  ResultFolder& results() { return *results_; }
  const std::filesystem::path& path() const { return folder_; }

 private:
  void refuse_planted_links();
  void remove_earlier_run(const std::vector<std::filesystem::path>& inputs);
  void refuse_files_in_the_way();

  std::filesystem::path folder_;
  bool force_;
  std::optional<ResultFolder> results_;
};

}  // namespace velix
