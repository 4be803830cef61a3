/*
 * Turns a series matrix into a sample sheet and tells the user what the sheet holds. sheet_command
 * parses the options and runs make_sheet inside report_failures. make_sheet reads the matrix, puts
 * the sheet on standard output or in a file, then prints a summary of each column and a suggested
 * next command on the stream the sheet does not use.
 */
#include "driver/sheet_command.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "core/output_file.h"
#include "core/velix_error.h"
#include "driver/command_options.h"
#include "driver/commands.h"
#include "matrix/series_sheet.h"

namespace velix {
namespace {

namespace fs = std::filesystem;

struct SheetCommandLine {
  std::string series_file, out;
  bool force = false;
};

// "2 levels: liver 3, lung 3", or "one value per sample".
std::string column_summary(const SeriesSheet& sheet, std::size_t c) {
  std::map<std::string, int> counts;
  for (const std::vector<std::string>& row : sheet.rows) ++counts[row[c]];
  // A lone sample is left to the level count, as "1 level: liver 1", since one value per sample
  // would say nothing there.
  if (counts.size() == sheet.rows.size() && sheet.rows.size() > 1) return "one value per sample";
  std::string text = std::to_string(counts.size()) + (counts.size() == 1 ? " level:" : " levels:");
  int shown = 0;
  for (const auto& [level, n] : counts) {
    // The ninth level ends the list, while the count at the front still gives the full number.
    if (++shown > 8) return text + ", ...";
    text += (shown > 1 ? ", " : " ") + level + " " + std::to_string(n);
  }
  return text;
}

// The first characteristic that groups the samples, for the next command.
std::string effect_hint(const SeriesSheet& sheet) {
  for (std::size_t c = 0; c < sheet.columns.size(); ++c) {
    // The keys run parallel to the columns; accession, title and source are passed over here.
    if (sheet.keys[c].rfind(characteristic_prefix, 0) != 0) continue;
    std::map<std::string, int> counts;
    for (const std::vector<std::string>& row : sheet.rows) ++counts[row[c]];
    // One level leaves nothing to compare, and as many levels as samples leaves no group: with 6
    // samples, 2 to 5 levels qualify.
    if (counts.size() >= 2 && counts.size() < sheet.rows.size()) return sheet.columns[c];
  }
  return "COLUMN";
}

// The sheet under its name, written whole first under a partial name.
void write_sheet_file(const std::string& name, const std::string& text, bool force) {
  // Tested before anything is written, because the rename at the end would replace an existing
  // file without asking.
  if (fs::exists(name) && !force)
    throw VelixError("cannot write", name, 0, "the file exists; add --force to replace it");
  // The partial file lies beside the final one, so the rename stays within one folder.
  const std::string partial = name + ".partial";
  try {
    OutputFile file(partial);
    file.text(text);
    file.close();
  } catch (const VelixError&) {
    std::error_code ignored;
    // The overload with an error code does not throw, so the VelixError being handled is the one
    // passed on.
    fs::remove(partial, ignored);
    throw;
  }
  std::error_code error;
  fs::rename(partial, name, error);
  if (error) {
    fs::remove(partial, error);
    throw VelixError("write error", name, 0, "cannot put the sheet in place: " + error.message());
  }
}

void make_sheet(const SheetCommandLine& line) {
  const SeriesSheet sheet = read_series_sheet(line.series_file);
  const std::string text = sheet_text(sheet);
  std::FILE* talk = line.out.empty() ? stderr : stdout;  // the sheet itself may go to standard output
  if (line.out.empty()) {
    std::fputs(text.c_str(), stdout);
    // Flushed so that the sheet comes out ahead of the summary when both streams go to one
    // terminal.
    std::fflush(stdout);
  } else {
    write_sheet_file(line.out, text, line.force);
  }
  std::fprintf(talk, "velix sheet: %zu samples from %s, in %s; its columns:\n", sheet.rows.size(),
               line.series_file.c_str(), line.out.empty() ? "the standard output" : line.out.c_str());
  for (std::size_t c = 0; c < sheet.columns.size(); ++c)
    std::fprintf(talk, "  %-20s %s\n", sheet.columns[c].c_str(), column_summary(sheet, c).c_str());
  std::fprintf(talk, "velix sheet: next: velix run --expr %s --samples %s --effect %s\n", line.series_file.c_str(),
               line.out.empty() ? "SHEET" : line.out.c_str(), effect_hint(sheet).c_str());
}

}  // namespace

int sheet_command(int argc, char** argv) {
  CLI::App app(
      "Writes the sample sheet of a series matrix (as the public expression archive serves it, .txt or .txt.gz)\n"
      "from its !Sample_ lines: the sample's accession, its title and source, and one column per\n"
      "characteristic key (\"tissue: liver\" gives a column tissue).",
      "velix sheet");
  SheetCommandLine line;
  app.add_option("SERIES_MATRIX", line.series_file, "the series matrix")->required();
  app.add_option("-o,--out", line.out, "the sheet's file (default: the standard output)")->type_name("FILE");
  app.add_flag("--force", line.force, "replace FILE where it exists");
  if (const std::optional<int> status = parse_command_options(app, argc, argv, "sheet")) return *status;
  return report_failures([&] { make_sheet(line); });
}

}  // namespace velix
