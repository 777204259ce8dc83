// Writers of the input engine's language-model files, one per format, laid
// out exactly as the readers in i18n/input/engine/hmm/internal/storage read
// them. Scores are stored as quantizer codes of costs (negated natural-log
// probabilities): QuantizedCost tells what a cost reads back as.
#ifndef TOOLS_INPUT_ENGINE_LM_LM_WRITERS_H_
#define TOOLS_INPUT_ENGINE_LM_LM_WRITERS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "tools/input_engine/lm/ngram_model.h"

namespace tools::input_engine_lm {

// The cost a stored cost reads back as (the default 8-bit quantizer); the
// array bigram format keeps code 255 for "absent", so its costs stop at
// code 254 (`max_code`).
float QuantizedCost(float cost, int max_code = 255);
// The code of a cost.
uint8_t CostCode(float cost, int max_code = 255);

// How the LOUDS models store labels (and the reverse model its successor
// words): one byte, two bytes, or bit-packed.
enum class LabelForm { k8, k16, kCompact };

struct LoudsOptions {
  LabelForm form = LabelForm::kCompact;
  bool use_unk_penalty = false;
  float unk_penalty = -14.0f;
};

// The forward LOUDS n-gram model: a trie of every n-gram.
absl::StatusOr<std::string> WriteLoudsNgramModel(const IdNGramModel& model,
                                                 const LoudsOptions& options = {});
// The reverse LOUDS model: a trie of contexts (most recent word first) with
// sorted successor lists. Needs an order of at least 2.
absl::StatusOr<std::string> WriteLoudsReverseNgramModel(const IdNGramModel& model,
                                                        const LoudsOptions& options = {});
// The dense array bigram model (unigrams and bigrams of the model).
absl::StatusOr<std::string> WriteArrayBigramModel(const IdNGramModel& model);
// The binary-search bigram model (a class bigram model when the model's
// word-id table has class ids). Second words must lie below 65,536.
absl::StatusOr<std::string> WriteBigramModel(const IdNGramModel& model);

// The double-level model: its parameters (a serialized
// DoubleLevelLanguageModelParams) and the two levels' files.
std::string WriteDoubleLevelModel(absl::string_view params, absl::string_view high_model,
                                  absl::string_view low_model);

// A model file preceded by a type-name record naming its class.
std::string WithTypeNameHeader(absl::string_view type_name, absl::string_view model);

// The composed model: a main model and ancillary models, each a file (with
// or without a type-name header) and the word ids it owns.
struct AncillaryModel {
  std::string bytes;
  uint32_t first_word_id = 0;
  uint32_t last_word_id = 0;
  uint32_t class_word_id = 0;
};
std::string WriteComposedModel(absl::string_view main_model,
                               const std::vector<AncillaryModel>& ancillary);

// The class n-gram model: metadata (a serialized ClassNGramModelMetadata),
// the word-to-class map (per word id 0..T its class offset, class = F -
// offset, and its in-class score code) and the internal class bigram file.
struct WordClassMap {
  uint32_t first_class_id = 0;
  uint32_t class_count = 0;
  std::vector<int16_t> class_offsets;
  std::vector<uint8_t> in_class_codes;
};
std::string WriteClassNGramModel(absl::string_view metadata, const WordClassMap& map,
                                 absl::string_view internal_model);

}  // namespace tools::input_engine_lm

#endif  // TOOLS_INPUT_ENGINE_LM_LM_WRITERS_H_
