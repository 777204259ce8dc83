// LMBase: the n-gram language-model interface of the input engine.
//
// A model maps words to 32-bit word ids, keeps n-gram contexts as opaque
// 64-bit histories (valid only with the model that made them) and scores a
// word after a history or after an explicit n-gram (ids oldest first, the
// last one being the word scored). A score is the natural-log probability of
// the word in its context, back-off weights included; models return fixed
// floor scores for words they cannot score.
//
// Models implement the primitive operations (the pure ones below) and
// inherit the composites (Lookup, LookupSequence, SynchronousLookup...),
// which expand a history into its words with FindHistory and score through
// LookupNGram. The optional families (tags, weights, raw and dummy lookups,
// parameters) answer neutrally by default: an operation a model does not
// support logs an error and leaves its outputs empty or zero, and never
// stops the process, since the model and its caller may come from different
// data files. Null output pointers where an output is required are the
// caller's programming errors and fail a CHECK.
//
// A loaded model is read-only: its const operations may run on any number
// of threads at once.
#ifndef NLP_LM_PUBLIC_LM_BASE_H_
#define NLP_LM_PUBLIC_LM_BASE_H_

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "absl/container/inlined_vector.h"

namespace nlp_lm {

class LMBase {
 public:
  using WordID = uint32_t;
  using History = uint64_t;
  // Expanded histories: up to 64 ids without a heap allocation.
  using WordBuffer = absl::InlinedVector<WordID, 64>;

  static constexpr WordID kInvalidWordID = 0xFFFFFFFF;
  static constexpr uint32_t kNoTag = 0xFFFFFFFF;

  LMBase() = default;
  virtual ~LMBase();
  LMBase(const LMBase&) = delete;
  LMBase& operator=(const LMBase&) = delete;

  virtual std::string LMType() const = 0;
  virtual WordID String2WordID(const std::string& word) const = 0;
  virtual std::string WordID2String(WordID id) const = 0;
  virtual int VocSize() const = 0;
  virtual WordID MaxTermID() const = 0;
  virtual WordID SentenceStartID() const = 0;
  virtual WordID SentenceEndID() const = 0;
  virtual WordID UnkID() const = 0;
  virtual WordID NoneID() const = 0;
  virtual WordID UnkNotInTestvocID() const = 0;
  virtual History NullHistory() const = 0;
  virtual History SentenceStartHistory() const = 0;
  // Score of ids[nwords - 1] after ids[0 .. nwords - 2]. `new_history` and
  // `nwords_found` may be null.
  virtual float LookupNGram(const WordID* ids, int nwords, History* new_history,
                            int* nwords_found) const = 0;
  // Expands a history into its words (at most StoredMaxOrder() of them into
  // `ids`); false when the model cannot.
  virtual bool FindHistory(History history, WordID* ids, int* nwords) const = 0;
  virtual History GetHistoryFromNGram(const WordID* ids, int nwords) const = 0;
  virtual int StoredMaxOrder() const = 0;
  virtual int UsedMaxOrder() const = 0;
  virtual void SetMaxOrder(int order) = 0;

  // Tags, weights and stupid factors: not supported by default (an error is
  // logged and nothing changes).
  virtual void SetDefaultTag(uint32_t tag);
  virtual uint32_t GetDefaultTag() const;  // kNoTag
  virtual void GetTagsUsed(std::vector<uint32_t>* tags) const;
  virtual void SetWeights(const std::vector<float>& weights);
  virtual void SetStupidFactors(const std::vector<float>& factors);

  // The history after `word`: the last UsedMaxOrder() - 1 words of the
  // expanded history followed by the word.
  virtual History GetHistory(History history, WordID word) const;
  // Default: logs an error and reports no words (*count = 0).
  virtual void LookupNGramNextWords(const WordID* ids, int nwords, int limit, int* count,
                                    WordID* next_ids, float* scores, int* ints) const;
  virtual void DummyLookupNGram(const WordID* ids, int nwords, History* new_history) const;
  virtual void DummyLookupNGramNextWords(const WordID* ids, int nwords, int limit) const;
  // Default: logs an error and answers 0 and 0.
  virtual void StartRawLookupNGram(const WordID* ids, int nwords, uint64_t* result,
                                   int* nwords_found) const;
  virtual void FlushLookups() const;
  virtual void WaitForLookups() const;
  virtual void DeleteNGramLookups() const;
  virtual void DeleteVocabLookups() const;
  virtual void SetParameter(const std::string& name, const std::string& value);
  virtual bool GetParameter(const std::string& name, std::string* value) const;
  virtual void GetStats(std::map<std::string, double>* stats) const;
  virtual void GetErrorMessages(std::vector<std::string>* messages) const;
  virtual bool has_tagged_models() const;
  virtual bool is_online_combined() const;
  virtual bool has_tagged_vocabulary() const;
  virtual bool has_dummy_lookup() const;
  virtual bool has_lookup_nextwords() const;
  virtual bool has_raw_lookup() const;
  virtual void DeleteLookups() const;

