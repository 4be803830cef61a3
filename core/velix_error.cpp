#include "core/velix_error.h"

#include <cerrno>
#include <cstring>

namespace velix {
namespace {

std::string compose(const std::string& kind, const std::string& file, int line, const std::string& what) {
  std::string message;
  if (!file.empty()) {
    message.append(file);
    if (line > 0) message.append(", line ").append(std::to_string(line));
    message.append(": ");
  }
  message.append(kind).append(": ").append(what);
  return message;
}

}  // namespace

VelixError::VelixError(std::string kind, std::string file, int line, std::string what)
    : std::runtime_error(compose(kind, file, line, what)),
      kind_(std::move(kind)),
      file_(std::move(file)),
      line_(line) {}

std::string system_reason() { return errno != 0 ? std::strerror(errno) : "unknown reason"; }

}  // namespace velix
