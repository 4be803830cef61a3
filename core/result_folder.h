// The folder a run writes its result files into, held by that run alone.
//
// The run hands its ResultFolder to every writer of its result files (for
// the stages, as AnalysisState::results); an OutputFile made with it and
// named by a bare file name (or by a path into the folder or one of its
// result subfolders) is written into it as NAME.partial. commit() moves each
// to NAME once it is complete, so that a folder never holds a cut file under
// a result's name. The classic run commits once, when it has succeeded: the
// folder then shows either the earlier run's results or this run's, never a
// mixture.
//
// - The folder is opened once; every file in it is made there without
//   following a link (a link planted under a result's name, its partial name
//   or the lock's is refused with a message), and a partial file is always
//   a new file (O_EXCL).
// - The lock file velix.lock holds the run's process id: a second run in the
//   folder stops at once with a message naming the first. A lock left by a
//   process that died is taken over, and the partial files that process
//   named in it are removed (with a warning).
// - A run that fails (the object ends with files not committed) or is
//   stopped by SIGINT, SIGTERM or SIGHUP removes its partial files, the
//   folders it made that are still empty, and its lock; what the folder held
//   before stays as it was. SIGKILL leaves the partial files, named as such,
//   for the next run to remove.
// - commit() names in one warning the .vlx files of an earlier run that this
//   run did not write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/folder_lock.h"
#include "core/interrupt_cleanup.h"
#include "core/warnings.h"

namespace velix {

inline constexpr const char* LOCK_FILE_NAME = "velix.lock";
inline constexpr const char* PARTIAL_SUFFIX = ".partial";

// A result file of the run: its name in the folder ("SUMMARY.vlx",
// "tables/probes.tsv") and, once closed, its size and content hash.
struct ResultFile {
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  bool closed = false;
  bool committed = false;
  bool rewritten = false;  // put in place by this run before, and written again since
};

// The 64-bit FNV-1a hash of a file's bytes, continued over `bytes`
// (start with FNV_START).
inline constexpr std::uint64_t FNV_START = 14695981039346656037ull;
std::uint64_t continue_hash(std::uint64_t hash, const char* bytes, std::size_t n);

class ResultFolder {
 public:
  struct Setup {
    // Makes the folder where it is missing; a folder made so is removed
    // again when the run ends with it empty.
    bool make = false;
    // commit() puts a file in place of an earlier one of its name (the
    // classic run's reruns); false: it never replaces a file but one this
    // run put there itself.
    bool replace = true;
    // The folders inside it that hold result files ("input", "tables"),
    // made when their first file is.
    std::vector<std::string> subfolders;
  };

  // Takes the folder (an existing directory unless `setup.make`; "." is the
  // working directory). Throws VelixError when the lock file cannot be made
  // or another run holds it. One folder at a time is held in a process, as
  // the signals' cleanup is the process's (std::logic_error else).
  explicit ResultFolder(WarningLog& warnings, std::filesystem::path folder = ".");
  ResultFolder(WarningLog& warnings, std::filesystem::path folder, Setup setup);
  // Removes this run's partial files and the folders it made that are empty. Then lets go.
  ~ResultFolder();
  ResultFolder(const ResultFolder&) = delete;
  ResultFolder& operator=(const ResultFolder&) = delete;

  // The name among the folder's result files of the file `path`, as the
  // process names it; none when it is no result file.
  std::optional<std::string> result_name(const std::string& path) const;
  // Creates result file `name` as its partial file and returns the open
  // descriptor; `shown` names the file in messages. Throws VelixError.
  int create_partial(const std::string& name, const std::string& shown);
  // Result file `name` is complete: `size` bytes with hash `hash`.
  void closed(const std::string& name, std::uint64_t size, std::uint64_t hash);
  // Moves every partial file into place under its name; a signal that comes
  // meanwhile waits until all are moved. Throws VelixError naming a file
  // that cannot be moved.
  void commit();
  // Called at the start of every commit(): where a run records what it is
  // about to put in place.
  void before_commit(std::function<void()> record) { before_commit_ = std::move(record); }
  // Writes file `name` of the folder (no result file) at once: complete
  // under its partial name, then moved over the earlier one.
  void write_record(const std::string& name, const std::string& text);

  // The descriptor of subfolder `sub`, made where missing when `make`; -1
  // when it is missing. Throws VelixError when it is a link or no folder.
  int subfolder(const std::string& sub, bool make);
  const std::vector<ResultFile>& files() const { return files_; }
  int descriptor() const { return fd_; }
  // "DIR/NAME" as messages name a file of the folder ("NAME" for ".").
  std::string place(const std::string& name) const;

 private:
  void open_folder();
  int folder_of(const std::string& name, std::string& base, bool make);
  int open_partial(int folder, const std::string& base, const std::string& shown);
  void put_in_place(const ResultFile& file);
  void remove_leftover();
  void warn_of_earlier_results();
  void let_go();

  WarningLog& warnings_;
  std::filesystem::path folder_;
  Setup setup_;
  InterruptCleanup cleanup_;
  int fd_ = -1;
  bool made_ = false;
  std::filesystem::path made_path_;  // absolute: the working directory may change meanwhile
  std::optional<FolderLock> lock_;
  std::vector<std::pair<std::string, int>> subfolder_fds_;
  std::vector<std::string> made_subfolders_;
  std::vector<ResultFile> files_;     // this run's result files, in the order begun
  std::vector<std::string> records_;  // the files write_record() writes
  std::function<void()> before_commit_;
};

}  // namespace velix
