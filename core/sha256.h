// SHA-256 of a file, as `sha256sum` prints it, so that a run's record names
// exactly the input it read.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velix {

class Sha256 {
 public:
  Sha256();
  void add(std::string_view bytes);
  // The digest in 64 lower-case hex digits; the object is spent after it.
  std::string hex_digest();

 private:
  // `n` blocks of 64 bytes: through the processor's SHA instructions where it has them.
  void blocks(const unsigned char* data, std::size_t n);
  void block(const unsigned char* data);
  std::array<std::uint32_t, 8> state_;
  std::array<unsigned char, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_bytes_ = 0;
};

// The digest of a file's bytes; throws VelixError when it cannot be read.
std::string file_sha256(const std::filesystem::path& file);

}  // namespace velix
