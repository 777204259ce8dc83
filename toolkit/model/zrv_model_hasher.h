// Computes the SHA-256 of a downloaded model package, streaming the file in
// 1 MiB reads, and delivers the digest as 64 lower-case hexadecimal digits.
#ifndef TOOLKIT_MODEL_ZRV_MODEL_HASHER_H_
#define TOOLKIT_MODEL_ZRV_MODEL_HASHER_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/error.h"

class ZRVModelHasher {
 public:
  // Either the digest and no error, or no digest and an error.
  using Completion =
      std::function<void(const std::optional<std::string>& hash, platform::ErrorPtr error)>;
  // Replaces the whole computation of a run (tests).
  using TestBlock = std::function<void(Completion completion)>;

  static constexpr size_t kReadBufferSize = 1048576;

  ZRVModelHasher();
  ZRVModelHasher(const ZRVModelHasher&) = delete;
  ZRVModelHasher& operator=(const ZRVModelHasher&) = delete;

  // A hasher whose runs read no file and answer `hash` and `error`.
  static std::shared_ptr<ZRVModelHasher> fakeModelHasherWithSHA256Hash(
      std::optional<std::string> hash, platform::ErrorPtr error);

  // Starts hashing the file at `filePath` and returns at once. The file is
  // read on the hasher's own queue, one run after another; `completion` runs
  // exactly once, on `callbackQueue` (the main queue when none), also when
  // the file cannot be opened or read.
  void runWithFilePath(const std::string& filePath,
                       std::shared_ptr<platform::DispatchQueue> callbackQueue,
                       Completion completion);

  void setTestBlock(TestBlock testBlock);

 private:
  std::shared_ptr<platform::DispatchQueue> queue_;
  std::mutex mu_;
  TestBlock test_block_;
};

#endif  // TOOLKIT_MODEL_ZRV_MODEL_HASHER_H_
