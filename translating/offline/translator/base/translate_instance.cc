/*
 * Renders the translator's records as text for debugging, names decode outcomes and finds the
 * first sub-sentence whose decode failed. A result's dump writes its own header and then appends
 * each instance's dump, which follows the order of the translation stages and leaves out the
 * optional ones that are empty. Both alignment tables, before and after the rapid-response rules,
 * share one helper. The records are only read here.
 */
#include "translating/offline/translator/base/translate_instance.h"

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"

namespace translating {
namespace offline {
namespace translator {
namespace base {
namespace {

// The header line (a tab, then the target tokens joined by tabs), then one
// line per row: the row's source token (empty when there is none), a tab
// and the row's probabilities joined by tabs.
void AppendAlignment(const std::vector<std::string>& source_tokens,
                     const std::vector<std::string>& target_tokens,
                     const std::vector<std::vector<float>>& rows, std::string* out) {
  absl::StrAppend(out, "\t", absl::StrJoin(target_tokens, "\t"), "\n");
  for (size_t i = 0; i < rows.size(); ++i) {
    absl::StrAppend(out, i < source_tokens.size() ? source_tokens[i] : "", "\t",
                    absl::StrJoin(rows[i], "\t"), "\n");
  }
}

}  // namespace

const char* DecodeOutcomeName(DecodeOutcome outcome) {
  switch (outcome) {
    case DecodeOutcome::kNotDecoded:
      return "not decoded";
    case DecodeOutcome::kTranslated:
      return "translated";
    case DecodeOutcome::kUnfinished:
      return "unfinished";
    case DecodeOutcome::kEmpty:
      return "empty";
    case DecodeOutcome::kRepetitionLoop:
      return "repetition loop";
  }
  // Reached only by a value outside the enumerators, such as a cast integer; every named outcome
  // returns from the switch.
  return "unknown";
}

const TranslateInstance* TranslationResult::FailedDecode() const {
  for (const TranslateInstance& instance : instances) {
    // An instance that was never decoded had nothing to translate, so it does not count as a
    // failure. The returned pointer refers into `instances` and goes stale when that vector
    // reallocates or is destroyed.
    if (instance.decode_outcome != DecodeOutcome::kNotDecoded &&
        instance.decode_outcome != DecodeOutcome::kTranslated) {
      return &instance;
    }
  }
  return nullptr;
}

std::string TranslateInstance::DebugString() const {
  std::string out = absl::StrCat("Query (raw): ", raw_query, "\n");
  if (!preprocessor_output_tokens.empty()) {
    absl::StrAppend(
        &out, "Query (after preprocess): ", absl::StrJoin(preprocessor_output_tokens, " "), "\n");
  }
  if (!tokenizer_output_ids.empty()) {
    absl::StrAppend(&out, "Query ids (after tokenizer): ", absl::StrJoin(tokenizer_output_ids, " "),
                    "\n");
  }
  if (!model_output_ids.empty()) {
    absl::StrAppend(&out, "Translation ids: ", absl::StrJoin(model_output_ids, " "), "\n");
  }
  if (!detokenizer_output_tokens.empty()) {
    absl::StrAppend(&out, "Translation (after detokenizer): ",
                    absl::StrJoin(detokenizer_output_tokens, " "), "\n");
  }
  // This table depends on its matrix being filled, while the rapid-response one below depends on
  // its tokens: tokens without a matrix would print that heading and the header line alone.
  if (!detokenizer_output_alignment_prob.empty()) {
    out += "Alignment probability:\n";
    AppendAlignment(preprocessor_output_tokens, detokenizer_output_tokens,
                    detokenizer_output_alignment_prob, &out);
  }
  if (!rapid_response_output_tokens.empty()) {
    absl::StrAppend(&out, "Translation (after rapid response): ",
                    absl::StrJoin(rapid_response_output_tokens, " "), "\n");
    out += "Alignment probability (after rapid response):\n";
    AppendAlignment(preprocessor_output_tokens, rapid_response_output_tokens,
                    rapid_response_output_alignment_prob, &out);
  }
  absl::StrAppend(&out, "Translation (before postprocess): ", postprocessor_input);
  return out;
}

std::string TranslationResult::DebugString() const {
  std::string out =
      absl::StrCat("\nSource language: ", source_language, ", target language: ", target_language,
                   "\n", "\nHas period trick: ", has_period_trick ? 1 : 0, "\n",
                   "\nFull translation: ", full_translation, "\n");
  for (const TranslateInstance& instance : instances) {
    // An instance's dump ends without a line feed, so the heading of the next instance continues
    // on the same line as the previous one's last text.
    absl::StrAppend(&out, "Translate Instance: \n", instance.DebugString());
  }
  return out;
}

}  // namespace base
}  // namespace translator
}  // namespace offline
}  // namespace translating
