// How large an input file may be before it is read. The bounds follow from
// what each file can hold, not from the program's capacities: a file of
// settings is a few lines, and a file of lists holds the values it declares,
// each with room for long forms, blanks and a comment at the end of its line.
#pragma once

#include <cstdint>
#include <string>

namespace velix {

struct SizeLimit {
  std::uint64_t bytes;
  std::string rule;  // what the bound follows from, for the message that cites it
};

// Room per declared value and per line of a list file, and for everything else.
inline constexpr std::uint64_t BYTES_PER_VALUE = 64;
inline constexpr std::uint64_t BYTES_PER_LINE = 1024;
inline constexpr std::uint64_t BYTES_BESIDE_LISTS = 1u << 20;

// The parameter file: 4 MiB.
SizeLimit settings_file_limit();

// A file of `lines` lists of `values_per_line` values: 1 MiB plus, per line,
// 1024 bytes and 64 bytes per value.
SizeLimit list_file_limit(std::int64_t lines, std::int64_t values_per_line);

}  // namespace velix
