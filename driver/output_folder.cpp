#include "driver/output_folder.h"

#include <system_error>

#include "core/velix_error.h"

namespace velix {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& folder, const std::string& what) {
  throw VelixError("cannot write", folder.string(), 0, what);
}

}  // namespace

void check_output_folder(const fs::path& folder, bool force) {
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (!fs::exists(status)) return;
  if (!fs::is_directory(status)) fail(folder, "it is a file, not a folder; name another results folder with --out");
  if (!force && !fs::is_empty(folder, error))
    fail(folder, "the folder already holds files; name another with --out, or add --force to write over them");
}

void make_output_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) fail(folder, "cannot make the folder: " + error.message());
}

void clear_output_folder(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const fs::path& path = entry.path();
    const std::string name = path.filename().string();
    if (path.extension() == ".vlx" || name == "diagnostics.txt" || name == "report.html" || name == "input" ||
        name == "tables")
      fs::remove_all(path, error);
    if (error) fail(path, "cannot remove it: " + error.message());
  }
  fs::create_directories(folder / "input", error);
  if (error) fail(folder, "cannot make the folder: " + error.message());
}

}  // namespace velix
