// The records that carry a text through the offline neural translator: one
// TranslateInstance per sub-sentence, with every intermediate stage kept
// for debugging and for the rapid-response rules, and one TranslationResult
// per input text. Plain movable values, filled stage by stage.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_BASE_TRANSLATE_INSTANCE_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_BASE_TRANSLATE_INSTANCE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace translating {
namespace offline {
namespace translator {
namespace base {

// What became of the model's decode of a sub-sentence.
enum class DecodeOutcome {
  // Not given to the model: nothing to translate (no tokens, or a
  // SentencePiece encoding of the end id alone).
  kNotDecoded,
  kTranslated,
  // No hypothesis emitted the end token within the decoder's step bound.
  kUnfinished,
  // The hypothesis is the end token alone, or its text is blank.
  kEmpty,
  // The output runs into a repetition loop its source does not have
  // (tolvane/device/mt/embedded/decode_limits.h).
  kRepetitionLoop,
};

// "not decoded", "translated", "unfinished", "empty", "repetition loop".
const char* DecodeOutcomeName(DecodeOutcome outcome);

struct TranslateInstance {
  // The sub-sentence's raw text.
  std::string raw_query;
  // Its tokens after preprocessing; for SentencePiece models the source
  // subword pieces after tokenizing.
  std::vector<std::string> preprocessor_output_tokens;
  // Source subword ids (WordPiece ids end with the end-of-sentence id).
  std::vector<int32_t> tokenizer_output_ids;
  // For each source token the index of its first id (WordPiece models).
  std::vector<int32_t> tokenizer_output_word_starts;
  // Output ids of the best hypothesis.
  std::vector<int32_t> model_output_ids;
  // One row per output id, one entry per source position.
  std::vector<std::vector<float>> model_output_attention_prob;
  // Target tokens after detokenizing and unknown-token replacement.
  std::vector<std::string> detokenizer_output_tokens;
  // For each target token the index of its first output id (WordPiece
  // models).
  std::vector<int32_t> detokenizer_output_word_starts;
  // One row per source token, one entry per target token.
  std::vector<std::vector<float>> detokenizer_output_alignment_prob;
  // Target tokens after the rapid-response rules; empty when none fired.
  std::vector<std::string> rapid_response_output_tokens;
  std::vector<std::vector<float>> rapid_response_output_alignment_prob;
  // The translation before postprocessing; the raw text unless the
  // outcome is kTranslated.
  std::string postprocessor_input;
  DecodeOutcome decode_outcome = DecodeOutcome::kNotDecoded;

  // Every stage that is filled, one per line, the alignments as
  // tab-separated tables with the target tokens as header and a source
  // token before each row; the text before postprocessing last, without a
  // line feed.
  std::string DebugString() const;
};

struct TranslationResult {
  // Normalized language codes.
  std::string source_language;
  std::string target_language;
  // Preprocessing added a period to the text's last sub-sentence.
  bool has_period_trick = false;
  // The joined and postprocessed translation of the whole text.
  std::string full_translation;
  // The text's sub-sentences, in order.
  std::vector<TranslateInstance> instances;

  // The first instance whose decode failed (unfinished, empty or a
  // repetition loop): its text then stands untranslated, and the result is
  // no translation of the whole text. Null when none did.
  const TranslateInstance* FailedDecode() const;

  std::string DebugString() const;
};

}  // namespace base
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_BASE_TRANSLATE_INSTANCE_H_
