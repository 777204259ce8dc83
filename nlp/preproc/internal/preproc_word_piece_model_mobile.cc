/*
 * Loads a WordPiece model named or carried by the options and cuts token text with it. Initialize
 * leaves a view of the model bytes behind after its option loop and sets wpm_ only once loading
 * has worked. Tokenize and Annotate return early while wpm_ is null, which is what lets Pieces use
 * it unchecked. Tokenize feeds Pieces the raw text, Annotate the surface.
 */
#include "nlp/preproc/internal/preproc_word_piece_model_mobile.h"

#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "nlp/components/component_utilities.h"
#include "nlp/components/shared_model_data.h"
#include "nlp/preproc/internal/preproc_component_options.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "util/base32/base32.h"

namespace nlp {

absl::Status PreprocWordPieceModelMobile::Initialize(const std::string& options) {
  SetMode(PREPROC_ANNOTATE);
  // The old model goes first, so after a failed second call the component has no model instead of
  // a stale one.
  wpm_.reset();
  absl::StatusOr<ComponentUtilities::OptionList> parsed =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!parsed.ok()) return parsed.status();
  std::string decoded;
  // The bytes of "model_pb_ref", used where they are.
  SharedModelData::Bytes shared;
  // This is only a view. `decoded` and `shared` are declared outside the loop so that the bytes
  // behind it live until the model is loaded.
  absl::string_view model_pb_str;
  for (const auto& [key, value] : *parsed) {
    if (key == "mode") {
      absl::StatusOr<PreprocComponentProcessMode> mode = ParseAnnotateOrTokenize(value);
      if (!mode.ok()) return mode.status();
      SetMode(*mode);
    } else if (key == "model_pb_base32_str") {
      if (!util::Base32DecodeLenient(value, &decoded)) {
        return absl::InvalidArgumentError("Could not decode model_pb_base32_str from base32");
      }
      shared = SharedModelData::Bytes();
      model_pb_str = decoded;
    } else if (key == "model_pb_ref") {
      absl::StatusOr<SharedModelData::Bytes> found = SharedModelData::Find(value);
      if (!found.ok()) return absl::InvalidArgumentError(found.status().message());
      shared = *std::move(found);
      decoded.clear();
      model_pb_str = shared.data;
    } else {
      return absl::InvalidArgumentError(absl::StrCat("Unknown option: ", key, "=", value));
    }
  }
  if (model_pb_str.empty()) return absl::OkStatus();
  auto wpm = std::make_unique<WordPiecePreprocessor>();
  if (!wpm->LoadFromPbStr(model_pb_str)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Could not load the WordPiece model of ", model_pb_str.size(), " bytes"));
  }
  wpm_ = std::move(wpm);
  return absl::OkStatus();
}

absl::StatusOr<std::vector<std::string>> PreprocWordPieceModelMobile::Pieces(
    absl::string_view text) const {
  std::vector<std::string> pieces;
  // Empty parts are skipped, so " a  b " encodes "a" and "b", and a text of spaces gives an empty
  // list. The parts share one vector, which collects their pieces in order.
  for (absl::string_view part : absl::StrSplit(text, ' ', absl::SkipEmpty())) {
    if (!wpm_->Encode(part, &pieces)) {
      return absl::InvalidArgumentError("Could not encode word with WPM");
    }
  }
  wpm_->JoinUnkChars(&pieces);
  return pieces;
}

absl::Status PreprocWordPieceModelMobile::Tokenize(
    const ExtendedPreprocOptions& /*options*/,
    const std::vector<TokenizableSegment*>& segments) const {
  if (wpm_ == nullptr) return absl::OkStatus();
  for (TokenizableSegment* segment : segments) {
    // Going from the end keeps the indexes still to visit valid: splitting token 2 into three
    // leaves 0 and 1 in place, and the new pieces are not encoded again.
    for (int i = segment->tokens_size() - 1; i >= 0; --i) {
      if (!segment->IsRegularToken(i)) continue;
      const absl::StatusOr<std::vector<std::string>> pieces = Pieces(segment->raw(i));
      if (!pieces.ok()) return pieces.status();
      if (!pieces->empty()) segment->SplitToken(i, *pieces);
    }
  }
  return absl::OkStatus();
}

absl::Status PreprocWordPieceModelMobile::Annotate(
    const ExtendedPreprocOptions& /*options*/,
    const std::vector<AnnotatableSegment*>& segments) const {
  if (wpm_ == nullptr) return absl::OkStatus();
  for (AnnotatableSegment* segment : segments) {
    for (int i = 0; i < segment->tokens_size(); ++i) {
      const Token& token = segment->tokens(i);
      if (PreprocUtilities::IsMetaToken(token) || PreprocUtilities::IsContextToken(token)) {
        continue;
      }
      // Reading the surface takes in what earlier components did to it. The token count does not
      // change here, so going forward is fine.
      const absl::StatusOr<std::vector<std::string>> pieces = Pieces(segment->surface(i));
      if (!pieces.ok()) return pieces.status();
      if (!pieces->empty()) segment->ReplaceTokenSurface(i, absl::StrJoin(*pieces, " "));
    }
  }
  return absl::OkStatus();
}

REGISTER_NLP_COMPONENT(PreprocComponent, PreprocWordPieceModelMobile);

}  // namespace nlp
