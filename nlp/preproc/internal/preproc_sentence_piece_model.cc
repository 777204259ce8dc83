/*
 * Runs a SentencePiece model over segments, either replacing tokens by pieces or writing the
 * pieces into token surfaces. Initialize() parses the options, chooses where the model comes from
 * and loads it into processor_. Tokenize() and Annotate() both ask SamplingOf() how to encode,
 * then let GenerateAlignedSPM() assign the pieces to the strings they came from. A null processor_
 * means there is no model: the calls then leave segments untouched, or fail when the call's
 * options are strict.
 */
#include "nlp/preproc/internal/preproc_sentence_piece_model.h"

#include <glog/logging.h>

#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>

#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "nlp/components/component_utilities.h"
#include "nlp/components/shared_model_data.h"
#include "nlp/preproc/internal/preproc_component_options.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "util/base32/base32.h"

namespace nlp {
namespace {

using Piece = util::SentencePieceModel::Piece;

// The whole file; false when it cannot be read.
bool ReadFile(const std::string& path, std::string* bytes) {
  // Binary mode keeps the model's bytes unchanged on platforms that translate line ends.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Turns the pieces of one token into a single surface, such as "he" and "llo" into "he llo".
std::string JoinPieces(const std::vector<Piece>& pieces) {
  return absl::StrJoin(pieces, " ",
                       [](std::string* out, const Piece& piece) { out->append(piece.piece); });
}

}  // namespace

// Puts the fields back to their defaults first, so a repeated call inherits nothing from the
// previous one. Malformed options are always errors; a missing or unloadable model is an error
// only with "strict", and otherwise leaves processor_ null.
absl::Status PreprocSentencePieceModel::Initialize(const std::string& options) {
  SetMode(PREPROC_ANNOTATE);
  bpe_dropout_ = 0;
  regularization_alpha_ = 0;
  regularization_l_ = 1;
  strict_ = false;
  processor_.reset();
  model_.clear();
  serialized_ = false;
  serialized_size_ = 0;

  absl::StatusOr<ComponentUtilities::OptionList> parsed =
      ComponentUtilities::ParseOptionsWithStatus(options, ':');
  if (!parsed.ok()) return parsed.status();
  std::string path;
  std::string bytes;
  // The bytes of "serialized_model_ref", used where they are.
  SharedModelData::Bytes shared;
  bool by_reference = false;
  bool has_path = false;
  bool has_serialized = false;
  // Options are applied in order, so a repeated key takes its last value. Range and conflict
  // checks wait until after the loop, when all values are known.
  for (const auto& [key, value] : *parsed) {
    if (key == "mode") {
      absl::StatusOr<PreprocComponentProcessMode> mode = ParseMode(value);
      if (!mode.ok() ||
          !(*mode == PREPROC_TOKENIZE || *mode == PREPROC_ANNOTATE || *mode == PREPROC_ARBITRARY)) {
        return absl::InvalidArgumentError(absl::StrCat("Unsupported mode: ", value));
      }
      SetMode(*mode);
    } else if (key == "model") {
      path = value;
      has_path = true;
    } else if (key == "serialized_model") {
      if (!util::Base32DecodeLenient(value, &bytes)) {
        return absl::InvalidArgumentError(
            absl::StrCat("Could not decode serialized_model from base32: ", value));
      }
      // Inline bytes and a reference replace each other: whichever comes last wins, and the
      // earlier source is dropped.
      shared = SharedModelData::Bytes();
      by_reference = false;
      has_serialized = true;
    } else if (key == "serialized_model_ref") {
      absl::StatusOr<SharedModelData::Bytes> found = SharedModelData::Find(value);
      if (!found.ok()) return absl::InvalidArgumentError(found.status().message());
      shared = *std::move(found);
      bytes.clear();
      by_reference = true;
      has_serialized = true;
    } else if (key == "bpe_dropout" || key == "regularization_alpha") {
      // Both keys share the parser and store a plain float; the range is checked once a model is
      // loaded.
      float* target = key == "bpe_dropout" ? &bpe_dropout_ : &regularization_alpha_;
      if (!absl::SimpleAtof(value, target)) {
        return absl::InvalidArgumentError(
            absl::StrCat("Could not parse float value '", value, "'"));
      }
    } else if (key == "regularization_l") {
      if (!absl::SimpleAtoi(value, &regularization_l_)) {
        return absl::InvalidArgumentError(absl::StrCat("Could not parse int value '", value, "'"));
      }
    } else if (key == "strict") {
      if (!absl::SimpleAtob(value, &strict_)) {
        return absl::InvalidArgumentError(absl::StrCat("Could not parse boolean '", value, "'"));
      }
    } else {
      return absl::InvalidArgumentError(absl::StrCat("Unknown option '", key, "'"));
    }
  }
  // Decided by which keys were present, not by their values, so an empty "model" still conflicts
  // with a serialized one.
  if (has_path && has_serialized) {
    return absl::InvalidArgumentError(
        "Model path and serialized model need to be defined exclusively.");
  }
  // Also true when no model option was given. The bytes are then empty, which no_model below
  // reports.
  serialized_ = !has_path;
  model_ = has_path ? path : std::move(bytes);
  // Must come after model_ is assigned, because the view points into it. Referenced bytes are not
  // copied: shared keeps hold of them until loading is done, and model_ stays empty.
  const absl::string_view serialized = by_reference ? shared.data : absl::string_view(model_);
  if (serialized_) serialized_size_ = serialized.size();
  const bool no_model = serialized_ ? serialized.empty() : model_.empty();

  // A path that still begins with "${" is a placeholder nobody filled in. Serialized bytes are not
  // tested for this.
  const bool unsatisfied = !serialized_ && model_.size() >= 2 && absl::StartsWith(model_, "${");
  if (strict_) {
    if (no_model) {
      return absl::InvalidArgumentError("This component requires a loadable sentence piecemodel.");
    }
    if (unsatisfied) {
      return absl::InvalidArgumentError(absl::StrCat(
          "This component requires a loadable SPM but SPM file has an unsatisfied variable: '",
          model_, "'. "));
    }
  } else if (no_model) {
    LOG(INFO) << "No piecemodel has been specified. Making this a pass-through component.";
    // Returns before the sampling values are checked, so a bpe_dropout of 2 is reported only when
    // a model loads.
    return absl::OkStatus();
  } else if (unsatisfied) {
    LOG(WARNING) << "Unsatisfied variable in SPM file: '" << model_
                 << "'. This component has no SPM. Making this a pass-through component.";
    return absl::OkStatus();
  }

  std::string error;
  // Only a path is read from disk, into the bytes that Load() takes below; serialized data goes
  // there directly.
  if (!serialized_ && !ReadFile(model_, &bytes)) {
    error = "the file cannot be read";
  } else {
    processor_ = util::SentencePieceModel::Load(
        serialized_ ? std::string_view(serialized.data(), serialized.size()) : bytes, &error);
  }
  // Covers both an unreadable file and bytes that Load() rejects, with the reason in error.
  if (processor_ == nullptr) {
    const std::string message = absl::StrCat("Could not load `", ModelName(), "', status: ", error);
    if (strict_) return absl::InvalidArgumentError(message);
    LOG(ERROR) << message;
    return absl::OkStatus();
  }

  // Written so that NaN fails as well.
  if (!(bpe_dropout_ >= 0 && bpe_dropout_ <= 1)) {
    return absl::InvalidArgumentError("BPE Dropout rate must be in range [0, 1].");
  }
  if (bpe_dropout_ > 0) {
    if (processor_->type() != util::SentencePieceModel::Type::kBpe) {
      LOG(WARNING) << "BPE Dropout rate was specified for a non-BPE model. This parameter is "
                      "being ignored.";
    } else {
      // For BPE the dropout rate takes the place of alpha: with bpe_dropout 0.1 and
      // regularization_alpha 0.5, alpha becomes 0.1.
      regularization_alpha_ = bpe_dropout_;
    }
  }
  // Comes before the model type is considered, so bad values are errors even where sampling would
  // be ignored. A negative l passes; only 0 is refused.
  if (!(regularization_alpha_ >= 0 && regularization_alpha_ <= 1) || regularization_l_ == 0) {
    return absl::InvalidArgumentError(
        "regularization_alpha must be in range [0, 1]. regularization_l must be >= 1, or "
        "negative to indicate infinity.");
  }
  // A BPE model samples only with its dropout rate (as alpha, l 1); other
  // sampling needs a unigram model.
  const bool bpe_dropout = processor_->type() == util::SentencePieceModel::Type::kBpe &&
                           bpe_dropout_ > 0 && regularization_l_ == 1;
  // BPE with dropout 0.1 and l 1 keeps its sampling. With l 5 the bpe_dropout flag is false, so
  // alpha and l go back to 0 and 1 and the dropout is gone as well.
  if ((regularization_alpha_ > 0 || regularization_l_ != 1) && !bpe_dropout &&
      processor_->type() != util::SentencePieceModel::Type::kUnigram) {
    LOG(WARNING) << "Regularization was configured for a non-unigram model which does not "
                    "support regularization. These parameters are being ignored.";
    regularization_alpha_ = 0;
    regularization_l_ = 1;
  }
  return absl::OkStatus();
}

std::string PreprocSentencePieceModel::ModelName() const {
  // A model's bytes (up to megabytes of binary) stay out of messages.
  if (serialized_ && serialized_size_ > 0) {
    return absl::StrCat("serialized model of ", serialized_size_, " bytes");
  }
  return model_;
}

// Has three results: parameters to encode with, nullopt for pass-through, or an error. Strictness
// here comes from the options of the call, not from strict_.
absl::StatusOr<absl::optional<PreprocSentencePieceModel::Sampling>>
PreprocSentencePieceModel::SamplingOf(const ExtendedPreprocOptions& options) const {
  if (processor_ == nullptr) {
    if (!options.strict) return absl::nullopt;
    return absl::InvalidArgumentError(
        absl::StrCat("This component operates in strict mode but has no model. Check the model "
                     "file '",
                     ModelName(), "'"));
  }
  // Alpha 0 with l 1 selects plain encoding, so inference calls are not sampled whatever was
  // configured.
  if (IsInferenceCall(options)) return Sampling{0, 1};
  return Sampling{regularization_alpha_, regularization_l_};
}

// Encodes all strings as one text joined by single spaces, then hands each piece to the string in
// which it ends. For "ab" and "cd" the text is "ab cd" with ends 2 and 5: a piece ending at 2 goes
// to "ab", one covering 2 to 5 goes to "cd". A string may receive no pieces.
absl::StatusOr<std::vector<std::vector<Piece>>> PreprocSentencePieceModel::GenerateAlignedSPM(
    const std::vector<std::string>& strings, const util::SentencePieceModel& processor, float alpha,
    int32_t l) {
  std::vector<size_t> ends;
  ends.reserve(strings.size());
  std::string text;
  for (const std::string& s : strings) {
    // Tests ends rather than text, so an empty first string still gets its separator: "" and "a"
    // give " a" with ends 0 and 2.
    if (!ends.empty()) text += ' ';
    text += s;
    ends.push_back(text.size());
  }
  std::vector<Piece> pieces;
  std::string error;
  const bool plain = alpha == 0 && l == 1;
  if (!(plain ? processor.Encode(text, &pieces, &error)
              : processor.SampleEncode(text, l, alpha, &pieces, &error))) {
    // The message names the text by its length: it may reach a log.
    return absl::InvalidArgumentError(
        plain ? absl::StrCat("Could not encode a text of ", text.size(), " bytes: ", error)
              : absl::StrCat("Could not encode a text of ", text.size(),
                             " bytes with sampling params l=", l, " alpha=", alpha, ": ", error));
  }
  std::vector<std::vector<Piece>> aligned(strings.size());
  size_t current = 0;
  for (Piece& piece : pieces) {
    // Moves on to the first string whose end reaches the piece's end, stopping at the last one.
    // With ends 2, 3 and 6, a piece ending at 6 skips the second string. The index never goes
    // back, so this relies on pieces in text order.
    if (current < ends.size() && piece.end > ends[current]) {
      while (current + 1 < ends.size() && ends[current] < piece.end) ++current;
    }
    // Reached only when there are no strings but the encoder still produced a piece.
    if (current >= aligned.size()) {
      return absl::InternalError("current_token is out of range of segment.size()");
    }
    aligned[current].push_back(std::move(piece));
  }
  return aligned;
}

absl::Status PreprocSentencePieceModel::Tokenize(
    const ExtendedPreprocOptions& options, const std::vector<TokenizableSegment*>& segments) const {
  const absl::StatusOr<absl::optional<Sampling>> sampling = SamplingOf(options);
  // A nullopt comes with an OK status, so pass-through returns success here.
  if (!sampling.ok() || !sampling->has_value()) return sampling.status();
  for (TokenizableSegment* segment : segments) {
    std::vector<std::string> raws;
    raws.reserve(segment->tokens_size());
    for (int i = 0; i < segment->tokens_size(); ++i) raws.emplace_back(segment->raw(i));
    absl::StatusOr<std::vector<std::vector<Piece>>> aligned =
        GenerateAlignedSPM(raws, *processor_, (*sampling)->alpha, (*sampling)->l);
    // An error leaves this segment as it was, but segments earlier in the list are already
    // tokenized.
    if (!aligned.ok()) return aligned.status();
    std::vector<Piece> all;
    // Runs backwards because splitting and deleting shift the tokens behind i. Those before it
    // keep their indexes and still match aligned.
    for (int i = segment->tokens_size() - 1; i >= 0; --i) {
      const std::vector<Piece>& pieces = (*aligned)[i];
      if (pieces.empty()) {
        // A token without pieces is removed, since SplitToken() refuses an empty list.
        segment->DeleteSubrange(i, 1);
        continue;
      }
      std::vector<std::string> texts;
      texts.reserve(pieces.size());
      for (const Piece& piece : pieces) texts.push_back(piece.piece);
      segment->SplitToken(i, texts);
    }
    for (const std::vector<Piece>& pieces : *aligned)
      all.insert(all.end(), pieces.begin(), pieces.end());
    // SplitToken() returns an index rather than a status, so a refused split shows up only as a
    // difference in counts. Equal counts also make all[j] valid below.
    if (segment->tokens_size() != static_cast<int>(all.size())) {
      return absl::InternalError("Number of tokens and pieces do not match after tokenization.");
    }
    for (int j = 0; j < segment->tokens_size(); ++j) {
      TokenAnnotation* span = segment->AddTokenAnnotation(j, TokenAnnotation::BEGIN_AND_END_BYTES);
      // SplitToken() gave each piece a copy of its token's span, and AddTokenAnnotation() returns
      // that existing annotation. Without clearing, the new positions would land behind the old
      // ones. They count bytes in the joined raw texts.
      span->clear_labels();
      span->add_labels()->set_position(static_cast<int32_t>(all[j].begin));
      span->add_labels()->set_position(static_cast<int32_t>(all[j].end));
    }
  }
  return absl::OkStatus();
}

// Keeps the token list and changes only surfaces. Meta tokens are skipped and split the segment
// into runs that are encoded separately, so no piece reaches across one.
absl::Status PreprocSentencePieceModel::Annotate(
    const ExtendedPreprocOptions& options, const std::vector<AnnotatableSegment*>& segments) const {
  const absl::StatusOr<absl::optional<Sampling>> sampling = SamplingOf(options);
  if (!sampling.ok() || !sampling->has_value()) return sampling.status();
  for (AnnotatableSegment* segment : segments) {
    std::vector<int> boundaries;
    int i = 0;
    const int n = segment->tokens_size();
    while (i < n) {
      if (PreprocUtilities::IsMetaToken(segment->tokens(i))) {
        ++i;
        continue;
      }
      const int begin = i;
      std::vector<std::string> surfaces;
      for (; i < n && !PreprocUtilities::IsMetaToken(segment->tokens(i)); ++i) {
        surfaces.push_back(segment->surface(i));
      }
      // Stores each run as begin and end, for the log line only. Tokens x, y, a meta token and z
      // give 0,2,3,4.
      boundaries.push_back(begin);
      boundaries.push_back(i);
      absl::StatusOr<std::vector<std::vector<Piece>>> aligned =
          GenerateAlignedSPM(surfaces, *processor_, (*sampling)->alpha, (*sampling)->l);
      if (!aligned.ok()) return aligned.status();
      for (int k = begin; k < i; ++k) {
        // Results are numbered from the start of the run, hence k - begin.
        const std::vector<Piece>& pieces = (*aligned)[k - begin];
        if (pieces.empty()) {
          // The token itself stays and only its surface becomes empty, so indexes hold for the
          // rest of the loop.
          segment->RemoveTokenSurface(k);
        } else {
          segment->ReplaceTokenSurface(k, JoinPieces(pieces));
        }
      }
    }
    // The text itself stays out of the log.
    VLOG(1) << "Tokens: " << n << " boundaries: " << absl::StrJoin(boundaries, ",");
  }
  return absl::OkStatus();
}

REGISTER_NLP_COMPONENT(PreprocComponent, PreprocSentencePieceModel);

}  // namespace nlp
