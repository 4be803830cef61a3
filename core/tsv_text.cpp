/*
 * Writes and parses tab-separated cells. Writing appends to the caller's string. Reading moves one
 * position through the text: a quoted part is taken first, then whatever follows up to the
 * separator, which tells whether the record goes on. The text is only viewed, so it must outlive
 * the reader.
 */
#include "core/tsv_text.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "core/round_trip_text.h"
#include "core/spreadsheet_text.h"
#include "core/velix_error.h"

namespace velix {

void put_tsv_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "NA";
    return;
  }
  append_round_trip_text(out, value);
}

void put_tsv_text(std::string& out, std::string_view text) {
  const bool quoted = text.find_first_of("\t\r\n\"") != std::string_view::npos;
  if (quoted) out += '"';
  // The mark goes inside the quotes, so that it stands in front once they are taken off: =a"b
  // becomes "'=a""b".
  if (needs_text_mark(text)) out += TEXT_MARK;
  if (!quoted) {
    out += text;
    return;
  }
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

bool TsvRecords::next(std::vector<std::string>& cells) {
  if (at_ >= text_.size()) return false;
  line_ = next_line_;
  std::size_t used = 0;
  for (bool more = true; more;) {
    // Strings of the last record are reused; the resize below drops those left from a longer one.
    if (used == cells.size()) cells.emplace_back();
    std::string& cell = cells[used++];
    cell.clear();
    if (at_ < text_.size() && text_[at_] == '"') read_quoted(cell);
    more = read_plain(cell) == '\t';
  }
  cells.resize(used);
  for (std::string& cell : cells)
    if (!cell.empty() && cell.front() == TEXT_MARK) cell.erase(0, 1);
  return true;
}

char TsvRecords::read_plain(std::string& cell) {
  std::size_t stop = at_;
  while (stop < text_.size() && text_[stop] != '\t' && text_[stop] != '\n') ++stop;
  std::size_t length = stop - at_;
  const char end = stop < text_.size() ? text_[stop] : '\n';
  if (end == '\n' && length > 0 && text_[stop - 1] == '\r') --length;
  cell.append(text_.substr(at_, length));
  if (end == '\n' && stop < text_.size()) ++next_line_;
  at_ = stop + 1;
  return end;
}

void TsvRecords::read_quoted(std::string& cell) {
  for (++at_; at_ < text_.size();) {
    const std::size_t quote = std::min(text_.find('"', at_), text_.size());
    const std::string_view part = text_.substr(at_, quote - at_);
    cell.append(part);
    // Line ends inside quotes count too, so that line() stays true to the file.
    next_line_ += static_cast<int>(std::count(part.begin(), part.end(), '\n'));
    at_ = quote + 1;
    // A quote right after this one makes a doubled pair, which stands for one quote.
    if (at_ >= text_.size() || text_[at_] != '"') return;
    cell += '"';
    ++at_;
  }
}

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  // The last, short read fails yet delivers bytes; gcount keeps them.
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) throw VelixError("read error", file.string(), 0, system_reason());
  return text;
}

}  // namespace velix