  // Null outputs are left alone.
  virtual void Strings2WordIDs(const std::vector<std::string>& words,
                               std::vector<WordID>* ids) const;
  virtual void WordIDs2Strings(const std::vector<WordID>& ids,
                               std::vector<std::string>* words) const;
  // "[ids]" of the expanded history, or "[*UNKNOWN HISTORY 0x%x*]".
  virtual std::string HistoryToDebugString(History history) const;

  // Score of `word` after `history`. A history the model cannot expand is
  // logged as an error and the word is scored without context.
  virtual float Lookup(History history, WordID word, History* new_history,
                       int* nwords_found) const;
  virtual void DummyLookup(History history, WordID word, History* new_history) const;
  virtual void StartRawLookup(History history, WordID word, uint64_t* result,
                              int* nwords_found) const;
  virtual void LookupNextWords(History history, int limit, int* count, WordID* next_ids,
                               float* scores, int* ints) const;
  virtual void LookupNextWordsContinuedBackoff(History history, int limit, int* count,
                                               std::vector<WordID>* next_ids,
                                               std::vector<float>* scores,
                                               std::vector<int>* ints) const;
  // Up to `limit` words that may follow the context. Default: logs an error
  // and reports none (*count = 0, outputs untouched).
  virtual void LookupNGramNextWordsContinuedBackoff(const WordID* ids, int nwords, int limit,
                                                    int* count, std::vector<WordID>* next_ids,
                                                    std::vector<float>* scores,
                                                    std::vector<int>* ints) const;
  virtual void DummyLookupNextWords(History history, int limit) const;
  virtual void DummyLookupSequence(const WordID* ids, int nwords, bool add_sentence_start,
                                   bool add_sentence_end) const;
  // Sum (in double precision) of the scores of the ids in turn, from the
  // sentence-start history (or the null one), plus the sentence end's.
  virtual float LookupSequence(const WordID* ids, int nwords, bool add_sentence_start,
                               bool add_sentence_end) const;
  // One cost per tag: the LookupSequence score of the words under the tag.
  virtual void SynchronousLookupSequence(const std::vector<uint32_t>& tags,
                                         const std::vector<std::string>& words,
                                         bool add_sentence_start, bool add_sentence_end,
                                         std::vector<float>* costs);
  virtual float SynchronousLookupSequence(const std::vector<std::string>& words,
                                          bool add_sentence_start, bool add_sentence_end);
  // The cost of an n-gram that is refused: no probability at all.
  static constexpr float kRefusedNGramCost = -std::numeric_limits<float>::infinity();

  // Each string is one n-gram, its words separated by spaces. A string
  // without words (empty, or spaces only) is refused: it costs
  // kRefusedNGramCost with 0 words found, the other strings are scored, an
  // error is logged and the result is false. True when every string was
  // scored.
  virtual bool SynchronousLookup(const std::vector<std::string>& ngrams, std::vector<float>* costs,
                                 std::vector<int>* nwords_found) const;
  // The cost of one n-gram; kRefusedNGramCost for a string without words.
  virtual float SynchronousLookupOne(const std::string& ngram, int* nwords_found) const;
  virtual void ResetStaticCache(int size);

  // "[1 2 3]"; the tagged form prefixes "7:" unless the tag is kNoTag.
  static std::string NGramToDebugString(const WordID* ids, int nwords);
  static std::string NGramToDebugString(uint32_t tag, const WordID* ids, int nwords);
};

}  // namespace nlp_lm

#endif  // NLP_LM_PUBLIC_LM_BASE_H_
