// The per-call options of preprocessing: the language of the text, how it
// is cut into segments and tokens, whether the call serves translation,
// and named string options through which callers and components pass what
// no field covers (the target language, the running to-do, budgets).
//
// A plain value: copying copies every field; the factory reference stays
// weak (the preprocessor sets it on its working copy so that a component
// can reach further components).
#ifndef NLP_PREPROC_INTERNAL_EXTENDED_PREPROC_OPTIONS_H_
#define NLP_PREPROC_INTERNAL_EXTENDED_PREPROC_OPTIONS_H_

#include <map>
#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "i18n/languages/language.pb.h"

namespace nlp {

class PreprocComponentFactory;

class ExtendedPreprocOptions {
 public:
  // Named option keys.
  static constexpr char k2formality[] = "2formality";
  static constexpr char k2gender[] = "2gender";
  // Normalised target-language code, set by the neural translator.
  static constexpr char k2xx[] = "2xx";
  static constexpr char k4yy[] = "4yy";
  static constexpr char kApplyUpp2OnTokenizedText[] =
      "apply_upp2_on_tokenized_text";
  static constexpr char kBudget[] = "budget";
  static constexpr char kConcatContext[] = "concat_context";
  static constexpr char kDataSources[] = "data_sources";
  static constexpr char kIsolateIntersegmentWhitespace[] =
      "isolate_intersegment_whitespace";
  static constexpr char kSkelvoOffset[] = "skelvo_offset";
  static constexpr char kPrefixTag[] = "prefix_tag";
  // The whole to-do of the running call; the preprocessor sets it on its
  // working copy unless the caller gave a non-empty value.
  static constexpr char kPreprocTodo[] = "preproc_todo";
  static constexpr char kRandomSeed[] = "random_seed";
  static constexpr char kStoreModes[] = "store_modes";
  static constexpr char kTags[] = "tags";
  static constexpr char kTrainingType[] = "training_type";

  // UNKNOWN_LANGUAGE and "und".
  ExtendedPreprocOptions() = default;
  // Both stored as passed.
  ExtendedPreprocOptions(i18n::languages::Language language,
                         absl::string_view language_code);
  // The code is the language's code from the language-enum converter.
  explicit ExtendedPreprocOptions(i18n::languages::Language language);
  // The language is the best match of `code` as passed; with `normalize`
  // the stored code is the model language code of `code`, and a normalised
  // code of exactly "pt" selects PORTUGUESE.
  ExtendedPreprocOptions(absl::string_view code, bool normalize);

  // The value under the key, or nothing (an empty value is a value).
  absl::optional<std::string> GetOption(absl::string_view key) const;
  bool HasOption(absl::string_view key) const;
  // Inserts the pairs of a ':'-separated option string whose keys are not
  // present yet (of two equal keys in the text the first wins). A malformed
  // text is a programming error and stops the process.
  void AddOptions(absl::string_view text);
  // Tokens at blanks and tabs only; no segment separators.
  void SetSkelvoOptions();

  i18n::languages::Language language = i18n::languages::UNKNOWN_LANGUAGE;
  std::string language_code = "und";
  // Sanitise the text before cutting it into tokens.
  bool sanitize = true;
  // The text is already tokenized: segments record no user input.
  bool tokenized_input = false;
  // The call serves translation rather than training-data preparation.
  bool inference_mode = false;
  // Former name of inference_mode; either flag being true means inference.
  bool apply_operation = false;
  // Cut the text into segments at segment_separators.
  bool split_segments = true;
  std::string token_separators = " \t\n";
  std::string segment_separators = "\t";
  // Components that need a model and have none fail instead of passing
  // the text through.
  bool strict = false;
  std::weak_ptr<PreprocComponentFactory> factory;
  std::map<std::string, std::string> options;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_EXTENDED_PREPROC_OPTIONS_H_
