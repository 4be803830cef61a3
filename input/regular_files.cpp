#include "input/regular_files.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>

#include "core/thread_pool.h"
#include "input/file_pieces.h"
#include "input/input_limits.h"
#include "input/list_reader.h"

namespace velix {
namespace {

// Threads beyond this many read no faster; each holds a piece in memory.
constexpr int MOST_READING_THREADS = 32;

// The lines of a file before one of its pieces, while the pieces before it
// are still being counted, and where they are not all regular lines of probes.
constexpr int NOT_YET_KNOWN = -1;
constexpr int NOT_REGULAR = -2;

struct RegularFile {
  int f;  // the data file's number
  FilePieces pieces;
  ValueColumns to;
  std::size_t first_piece = 0;  // in the list of every file's pieces
  std::size_t all_lines = 0;    // where its count of lines ends, in lines_before
};

struct PieceOf {
  std::size_t file;  // in the list of regular files
  int piece;
  std::size_t lines_before;  // the count of the lines before it, in lines_before
};

std::vector<RegularFile> open_files(AnalysisState& s, std::size_t piece_bytes) {
  std::vector<RegularFile> files;
  files.reserve(static_cast<std::size_t>(std::max(s.n_data_files, 0)));
  int offset = 0;
  for (int f = 1; f <= s.n_data_files; ++f) {
    const int arrays = s.arrays_in_file[f];
    if (s.n_probes > 0 && arrays > 0) {
      FilePieces pieces(trimmed_name(s.data_file_name[f]), list_file_limit(s.n_probes, arrays).bytes, piece_bytes);
      const ValueColumns to{s.expr.column(offset + 1), static_cast<std::size_t>(s.n_probes), arrays};
      if (pieces.is_open()) files.push_back({f, std::move(pieces), to});
    }
    offset += arrays;
  }
  return files;
}

// Every piece of every file, in file order. Each file has a count for each
// of its pieces and one for after its last, the first of them 0.
std::vector<PieceOf> list_pieces(std::vector<RegularFile>& files, std::vector<std::atomic<int>>& lines_before) {
  std::vector<PieceOf> list;
  std::size_t counts = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    files[i].first_piece = list.size();
    for (int piece = 0; piece < files[i].pieces.pieces(); ++piece) list.push_back({i, piece, counts++});
    files[i].all_lines = counts++;
  }
  lines_before = std::vector<std::atomic<int>>(counts);
  for (std::atomic<int>& count : lines_before) count.store(NOT_YET_KNOWN, std::memory_order_relaxed);
  for (const PieceOf& piece : list)
    if (piece.piece == 0) lines_before[piece.lines_before].store(0, std::memory_order_relaxed);
  return list;
}

// One thread per piece's worth of bytes in all, at most how.threads.
int reading_threads(const std::vector<RegularFile>& files, const DataReading& how) {
  std::uint64_t bytes = 0;
  for (const RegularFile& file : files) bytes += file.pieces.bytes();
  const std::uint64_t piece = std::max<std::size_t>(how.piece_bytes, 1);
  const std::uint64_t pieces = (bytes + piece - 1) / piece;
  return static_cast<int>(
      std::clamp<std::uint64_t>(std::min<std::uint64_t>(pieces, std::max(how.threads, 1)), 1, MOST_READING_THREADS));
}

int wait_until_known(const std::atomic<int>& count) {
  for (;;) {
    const int value = count.load(std::memory_order_acquire);
    if (value != NOT_YET_KNOWN) return value;
    count.wait(NOT_YET_KNOWN, std::memory_order_acquire);
  }
}

// Loads and counts one piece, passes on the count of the lines up to its end
// as soon as the count before it is known, then reads its lines: whether
// they were all regular and in the file's probes. Throws nothing.
bool read_piece(const RegularFile& file, const PieceOf& piece, int n_probes,
                std::vector<std::atomic<int>>& lines_before, PieceText& text) {
  int lines = -1;
  try {
    lines = file.pieces.load(piece.piece, text);
  } catch (const std::exception&) {
    lines = -1;
  }
  const int before = wait_until_known(lines_before[piece.lines_before]);
  const std::int64_t up_to_end = std::int64_t{before} + lines;
  const int after = (before < 0 || lines < 0 || up_to_end > n_probes) ? NOT_REGULAR : static_cast<int>(up_to_end);
  std::atomic<int>& next = lines_before[piece.lines_before + 1];
  next.store(after, std::memory_order_release);
  next.notify_all();
  if (after < 0) return false;
  if (lines == 0) return true;
  try {
    return file.pieces.read_lines(piece.piece, before + 1, lines, file.to, text);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::vector<bool> read_regular_files(AnalysisState& s, const DataReading& how) {
  std::vector<RegularFile> files = open_files(s, how.piece_bytes);
  std::vector<std::atomic<int>> lines_before;
  const std::vector<PieceOf> list = list_pieces(files, lines_before);
  const int threads = reading_threads(files, how);
  std::vector<PieceText> texts(static_cast<std::size_t>(threads));
  std::vector<char> read(list.size(), 0);
  // Pieces are taken in order, so the one before a piece is always being
  // read by a thread that is not waiting for a later one.
  std::atomic<std::size_t> next{0};
  ThreadPool pool(threads);
  pool.parallel_for(threads, [&](int slot) {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < list.size();)
      read[i] =
          read_piece(files[list[i].file], list[i], s.n_probes, lines_before, texts[static_cast<std::size_t>(slot)]);
  });

  std::vector<bool> regular(static_cast<std::size_t>(s.n_data_files) + 1, false);
  for (const RegularFile& file : files) {
    const auto first = read.begin() + static_cast<std::ptrdiff_t>(file.first_piece);
    regular[static_cast<std::size_t>(file.f)] =
        std::all_of(first, first + file.pieces.pieces(), [](char ok) { return ok != 0; }) &&
        lines_before[file.all_lines].load() == s.n_probes;
  }
  return regular;
}

}  // namespace velix
