/*
 * Guards a results folder against overwriting files that are not an earlier run's own.
 * Construction opens the folder and, without force, refuses one that already holds files;
 * prepare() then clears out an earlier run when force is set, and finish() marks the manifest as
 * finished. The manifest ties these together: it lists the files of a run with size and hash,
 * which is how a later forced run tells untouched results from files that were changed. Work on
 * existing files goes through folder descriptors and does not follow links.
 */
#include "driver/output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "core/banner.h"
#include "core/run_record.h"
#include "core/velix_error.h"
#include "driver/run_manifest.h"
#include "matrix/input_folder.h"
#include "report/chain_sums.h"

namespace velix {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& folder, const std::string& what) {
  throw VelixError("cannot write", folder.string(), 0, what);
}

constexpr const char* holds_files =
    "the folder already holds files; name another with --out, or add --force to write over them";

// The files of the input folder that the run writes.
const std::vector<std::string>& input_file_names() {
  static const std::vector<std::string> names = {input_parameter_file, "model.txt",    "expression.txt", "probes.tsv",
                                                 "levels.tsv",         "excluded.tsv", run_record_name};
  return names;
}

// A file's identity, so that an input of the run is known under any name.
using FileId = std::pair<dev_t, ino_t>;

// Gives nothing for a link, a folder or a missing name, so such entries never count as removable.
std::optional<FileId> id_at(int folder, const std::string& name) {
  struct stat status {};
  if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileId{status.st_dev, status.st_ino};
}

// Whether the plain file `name` in `folder` is `size` bytes with hash `hash`.
bool unchanged(int folder, const std::string& name, std::uint64_t size, std::uint64_t hash) {
  // O_NONBLOCK keeps the open from hanging on a pipe that stands under the name, and O_NOFOLLOW
  // makes a link fail.
  const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  // The cheap tests come first: a file of another type or size is not read at all, because `same`
  // also guards the loop.
  bool same = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) == size;
  std::uint64_t sum = FNV_START;
  char buffer[1 << 16];
  for (ssize_t n; same && (n = read(fd, buffer, sizeof buffer)) > 0;)
    sum = continue_hash(sum, buffer, static_cast<std::size_t>(n));
  close(fd);
  return same && sum == hash;
}

// Whether the plain file `name` in `folder` begins as every result file does.
bool begins_with_banner(int folder, const std::string& name) {
  std::string banner;
  for (std::string_view line : BANNER) banner.append(line).append("\n");
  const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  std::string start(banner.size(), '\0');
  const bool plain = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  // A file shorter than the banner gives a short read and so does not match.
  const bool read_whole = plain && pread(fd, start.data(), start.size(), 0) == static_cast<ssize_t>(start.size());
  close(fd);
  return read_whole && start == banner;
}

std::vector<std::string> names_in(int folder) {
  std::vector<std::string> names;
  // closedir closes the descriptor it was given, so the listing gets a duplicate and the caller's
  // stays open. A negative `folder`, as for a subfolder that could not be opened, gives an empty
  // list.
  const int fd = folder >= 0 ? dup(folder) : -1;
  DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!listing) {
    if (fd >= 0) close(fd);
    return names;
  }
  // A duplicate shares its read position with the original, so an earlier listing would have left
  // this one at the end.
  rewinddir(listing);
  for (const dirent* entry; (entry = readdir(listing)) != nullptr;)
    if (std::string name = entry->d_name; name != "." && name != "..") names.push_back(std::move(name));
  closedir(listing);
  // readdir has no fixed order; sorting keeps the messages built from these names the same from
  // run to run.
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the run writes a file `name` in subfolder `sub` ("" for the folder itself).
bool run_writes(const std::string& sub, const std::string& name) {
  if (sub == "input")
    return std::find(input_file_names().begin(), input_file_names().end(), name) != input_file_names().end();
  if (sub == "tables") return name.ends_with(".tsv");
  return name.ends_with(".vlx") || name == "diagnostics.txt" || name == "report.html" || name == chain_sums_file;
}

}  // namespace

// An early test that creates and changes nothing. A folder that does not exist passes, and so does
// an empty one.
void check_output_folder(const fs::path& folder, bool force) {
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (!fs::exists(status)) return;
  if (!fs::is_directory(status)) fail(folder, "it is a file, not a folder; name another results folder with --out");
  if (!force && !fs::is_empty(folder, error)) fail(folder, holds_files);
}

OutputFolder::OutputFolder(const fs::path& folder, bool force, WarningLog& warnings) : folder_(folder), force_(force) {
  std::error_code error;
  if (fs::exists(folder, error) && !fs::is_directory(folder, error))
    fail(folder, "it is a file, not a folder; name another results folder with --out");
  results_.emplace(warnings, folder,
                   ResultFolder::Setup{.make = true, .replace = false, .subfolders = {"input", "tables"}});
  if (!force) {
    // The manifest is looked at before the general test for files, so that an unfinished run gets
    // the more telling message.
    const std::optional<RunManifest> earlier =
        read_run_manifest(results_->descriptor(), results_->place(RUN_MANIFEST_FILE));
    if (earlier && !earlier->finished)
      fail(folder, "it holds a velix run that did not finish (" + std::string(RUN_MANIFEST_FILE) +
                       "); add --force to replace it, or name another folder with --out");
    const std::vector<std::string> names = names_in(results_->descriptor());
    // The lock file does not count as content; a folder holding nothing else is taken as empty.
    if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return n != LOCK_FILE_NAME; }))
      fail(folder, holds_files);
  }
  // The manifest is brought up to date before each commit, still marked unfinished, so a run that
  // stops midway can be recognised later. The callback holds `this`, so the object must stay where
  // it is.
  results_->before_commit([this] { write_run_manifest(*results_, false); });
}

