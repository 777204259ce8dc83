/*
 * Turns sentence text into SentencePiece pieces and ids and back, through one model held in
 * memory. The directory form of Create only resolves and opens the file, then hands over to the
 * handle form, which builds the object and runs Load before a caller gets it. Encode and Decode
 * therefore use the model without a null check. Both repack the model's pieces into plain vectors
 * and turn its error text into a status.
 */
#include "translating/offline/prepostprocessor/spm_processor.h"

#include <utility>

#include "absl/strings/str_cat.h"
#include "tolvane/device/mt/embedded/file_utils.h"
#include "translating/offline/vaultra/model_file_path.h"

namespace translating {
namespace offline {
namespace prepostprocessor {

absl::StatusOr<std::unique_ptr<SpmProcessor>> SpmProcessor::Create(
    const SentencePieceModelParams& params, absl::string_view model_dir) {
  // A name that is not a plain base name is refused here, before a file is opened.
  absl::StatusOr<std::string> path = vaultra::ModelFilePath(model_dir, params.model_file());
  if (!path.ok()) return path.status();
  absl::StatusOr<std::shared_ptr<const vaultra::FileHandle>> handle =
      vaultra::FileHandle::Create(*path);
  if (!handle.ok()) return handle.status();
  return Create(params, *std::move(handle));
}

absl::StatusOr<std::unique_ptr<SpmProcessor>> SpmProcessor::Create(
    const SentencePieceModelParams& params,
    std::shared_ptr<const tolvane::device::mt::embedded::FileHandle> file_handle) {
  if (file_handle == nullptr) {
    return absl::InvalidArgumentError(
        absl::StrCat("No file handle for the SentencePiece model ", params.model_file()));
  }
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<SpmProcessor> processor(new SpmProcessor(params, std::move(file_handle)));
  absl::Status status = processor->Load();
  if (!status.ok()) return status;
  return processor;
}

absl::Status SpmProcessor::Load() {
  std::string error;
  model_ = util::SentencePieceModel::Load(
      std::string_view(file_handle_->data(), file_handle_->length()), &error);
  // The null test comes first so that a failed load is not dereferenced. With "eos" set, the model
  // itself closes each encoding, so Encode adds no id of its own.
  if (model_ == nullptr || !model_->SetEncodeExtraOptions("eos", &error)) {
    model_.reset();
    return absl::InvalidArgumentError(
        absl::StrCat("Failed to load the SentencePiece model ", params_.model_file(), ": ", error));
  }
  return absl::OkStatus();
}

absl::StatusOr<SpmProcessor::EncodeOutput> SpmProcessor::Encode(absl::string_view text) const {
  std::vector<util::SentencePieceModel::Piece> pieces;
  std::string error;
  if (!model_->Encode(std::string_view(text.data(), text.size()), &pieces, &error)) {
    return absl::InvalidArgumentError(absl::StrCat("SentencePiece encoding failed: ", error));
  }
  EncodeOutput output;
  output.pieces.reserve(pieces.size());
  output.ids.reserve(pieces.size());
  // Not const, so that each surface can be moved out. Both vectors grow together: index i means
  // the same piece in both.
  for (util::SentencePieceModel::Piece& piece : pieces) {
    output.pieces.push_back(std::move(piece.surface));
    output.ids.push_back(piece.id);
  }
  return output;
}

absl::StatusOr<std::vector<std::string>> SpmProcessor::Decode(const std::vector<int>& ids) const {
  std::vector<util::SentencePieceModel::Piece> pieces;
  std::string error;
  // One bad id fails the whole call; no partial list is returned.
  if (!model_->Decode(ids, &pieces, &error)) {
    return absl::InvalidArgumentError(absl::StrCat("SentencePiece decoding failed: ", error));
  }
  std::vector<std::string> texts;
  texts.reserve(pieces.size());
  for (util::SentencePieceModel::Piece& piece : pieces) {
    texts.push_back(model_->IsUnknown(piece.id) ? "<unk>" : std::move(piece.surface));
  }
  return texts;
}

int SpmProcessor::EosId() const { return model_->eos_id(); }

}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating
