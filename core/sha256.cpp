/*
 * Computes SHA-256 digests of bytes given in pieces of any size. Sha256::add gathers them into
 * 64-byte blocks, keeping an incomplete one in `pending_`, and blocks folds the full ones into
 * `state_`, through the processor's SHA instructions where it has them and else through block.
 * Both ways must leave the same state, eight words in the order a to h. hex_digest pads the
 * message and ends it, so it is called once, after the last add; file_sha256 runs the whole
 * sequence over a file.
 */
#include "core/sha256.h"

#include <fstream>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "core/velix_error.h"

namespace velix {
namespace {

// Entry i belongs to round i; the instruction path loads the entries four at a time, so they must
// stay contiguous and in order.
constexpr std::array<std::uint32_t, 64> round_constants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// `n` must lie from 1 to 31: at 0 the left shift would be by 32, which is undefined for a 32-bit
// word.
constexpr std::uint32_t rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

#if defined(__x86_64__)
// The processor's SHA extensions (with the SSSE3 and SSE4.1 they need).
bool has_sha_instructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // __get_cpuid returns 0 when the processor lacks the leaf, and the registers then say nothing.
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSSE3) || !(c & bit_SSE4_1)) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
}

// `n` blocks through the SHA extensions, about ten times as fast as the
// rounds in plain code: the state is held as ABEF and CDGH, each
// instruction does two rounds, and the message schedule is four words a step.
__attribute__((target("sha,ssse3,sse4.1"))) void sha_instruction_blocks(std::uint32_t* state, const unsigned char* data,
                                                                        std::size_t n) {
  // Reverses the bytes within each 32-bit word, as the message's words are big-endian and the
  // processor loads them little-endian.
  const __m128i byte_order = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The two shuffles, the align and the blend regroup a b c d and e f g h into the halves that the
  // round instruction works on.
  __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  __m128i abef = _mm_alignr_epi8(dcba, cdgh, 8);
  cdgh = _mm_blend_epi16(cdgh, dcba, 0xF0);
  for (; n > 0; --n, data += 64) {
    const __m128i abef_before = abef, cdgh_before = cdgh;
    __m128i words[4];  // the schedule's words 4j to 4j + 3, j modulo 4
    for (int j = 0; j < 4; ++j)
      words[j] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * j)), byte_order);
    for (int j = 0; j < 16; ++j) {
      __m128i& now = words[j % 4];
      __m128i sum = _mm_add_epi32(now, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&round_constants[4 * j])));
      // Two rounds turn the old ABEF into the new CDGH, so only the new ABEF is computed, into
      // `cdgh`. The second call does the same the other way round, and after four rounds both
      // names fit their contents again.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, sum);
      // The round instruction reads its two sums from the lower half, so the upper two are moved
      // down.
      sum = _mm_shuffle_epi32(sum, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, sum);
      // Sixteen steps use 64 words, of which 16 are loaded; the twelve steps 0 to 11 make the
      // other 48.
      if (j < 12) {  // the words 4j + 16 to 4j + 19 in the place of 4j to 4j + 3
        const __m128i& next = words[(j + 1) % 4];
        const __m128i& third = words[(j + 2) % 4];
        const __m128i& last = words[(j + 3) % 4];
        // For j = 0 this makes words 16 to 19: msg1 adds the s0 terms to words 0 to 3, the align
        // supplies words 9 to 12 (the w[i - 7] of block), and msg2 adds the s1 terms.
        now =
            _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(now, next), _mm_alignr_epi8(last, third, 4)), last);
      }
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  // Undoes the regrouping, so that `state` again holds a to h in order.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// Asked once, at program start. A digest taken by an earlier static initializer finds false here
// and goes through block, with the same result.
const bool sha_instructions = has_sha_instructions();
#endif

}  // namespace

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::blocks(const unsigned char* data, std::size_t n) {
#if defined(__x86_64__)
  if (sha_instructions) return sha_instruction_blocks(state_.data(), data, n);
#endif
  for (; n > 0; --n, data += 64) block(data);
}

void Sha256::block(const unsigned char* data) {
  std::array<std::uint32_t, 64> w;
  // Big-endian: the bytes 61 62 63 80 (hex) make the word 0x61626380. Each is widened before its
  // shift, as a byte promoted to int could overflow at 24 bits.
  for (int i = 0; i < 16; ++i)
    w[i] = std::uint32_t{data[4 * i]} << 24 | std::uint32_t{data[4 * i + 1]} << 16 |
           std::uint32_t{data[4 * i + 2]} << 8 | std::uint32_t{data[4 * i + 3]};
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // A copy: `state_` must keep its old values until the rounds' result is added to them below.
  auto [a, b, c, d, e, f, g, h] = state_;
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t t1 =
        h + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25)) + ((e & f) ^ (~e & g)) + round_constants[i] + w[i];
    const std::uint32_t t2 = (rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const std::array<std::uint32_t, 8> added = {a, b, c, d, e, f, g, h};
  for (int i = 0; i < 8; ++i) state_[i] += added[i];
}

void Sha256::add(std::string_view bytes) {
  total_bytes_ += bytes.size();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  // With 10 bytes pending, 100 new ones first give 54 to fill the block; the other 46 make no full
  // block and wait in `pending_`.
  if (pending_size_ > 0) {
    const std::size_t take = std::min(n, 64 - pending_size_);
    std::copy(data, data + take, pending_.begin() + static_cast<std::ptrdiff_t>(pending_size_));
    pending_size_ += take;
    data += take;
    n -= take;
    // Still short of a block, with all the input used up.
    if (pending_size_ < 64) return;
    blocks(pending_.data(), 1);
    pending_size_ = 0;
  }
  blocks(data, n / 64);
  data += n / 64 * 64;
  n %= 64;
  std::copy(data, data + n, pending_.begin());
  pending_size_ = n;
}

std::string Sha256::hex_digest() {
  // Taken before add(padding), which counts the padding in `total_bytes_` too.
  const std::uint64_t bits = total_bytes_ * 8;
  std::string padding(1, '\x80');
  // Leaves 8 bytes of a block for the length. With 3 bytes pending the padding is 53 bytes (3 + 53
  // + 8 = 64); with 60 pending no room is left, so it runs into a second block (60 + 60 + 8 =
  // 128).
  padding.resize((pending_size_ < 56 ? 56 : 120) - pending_size_, '\0');
  for (int i = 7; i >= 0; --i) padding += static_cast<char>((bits >> (8 * i)) & 0xff);
  add(padding);
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  // Highest four bits first and leading zeros kept, so the text always has 64 characters.
  for (std::uint32_t word : state_)
    for (int shift = 28; shift >= 0; shift -= 4) hex += digits[(word >> shift) & 0xf];
  return hex;
}

std::string file_sha256(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw VelixError("cannot open", file.string(), 0, system_reason());
  Sha256 digest;
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and sets the fail state, yet its bytes count: gcount
    // tells how many there are. An empty file adds none and gets the digest of an empty message.
    digest.add(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  // The loop ends at the end of the file and on a read error alike; only bad() tells the error
  // apart.
  if (in.bad()) throw VelixError("read error", file.string(), 0, system_reason());
  return digest.hex_digest();
}

}  // namespace velix
