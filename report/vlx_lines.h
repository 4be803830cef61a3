// The lines of a result file and the pieces of them the report reads: fixed
// fields, whitespace-separated words, numbers in the result files' forms.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velix {

struct VlxLines {
  std::string file;  // as named in messages
  std::vector<std::string> lines;
  // A VelixError "invalid input" at line `index` (0-based) of the file.
  [[noreturn]] void fail(std::size_t index, const std::string& what) const;
  // The same for a fault of the file as a whole (a part that is missing).
  [[noreturn]] void fail_whole(const std::string& what) const;
};

// Every line of `file` without its line end; throws "cannot open" when absent.
VlxLines read_vlx_lines(const std::filesystem::path& file);

std::string_view trimmed(std::string_view text);
std::vector<std::string_view> words(std::string_view text);

// A number as the result files write it: fixed, 0.12E-06 or 0.12-100;
// nothing for asterisks or anything else.
std::optional<double> vlx_number(std::string_view text);

// A field filled with asterisks: the program's mark of a value too wide for
// its field (or not finite).
bool is_asterisks(std::string_view text);

// A value of a field the program may fill with asterisks: its number, NaN
// for asterisks (not known; shown as not shown), nothing for anything else.
std::optional<double> vlx_value(std::string_view text);

// A whole number from `low` to `high` in any form vlx_number reads; nothing
// for anything else (NaN, a fraction, a number out of range).
std::optional<int> vlx_count(std::string_view text, int low, int high);

// The `index`-th field (0-based) of `width` characters, trimmed.
std::string_view fixed_field(std::string_view line, std::size_t index, std::size_t width = 15);

}  // namespace velix
