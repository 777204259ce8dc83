#include "platform/crypto/sha256.h"

// The digest functions without the library's provider layer: the provider
// machinery (algorithm tables, configuration, its random generator) would be
// linked into and relocated at every start of the programs that need only
// SHA-256. They are deprecated in favour of that layer but kept by the
// library, and run the same assembly.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>
#include <sys/random.h>

#include <cerrno>

namespace platform {

struct SHA256::Context {
  SHA256_CTX sha;
};

SHA256::SHA256() : context_(std::make_unique<Context>()) {
  failed_ = SHA256_Init(&context_->sha) != 1;
}

SHA256::~SHA256() = default;

bool SHA256::Update(const void* data, size_t size) {
  if (!failed_ && SHA256_Update(&context_->sha, data, size) != 1) failed_ = true;
  return !failed_;
}

std::optional<std::string> SHA256::FinalHex() {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  if (failed_ || SHA256_Final(digest, &context_->sha) != 1) {
    failed_ = true;
    return std::nullopt;
  }
  failed_ = true;  // finished: no more updates
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * sizeof digest);
  for (unsigned char byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0f];
  }
  return text;
}

std::optional<std::string> SHA256::HexDigest(const std::string& bytes) {
  SHA256 sha;
  sha.Update(bytes.data(), bytes.size());
  return sha.FinalHex();
}

bool RandomBytes(void* bytes, size_t count) {
  // The kernel's generator, the one the library's own seeds itself from.
  auto* out = static_cast<unsigned char*>(bytes);
  while (count > 0) {
    const ssize_t got = getrandom(out, count, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace platform
