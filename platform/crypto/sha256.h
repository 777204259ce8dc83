// SHA-256 digests from the system's cryptography library and random bytes
// from the kernel's generator.
#ifndef PLATFORM_CRYPTO_SHA256_H_
#define PLATFORM_CRYPTO_SHA256_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// A SHA-256 digest computed over data given in pieces.
class SHA256 {
 public:
  SHA256();
  ~SHA256();
  SHA256(const SHA256&) = delete;
  SHA256& operator=(const SHA256&) = delete;

  // Adds `size` bytes at `data`. False when the library fails; the digest is
  // then unusable.
  bool Update(const void* data, size_t size);
  // The digest as 64 lower-case hexadecimal digits; none when the library
  // failed. Ends the computation: no Update may follow.
  std::optional<std::string> FinalHex();

  // The digest of `bytes` in one call.
  static std::optional<std::string> HexDigest(const std::string& bytes);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool failed_ = false;
};

// Fills `bytes` with `count` bytes from a cryptographically secure source.
// False when none is available.
bool RandomBytes(void* bytes, size_t count);

}  // namespace platform

#endif  // PLATFORM_CRYPTO_SHA256_H_
