#include "core/result_folder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include "core/velix_error.h"

namespace velix {
namespace {

namespace fs = std::filesystem;

ResultFolder* held_folder = nullptr;

std::string place_in(const fs::path& folder, const std::string& name) {
  return folder == "." ? name : (folder / name).string();
}

// "A, B, C" for at most ten names, then how many more.
std::string name_list(const std::vector<std::string>& names) {
  constexpr std::size_t shown = 10;
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < shown; ++i) text += (i > 0 ? ", " : "") + names[i];
  if (names.size() > shown) text += " and " + std::to_string(names.size() - shown) + " more";
  return text;
}

bool is_partial_file_name(const std::string& name) {
  return name.find('/') == std::string::npos && name.ends_with(PARTIAL_SUFFIX) &&
         name.size() > std::char_traits<char>::length(PARTIAL_SUFFIX);
}

}  // namespace

ResultFolder::ResultFolder(WarningLog& warnings, fs::path folder)
    : warnings_(warnings), folder_(std::move(folder)), lock_(place_in(folder_, LOCK_FILE_NAME)) {
  cleanup_.add(lock_.path());
  remove_leftover();
  held_folder = this;
}

ResultFolder::~ResultFolder() {
  held_folder = nullptr;
  if (committed_) return;
  for (const std::string& name : names_) unlink((place(name) + PARTIAL_SUFFIX).c_str());
}

ResultFolder* ResultFolder::held() { return held_folder; }

std::string ResultFolder::place(const std::string& name) const { return place_in(folder_, name); }

std::string ResultFolder::partial_path(const std::string& name) {
  const std::string path = place(name) + PARTIAL_SUFFIX;
  if (std::find(names_.begin(), names_.end(), name) != names_.end()) return path;
  lock_.note_partial_file(name + PARTIAL_SUFFIX);
  cleanup_.add(path);
  names_.push_back(name);
  return path;
}

void ResultFolder::commit() {
  {
    const InterruptCleanup::Hold hold;
    for (const std::string& name : names_) {
      errno = 0;
      if (std::rename((place(name) + PARTIAL_SUFFIX).c_str(), place(name).c_str()) != 0)
        throw VelixError("cannot move into place", place(name), 0, system_reason());
    }
    committed_ = true;
  }
  warn_of_earlier_results();
}

void ResultFolder::remove_leftover() {
  const FolderLock::Leftover& leftover = lock_.leftover();
  if (leftover.process == 0) return;
  std::vector<std::string> removed;
  for (const std::string& name : leftover.partial_files)
    if (is_partial_file_name(name) && unlink(place(name).c_str()) == 0) removed.push_back(name);
  std::string text = lock_.path() + ": process " + std::to_string(leftover.process) +
                     " ended before its run was finished; its lock is taken over";
  if (!removed.empty()) text += " and the partial files it left are removed: " + name_list(removed);
  warnings_.add(text);
}

void ResultFolder::warn_of_earlier_results() {
  const std::set<std::string> written(names_.begin(), names_.end());
  std::set<std::string> extensions;
  for (const std::string& name : names_)
    if (const std::string extension = fs::path(name).extension().string(); !extension.empty())
      extensions.insert(extension);
  std::vector<std::string> earlier;
  std::error_code fault;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_, fault)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(fault) && extensions.count(entry.path().extension().string()) && !written.count(name))
      earlier.push_back(name);
  }
  if (earlier.empty()) return;
  std::sort(earlier.begin(), earlier.end());
  warnings_.add(std::to_string(earlier.size()) + " result file(s) of an earlier run " +
                (folder_ == "." ? std::string("here") : "in " + folder_.string()) +
                " were not written by this run and stay as they were: " + name_list(earlier));
}

}  // namespace velix
