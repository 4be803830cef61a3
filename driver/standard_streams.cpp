/*
 * Makes the three standard streams usable at the start and reports lost output at the end.
 * prepare_standard_streams has to run before other files are opened, and its flag tells
 * report_lost_screen_output of a closed stream, since writes to /dev/null succeed.
 */
#include "driver/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace velix {
namespace {

bool output_was_closed = false;

bool is_closed(int fd) { return fcntl(fd, F_GETFD) < 0 && errno == EBADF; }

}  // namespace

void prepare_standard_streams() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // open() takes the lowest free number: the closed stream's own.
  if (is_closed(STDIN_FILENO)) open("/dev/null", O_RDONLY);
  if (is_closed(STDOUT_FILENO)) {
    output_was_closed = true;
    open("/dev/null", O_WRONLY);
  }
  if (is_closed(STDERR_FILENO)) open("/dev/null", O_WRONLY);
}

void report_lost_screen_output() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int fault = errno;
  if (output_was_closed) {
    std::fputs("velix: warning: standard output is closed; the screen output of this run is lost\n", stderr);
  } else if (!flushed || std::ferror(stdout)) {
    // ferror also catches a write that failed before this flush; errno may then be 0.
    std::fprintf(stderr, "velix: warning: standard output: write error: %s; the screen output of this run is lost\n",
                 fault != 0 ? std::strerror(fault) : "a write failed");
  }
}

}  // namespace velix
