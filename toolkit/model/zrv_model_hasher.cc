#include "toolkit/model/zrv_model_hasher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include <openssl/evp.h>

#include "absl/strings/str_format.h"
#include "platform/foundation/file_manager.h"
#include "toolkit/common/zrv_errors.h"

namespace {

struct HashResult {
  std::optional<std::string> hash;
  platform::ErrorPtr error;
};

HashResult Failure(platform::ErrorPtr error) { return {std::nullopt, std::move(error)}; }

// Closes the descriptor when the run ends.
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { ::close(fd_); }

 private:
  int fd_;
};

HashResult HashFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return Failure(zrv_mlErrorWithCode_description_underlyingError(
        ZRVErrorCodeUnknown, "Failed to open the model for hash",
        platform::FileManager::PosixError(errno, "cannot open", path)));
  }
  FileCloser closer(fd);

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (context == nullptr) {
    return Failure(zrv_unknownMLErrorWithDescription("Failed to initialize SHA-256 hash"));
  }
  int rc = EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  if (rc != 1) {
    return Failure(zrv_unknownMLErrorWithDescription(
        absl::StrFormat("Failed to initialize SHA-256 hash (return code: %d)", rc)));
  }

  std::vector<unsigned char> buffer(ZRVModelHasher::kReadBufferSize);
  for (;;) {
    ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      return Failure(zrv_mlErrorWithCode_description_underlyingError(
          ZRVErrorCodeUnknown, "Failed to read the model for hash",
          platform::FileManager::PosixError(errno, "cannot read", path)));
    }
    if (count == 0) break;  // end of the file
    rc = EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(count));
    if (rc != 1) {
      return Failure(zrv_unknownMLErrorWithDescription(
          absl::StrFormat("Failed to update SHA-256 hash (return code: %d)", rc)));
    }
  }

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  rc = EVP_DigestFinal_ex(context.get(), digest, &length);
  if (rc != 1 || length != 32) {
    return Failure(zrv_unknownMLErrorWithDescription(
        absl::StrFormat("Failed to finalize SHA-256 hash (return code: %d)", rc)));
  }
  std::string text;
  text.reserve(64);
  for (unsigned int i = 0; i < length; ++i) absl::StrAppendFormat(&text, "%02x", digest[i]);
  return {std::move(text), nullptr};
}

void Deliver(const std::shared_ptr<platform::DispatchQueue>& queue,
             ZRVModelHasher::Completion completion, HashResult result) {
  if (!completion) return;
  std::shared_ptr<platform::DispatchQueue> target = queue ? queue : platform::MainQueue();
  target->async([completion = std::move(completion), result = std::move(result)] {
    completion(result.hash, result.error);
  });
}

}  // namespace

ZRVModelHasher::ZRVModelHasher()
    : queue_(platform::CreateSerialQueue("com.norvale.zarvo.modelhasher")) {}

std::shared_ptr<ZRVModelHasher> ZRVModelHasher::fakeModelHasherWithSHA256Hash(
    std::optional<std::string> hash, platform::ErrorPtr error) {
  auto hasher = std::make_shared<ZRVModelHasher>();
  hasher->setTestBlock([hash = std::move(hash), error = std::move(error)](Completion completion) {
    if (completion) completion(hash, error);
  });
  return hasher;
}

void ZRVModelHasher::setTestBlock(TestBlock testBlock) {
  std::lock_guard<std::mutex> lock(mu_);
  test_block_ = std::move(testBlock);
}

void ZRVModelHasher::runWithFilePath(const std::string& filePath,
                                     std::shared_ptr<platform::DispatchQueue> callbackQueue,
                                     Completion completion) {
  TestBlock test_block;
  {
    std::lock_guard<std::mutex> lock(mu_);
    test_block = test_block_;
  }
  if (test_block) {
    std::shared_ptr<platform::DispatchQueue> target =
        callbackQueue ? callbackQueue : platform::MainQueue();
    target->async([test_block = std::move(test_block), completion = std::move(completion)] {
      test_block(completion);
    });
    return;
  }
  queue_->async([filePath, callbackQueue = std::move(callbackQueue),
                 completion = std::move(completion)]() mutable {
    Deliver(callbackQueue, std::move(completion), HashFile(filePath));
  });
}
