// The compound splitter: cuts compound words into their parts for every
// language its model has a vocabulary for.
//
// A word is searched by dynamic programming over its characters for the
// cheapest sequence of parts, where a vocabulary part costs its word-cost
// offset minus the log of its count, linking elements (joint morphemes) may
// stand between parts, the last part may carry an end morpheme, substrings
// are also tried in stemmed and substituted forms, and separable prefixes
// and suffixes are taken off before the search. Parts come back in the
// capitalization of the input:
//
//   auto splitter = CompoundSplitter::Create(vocabularies);  // StatusOr
//   std::vector<std::string> parts;
//   (*splitter)->Split("Haustür", i18n::languages::GERMAN, &parts);
//   // parts: "Haus", "Tür"
//
// A splitter never changes once built; any number of threads may use it.

#ifndef NLP_MORPHOLOGY_COMPOUND_SPLITTING_COMPOUND_SPLITTER_H_
#define NLP_MORPHOLOGY_COMPOUND_SPLITTING_COMPOUND_SPLITTER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/language.pb.h"
#include "nlp/morphology/compound_splitting/compound_splitter_scorer.h"
#include "nlp/morphology/compound_splitting/compound_vocabulary.pb.h"

namespace nlp {

struct CompoundSplitterOptions {
  // Appends a linking element found between two parts to the part before
  // it instead of dropping it.
  bool attach_joint_morphemes = false;
};

class CompoundSplitter {
 public:
  // The cap on the length of one part, in characters.
  static constexpr int kMaxPartLength = 50;

  // One scorer per vocabulary. InvalidArgument for a second vocabulary of
  // a language and for the morpheme errors of CSMorphology::Create.
  static absl::StatusOr<std::unique_ptr<CompoundSplitter>> Create(
      const CompoundVocabularies& vocabularies);

  bool IsSupportedLanguage(i18n::languages::Language language) const;
  // A code that names no language is logged and not supported.
  bool IsSupportedLanguage(absl::string_view language_code) const;
  // The language's scorer, or null.
  const CompoundSplitterScorer* GetScorer(
      i18n::languages::Language language) const;

  // Splits one word. `parts` receives the parts in the input's
  // capitalization (emptied first; stays empty when the word is kept
  // whole); `stems` the same parts with the last one reduced to its
  // vocabulary form; `joints` (may be null) one entry per inner boundary,
  // the linking element there or an empty text. Returns whether the word
  // could be explained: false for an unsupported language, a word on the
  // exception list, a word too short to search and one no parts cover.
  bool Split(absl::string_view text, i18n::languages::Language language,
             const CompoundSplitterOptions& options,
             std::vector<std::string>* parts, std::vector<std::string>* stems,
             std::vector<std::string>* joints) const;
  bool Split(absl::string_view text, i18n::languages::Language language,
             std::vector<std::string>* parts) const;
  // False (logged) for a code that names no language.
  bool Split(absl::string_view text, absl::string_view language_code,
             std::vector<std::string>* parts) const;

  // Rewrites a text: tab-separated fields, each cut at blanks, every piece
  // replaced by its parts, pieces joined by single blanks. Returns whether
  // any piece was split; without a scorer for the language the text stays
  // as it is and the result is false. The text is rewritten even when
  // nothing was split (runs of blanks become one, blanks at field ends go).
  bool SplitAndReplace(i18n::languages::Language language,
                       const CompoundSplitterOptions& options,
                       std::string* text) const;
  bool SplitAndReplace(i18n::languages::Language language,
                       std::string* text) const;
  bool SplitAndReplace(absl::string_view language_code,
                       std::string* text) const;

 private:
  CompoundSplitter() = default;

  // The search of Split once the affixes are off; fills `parts` (lower
  // case, before capitalization) and returns whether the word was
  // explained.
  bool SplitWord(absl::string_view text, const CompoundSplitterScorer& scorer,
                 const CompoundSplitterOptions& options,
                 std::vector<std::string>* parts,
                 std::vector<std::string>* stems,
                 std::vector<std::string>* joints, bool* restore_case) const;

  std::unique_ptr<WordMapper> word_mapper_;
  absl::flat_hash_map<int32_t, std::unique_ptr<CompoundSplitterScorer>>
      scorers_;
  absl::flat_hash_set<std::pair<int32_t, uint32_t>> exception_set_;
};

// A process-wide splitter without a model, which mobile builds do not
// have: stops the process ("Not supported for mobile applications").
// Nothing calls it; splitters come from a package's model via Create.
const CompoundSplitter& GetSingletonCompoundSplitter();

}  // namespace nlp

#endif  // NLP_MORPHOLOGY_COMPOUND_SPLITTING_COMPOUND_SPLITTER_H_
