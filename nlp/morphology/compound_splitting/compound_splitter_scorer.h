// What the compound splitter asks about one language: which strings are
// words and how frequent (HashedVocabulary), which linking elements,
// endings, substitutions and separable affixes the language has
// (CSMorphology), how a candidate part is scored and which variant forms of
// a substring are tried (CompoundSplitterScorer), and how words are
// normalized before hashing (WordMapper).
//
// Everything here is immutable once built and may be read by any number of
// threads. Models come from downloaded packages: a malformed model is
// refused with InvalidArgument when it is built, never by stopping the
// process.

#ifndef NLP_MORPHOLOGY_COMPOUND_SPLITTING_COMPOUND_SPLITTER_SCORER_H_
#define NLP_MORPHOLOGY_COMPOUND_SPLITTING_COMPOUND_SPLITTER_SCORER_H_

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/morphology/compound_splitting/compound_vocabulary.pb.h"

namespace nlp {

// The only word-mapper spec: lower-case every word of every language.
inline constexpr char kDefaultWordMapper[] = "ALL/lc=yes";

class WordMapper {
 public:
  // InvalidArgument for any spec other than kDefaultWordMapper.
  static absl::StatusOr<std::unique_ptr<WordMapper>> Create(
      absl::string_view spec);

  // The word by the Unicode simple lower-case mapping; the language is not
  // consulted.
  std::string MapWord(int32_t language, absl::string_view word) const;

 private:
  WordMapper() = default;
};

// A sorted array of 64-bit entries, count in bits 63..40 and the low 40
// bits of the word's hash in bits 39..0. No word text is stored: two words
// whose hashes agree in 40 bits cannot be told apart.
class HashedVocabulary {
 public:
  using PackedHashAndValue = uint64_t;
  static constexpr uint64_t kHashSeed = 0x2B992DDFA23249D6ULL;
  static constexpr int kHashBits = 40;
  static constexpr uint64_t kHashMask = (uint64_t{1} << kHashBits) - 1;

  // Orders by the 40-bit hash ascending, then by count descending.
  struct PackedHashAndValueSortVocabulary {
    bool operator()(PackedHashAndValue a, PackedHashAndValue b) const;
  };

  // `word_mapper` (may be null: words are hashed unchanged) is borrowed and
  // must outlive the vocabulary.
  HashedVocabulary(int32_t language, const CompoundVocabulary& vocabulary,
                   const WordMapper* word_mapper);

  // The 64-bit hash under which a (mapped) word is stored.
  static uint64_t HashWord(absl::string_view mapped_word);

  // Whether the mapped word's hash is stored; the highest count stored for
  // it into `count` (0 when absent). Without entries, false with `count`
  // untouched.
  bool HasWord(absl::string_view word, uint32_t* count) const;
  bool HasWord(absl::string_view word) const;

  size_t size() const { return entries_.size(); }
  int32_t GetMinimalWordLength() const { return minimal_word_length_; }
  int32_t GetMaximalWordLength() const { return maximal_word_length_; }
  // A sorted copy of the entries, for inspection.
  std::vector<uint64_t> Print() const;

 private:
  const WordMapper* word_mapper_;
  int32_t language_;
  std::vector<PackedHashAndValue> entries_;
  int32_t minimal_word_length_;
  int32_t maximal_word_length_;
};

// The morphemes of one language, each list in byte-wise order.
class CSMorphology {
 public:
  // InvalidArgument "duplicate value: <entry>" for an entry repeated within
  // a list (or a replacement repeated for one ending), and "duplicate key:
  // <affix>" for an affix listed twice.
  static absl::StatusOr<CSMorphology> Create(
      const CompoundMorphemes& morphemes);

