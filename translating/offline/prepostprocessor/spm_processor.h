// SentencePiece subwords of one side of a translation model: text becomes
// pieces and ids, every encoding closed by the end-of-sentence id, and ids
// become pieces again.
//
// The model file comes from the package, as a file handle or by its base
// name in the model directory; a file that does not load as a model is an
// error of Create. A created processor is read-only and may be shared by
// threads; it keeps its file handle.
#ifndef TRANSLATING_OFFLINE_PREPOSTPROCESSOR_SPM_PROCESSOR_H_
#define TRANSLATING_OFFLINE_PREPOSTPROCESSOR_SPM_PROCESSOR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tolvane/device/mt/embedded/sentence_piece_model_params.pb.h"
#include "util/sentencepiece/sentencepiece_model.h"

namespace translating {
namespace offline {
namespace prepostprocessor {

class SpmProcessor {
 public:
  struct EncodeOutput {
    // Each piece's surface text, in order; the last is the end of the
    // sentence, whose surface is empty.
    std::vector<std::string> pieces;
    // Each piece's id.
    std::vector<int32_t> ids;
  };

  // Opens the file named by params field 1 (a plain base name) in
  // `model_dir`; its open error is returned.
  static absl::StatusOr<std::unique_ptr<SpmProcessor>> Create(
      const SentencePieceModelParams& params, absl::string_view model_dir);
  // InvalidArgument for a null handle or bytes that are not a model.
  static absl::StatusOr<std::unique_ptr<SpmProcessor>> Create(
      const SentencePieceModelParams& params,
      std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> file_handle);

  absl::StatusOr<EncodeOutput> Encode(absl::string_view text) const;
  // One text per id: "<unk>" for an id the model marks unknown, else the
  // piece's surface text. InvalidArgument for an id outside the model.
  absl::StatusOr<std::vector<std::string>> Decode(const std::vector<int>& ids) const;
  int EosId() const;

  const SentencePieceModelParams& params() const { return params_; }

 private:
  SpmProcessor(const SentencePieceModelParams& params,
               std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> file_handle)
      : params_(params), file_handle_(std::move(file_handle)) {}
  absl::Status Load();

  std::unique_ptr<util::SentencePieceModel> model_;
  SentencePieceModelParams params_;
  std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> file_handle_;
};

}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_PREPOSTPROCESSOR_SPM_PROCESSOR_H_
