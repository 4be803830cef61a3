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

struct RegularFile {
  int f;  // the data file's number
  FilePieces pieces;
  ValueColumns to;
  std::size_t first_piece = 0;  // in the list of every file's pieces
  bool regular = true;
};

struct PieceOf {
  int file;  // in the list of regular files
  int piece;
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

// Every piece of every file, in file order.
std::vector<PieceOf> list_pieces(std::vector<RegularFile>& files) {
  std::vector<PieceOf> list;
  for (std::size_t i = 0; i < files.size(); ++i) {
    files[i].first_piece = list.size();
    for (int piece = 0; piece < files[i].pieces.pieces(); ++piece) list.push_back({static_cast<int>(i), piece});
  }
  return list;
}

// Runs work(i, buffer) for every i in [0, n) on the pool's threads, each
// with a buffer of its own. work must not throw.
template <class Work>
void on_every_piece(ThreadPool& pool, std::vector<std::vector<char>>& buffers, std::size_t n, const Work& work) {
  std::atomic<std::size_t> next{0};
  pool.parallel_for(static_cast<int>(buffers.size()), [&](int slot) {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) work(i, buffers[slot]);
  });
}

// The first probe of each piece from the lines counted in it; a file whose
// pieces cannot all be counted, or hold other than n_probes lines, is not regular.
void place_pieces(std::vector<RegularFile>& files, const std::vector<int>& lines, int n_probes,
                  std::vector<int>& first_probe) {
  for (RegularFile& file : files) {
    std::int64_t total = 0;
    for (int piece = 0; piece < file.pieces.pieces() && file.regular; ++piece) {
      const std::size_t i = file.first_piece + static_cast<std::size_t>(piece);
      first_probe[i] = static_cast<int>(std::min<std::int64_t>(total, n_probes)) + 1;
      if (lines[i] < 0) file.regular = false;
      total += lines[i];
    }
    if (total != n_probes) file.regular = false;
  }
}

// One thread per piece's worth of bytes in all, at most `wanted`.
int reading_threads(const std::vector<RegularFile>& files, const DataReading& how) {
  std::uint64_t bytes = 0;
  for (const RegularFile& file : files) bytes += file.pieces.bytes();
  const std::uint64_t piece = std::max<std::size_t>(how.piece_bytes, 1);
  const std::uint64_t pieces = (bytes + piece - 1) / piece;
  return static_cast<int>(std::clamp<std::uint64_t>(std::min<std::uint64_t>(pieces, std::max(how.threads, 1)), 1,
                                                    MOST_READING_THREADS));
}

}  // namespace

std::vector<bool> read_regular_files(AnalysisState& s, const DataReading& how) {
  std::vector<RegularFile> files = open_files(s, how.piece_bytes);
  const std::vector<PieceOf> list = list_pieces(files);
  const int threads = reading_threads(files, how);
  ThreadPool pool(threads);
  std::vector<std::vector<char>> buffers(static_cast<std::size_t>(threads));

  std::vector<int> lines(list.size());
  on_every_piece(pool, buffers, list.size(), [&](std::size_t i, std::vector<char>& buffer) {
    try {
      lines[i] = files[static_cast<std::size_t>(list[i].file)].pieces.count_lines(list[i].piece, buffer);
    } catch (const std::exception&) {
      lines[i] = -1;
    }
  });
  std::vector<int> first_probe(list.size());
  place_pieces(files, lines, s.n_probes, first_probe);

  std::vector<char> read(list.size(), 0);
  on_every_piece(pool, buffers, list.size(), [&](std::size_t i, std::vector<char>& buffer) {
    const RegularFile& file = files[static_cast<std::size_t>(list[i].file)];
    if (!file.regular || lines[i] == 0) {
      read[i] = 1;
      return;
    }
    try {
      read[i] = file.pieces.read_lines(list[i].piece, first_probe[i], lines[i], file.to, buffer);
    } catch (const std::exception&) {
      read[i] = 0;
    }
  });

  std::vector<bool> regular(static_cast<std::size_t>(s.n_data_files) + 1, false);
  for (const RegularFile& file : files)
    regular[static_cast<std::size_t>(file.f)] =
        file.regular && std::all_of(read.begin() + static_cast<std::ptrdiff_t>(file.first_piece),
                                    read.begin() + static_cast<std::ptrdiff_t>(file.first_piece) + file.pieces.pieces(),
                                    [](char done) { return done != 0; });
  return regular;
}

}  // namespace velix
