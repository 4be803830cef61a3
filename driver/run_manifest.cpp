/*
 * Keeps a record in a results folder of whether its run finished, which process wrote it, and the
 * size and hash of each closed file. write_run_manifest makes the record, update_run_manifest
 * merges later files into a finished one, and refuse_unfinished_run reads it to stop work on
 * incomplete results. manifest_text and parse_manifest must agree on the line format.
 */
#include "driver/run_manifest.h"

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
  // A missing file gives nothing, while a link or another failed open throws. Something that opens
  // but is no regular file gives empty text, which parse_manifest takes for an unfinished run.
  errno = 0;
  // O_NOFOLLOW makes the open fail with ELOOP on a link; O_NONBLOCK keeps a FIFO of this name from
  // blocking until a writer comes.
  const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  if (fd < 0 && errno == ELOOP) throw VelixError("cannot open", shown, 0, LINK_REFUSED);
  if (fd < 0) throw VelixError("cannot open", shown, 0, system_reason());
  std::string text;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    char buffer[1 << 14];
    // Appending stops once the text has reached 64 MiB.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1u << 26);)
      text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

std::string manifest_text(const RunManifest& manifest) {
  std::string text = std::string("velix run ") + (manifest.finished ? "finished" : "unfinished") + "\nprocess " +
                     std::to_string(manifest.process) + "\n";
  for (const ResultFile& file : manifest.files) {
    if (!file.closed) continue;
    // Sixteen digits and the closing zero. The padding matters, as parse_manifest skips a hash of
    // another length: 120 bytes with hash 255 give "file 120 00000000000000ff a.txt".
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016" PRIx64, file.hash);
    text += "file " + std::to_string(file.size) + " " + hash + " " + file.name + "\n";
  }
  return text;
}

RunManifest parse_manifest(const std::string& text) {
  RunManifest manifest;
  std::istringstream in(text);
  std::string line;
  // Any other first line, or none, counts as unfinished.
  manifest.finished = std::getline(in, line) && line == "velix run finished";
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "process") {
      words >> manifest.process;
    } else if (word == "file") {
      ResultFile file;
      std::string hash;
      if (!(words >> file.size >> hash) || hash.size() != 16) continue;
      // Drops the one blank after the hash; getline then takes the rest, so blanks within a name
      // survive.
      words.get();
      std::getline(words, file.name);
      file.hash = std::strtoull(hash.c_str(), nullptr, 16);
      file.closed = file.committed = !file.name.empty();
      if (file.closed) manifest.files.push_back(file);
    }
  }
  return manifest;
}

}  // namespace

std::optional<RunManifest> read_run_manifest(int folder, const std::string& shown) {
  const std::optional<std::string> text = read_plain_file(folder, RUN_MANIFEST_FILE, shown);
  if (!text) return std::nullopt;
  return parse_manifest(*text);
}

std::optional<RunManifest> read_run_manifest(const std::filesystem::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened, for whatever reason, counts as having no manifest.
  if (fd < 0) return std::nullopt;
  try {
    std::optional<RunManifest> manifest = read_run_manifest(fd, (folder / RUN_MANIFEST_FILE).string());
    close(fd);
    return manifest;
  } catch (...) {
    close(fd);
    throw;
  }
}

void write_run_manifest(ResultFolder& folder, bool finished) {
  const RunManifest manifest{finished, static_cast<long>(getpid()), folder.files()};
  folder.write_record(RUN_MANIFEST_FILE, manifest_text(manifest));
}

void update_run_manifest(ResultFolder& folder) {
  std::optional<RunManifest> manifest = read_run_manifest(folder.descriptor(), folder.place(RUN_MANIFEST_FILE));
  // An unfinished record stays as it is, so adding files cannot make that run look complete.
  if (!manifest || !manifest->finished) return;
  for (const ResultFile& written : folder.files()) {
    if (!written.closed) continue;
    const auto same = [&](const ResultFile& file) { return file.name == written.name; };
    const auto earlier = std::find_if(manifest->files.begin(), manifest->files.end(), same);
    // With a.txt and b.txt on record and b.txt and c.txt written now, the result is a.txt, the new
    // b.txt and c.txt.
    if (earlier == manifest->files.end())
      manifest->files.push_back(written);
    else
      *earlier = written;
  }
  folder.write_record(RUN_MANIFEST_FILE, manifest_text(*manifest));
}

std::string unfinished_run_text(const RunManifest& manifest) {
  return "the velix run in this folder" +
         (manifest.process > 0 ? " (process " + std::to_string(manifest.process) + ")" : std::string()) +
         " did not finish: its results are incomplete; run it again (with --force to replace them)";
}

void refuse_unfinished_run(const std::filesystem::path& folder) {
  const std::optional<RunManifest> manifest = read_run_manifest(folder);
  // A folder without a manifest passes.
  if (manifest && !manifest->finished)
    throw VelixError("unfinished run", (folder / RUN_MANIFEST_FILE).string(), 0, unfinished_run_text(*manifest));
}

}  // namespace velix
