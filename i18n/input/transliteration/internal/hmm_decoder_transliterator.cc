/*
 * Answers both forms of a request from the engine's candidate list. Decode refills that list, and
 * the callers copy strings and scores out of it before the next call resets the engine. Both forms
 * read from candidate 0 upwards, so the single answer is the first of the best few.
 */
#include "i18n/input/transliteration/internal/hmm_decoder_transliterator.h"

#include <algorithm>
#include <utility>

#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/scored_input.h"

namespace i18n_input {
namespace transliteration {

HmmDecoderTransliterator::HmmDecoderTransliterator(std::unique_ptr<engine::hmm::HmmEngine> engine)
    : engine_(std::move(engine)) {}

HmmDecoderTransliterator::~HmmDecoderTransliterator() = default;

int HmmDecoderTransliterator::Decode(absl::string_view text) {
  // Must come first, so that the text is not appended to that of the previous call.
  engine_->Reset();
  const int end = engine_->Append({engine::hmm::ScoredInput(std::string(text), 0.0f, 0.0f)},
                                  engine::hmm::kWholeStringInput);
  // The engine refuses the range (0, 0) of an empty text and (0, -1) of a
  // refused one itself, leaving the list empty.
  engine_->FillCandidateList({0, end});
  return engine_->GetCandidateCount();
}

std::string HmmDecoderTransliterator::Transliterate(absl::string_view text) {
  if (Decode(text) == 0) return "";
  return engine_->GetCandidateString(0);
}

std::vector<Result> HmmDecoderTransliterator::Transliterate(absl::string_view text, int k) {
  std::vector<Result> results;
  // Tested before decoding, so such a call leaves the engine untouched.
  if (k <= 0) return results;
  // With 3 candidates, k = 5 gives 3 results and k = 2 gives 2; a refused text counts 0 and skips
  // the loop.
  const int count = std::min(Decode(text), k);
  for (int i = 0; i < count; ++i) {
    results.push_back({engine_->GetCandidateString(i), engine_->GetCandidateRankingScore(i)});
  }
  return results;
}

}  // namespace transliteration
}  // namespace i18n_input
