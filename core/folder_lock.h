// The lock file of a results folder: one process at a time holds it, and the
// system lets go of it when that process ends, however it ends. The file
// holds the holder's process id on its first line and then, one a line, the
// partial files it has begun, and "> moving" and "> moved" around each time
// it moves finished files into place, so that whoever takes the lock over
// from a process that died can remove what that process left, and knows
// when it died in the middle of moving its files.
#pragma once

#include <string>
#include <vector>

namespace velix {

// Why a name of a results folder that is a symbolic link is not written.
inline constexpr const char* LINK_REFUSED =
    "it is a symbolic link; VELIX writes no file of a results folder through a link: remove it";

class FolderLock {
 public:
  // What the lock file held when it was taken: a holder that ended without
  // letting go (process 0: none), the partial files it named, and whether
  // it ended while it moved finished files into place.
  struct Leftover {
    long process = 0;
    std::vector<std::string> partial_files;
    bool moving = false;
  };

  // Takes the lock file `name` in the open folder `folder` (AT_FDCWD: the
  // working directory), created if missing, never through a link; `path` names
  // it in messages. Throws VelixError naming the file and the holder's process
  // id when another process holds it, and when the name is a link, a folder or
  // a file with a second name (a hard link).
  FolderLock(int folder, std::string name, std::string path);
  // Removes the lock file, then lets go.
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Adds a partial file's name to the lock file.
  void note_partial_file(const std::string& name);
  // Before (`done` false) and after (true) the holder moves files into place.
  void note_moving(bool done);
  const Leftover& leftover() const { return leftover_; }
  const std::string& path() const { return path_; }

 private:
  void take();
  void let_go();
  void read_leftover();
  void write_line(const std::string& text);

  int folder_;
  std::string name_, path_;
  int fd_ = -1;
  Leftover leftover_;
};

}  // namespace velix
