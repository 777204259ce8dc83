/*
 * Prepares source text for a decoder and turns decoder output back into readable text. Preprocess
 * runs before decoding; the UndoWPMSegment functions and Postprocess work on what comes out. Bad
 * input comes back as a status, while a null output pointer in UndoWPMSegmentWithAlign stops the
 * process. The state shared between calls is the process-wide postprocessor selector, which
 * InitDecoder and the OfflineDecoderTextProcessing constructor fetch before Postprocess needs it.
 */
#include "nlp/tavik/decoder/offline_decoder_base.h"

#include <glog/logging.h>

#include <cstdint>
#include <utility>

#include "absl/strings/str_cat.h"
#include "nlp/postproc/legacy/postprocessor_selector.h"
#include "nlp/preproc/internal/extended_preproc_options.h"
#include "nlp/preproc/internal/preproc_text.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/tavik/nmt_decoder/word_piece_preprocessor.h"
#include "util/logging/user_text.h"

using nlp::legacy_postproc::PostProcessorSelector;

namespace {

// `text` with every run of spaces and tabs that holds a tab made one tab.
// The preprocessor cuts segments at tabs, and a segment costs a few hundred
// bytes however short it is, so a run of tabs would cost that much per tab;
// the blank segments inside such a run hold no token.
std::string JoinTabRuns(absl::string_view text) {
  std::string joined;
  // The result is never longer than the input, so one reservation is enough.
  joined.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != ' ' && text[i] != '\t') {
      joined.push_back(text[i++]);
      continue;
    }
    // Marks where the run starts, so that a run without a tab can be copied unchanged. For
    // example, "a \t\t b" becomes "a\tb", while "a  b" keeps both spaces.
    const size_t run = i;
    bool tab = false;
    for (; i < text.size() && (text[i] == ' ' || text[i] == '\t'); ++i) tab |= text[i] == '\t';
    if (tab) {
      joined.push_back('\t');
    } else {
      joined.append(text.data() + run, i - run);
    }
  }
  return joined;
}

}  // namespace

// Called for its side effect of creating the selector; the returned pointer is not needed here.
void OfflineDecoderBase::InitDecoder() { PostProcessorSelector::GetSingletonPostProcessorSelector(); }

absl::StatusOr<std::string> OfflineDecoderBase::Preprocess(
    const nlp::ExtendedPreprocessor* preprocessor, i18n::languages::Language language,
    absl::string_view todo, absl::string_view text) {
  VLOG(1) << "PREPROC_TODO: " << todo;
  nlp::ExtendedPreprocOptions options(language);
  options.sanitize = true;
  if (preprocessor == nullptr) {
    return absl::FailedPreconditionError("There is no preprocessor to preprocess with.");
  }
  std::vector<nlp::Segment> segments;
  // Declared outside the branch because `input` may point into it and must stay valid through the
  // preprocessor call. Text without a tab is passed on without a copy.
  std::string joined;
  absl::string_view input = text;
  if (text.find('\t') != absl::string_view::npos) {
    joined = JoinTabRuns(text);
    input = joined;
  }
  const absl::Status status = preprocessor->PreprocessUsingText(options, todo, input, &segments);
  if (!status.ok()) return status;
  std::string surface = nlp::PreprocUtilities::GetSurfaceText(segments);
  VLOG(1) << "Preprocessed into " << segments.size() << " segments";
  VLOG_USER_TEXT << "PREPROC_TEXT: " << surface;
  return surface;
}

std::string OfflineDecoderBase::UndoWPMSegment(absl::string_view text) {
  return nlp::WordPiecePreprocessor::UndoSegmentation(text);
}

std::string OfflineDecoderBase::UndoWPMSegment(absl::Span<const std::string> pieces) {
  return nlp::WordPiecePreprocessor::UndoSegmentation(pieces);
}

