// The built program as a user starts it: a child process with its own
// standard streams and limits, stopped by a signal or waited for.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velix::testing {

struct ChildSetup {
  std::vector<std::string> arguments;  // after the program's name
  std::string output = "out.txt";      // standard output: a file, made or emptied
  std::string errors = "err.txt";      // standard error
  int output_fd = -1;                  // standard output: this descriptor instead, when >= 0
  bool close_output = false;           // standard output closed altogether
  rlim_t file_size_limit = RLIM_INFINITY;
};

// A child running VELIX_BINARY; killed (SIGKILL) and reaped if still running
// when the object ends.
class Child {
 public:
  explicit Child(const ChildSetup& setup) {
    std::vector<std::string> words = {VELIX_BINARY};
    words.insert(words.end(), setup.arguments.begin(), setup.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Two threads at most: the tests run side by side.
    std::vector<std::string> environment = {"OMP_NUM_THREADS=2"};
    for (char** entry = environ; *entry != nullptr; ++entry)
      if (std::string(*entry).rfind("OMP_NUM_THREADS=", 0) != 0 && std::string(*entry).rfind("VELIX_THREADS=", 0) != 0)
        environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ != 0) return;
    // In the child: only calls that are safe after fork. Standard error and
    // input first, so that a closed output keeps its number free.
    const int err = open(setup.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    close(err);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    close(in);
    if (setup.close_output) {
      close(STDOUT_FILENO);
    } else {
      const int out =
          setup.output_fd >= 0 ? setup.output_fd : open(setup.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      close(out);
    }
    const rlimit limit{setup.file_size_limit, setup.file_size_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
    // A test runner may ignore these; the program sees them as a user's shell leaves them.
    for (int signal_number : {SIGINT, SIGTERM, SIGPIPE, SIGXFSZ}) ::signal(signal_number, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void send(int signal_number) const { kill(pid_, signal_number); }
  // The wait status (WIFEXITED, WTERMSIG, ...).
  int wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// The exit code of a wait status; -1 when the process ended by a signal.
inline int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Polls `ready` until it holds; false after a minute (the test then fails
// rather than hangs).
inline bool eventually(const std::function<bool()>& ready) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline std::uintmax_t size_of(const std::filesystem::path& file) {
  std::error_code missing;
  const std::uintmax_t size = std::filesystem::file_size(file, missing);
  return missing ? 0 : size;
}

// Runs `velix ARGUMENTS` in the working directory, as a shell starts it:
// standard output to out.txt, standard error to err.txt, no standard input;
// returns the exit status.
inline int velix(const std::string& arguments) {
  const std::string command = std::string(VELIX_BINARY) + " " + arguments + " > out.txt 2> err.txt < /dev/null";
  return exit_code(std::system(command.c_str()));
}

}  // namespace velix::testing
