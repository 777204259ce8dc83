// One verified FlatBuffer in memory, whichever way it arrived: wrapped from
// caller memory, owned as a string, read from a file, built in memory, or
// given as a root table pointer. The file object keeps the root table pointer
// and a release callback that owns (or does not own) the bytes.
//
//   ASSIGN_OR_RETURN(std::unique_ptr<FlatBufferFile<PipelineDef>> file,
//                    FlatBufferFile<PipelineDef>::LoadFile("TVPD", path));
//   const PipelineDef* pipeline = file->root();
//
// Verification (FromBuffer and everything built on it), in order:
//   1. 15 bytes or fewer: InvalidArgument "Provided serialized flatbuffer
//      buffer is too small to be legit at size=<n>".
//   2. 2^31 - 1 bytes or more, which the FlatBuffers verifier cannot check:
//      InvalidArgument "Provided serialized flatbuffer buffer is too large to
//      verify at size=<n>".
//   3. With an identifier, bytes 4 to 7 must equal its first four characters:
//      InvalidArgument "Provided serialized buffer does not contain the
//      expected type; magic bytes mismatch (expected <identifier>)".
//   4. The FlatBuffers verifier (depth 64, at most 1,000,000 tables, alignment
//      and nested-buffer checks on) must accept the root type: InvalidArgument
//      "FlatBuffer failed to verify as expected type; possibly corrupt input".
// On failure the object keeps no root and does not take the callback.
//
// LoadFile reads the whole file into memory owned by the object (aligned to 64
// bytes) instead of mapping it: a mapping of a file that another process
// truncates later faults on the next access (SIGBUS), privately mapped or not,
// and a FlatBuffer is read in place for as long as the object lives.
#ifndef TOLVANE_DEVICE_BASE_FLATBUFFER_FILE_H_
#define TOLVANE_DEVICE_BASE_FLATBUFFER_FILE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "flatbuffers/flatbuffers.h"

namespace tolvane {
namespace device {
namespace inference {

class FlatBufferFileBase {
 public:
  // Owns whatever keeps the bytes alive; called once when the file is
  // destroyed, then destroyed itself. May be empty.
  using ReleaseCallback = std::function<void()>;
  // Verifies the buffer as the expected root type; `identifier` may be null.
  using VerifierFn = bool (*)(const char* identifier, flatbuffers::Verifier* verifier);

  FlatBufferFileBase() = default;
  FlatBufferFileBase(const FlatBufferFileBase&) = delete;
  FlatBufferFileBase& operator=(const FlatBufferFileBase&) = delete;
  virtual ~FlatBufferFileBase();

  // Stores an already verified root and its callback; always OK.
  absl::Status Create(const void* root, ReleaseCallback release);
  // Create with a callback that owns nothing.
  absl::Status Wrap(const void* root);
  // Create with a callback that owns the builder's buffer.
  absl::Status CreateWithBackingBuffer(const void* root, flatbuffers::DetachedBuffer buffer);

  // Verifies `buffer` (see the header comment) and on success stores its root
  // and takes `release`. `identifier` may be null (not checked).
  absl::Status FromBuffer(const char* identifier, absl::Span<const uint8_t> buffer,
                          ReleaseCallback release, VerifierFn verifier);
  // FromBuffer over bytes that the caller keeps alive as long as the file.
  absl::Status WrapBuffer(const char* identifier, absl::Span<const uint8_t> buffer,
                          VerifierFn verifier);
  // FromBuffer over a string that the file takes over.
  absl::Status FromString(const char* identifier, std::string contents, VerifierFn verifier);
  // Reads the file at `path` into memory the file owns and verifies it:
  //   NotFound "Unable to stat file <path>: <system text>"
  //   Unavailable "Unable to open file <path>: <system text>"
  //   Unavailable "Mapping failed on file (ensure uncompressed): <path>" for an
  //     empty file or one that cannot be read in full
  //   then the errors of FromBuffer.
  absl::Status LoadFile(const char* identifier, absl::string_view path, VerifierFn verifier);

  const void* root_ptr() const { return root_; }

 private:
  const void* root_ = nullptr;
  ReleaseCallback release_;
};

// A FlatBufferFileBase for the root table type T, owned uniquely.
template <typename T>
class FlatBufferFile : public FlatBufferFileBase {
 public:
  static bool VerifierFnT(const char* identifier, flatbuffers::Verifier* verifier) {
    return verifier->VerifyBuffer<T>(identifier);
  }

  // Wraps bytes that the caller keeps alive as long as the file.
  static absl::StatusOr<std::unique_ptr<FlatBufferFile>> WrapBuffer(
      const char* identifier, absl::Span<const uint8_t> buffer) {
    auto file = std::make_unique<FlatBufferFile>();
    absl::Status status = file->FlatBufferFileBase::WrapBuffer(identifier, buffer, &VerifierFnT);
    if (!status.ok()) return status;
    return file;
  }
  // Takes over `contents`.
  static absl::StatusOr<std::unique_ptr<FlatBufferFile>> FromString(const char* identifier,
                                                                    std::string contents) {
    auto file = std::make_unique<FlatBufferFile>();
    absl::Status status =
        file->FlatBufferFileBase::FromString(identifier, std::move(contents), &VerifierFnT);
    if (!status.ok()) return status;
    return file;
  }
  static absl::StatusOr<std::unique_ptr<FlatBufferFile>> LoadFile(const char* identifier,
                                                                  absl::string_view path) {
    auto file = std::make_unique<FlatBufferFile>();
    absl::Status status = file->FlatBufferFileBase::LoadFile(identifier, path, &VerifierFnT);
    if (!status.ok()) return status;
    return file;
  }
  // Wraps an already verified root (for example a table inside another file)
  // with a callback that keeps its bytes alive.
  static std::unique_ptr<FlatBufferFile> Create(const T* root, ReleaseCallback release) {
    auto file = std::make_unique<FlatBufferFile>();
    file->FlatBufferFileBase::Create(root, std::move(release)).IgnoreError();
    return file;
  }

  // `count` files wrapping `file`'s root that share it: `file` (and the bytes
  // it keeps alive) is destroyed with the last of them, or at once for a
  // count below 1.
  static absl::StatusOr<std::vector<std::unique_ptr<FlatBufferFile>>> CreateShareGroup(
      std::unique_ptr<FlatBufferFile> file, int count) {
    std::vector<std::unique_ptr<FlatBufferFile>> members;
    if (count < 1) return members;
    std::shared_ptr<FlatBufferFile> shared(std::move(file));
    members.reserve(count);
    for (int i = 0; i < count; ++i) members.push_back(Create(shared->root(), [shared] {}));
    return members;
  }

  const T* root() const { return static_cast<const T*>(root_ptr()); }
};

}  // namespace inference
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_BASE_FLATBUFFER_FILE_H_
