#include "input/file_pieces.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

#include "input/regular_lines.h"

namespace velix {
namespace {

// Read past a piece's end at first for its last line, and more at a time
// where a line is longer, up to the longest line taken.
constexpr std::size_t LINE_ROOM = 64 << 10;
constexpr std::size_t LONGEST_LINE = 1 << 20;

bool is_regular_file(const struct stat& status) { return S_ISREG(status.st_mode) && status.st_size > 0; }

}  // namespace

FilePieces::FilePieces(const std::string& file, std::uint64_t most_bytes, std::size_t piece_bytes)
    : piece_bytes_(std::max<std::size_t>(piece_bytes, 1)) {
  // The kind is looked at before the file is opened: opening a device or a
  // pipe may wait or act.
  struct stat named {};
  if (::stat(file.c_str(), &named) != 0 || !is_regular_file(named)) return;
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  const bool usable = ::fstat(fd, &opened) == 0 && is_regular_file(opened) &&
                      static_cast<std::uint64_t>(opened.st_size) <= most_bytes &&
                      static_cast<std::uint64_t>(opened.st_size) / piece_bytes_ < INT_MAX / 2;
  if (!usable) {
    ::close(fd);
    return;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(opened.st_size);
  pieces_ = static_cast<int>((size_ + piece_bytes_ - 1) / piece_bytes_);
}

FilePieces::~FilePieces() {
  if (fd_ >= 0) ::close(fd_);
}

FilePieces::FilePieces(FilePieces&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      piece_bytes_(other.piece_bytes_),
      pieces_(std::exchange(other.pieces_, 0)) {}

bool FilePieces::read_bytes(std::uint64_t offset, std::size_t length, std::vector<char>& buffer, std::size_t at) const {
  if (buffer.size() < at + length) buffer.resize(at + length);
  for (std::size_t done = 0; done < length;) {
    const ssize_t got = ::pread(fd_, buffer.data() + at + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// A line begins at offset 0 and after every line feed but one that ends the file.
int FilePieces::load(int piece, PieceText& text) const {
  const std::uint64_t begin = static_cast<std::uint64_t>(piece) * piece_bytes_;
  const std::uint64_t end = std::min<std::uint64_t>(begin + piece_bytes_, size_);
  // From the line feed before the piece, so that a line that begins right at it is seen.
  text.from = piece == 0 ? 0 : begin - 1;
  text.held = static_cast<std::size_t>(std::min<std::uint64_t>(end - text.from + LINE_ROOM, size_ - text.from));
  if (!read_bytes(text.from, text.held, text.bytes, 0)) return -1;
  // The line feeds before the lines that begin in [begin, end).
  int lines = piece == 0 ? 1 : 0;
  const char* const stop = text.bytes.data() + (end - 1 - text.from);
  for (const char* pos = text.bytes.data();
       (pos = static_cast<const char*>(std::memchr(pos, '\n', static_cast<std::size_t>(stop - pos))));) {
    ++lines;
    ++pos;
  }
  return lines;
}

bool FilePieces::read_lines(int piece, int first_probe, int lines, const ValueColumns& to, PieceText& text) const {
  const std::uint64_t begin = static_cast<std::uint64_t>(piece) * piece_bytes_;
  const std::uint64_t end = std::min<std::uint64_t>(begin + piece_bytes_, size_);
  std::vector<char>& bytes = text.bytes;
  std::size_t start = 0;  // of the line being read, in bytes
  if (piece > 0) {
    const void* feed = std::memchr(bytes.data(), '\n', static_cast<std::size_t>(end - text.from));
    if (feed == nullptr) return false;
    start = static_cast<std::size_t>(static_cast<const char*>(feed) - bytes.data()) + 1;
  }
  for (int i = 0; i < lines; ++i) {
    if (text.from + start >= end) return false;  // fewer lines begin in the piece than it was counted to hold
    std::size_t stop = start;
    for (;;) {
      const void* feed = std::memchr(bytes.data() + stop, '\n', text.held - stop);
      if (feed != nullptr) {
        stop = static_cast<std::size_t>(static_cast<const char*>(feed) - bytes.data());
        break;
      }
      stop = text.held;
      const std::uint64_t left = size_ - text.from - text.held;
      if (left == 0) break;  // the last line, without a line feed
      if (text.held - start > LONGEST_LINE) return false;
      const auto more = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(LINE_ROOM, text.held - start), left));
      if (!read_bytes(text.from + text.held, more, bytes, text.held)) return false;
      text.held += more;
    }
    std::string_view line(bytes.data() + start, stop - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!read_regular_line(line, to.values, to.first + (first_probe - 1 + i), to.stride)) return false;
    start = stop + 1;
  }
  return text.from + start >= end;
}

}  // namespace velix
