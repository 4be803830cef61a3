/*
 * Guards a results folder with a lock file held through flock. The constructor takes the lock,
 * reads what a former holder left in the file, and only then empties it and writes its own process
 * id; later notes are appended line by line. Letting go removes the name before the descriptor is
 * closed, and taking checks that the locked file still has that name, which together keep two
 * processes from holding different files under one name.
 */
#include "core/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/velix_error.h"

namespace velix {
namespace {

constexpr const char* moving_line = "> moving";
constexpr const char* moved_line = "> moved";

// The text of an open file from its start.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

long holder_of(int fd) {
  const std::string text = read_all(fd);
  return std::strtol(text.c_str(), nullptr, 10);
}

// Device and inode number together identify a file; a name that has gone makes fstatat fail and
// counts as a different file.
bool same_file(int fd, int folder, const std::string& name) {
  struct stat open_file {
  }, named{};
  return fstat(fd, &open_file) == 0 && fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// A lock file is a plain file of one name: truncating anything else would
// cut a file of the user's.
bool plain_file(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1;
}

}  // namespace

FolderLock::FolderLock(int folder, std::string name, std::string path)
    : folder_(folder), name_(std::move(name)), path_(std::move(path)) {
  take();
  try {
    read_leftover();
    errno = 0;
    if (ftruncate(fd_, 0) != 0) throw VelixError("write error", path_, 0, system_reason());
    write_line(std::to_string(static_cast<long>(getpid())));
  } catch (...) {
    // No destructor runs for an object whose constructor throws, so the lock is given back here.
    let_go();
    throw;
  }
}

FolderLock::~FolderLock() { let_go(); }

void FolderLock::let_go() {
  if (fd_ < 0) return;
  // The name goes while the lock is still held: after the close another process could own this
  // file, and would lose its name.
  unlinkat(folder_, name_.c_str(), 0);
  close(fd_);
  fd_ = -1;
}

void FolderLock::take() {
  // A holder that lets go removes the file first: whoever locked the removed
  // file meanwhile tries again on the file now named there.
  for (;;) {
    errno = 0;
    // The file is not truncated on opening, as it may belong to a live holder whose process id is
    // still to be read.
    const int fd = openat(folder_, name_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ELOOP) throw VelixError("cannot create", path_, 0, LINK_REFUSED);
    if (fd < 0) throw VelixError("cannot create", path_, 0, system_reason());
    if (!plain_file(fd)) {
      close(fd);
      throw VelixError("cannot create", path_, 0,
                       "it is not a lock file VELIX made (a folder, a device or a file with a second name): "
                       "remove it");
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Reading the holder and closing the file may change errno, so the reason is kept first.
      const int fault = errno;
      const long holder = fault == EWOULDBLOCK ? holder_of(fd) : 0;
      close(fd);
      if (fault != EWOULDBLOCK) {
        errno = fault;
        throw VelixError("cannot lock", path_, 0, system_reason());
      }
      // The id is 0 when the holder has locked the file but not yet written its first line.
      const std::string who = holder > 0 ? "process " + std::to_string(holder) : "another process";
      throw VelixError(
          "folder in use", path_, 0,
          "another velix run (" + who +
              ") is writing its results in this folder; wait until it has ended, or run in another folder");
    }
    if (same_file(fd, folder_, name_)) {
      fd_ = fd;
      return;
    }
    close(fd);
  }
}

// For the lines "4711", "a.part" and "> moving" this gives process 4711, one partial file and
// moving true. A later "> moved" sets moving back to false, so the last marker decides.
void FolderLock::read_leftover() {
  const std::string text = read_all(fd_);
  std::size_t start = 0;
  for (bool first = true; start < text.size(); first = false) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (first)
      leftover_.process = std::strtol(line.c_str(), nullptr, 10);
    else if (line == moving_line || line == moved_line)
      leftover_.moving = line == moving_line;
    else if (!line.empty())
      leftover_.partial_files.push_back(line);
    start = end + 1;
  }
}

void FolderLock::note_partial_file(const std::string& name) { write_line(name); }

void FolderLock::note_moving(bool done) { write_line(done ? moved_line : moving_line); }

// Writes at the file's present size, which makes each call an append and puts the process id at
// offset 0 after the truncation. A short write counts as a failure.
void FolderLock::write_line(const std::string& text) {
  const std::string line = text + "\n";
  errno = 0;
  struct stat status {};
  if (fstat(fd_, &status) != 0 ||
      pwrite(fd_, line.data(), line.size(), status.st_size) != static_cast<ssize_t>(line.size()))
    throw VelixError("write error", path_, 0, system_reason());
}

}  // namespace velix