absl::Status OfflineDecoderBase::UndoWPMSegmentWithAlign(
    absl::Span<const std::string> source_before,
    const translating::offline::DecodeOut& target_before, std::vector<std::string>* source_after,
    translating::offline::DecodeOut* target_after) {
  CHECK(source_after != nullptr) << "source_after";
  CHECK(target_after != nullptr) << "target_after";
  const std::vector<std::string>& target_pieces = target_before.output_tokens;
  const std::vector<std::vector<float>>& piece_alignment = target_before.alignment_prob;
  // Surplus rows are accepted and ignored; only missing ones are an error. An empty source
  // therefore passes with an alignment of no rows.
  if (source_before.size() > piece_alignment.size()) {
    return absl::InvalidArgumentError(absl::StrCat("The alignment has ", piece_alignment.size(),
                                                   " rows for ", source_before.size(),
                                                   " source pieces."));
  }
  // Checks just the rows that the sums below read, so the indexing there stays within bounds.
  for (size_t k = 0; k < source_before.size(); ++k) {
    if (piece_alignment[k].size() < target_pieces.size()) {
      return absl::InvalidArgumentError(absl::StrCat("Alignment row ", k, " has ",
                                                     piece_alignment[k].size(), " entries for ",
                                                     target_pieces.size(), " target pieces."));
    }
  }

  // Built aside, so that outputs may alias the inputs.
  std::vector<std::string> source_words;
  // Entry i is the index of the first piece of word i, so a word's pieces run from its own start
  // up to the next word's.
  std::vector<int32_t> source_starts;
  nlp::WordPiecePreprocessor::UndoSegmentation(source_before, &source_words, &source_starts);
  translating::offline::DecodeOut words;
  std::vector<int32_t> target_starts;
  nlp::WordPiecePreprocessor::UndoSegmentation(target_pieces, &words.output_tokens,
                                               &target_starts);
  // Every word has at least one piece, so every range below is non-empty.
  auto range_end = [](const std::vector<int32_t>& starts, size_t i, size_t pieces) {
    // The last word has no successor and ends at the piece count: starts {0, 2} over 3 pieces give
    // the ranges [0, 2) and [2, 3).
    return i + 1 < starts.size() ? static_cast<size_t>(starts[i + 1]) : pieces;
  };
  words.alignment_prob.reserve(source_words.size());
  for (size_t i = 0; i < source_words.size(); ++i) {
    std::vector<float>& row = words.alignment_prob.emplace_back(words.output_tokens.size(), 0.0f);
    const size_t row_end = range_end(source_starts, i, source_before.size());
    for (size_t j = 0; j < words.output_tokens.size(); ++j) {
      const size_t col_start = target_starts[j];
      const size_t col_end = range_end(target_starts, j, target_pieces.size());
      float sum = 0;
      for (size_t k = source_starts[i]; k < row_end; ++k) {
        for (size_t l = col_start; l < col_end; ++l) sum += piece_alignment[k][l];
      }
      // Weights are summed over source pieces but averaged over target pieces. With two pieces on
      // each side and rows {0.5, 0.25} and {0.5, 0.75}, the sum is 2 and the entry 1. If the
      // weights of each target piece add up to 1 over the source pieces, those of each target word
      // still do over the source words.
      row[j] = sum / static_cast<float>(col_end - col_start);
    }
  }
  *source_after = std::move(source_words);
  *target_after = std::move(words);
  // The outputs are assigned only after all reads from the inputs, which is what makes aliasing
  // work.
  return absl::OkStatus();
}

absl::StatusOr<std::string> OfflineDecoderBase::Postprocess(
    i18n::languages::Language target_language, absl::string_view source_text,
    absl::string_view target_text) {
  // Returns before the selector is touched, so this path cannot fail.
  if (target_language == i18n::languages::UNKNOWN_LANGUAGE) return std::string(target_text);
  PreProcText text;
  // The call takes the target text before the source text, the reverse of this function's own
  // parameters. Both are string views, so swapping them would still compile.
  const absl::Status status =
      PostProcessorSelector::GetSingletonPostProcessorSelector()->PostProcessString(
          target_language, target_text, source_text, false, false, &text);
  if (!status.ok()) return status;
  return text.GetRawString(" ", "\n");
}

// This class does not derive from OfflineDecoderBase, so no InitDecoder runs for it and the
// constructor has to create the selector.
OfflineDecoderTextProcessing::OfflineDecoderTextProcessing() {
  PostProcessorSelector::GetSingletonPostProcessorSelector();
}

absl::StatusOr<std::string> OfflineDecoderTextProcessing::Preprocess(
    const nlp::ExtendedPreprocessor* preprocessor, i18n::languages::Language language,
    absl::string_view todo, absl::string_view text) const {
  // The class qualifier is needed: an unqualified call would find this method itself and recurse
  // without end.
  return OfflineDecoderBase::Preprocess(preprocessor, language, todo, text);
}

absl::StatusOr<std::string> OfflineDecoderTextProcessing::Postprocess(
    i18n::languages::Language target_language, absl::string_view source,
    absl::string_view translation) const {
  // Qualified for the same reason as in Preprocess above.
  return OfflineDecoderBase::Postprocess(target_language, source, translation);
}
