/*
 * Keeps the text record by which a results folder says whether its run finished and which files it
 * holds. Reading goes from read_plain_file to parse_record; writing goes from the ResultFolder's
 * file list through record_text to its write_record. The two text functions must agree on the
 * format, since update_run_record reads a record, merges the new files and writes it back.
 * refuse_unfinished_run turns an unfinished record into an error.
 */
#include "driver/run_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "core/velix_error.h"

namespace velix {
namespace {

// The text of a small plain file, never read through a link.
std::optional<std::string> read_plain_file(int folder, const std::string& name, const std::string& shown) {
  errno = 0;
  // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps the open from waiting
  // for a writer when the name is a pipe.
  const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  if (fd < 0 && errno == ELOOP) throw VelixError("cannot open", shown, 0, LINK_REFUSED);
  if (fd < 0) throw VelixError("cannot open", shown, 0, system_reason());
  std::string text;
  struct stat status {};
  // Anything but a regular file leaves the text empty, which parse_record takes for an unfinished
  // run without files.
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    char buffer[1 << 14];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1u << 26);)
      text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

std::string record_text(const RunRecord& record) {
  std::string text = std::string("velix run ") + (record.finished ? "finished" : "unfinished") + "\nprocess " +
                     std::to_string(record.process) + "\n";
  for (const ResultFile& file : record.files) {
    if (!file.closed) continue;
    char hash[17];
    // Zero padding keeps the hash at the 16 digits that parse_record demands: 255 becomes
    // 00000000000000ff.
    std::snprintf(hash, sizeof hash, "%016" PRIx64, file.hash);
    text += "file " + std::to_string(file.size) + " " + hash + " " + file.name + "\n";
  }
  return text;
}

RunRecord parse_record(const std::string& text) {
  RunRecord record;
  std::istringstream in(text);
  std::string line;
  // Only this exact first line counts as finished; an empty or cut text reads as unfinished.
  record.finished = std::getline(in, line) && line == "velix run finished";
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "process") {
      words >> record.process;
    } else if (word == "file") {
      ResultFile file;
      std::string hash;
      if (!(words >> file.size >> hash) || hash.size() != 16) continue;
      // Drops the single space after the hash, so that getline takes the rest of the line and a
      // name with spaces stays whole.
      words.get();
      std::getline(words, file.name);
      file.hash = std::strtoull(hash.c_str(), nullptr, 16);
      // Marked closed because record_text skips files that are not, and an update would lose them.
      file.closed = file.committed = !file.name.empty();
      if (file.closed) record.files.push_back(file);
    }
  }
  return record;
}

}  // namespace

std::optional<RunRecord> read_run_record(int folder, const std::string& shown) {
  const std::optional<std::string> text = read_plain_file(folder, RUN_RECORD_FILE, shown);
  if (!text) return std::nullopt;
  return parse_record(*text);
}

std::optional<RunRecord> read_run_record(const std::filesystem::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The read throws on a link, so the descriptor is closed on both ways out.
  try {
    std::optional<RunRecord> record = read_run_record(fd, (folder / RUN_RECORD_FILE).string());
    close(fd);
    return record;
  } catch (...) {
    close(fd);
    throw;
  }
}

void write_run_record(ResultFolder& folder, bool finished) {
  const RunRecord record{finished, static_cast<long>(getpid()), folder.files()};
  folder.write_record(RUN_RECORD_FILE, record_text(record));
}

void update_run_record(ResultFolder& folder) {
  std::optional<RunRecord> record = read_run_record(folder.descriptor(), folder.place(RUN_RECORD_FILE));
  // An unfinished record stays as it is: adding a file must not make it look finished.
  if (!record || !record->finished) return;
  for (const ResultFile& written : folder.files()) {
    if (!written.closed) continue;
    const auto same = [&](const ResultFile& file) { return file.name == written.name; };
    const auto earlier = std::find_if(record->files.begin(), record->files.end(), same);
    if (earlier == record->files.end())
      record->files.push_back(written);
    else
      *earlier = written;
  }
  folder.write_record(RUN_RECORD_FILE, record_text(*record));
}

std::string unfinished_run_text(const RunRecord& record) {
  return "the velix run in this folder" +
         (record.process > 0 ? " (process " + std::to_string(record.process) + ")" : std::string()) +
         " did not finish: its results are incomplete; run it again (with --force to replace them)";
}

void refuse_unfinished_run(const std::filesystem::path& folder) {
  const std::optional<RunRecord> record = read_run_record(folder);
  if (record && !record->finished)
    throw VelixError("unfinished run", (folder / RUN_RECORD_FILE).string(), 0, unfinished_run_text(*record));
}

}  // namespace velix
