// The folder a run writes its result files into, held by that run alone.
//
// While a ResultFolder is held, every OutputFile of the process named by a
// bare file name is written into it as NAME.partial; commit() moves each to NAME once the run has
// succeeded, so that a folder shows either the earlier run's results or this
// run's, never a mixture, and never a cut file under a result's name.
//
// - The lock file velix.lock holds the run's process id: a second run in the
//   folder stops at once with a message naming the first. A lock left by a
//   process that died is taken over, and the partial files that process
//   named in it are removed (with a warning).
// - A run that fails (the object ends without commit()) or is stopped by
//   SIGINT, SIGTERM or SIGHUP removes its partial files and its lock; what
//   the folder held before stays as it was. SIGKILL leaves the partial
//   files, named as such, for the next run to remove.
// - commit() names in one warning the result files of an earlier run (files
//   with an extension this run writes) that this run did not write.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/folder_lock.h"
#include "core/interrupt_cleanup.h"
#include "core/warnings.h"

namespace velix {

inline constexpr const char* LOCK_FILE_NAME = "velix.lock";
inline constexpr const char* PARTIAL_SUFFIX = ".partial";

class ResultFolder {
 public:
  // Takes the folder (an existing directory; "." is the working directory).
  // Throws VelixError when the lock file cannot be made or another run holds
  // it. One folder at a time is held in a process (std::logic_error else).
  explicit ResultFolder(WarningLog& warnings, std::filesystem::path folder = ".");
  // Without commit(): removes this run's partial files. Then lets go.
  ~ResultFolder();
  ResultFolder(const ResultFolder&) = delete;
  ResultFolder& operator=(const ResultFolder&) = delete;

  // Where result file `name` (a bare file name) is written until commit().
  std::string partial_path(const std::string& name);
  // Moves every partial file into place under its name; a signal that comes
  // meanwhile waits until all are moved. Throws VelixError naming a file
  // that cannot be moved.
  void commit();

  // The folder this process holds, or nullptr.
  static ResultFolder* held();

 private:
  std::string place(const std::string& name) const;
  void remove_leftover();
  void warn_of_earlier_results();

  WarningLog& warnings_;
  std::filesystem::path folder_;
  InterruptCleanup cleanup_;
  FolderLock lock_;
  std::vector<std::string> names_;  // this run's result files, in the order begun
  bool committed_ = false;
};

}  // namespace velix
