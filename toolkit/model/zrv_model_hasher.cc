/*
 * Hashes a file away from the calling thread: a run is queued on the hasher's serial queue, the
 * file goes through SHA-256 chunk by chunk, and the digest or error is posted to the callback
 * queue. A test block, when set, replaces that path and runs directly on the callback queue. The
 * queued work captures what it needs by value and not the hasher itself, so it does not use the
 * object's members later.
 */
#include "toolkit/model/zrv_model_hasher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "platform/crypto/sha256.h"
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
  // Takes ownership of an open descriptor, so it is created only after the check for a failed
  // open; each later return then closes the file.
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { ::close(fd_); }

 private:
  int fd_;
};

HashResult HashFile(const std::string& path) {
  int fd;
  // EINTR means that a signal interrupted the call, not that the file is unreadable, so the open
  // is tried again.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return Failure(zrv_mlErrorWithCode_description_underlyingError(
        ZRVErrorCodeUnknown, "Failed to open the model for hash",
        platform::FileManager::PosixError(errno, "cannot open", path)));
  }
  FileCloser closer(fd);

  platform::SHA256 sha256;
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
    // Only the first `count` bytes are new. For a file of 1048577 bytes the second read brings 1
    // byte, and the rest of the buffer still holds the first chunk.
    if (!sha256.Update(buffer.data(), static_cast<size_t>(count))) {
      return Failure(zrv_unknownMLErrorWithDescription("Failed to update SHA-256 hash"));
    }
  }
  std::optional<std::string> digest = sha256.FinalHex();
  if (!digest.has_value()) {
    return Failure(zrv_unknownMLErrorWithDescription("Failed to finalize SHA-256 hash"));
  }
  return {std::move(*digest), nullptr};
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
  // Holds its own copies of the answer, so each run of the fake gets the same one.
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
    // Copied under the lock and called outside it, so a test block may itself call setTestBlock
    // without deadlocking.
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
  // The path is copied because the caller's string may be gone when the queue reaches this run.
  // The lambda is mutable so that it can move the completion out of its capture.
  queue_->async([filePath, callbackQueue = std::move(callbackQueue),
                 completion = std::move(completion)]() mutable {
    Deliver(callbackQueue, std::move(completion), HashFile(filePath));
  });
}
