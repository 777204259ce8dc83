// Back-off n-gram models for the input engine's language-model writers:
// trained from sentences or read from ARPA text, numbered by a WordIDTable,
// and looked up plainly (a hash table of n-grams and the textbook back-off
// rule) as the reference the engine's readers are checked against.
#ifndef TOOLS_INPUT_ENGINE_LM_NGRAM_MODEL_H_
#define TOOLS_INPUT_ENGINE_LM_NGRAM_MODEL_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"

namespace tools::input_engine_lm {

// Natural-log probability and back-off weight of one n-gram.
struct NGramEntry {
  float log_prob = 0.0f;
  float backoff = 0.0f;
};

inline constexpr char kSentenceStart[] = "<s>";
inline constexpr char kSentenceEnd[] = "</s>";
inline constexpr char kUnknownWord[] = "<unk>";

// A back-off model over words. Every prefix and every suffix of a stored
// n-gram is stored too (the n-grams form a trie in both directions).
struct NGramModel {
  int order = 0;
  std::map<std::vector<std::string>, NGramEntry> ngrams;
};

// An absolute-discounting model of `order` over the sentences (each wrapped
// in <s> ... </s>); "<unk>" gets the share of a word seen once.
NGramModel TrainNGramModel(const std::vector<std::vector<std::string>>& sentences, int order,
                           float discount = 0.7f);

// The model of ARPA text (log10 values become natural logs). N-grams whose
// prefix or suffix is missing are dropped, so that the result is closed.
absl::StatusOr<NGramModel> ParseArpa(absl::string_view text);

// The model's ARPA text (natural logs become log10 values).
std::string WriteArpa(const NGramModel& model);

// The model restricted to its `words` most probable unigrams (and <s>, </s>
// and <unk>): the n-grams of other words are left out. The back-off weights
// are kept as they are.
NGramModel KeepMostProbableWords(const NGramModel& model, size_t words);

// The same model over word ids: the ids a WordIDTable built from the
// vocabulary (every unigram, "<unk>" added when missing) gives its words.
struct IdNGramModel {
  int order = 0;
  std::vector<std::string> words;  // by id
  uint32_t sentence_start = 0xFFFFFFFF;
  uint32_t sentence_end = 0xFFFFFFFF;
  uint32_t unknown = 0xFFFFFFFF;
  std::map<std::vector<uint32_t>, NGramEntry> ngrams;
  // The WordIDTable image (6 special ids: the largest id, <s>, </s>, <unk>).
  std::string word_id_table;

  uint32_t max_term_id() const { return static_cast<uint32_t>(words.size() - 1); }
  const NGramEntry* Find(const std::vector<uint32_t>& ngram) const;
};

// `extra_words` join the vocabulary without n-grams of their own (they get
// no unigram). With `class_ids` the table has the 8-slot block with the
// class range [first_class_id, last_class_id].
struct WordIdOptions {
  std::vector<std::string> extra_words;
  bool class_ids = false;
  uint32_t first_class_id = 0xFFFFFFFF;
  uint32_t last_class_id = 0xFFFFFFFF;
};
absl::StatusOr<IdNGramModel> AssignWordIds(const NGramModel& model,
                                           const WordIdOptions& options = {});

// The reference lookup: the textbook back-off rule over a hash table of the
// n-grams, with every stored cost (negated log probability and back-off)
// first passed through `quantize` as the format stores it.
class PlainNGramTable {
 public:
  PlainNGramTable(const IdNGramModel& model, std::function<float(float)> quantize);

  // Score of ids[n - 1] after the last order - 1 ids before it: the longest
  // stored n-gram's probability plus the back-off weights of the longer
  // contexts; a word without a unigram scores `floor` plus those weights.
  // `found` (may be null) receives the length of the n-gram used (0 for the
  // floor).
  float Score(const uint32_t* ids, int n, float floor, int* found = nullptr) const;
  // The entry of an n-gram (quantized), or null.
  const NGramEntry* Find(const uint32_t* ids, int n) const;

 private:
  static std::string Key(const uint32_t* ids, int n);
  int order_;
  std::unordered_map<std::string, NGramEntry> entries_;
};

}  // namespace tools::input_engine_lm

#endif  // TOOLS_INPUT_ENGINE_LM_NGRAM_MODEL_H_
