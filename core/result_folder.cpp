/*
 * Keeps a run's results apart from what already stands in their folder until the run commits them.
 * The constructor opens the folder, locks it and clears what a dead run left; create_partial then
 * opens each file under its partial name, closed() records its size and hash, and commit() renames
 * the files to their final names. Work inside the folder goes through open directory descriptors,
 * and symbolic links are refused. Each partial name is noted in the lock before its file is made,
 * so a later run can remove it. What is not committed is deleted by the destructor.
 */
#include "core/result_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <stdexcept>

#include "core/fault_points.h"
#include "core/velix_error.h"

namespace velix {
namespace {

namespace fs = std::filesystem;

std::string place_in(const fs::path& folder, const std::string& name) {
  return folder == "." ? name : (folder / name).string();
}

// "A, B, C" for at most ten names, then how many more.
std::string name_list(const std::vector<std::string>& names) {
  constexpr std::size_t shown = 10;
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < shown; ++i) text += (i > 0 ? ", " : "") + names[i];
  if (names.size() > shown) text += " and " + std::to_string(names.size() - shown) + " more";
  return text;
}

// A name in the folder or one folder down, with no way out of it.
bool is_inner_name(const std::string& name) {
  const fs::path path(name);
  int parts = 0;
  for (const fs::path& part : path) {
    if (part.empty() || part == "." || part == "..") return false;
    ++parts;
  }
  return !name.empty() && name.front() != '/' && name.back() != '/' && parts <= 2;
}

bool is_partial_file_name(const std::string& name) {
  // The length test turns away a name that is the suffix alone.
  return is_inner_name(name) && name.ends_with(PARTIAL_SUFFIX) &&
         fs::path(name).filename().string().size() > std::char_traits<char>::length(PARTIAL_SUFFIX);
}

// What stands under `name` in `folder`: 0 when nothing does.
mode_t kind_of(int folder, const std::string& name) {
  struct stat status {};
  // A link is reported as a link, not as what it points to, which the callers' checks for S_IFLNK
  // rely on.
  return fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? status.st_mode & S_IFMT : 0;
}

// Moves `from` to `to` in `folder` unless a file is named `to` (EEXIST then).
int rename_without_replacing(int folder, const std::string& from, const std::string& to) {
  if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a second name, then the first one gone.
  if (linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return -1;
  // linkat fails with EEXIST when the target exists, as the flagged rename does; until this unlink
  // both names lead to the same file.
  return unlinkat(folder, from.c_str(), 0);
}

bool write_all(int fd, const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = write(fd, text.data() + at, text.size() - at);
    // A signal may interrupt a write before it takes a byte, and a write may take only part of the
    // text; both go round again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::uint64_t continue_hash(std::uint64_t hash, const char* bytes, std::size_t n) {
  // The result depends only on the bytes and their order, so text hashed in pieces gives the same
  // value as the whole in one call.
  for (std::size_t i = 0; i < n; ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
  return hash;
}

ResultFolder::ResultFolder(WarningLog& warnings, fs::path folder) : ResultFolder(warnings, std::move(folder), {}) {}

ResultFolder::ResultFolder(WarningLog& warnings, fs::path folder, Setup setup)
    : warnings_(warnings), folder_(std::move(folder)), setup_(std::move(setup)) {
  try {
    open_folder();
    // Needs the open fd_. The lock file is put up for cleanup only once the lock is held, so a run
    // that fails to get the lock does not register a file belonging to another.
    lock_.emplace(fd_, LOCK_FILE_NAME, place(LOCK_FILE_NAME));
    cleanup_.add(LOCK_FILE_NAME, fd_);
    remove_leftover();
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the folder and lock are
    // released here.
    let_go();
    throw;
  }
}

void ResultFolder::open_folder() {
  if (setup_.make) {
    std::error_code fault;
    if (folder_.has_parent_path()) fs::create_directories(folder_.parent_path(), fault);
    errno = 0;
    // True only when this run made the folder, which later decides whether it may be removed. A
    // folder that exists already is accepted; parent folders made above are not taken back.
    made_ = mkdir(folder_.c_str(), 0777) == 0;
    if (!made_ && errno != EEXIST)
      throw VelixError("cannot write", folder_.string(), 0, "cannot make the folder: " + system_reason());
    // Removed again, when empty, by a signal that stops the run: named before the lock.
    if (made_) made_path_ = fs::absolute(folder_);
    if (made_) cleanup_.add(made_path_.string(), AT_FDCWD, true);
  }
  errno = 0;
  fd_ = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw VelixError("cannot create", place(LOCK_FILE_NAME), 0, system_reason());
}

ResultFolder::~ResultFolder() {
  // Partial files go before let_go(), which closes the descriptors needed here and can remove only
  // empty subfolders.
  for (const ResultFile& file : files_) {
    if (file.committed) continue;
    std::string base;
    const int folder = folder_of(file.name, base, false);
    if (folder >= 0) unlinkat(folder, (base + PARTIAL_SUFFIX).c_str(), 0);
  }
  let_go();
}

void ResultFolder::let_go() {
  // AT_REMOVEDIR fails on a folder that is not empty, so subfolders holding committed results
  // stay. The same holds for the rmdir of the main folder at the end.
  for (auto sub = made_subfolders_.rbegin(); sub != made_subfolders_.rend(); ++sub)
    unlinkat(fd_, sub->c_str(), AT_REMOVEDIR);
  for (const auto& [name, fd] : subfolder_fds_) close(fd);
  subfolder_fds_.clear();
  lock_.reset();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (made_) rmdir(made_path_.c_str());
}

std::string ResultFolder::place(const std::string& name) const { return place_in(folder_, name); }

std::optional<std::string> ResultFolder::result_name(const std::string& path) const {
  // The comparison works on the text of the paths alone, so the file need not exist. A bare name,
  // or "./a.vlx" which becomes one, counts as a result wherever the folder is.
  const fs::path named = fs::path(path).lexically_normal();
  if (!named.has_parent_path()) return named.string();
  fs::path base = folder_.lexically_normal();
  // "out/" ends in an empty file name; its parent is "out", which compares properly.
  if (base.filename().empty()) base = base.parent_path();
  if (named.is_absolute() != base.is_absolute()) return std::nullopt;
  // With the folder "out", "out/a.vlx" gives "a.vlx", while "other/a.vlx" gives "../other/a.vlx",
  // which is_inner_name rejects.
  const fs::path inner = named.lexically_relative(base);
  const std::string text = inner.string();
  if (!is_inner_name(text)) return std::nullopt;
  if (!inner.has_parent_path()) return text;
  const std::string sub = inner.parent_path().string();
  // Only subfolders named in the setup hold results; a file in another one is written as named.
  if (std::find(setup_.subfolders.begin(), setup_.subfolders.end(), sub) == setup_.subfolders.end())
    return std::nullopt;
  return text;
}

int ResultFolder::subfolder(const std::string& sub, bool make) {
  // The folder opened before, while it is still the one of that name: one
  // removed or replaced meanwhile is looked at anew.
  for (auto at = subfolder_fds_.begin(); at != subfolder_fds_.end(); ++at) {
    if (at->first != sub) continue;
    struct stat open_folder {
    }, named{};
    // Device and inode together identify a folder. The open descriptor keeps the old inode from
    // being reused, so a folder made anew under the same name is told apart.
    if (fstat(at->second, &open_folder) == 0 && fstatat(fd_, sub.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        open_folder.st_dev == named.st_dev && open_folder.st_ino == named.st_ino)
      return at->second;
    close(at->second);
    // Erasing invalidates the iterator, so the loop must end here.
    subfolder_fds_.erase(at);
    break;
  }
  if (make && kind_of(fd_, sub) == 0) {
    errno = 0;
    if (mkdirat(fd_, sub.c_str(), 0777) == 0) {
      // Only folders this run made are recorded for removal. If another process makes it first,
      // mkdirat gives EEXIST and the open below decides whether it can be used.
      made_subfolders_.push_back(sub);
      cleanup_.add(sub, fd_, true);
    } else if (errno != EEXIST) {
      throw VelixError("cannot write", place(sub), 0, "cannot make the folder: " + system_reason());
    }
  }
  errno = 0;
  const int fd = openat(fd_, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT && !make) return -1;
    // Saved because kind_of may change errno.
    const int fault = errno;
    if (kind_of(fd_, sub) == S_IFLNK) throw VelixError("cannot write", place(sub), 0, LINK_REFUSED);
    errno = fault;
    throw VelixError("cannot write", place(sub), 0, system_reason());
  }
  // The descriptor stays open for later calls, so callers must not close it.
  subfolder_fds_.emplace_back(sub, fd);
  return fd;
}

// Splits a name into its folder's descriptor and its last part. The result is -1 only when make is
// false and the subfolder does not exist.
int ResultFolder::folder_of(const std::string& name, std::string& base, bool make) {
  const fs::path path(name);
  base = path.filename().string();
  return path.has_parent_path() ? subfolder(path.parent_path().string(), make) : fd_;
}

int ResultFolder::open_partial(int folder, const std::string& base, const std::string& shown) {
  const std::string partial = base + PARTIAL_SUFFIX;
  for (int attempt = 0;; ++attempt) {
    errno = 0;
    // O_EXCL guarantees a newly made file: nothing that already stands there is opened or
    // truncated.
    const int fd = openat(folder, partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    const int fault = errno;
    const mode_t kind = fault == EEXIST ? kind_of(folder, partial) : 0;
    if (kind == S_IFLNK) throw VelixError("cannot create", shown + PARTIAL_SUFFIX, 0, LINK_REFUSED);
    // A partial file of an earlier attempt: never a result, made anew.
    if (kind == S_IFREG && attempt == 0 && unlinkat(folder, partial.c_str(), 0) == 0) continue;
    // A folder in the way is reported as such rather than as an existing file.
    errno = kind == S_IFDIR ? EISDIR : fault;
    throw VelixError("cannot create", shown, 0, system_reason());
  }
}

int ResultFolder::create_partial(const std::string& name, const std::string& shown) {
  std::string base;
  const int folder = folder_of(name, base, true);
  // The final name is checked now so that a link or folder in the way stops the run before the
  // file is written, not at commit. put_in_place checks again for a link, as one may appear in
  // between.
  const mode_t standing = kind_of(folder, base);
  if (standing == S_IFLNK) throw VelixError("cannot create", shown, 0, LINK_REFUSED);
  if (standing == S_IFDIR) {
    errno = EISDIR;
    throw VelixError("cannot create", shown, 0, system_reason());
  }
  const auto earlier = std::find_if(files_.begin(), files_.end(), [&](const ResultFile& f) { return f.name == name; });
  const bool first = earlier == files_.end();
  // Writing a committed name again resets its entry, so the next commit() moves it once more. The
  // rewritten flag lets that move replace the run's own earlier file even where the setup forbids
  // replacing.
  if (!first && earlier->committed) *earlier = {.name = name, .rewritten = true};
  if (first) {
    // Noted before the file exists: noted afterwards, a run that died in between would leave a
    // file that its lock does not mention.
    lock_->note_partial_file(name + PARTIAL_SUFFIX);
    cleanup_.add(base + PARTIAL_SUFFIX, folder);
    files_.push_back({name});
  }
  try {
    const int fd = open_partial(folder, base, shown);
    fault_point();
    return fd;
  } catch (const VelixError&) {
    if (first) files_.pop_back();  // what stands under the partial name is not this run's to remove
    throw;
  }
}

void ResultFolder::closed(const std::string& name, std::uint64_t size, std::uint64_t hash) {
  for (ResultFile& file : files_) {
    if (file.name != name) continue;
    file.size = size;
    file.hash = hash;
    file.closed = true;
  }
  fault_point();
}

void ResultFolder::put_in_place(const ResultFile& file) {
  std::string base;
  const int folder = folder_of(file.name, base, false);
  const std::string partial = base + PARTIAL_SUFFIX;
  errno = 0;
  const mode_t standing = folder < 0 ? 0 : kind_of(folder, base);
  if (standing == S_IFLNK) throw VelixError("cannot move into place", place(file.name), 0, LINK_REFUSED);
  const bool replace = setup_.replace || file.rewritten;
  // Without leave to replace, a file already standing under the final name makes the move fail
  // with EEXIST, which gets its own message below.
  const bool moved = folder >= 0 && (replace ? renameat(folder, partial.c_str(), folder, base.c_str())
                                             : rename_without_replacing(folder, partial, base)) == 0;
  if (moved) return;
  if (errno == EEXIST)
    throw VelixError("cannot move into place", place(file.name), 0,
                     "a file of this name that this run did not write is in the way: move it, and run again");
  throw VelixError("cannot move into place", place(file.name), 0, system_reason());
}

void ResultFolder::commit() {
  // Runs while no file has been moved yet, so an exception from it leaves all pending files
  // partial.
  if (before_commit_) before_commit_();
  bool results = false;
  {
    const InterruptCleanup::Hold hold;
    // The lock carries the state of the moves, so a run that dies among them can be recognised by
    // remove_leftover().
    lock_->note_moving(false);
    for (ResultFile& file : files_) {
      if (file.committed) continue;
      fault_point();
      put_in_place(file);
      // Set after each move, so that when a later one throws, the destructor deletes only the
      // partial files still unmoved. It also lets commit() be called again for files added since.
      file.committed = true;
      results = results || file.name.ends_with(".vlx");
    }
    lock_->note_moving(true);
  }
  if (results) warn_of_earlier_results();
}

// Unlike a result file, a record does not wait for commit(): it is moved into place at once and
// replaces an earlier one of its name. The partial name is registered only the first time, however
// often the record is written.
void ResultFolder::write_record(const std::string& name, const std::string& text) {
  const std::string partial = name + PARTIAL_SUFFIX;
  if (std::find(records_.begin(), records_.end(), name) == records_.end()) {
    lock_->note_partial_file(partial);
    cleanup_.add(partial, fd_);
    records_.push_back(name);
  }
  const int fd = open_partial(fd_, name, place(name));
  errno = 0;
  const bool written = write_all(fd, text);
  // close() stands first in the condition so that it runs even after a failed write.
  if (close(fd) != 0 || !written) {
    const std::string reason = system_reason();
    unlinkat(fd_, partial.c_str(), 0);
    throw VelixError("write error", place(name), 0, reason);
  }
  fault_point();
  const InterruptCleanup::Hold hold;
  if (kind_of(fd_, name) == S_IFLNK || renameat(fd_, partial.c_str(), fd_, name.c_str()) != 0) {
    const std::string reason = kind_of(fd_, name) == S_IFLNK ? LINK_REFUSED : system_reason();
    unlinkat(fd_, partial.c_str(), 0);
    throw VelixError("cannot move into place", place(name), 0, reason);
  }
}

void ResultFolder::remove_leftover() {
  const FolderLock::Leftover& leftover = lock_->leftover();
  if (leftover.process == 0) return;
  std::vector<std::string> removed;
  for (const std::string& name : leftover.partial_files) {
    // These names were read from the lock file, so their form is checked before anything is
    // deleted: each must lie in the folder or one level down and end in the partial suffix.
    if (!is_partial_file_name(name)) continue;
    std::string base;
    // With make false, a subfolder that has gone is not created just to look inside it.
    const int folder = folder_of(name, base, false);
    if (folder >= 0 && unlinkat(folder, base.c_str(), 0) == 0) removed.push_back(name);
  }
  std::string text = lock_->path() + ": process " + std::to_string(leftover.process) +
                     " ended before its run was finished; its lock is taken over";
  if (!removed.empty()) text += " and the partial files it left are removed: " + name_list(removed);
  if (leftover.moving)
    text +=
        "; it ended while it moved its finished files into place, so the result files here may be partly its "
        "own and partly of the run before it: run again";
  warnings_.add(text);
}

void ResultFolder::warn_of_earlier_results() {
  std::set<std::string> written;
  for (const ResultFile& file : files_) written.insert(file.name);
  std::vector<std::string> earlier;
  std::error_code fault;
  // Only the folder itself is searched, not its subfolders. If it cannot be read, the error code
  // leaves the loop empty and no warning is given.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_, fault)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(fault) && entry.path().extension() == ".vlx" && !written.count(name))
      earlier.push_back(name);
  }
  if (earlier.empty()) return;
  // Directory order is unspecified; sorting keeps the warning the same from run to run.
  std::sort(earlier.begin(), earlier.end());
  warnings_.add(std::to_string(earlier.size()) + " result file(s) of an earlier run " +
                (folder_ == "." ? std::string("here") : "in " + folder_.string()) +
                " were not written by this run and stay as they were: " + name_list(earlier));
}

}  // namespace velix
