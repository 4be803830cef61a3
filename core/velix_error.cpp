/*
 * Builds an error's text from place, kind and detail, and keeps the parts for callers that want
 * them singly.
 */
#include "core/velix_error.h"

#include <cerrno>
#include <cstring>

#include "core/quoted_text.h"

namespace velix {
namespace {

std::string compose(const std::string& kind, const std::string& file, int line, const std::string& what) {
  std::string message = place_text(file, line);
  if (!message.empty()) message.append(": ");
  message.append(kind).append(": ").append(what);
  return message_text(message);
}

}  // namespace

std::string place_text(const std::string& file, int line) {
  if (file.empty()) return "";
  return line > 0 ? file + ", line " + std::to_string(line) : file;
}

// The base is built first, so compose reads the strings before the members move them.
VelixError::VelixError(std::string kind, std::string file, int line, std::string what)
    : std::runtime_error(compose(kind, file, line, what)),
      kind_(std::move(kind)),
      file_(std::move(file)),
      detail_(std::move(what)),
      line_(line) {}

// Call it before any other library call can overwrite errno.
std::string system_reason() { return errno != 0 ? std::strerror(errno) : "unknown reason"; }

}  // namespace velix
