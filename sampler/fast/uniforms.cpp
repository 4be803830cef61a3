#include "sampler/fast/uniforms.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <istream>
#include <ostream>
#include <streambuf>

#include "sampler/fast/vectors.h"

namespace velix {
namespace {

constexpr int m = 156;
constexpr std::uint64_t upper_mask = 0xFFFFFFFF80000000ULL;
constexpr std::uint64_t lower_mask = 0x7FFFFFFFULL;
constexpr std::uint64_t matrix_a = 0xB5026F5AA96619E9ULL;

inline std::uint64_t twisted(std::uint64_t upper, std::uint64_t lower, std::uint64_t far) {
  const std::uint64_t y = (upper & upper_mask) | (lower & lower_mask);
  return far ^ (y >> 1) ^ ((0 - (y & 1)) & matrix_a);
}

// A stream buffer over a fixed array, so that the engine's text form is made
// and read without the heap.
class ArrayBuffer final : public std::streambuf {
 public:
  ArrayBuffer(char* begin, std::size_t size) {
    setp(begin, begin + size);
    setg(begin, begin, begin + size);
  }
  std::size_t written() const { return static_cast<std::size_t>(pptr() - pbase()); }
};

// Room for 313 numbers of up to 20 digits and their separators.
constexpr std::size_t text_size = 313 * 22 + 16;

bool continues_alike(const std::mt19937_64& engine, const FastMersenne& mt) {
  std::mt19937_64 a = engine;
  FastMersenne b = mt;
  // Across one twist, so that the whole state is checked.
  for (int i = 0; i < FastMersenne::n + 2; ++i)
    if (a() != b.next_bits()) return false;
  return true;
}

// The twist and the bulk output are where the stream's time goes.
VELIX_VECTOR_KERNEL void twist_words(std::uint64_t* x) {
  constexpr int n = FastMersenne::n;
  // Each new word needs the old words i + 1 and i + m: the first n - m new
  // words read only old ones, the rest only new words n - m places back.
  for (int i = 0; i < n - m; ++i) x[i] = twisted(x[i], x[i + 1], x[i + m]);
  for (int i = n - m; i < n - 1; ++i) x[i] = twisted(x[i], x[i + 1], x[i - (n - m)]);
  x[n - 1] = twisted(x[n - 1], x[0], x[m - 1]);
}

// uniform_from_bits without the integer-to-double conversion, which has no
// vector form: with the 52 high bits m as the fraction of a number in [1, 2),
// (1 + m 2^-52) - (1 - 2^-53) is exactly (m + 0.5) 2^-52.
VELIX_VECTOR_KERNEL void tempered_uniforms(const std::uint64_t* x, double* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t z = x[i];
    z ^= (z >> 29) & 0x5555555555555555ULL;
    z ^= (z << 17) & 0x71D67FFFEDA60000ULL;
    z ^= (z << 37) & 0xFFF7EEE000000000ULL;
    z ^= z >> 43;
    const std::uint64_t one = (z >> 12) | 0x3FF0000000000000ULL;
    double d;
    std::memcpy(&d, &one, sizeof d);
    out[i] = d - (1.0 - 0x1p-53);
  }
}

}  // namespace

void FastMersenne::twist() {
  twist_words(x_);
  p_ = 0;
}

void FastMersenne::fill(double* out, std::size_t count) {
  while (count > 0) {
    if (p_ >= n) twist();
    const std::size_t run = std::min<std::size_t>(count, static_cast<std::size_t>(n - p_));
    tempered_uniforms(x_ + p_, out, run);
    out += run;
    count -= run;
    p_ += static_cast<int>(run);
  }
}

void FastMersenne::discard(std::uint64_t count) {
  while (count > 0) {
    if (p_ >= n) twist();
    const std::uint64_t run = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(n - p_));
    p_ += static_cast<int>(run);
    count -= run;
  }
}

bool FastMersenne::operator==(const FastMersenne& other) const {
  return p_ == other.p_ && std::equal(x_, x_ + n, other.x_);
}

// libstdc++ writes the n words of its array and then its position in it.
bool FastMersenne::load(const std::mt19937_64& engine) {
  char text[text_size];
  ArrayBuffer buffer(text, sizeof text);
  std::ostream out(&buffer);
  out << engine;
  if (!out) return false;
  const char* at = text;
  const char* const end = text + buffer.written();
  std::uint64_t values[n + 1];
  for (int i = 0; i <= n; ++i) {
    while (at < end && *at == ' ') ++at;
    const auto [next, error] = std::from_chars(at, end, values[i]);
    if (error != std::errc()) return false;
    at = next;
  }
  while (at < end && *at == ' ') ++at;
  if (at != end || values[n] > static_cast<std::uint64_t>(n)) return false;
  FastMersenne candidate;
  std::copy(values, values + n, candidate.x_);
  candidate.p_ = static_cast<int>(values[n]);
  if (!continues_alike(engine, candidate)) return false;
  *this = candidate;
  return true;
}

bool FastMersenne::store(std::mt19937_64& engine) const {
  char text[text_size];
  char* at = text;
  char* const end = text + sizeof text;
  for (int i = 0; i <= n; ++i) {
    const std::uint64_t value = i < n ? x_[i] : static_cast<std::uint64_t>(p_);
    // One place is kept for the separator.
    const auto [next, error] = std::to_chars(at, end - 1, value);
    if (error != std::errc()) return false;
    at = next;
    *at++ = ' ';
  }
  ArrayBuffer buffer(text, static_cast<std::size_t>(at - text));
  std::istream in(&buffer);
  std::mt19937_64 result;
  in >> result;
  if (!in || !continues_alike(result, *this)) return false;
  engine = result;
  return true;
}

void RecordedStream::drop_read() {
  record_->erase(record_->begin(), record_->begin() + static_cast<std::ptrdiff_t>(read_));
  read_ = 0;
}

}  // namespace velix
