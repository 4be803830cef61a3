// The files a run must not leave behind when it is stopped. While an
// InterruptCleanup lives, SIGINT, SIGTERM and SIGHUP (each unless the process
// ignores it) remove every file named to it, the last named first, and then
// end the process as the signal would have. One lives at a time. A name is
// taken in an open folder, so that a link planted on the way is not followed.
#pragma once

#include <fcntl.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace velix {

class InterruptCleanup {
 public:
  InterruptCleanup();
  // Gives the signals back their handling from before.
  ~InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

  // Adds a file to remove, `name` in the open folder `folder` (AT_FDCWD: the
  // working directory); with `empty_folder`, a folder removed when empty.
  // From one thread at a time.
  void add(std::string name, int folder = AT_FDCWD, bool empty_folder = false);

  // While a Hold lives a stopping signal waits; it takes effect, removing the
  // files named by then, when the Hold ends. For work that must not be cut
  // in the middle, such as moving finished files into place.
  class Hold {
   public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
  };

  struct Entry {
    std::string name;
    int folder;
    int flags;  // of unlinkat
    const Entry* next;
  };

 private:
  std::vector<std::unique_ptr<Entry>> entries_;
  std::vector<std::pair<int, struct sigaction>> previous_;
};

}  // namespace velix
