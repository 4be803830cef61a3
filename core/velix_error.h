// The one error type of the program: what is wrong with a user's file (or
// with writing one), thrown where the fault is seen and reported once by main.
// Its message is shown as message_text shows it (core/quoted_text.h).
#pragma once

#include <stdexcept>
#include <string>

namespace velix {

class VelixError : public std::runtime_error {
 public:
  // kind: "read error", "invalid input", "cannot open", "write error", ...
  // line: 0 when the fault is not tied to one line.
  VelixError(std::string kind, std::string file, int line, std::string what);

  const std::string& kind() const { return kind_; }
  const std::string& file() const { return file_; }
  int line() const { return line_; }
  // What was wrong, without the place and the kind.
  const std::string& detail() const { return detail_; }

 private:
  std::string kind_, file_, detail_;
  int line_;
};

// Where a fault or a warning applies, as messages begin: "FILE, line N", or
// "FILE" when line is 0, or "" when there is no file.
std::string place_text(const std::string& file, int line);

// The system's reason for the last failed file operation (errno), as text.
std::string system_reason();

}  // namespace velix