// The order matters under force: links are refused while the earlier results still exist, then the
// earlier run is removed, and whatever is left under a name this run writes stops it. `inputs` are
// files that must survive the removal.
void OutputFolder::prepare(const std::vector<fs::path>& inputs) {
  if (force_) {
    refuse_planted_links();
    remove_earlier_run(inputs);
    refuse_files_in_the_way();
  }
  write_run_manifest(*results_, false);
}

void OutputFolder::finish() { write_run_manifest(*results_, true); }

void OutputFolder::remove_earlier_run(const std::vector<fs::path>& inputs) {
  std::set<FileId> input_ids;
  // Inputs are known by device and inode, not by path, so an input reached through a link or
  // another spelling is still spared. An input that cannot be examined is left out of the set.
  for (const fs::path& input : inputs)
    if (struct stat status{}; stat(input.c_str(), &status) == 0) input_ids.insert({status.st_dev, status.st_ino});
  ResultFolder& folder = *results_;
  const int top = folder.descriptor();
  const auto removable = [&](int at, const std::string& name) {
    const std::optional<FileId> id = id_at(at, name);
    return id && !input_ids.count(*id);
  };
  if (const std::optional<RunManifest> earlier = read_run_manifest(top, folder.place(RUN_MANIFEST_FILE))) {
    // A listed file goes only if it is a plain file, is no input, and still has the recorded size
    // and hash. An edited result therefore stays and is reported by refuse_files_in_the_way.
    for (const ResultFile& file : earlier->files) {
      const fs::path name(file.name);
      const std::string sub = name.parent_path().string();
      // Names outside the folder and its two subfolders are skipped, so an entry such as
      // ../notes.txt deletes nothing.
      if (sub != "" && sub != "input" && sub != "tables") continue;
      const int at = sub.empty() ? top : folder.subfolder(sub, false);
      const std::string base = name.filename().string();
      if (at >= 0 && removable(at, base) && unchanged(at, base, file.size, file.hash)) unlinkat(at, base.c_str(), 0);
    }
  }
  // Also catches .vlx files that no manifest lists. They have no recorded hash, so the banner at
  // their start has to identify them.
  for (const std::string& name : names_in(top))
    if (name.ends_with(".vlx") && removable(top, name) && begins_with_banner(top, name)) unlinkat(top, name.c_str(), 0);
  // Removed even when some listed files were kept; prepare() writes a new one once the remaining
  // checks pass.
  unlinkat(top, RUN_MANIFEST_FILE, 0);
}

// Before anything is removed: a link under a name the run writes, or under
// a partial name, would stop the run once the earlier results are gone.
void OutputFolder::refuse_planted_links() {
  ResultFolder& folder = *results_;
  for (const std::string sub : {"", "input", "tables"}) {
    const int at = sub.empty() ? folder.descriptor() : folder.subfolder(sub, false);
    for (const std::string& name : names_in(at)) {
      struct stat status {};
      if ((run_writes(sub, name) || name.ends_with(PARTIAL_SUFFIX)) &&
          fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
        throw VelixError("cannot write", folder.place(sub.empty() ? name : sub + "/" + name), 0, LINK_REFUSED);
    }
  }
}

// Runs after the removal, so a file found here under one of the run's names was spared on purpose
// or could not be deleted. Throws with the list of them and removes nothing.
void OutputFolder::refuse_files_in_the_way() {
  ResultFolder& folder = *results_;
  std::vector<std::string> in_the_way;
  for (const std::string sub : {"", "input", "tables"}) {
    const int at = sub.empty() ? folder.descriptor() : folder.subfolder(sub, false);
    for (const std::string& name : names_in(at))
      if (run_writes(sub, name)) in_the_way.push_back(sub.empty() ? name : sub + "/" + name);
  }
  if (in_the_way.empty()) return;
  std::string list;
  // At most ten names are shown: with 13 files in the way, ten are listed, followed by "and 3
  // more".
  for (std::size_t i = 0; i < in_the_way.size() && i < 10; ++i) list += (i ? ", " : "") + in_the_way[i];
  if (in_the_way.size() > 10) list += " and " + std::to_string(in_the_way.size() - 10) + " more";
  fail(folder_, std::to_string(in_the_way.size()) +
                    " file(s) stand where this run writes its results and are not files of an earlier run as VELIX "
                    "wrote them (an input of this run, or changed since), so --force leaves them: " +
                    list + "; move them, or name another folder with --out");
}

}  // namespace velix
