#include "platform/crypto/sha256.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

namespace platform {

struct SHA256::Context {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

SHA256::SHA256() : context_(std::make_unique<Context>()) {
  failed_ = context_->md == nullptr ||
            EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr) != 1;
}

SHA256::~SHA256() = default;

bool SHA256::Update(const void* data, size_t size) {
  if (!failed_ && EVP_DigestUpdate(context_->md.get(), data, size) != 1) failed_ = true;
  return !failed_;
}

std::optional<std::string> SHA256::FinalHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (failed_ || EVP_DigestFinal_ex(context_->md.get(), digest, &length) != 1 || length != 32) {
    failed_ = true;
    return std::nullopt;
  }
  failed_ = true;  // finished: no more updates
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0f];
  }
  return text;
}

std::optional<std::string> SHA256::HexDigest(const std::string& bytes) {
  SHA256 sha;
  sha.Update(bytes.data(), bytes.size());
  return sha.FinalHex();
}

bool RandomBytes(void* bytes, size_t count) {
  auto* out = static_cast<unsigned char*>(bytes);
  while (count > 0) {
    const int chunk = count > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
    if (RAND_bytes(out, chunk) != 1) return false;
    out += chunk;
    count -= static_cast<size_t>(chunk);
  }
  return true;
}

}  // namespace platform