  const std::set<std::string>& joint_morphemes() const { return joint_; }
  const std::set<std::string>& end_morphemes() const { return end_; }
  const std::set<std::string>& stemmer_suffixes() const {
    return stemmer_suffixes_;
  }
  const std::set<std::string>& stem_endings() const { return stem_endings_; }
  const std::map<std::string, std::set<std::string>>& substitutions() const {
    return substitutions_;
  }
  const std::map<std::string, std::string>& separable_prefixes() const {
    return separable_prefixes_;
  }
  const std::map<std::string, std::string>& separable_suffixes() const {
    return separable_suffixes_;
  }

 private:
  std::set<std::string> joint_;
  std::set<std::string> end_;
  std::set<std::string> stemmer_suffixes_;
  std::set<std::string> stem_endings_;
  std::map<std::string, std::set<std::string>> substitutions_;
  std::map<std::string, std::string> separable_prefixes_;
  std::map<std::string, std::string> separable_suffixes_;
};

class CompoundSplitterScorer {
 public:
  // "Unreachable".
  static constexpr double kMaxCost = std::numeric_limits<double>::max();

  // A candidate form of a substring with its extra cost.
  using Candidate = std::pair<std::string, double>;

  // `word_mapper` must be given (a null one is a programming error) and
  // outlive the scorer. Fails with the errors of CSMorphology::Create.
  static absl::StatusOr<std::unique_ptr<CompoundSplitterScorer>> Create(
      const CompoundVocabulary& vocabulary, const WordMapper* word_mapper,
      int32_t joint_length_limit);

  bool HasWord(absl::string_view word, uint32_t* count) const {
    return vocabulary_->HasWord(word, count);
  }
  bool HasWord(absl::string_view word) const {
    return vocabulary_->HasWord(word);
  }
  // In the joint set, or at most the joint length limit long in characters
  // (so with the limit 0 the empty text is a joint morpheme).
  bool HasJointMorpheme(absl::string_view part) const;
  bool HasEndMorpheme(absl::string_view part) const;

  // The longest listed affix that begins (ends) the word, with its
  // replacement; two empty texts when none does.
  std::pair<std::string, std::string> GetLongestSeparablePrefix(
      absl::string_view word) const;
  std::pair<std::string, std::string> GetLongestSeparableSuffix(
      absl::string_view word) const;

  // The cost of a candidate part: `inner` for a part neither first nor
  // last, `last` for the part that ends the word.
  double Costs(absl::string_view part, bool inner, bool last) const;
  // The candidate forms of a substring in search order: itself, re-inflected
  // stems, substitutions. `candidates` is replaced.
  void NormalizeWord(absl::string_view text,
                     std::vector<Candidate>* candidates) const;
  // The cheapest vocabulary form of a final part: the part itself or the
  // part without an end morpheme. Returns whether one was found; `form` is
  // empty and `count` 0 otherwise.
  bool HasWordUsingEndMorphemes(absl::string_view word, std::string* form,
                                uint32_t* count) const;

  int32_t language() const { return language_; }
  const HashedVocabulary& vocabulary() const { return *vocabulary_; }
  const CSMorphology& morphology() const { return morphology_; }
  int32_t minimal_word_length() const { return minimal_word_length_; }

 private:
  CompoundSplitterScorer(const CompoundVocabulary& vocabulary,
                         const WordMapper* word_mapper, CSMorphology morphology,
                         int32_t joint_length_limit);

  // word cost offset - ln(count).
  double WordCost(uint32_t count) const;
  // The part without the end morpheme `m` when it ends with it (m not
  // empty), else the part.
  static absl::string_view StripEnd(absl::string_view part,
                                    absl::string_view m);

  int32_t language_;
  CSMorphology morphology_;
  std::unique_ptr<HashedVocabulary> vocabulary_;
  double word_cost_offset_;
  double joint_morpheme_cost_;
  double end_morpheme_cost_;
  double substitution_cost_;
  int32_t joint_length_limit_;
  int32_t minimal_word_length_;
};

}  // namespace nlp

#endif  // NLP_MORPHOLOGY_COMPOUND_SPLITTING_COMPOUND_SPLITTER_SCORER_H_
