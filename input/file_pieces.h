// A regular data file read in pieces of a fixed size that tasks on many
// threads take: each piece is loaded and its lines counted, then, once the
// lines before it are known, read into the expression table at their probes.
// A line belongs to the piece that holds its first character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velix {

// Where a file's values go: value k (0-based) of probe p (1-based) at
// first[(p - 1) + k * stride], `values` of them per probe.
struct ValueColumns {
  double* first;
  std::size_t stride;
  int values;
};

// A piece as loaded: the file's bytes [from, from + held) in bytes[0, held),
// from the line feed before the piece to a little past its end.
struct PieceText {
  std::vector<char> bytes;  // kept between pieces, so that it grows once
  std::uint64_t from = 0;
  std::size_t held = 0;
};

class FilePieces {
 public:
  // Opens `file` where it is a regular file of 1 to `most_bytes` bytes;
  // anything else (no such file, a pipe, a directory, an empty or too large
  // file) leaves it closed. Never blocks on a pipe, never throws.
  FilePieces(const std::string& file, std::uint64_t most_bytes, std::size_t piece_bytes);
  ~FilePieces();
  FilePieces(FilePieces&& other) noexcept;
  FilePieces(const FilePieces&) = delete;
  FilePieces& operator=(const FilePieces&) = delete;
  FilePieces& operator=(FilePieces&&) = delete;

  bool is_open() const { return fd_ >= 0; }
  std::uint64_t bytes() const { return size_; }
  int pieces() const { return pieces_; }

  // Loads piece `piece` into `text`: how many lines begin in it, -1 where
  // the file cannot be read as it was opened.
  int load(int piece, PieceText& text) const;

  // Reads the `lines` lines of the piece `text` holds, the first of them
  // probe `first_probe`, each by read_regular_line: true where every one is
  // regular and none is longer than 1 MiB.
  bool read_lines(int piece, int first_probe, int lines, const ValueColumns& to, PieceText& text) const;

 private:
  // Puts bytes [offset, offset + length) of the file at buffer[at]: false
  // where the file ends before them or cannot be read.
  bool read_bytes(std::uint64_t offset, std::size_t length, std::vector<char>& buffer, std::size_t at) const;

  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::size_t piece_bytes_ = 1;
  int pieces_ = 0;
};

}  // namespace velix
