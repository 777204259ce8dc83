// The out-of-line defaults and composites of LMBase.
#include "nlp/lm/public/lm_base.h"

#include <glog/logging.h>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"

namespace nlp_lm {
namespace {

// Expands `history` into `words` (sized for `extra` more ids); false when
// the model cannot.
bool Expand(const LMBase& lm, LMBase::History history, int extra, LMBase::WordBuffer* words,
            int* nwords) {
  // Room is made for the longest stored n-gram plus the words the caller will append. With order 5
  // and one extra the buffer has 6 slots, and a history of up to 5 words is accepted. A negative
  // order counts as 0.
  const int order = lm.StoredMaxOrder();
  words->assign(static_cast<size_t>(order > 0 ? order : 0) + extra, 0);
  *nwords = 0;
  // The count is checked as well as the result, because callers write at index nwords without a
  // further bounds check.
  return lm.FindHistory(history, words->data(), nwords) && *nwords >= 0 &&
         *nwords <= static_cast<int>(words->size()) - extra;
}

}  // namespace

LMBase::~LMBase() = default;

// Optional operations default to an error in the log rather than a crash, so a model without the
// feature still runs and ignores the request.
void LMBase::SetDefaultTag(uint32_t) { LOG(ERROR) << "SetDefaultTag not implemented"; }

uint32_t LMBase::GetDefaultTag() const { return kNoTag; }

// Silent for a model without tags, where leaving the list as it is fits; the error appears when a
// model reports tagged models but inherits this default.
void LMBase::GetTagsUsed(std::vector<uint32_t>*) const {
  if (has_tagged_models()) {
    LOG(ERROR) << "LMBase sub-class " << LMType()
               << " has tagged models but did not implement GetTagsUsed()";
  }
}

void LMBase::SetWeights(const std::vector<float>&) { LOG(ERROR) << "SetWeights not implemented"; }

void LMBase::SetStupidFactors(const std::vector<float>&) {
  LOG(ERROR) << "SetStupidFactors not implemented";
}

// Appends the word and keeps at most the last UsedMaxOrder() - 1 words, the most context an n-gram
// of that order can use. With order 3 and 4 words after appending, start is 4 - 3 + 1 = 2 and two
// words remain; with order 1 none do. An order below 1 disables the trimming. If the history
// cannot be expanded, the word alone forms the new one.
LMBase::History LMBase::GetHistory(History history, WordID word) const {
  WordBuffer words;
  int nwords = 0;
  if (!Expand(*this, history, 1, &words, &nwords)) nwords = 0;
  words[nwords++] = word;
  const int used = UsedMaxOrder();
  const int start = (used < 1 || nwords < used) ? 0 : nwords - used + 1;
  return GetHistoryFromNGram(words.data() + start, nwords - start);
}

void LMBase::LookupNGramNextWords(const WordID*, int, int, int* count, WordID*, float*,
                                  int*) const {
  // The count is zeroed so that a caller looping over the results reads none of the unfilled
  // arrays.
  LOG(ERROR) << "LookupNGramNextWords not implemented";
  if (count != nullptr) *count = 0;
}

// Does nothing, and without logging, because SynchronousLookup calls it without first asking
// has_dummy_lookup().
void LMBase::DummyLookupNGram(const WordID*, int, History*) const {}

void LMBase::DummyLookupNGramNextWords(const WordID*, int, int) const {
  LOG(ERROR) << "DummyLookupNGramNextWords not implemented";
}

void LMBase::StartRawLookupNGram(const WordID*, int, uint64_t* result, int* nwords_found) const {
  LOG(ERROR) << "StartRawLookupNGram not implemented";
  if (result != nullptr) *result = 0;
  if (nwords_found != nullptr) *nwords_found = 0;
}

// These defaults stay quiet because the synchronous lookups call the waiting and deleting hooks on
// any model, including one that has nothing pending.
void LMBase::FlushLookups() const {}
void LMBase::WaitForLookups() const {}
void LMBase::DeleteNGramLookups() const {}
void LMBase::DeleteVocabLookups() const {}

void LMBase::SetParameter(const std::string& name, const std::string& value) {
  LOG(ERROR) << "Cannot set parameter " << name << " ( " << value << " ) ";
}

// False means the parameter is unknown; the output string is not written.
bool LMBase::GetParameter(const std::string&, std::string*) const { return false; }

// Clearing first means a reused map does not carry over entries from another model.
void LMBase::GetStats(std::map<std::string, double>* stats) const {
  CHECK(stats != nullptr) << "stats";
  stats->clear();
}

void LMBase::GetErrorMessages(std::vector<std::string>*) const {}

// A subclass that implements an optional feature must override its flag as well. Overriding
// DummyLookupNGram alone, for instance, is not enough: DummyLookup returns early while
// has_dummy_lookup() is false.
bool LMBase::has_tagged_models() const { return false; }
bool LMBase::is_online_combined() const { return false; }
bool LMBase::has_tagged_vocabulary() const { return false; }
bool LMBase::has_dummy_lookup() const { return false; }
bool LMBase::has_lookup_nextwords() const { return false; }
bool LMBase::has_raw_lookup() const { return false; }

void LMBase::DeleteLookups() const {
  DeleteNGramLookups();
  DeleteVocabLookups();
}

// The output is resized to match, so ids[i] belongs to words[i] and old contents are overwritten.
// A null output makes the call a no-op, as in WordIDs2Strings.
void LMBase::Strings2WordIDs(const std::vector<std::string>& words,
                             std::vector<WordID>* ids) const {
  if (ids == nullptr) return;
  ids->resize(words.size());
  for (size_t i = 0; i < words.size(); ++i) (*ids)[i] = String2WordID(words[i]);
}

void LMBase::WordIDs2Strings(const std::vector<WordID>& ids,
                             std::vector<std::string>* words) const {
  if (words == nullptr) return;
  words->resize(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) (*words)[i] = WordID2String(ids[i]);
}

// No word is appended, hence no extra slot. An unknown history is printed as its hex value instead
// of being logged, so this can be used inside other messages.
std::string LMBase::HistoryToDebugString(History history) const {
  WordBuffer words;
  int nwords = 0;
  if (Expand(*this, history, 0, &words, &nwords)) return NGramToDebugString(words.data(), nwords);
  return absl::StrFormat("[*UNKNOWN HISTORY 0x%x*]", history);
}

// An unknown history is logged, but the word is still scored, as a unigram without context. The
// history comes in by value, so callers may pass the address of their own history variable as
// new_history and chain calls.
float LMBase::Lookup(History history, WordID word, History* new_history,
                     int* nwords_found) const {
  WordBuffer words;
  int nwords = 0;
  if (!Expand(*this, history, 1, &words, &nwords)) {
    LOG(ERROR) << "FindHistory(old_history, words.data(), &nwords)"
               << absl::StrFormat(": history=%x not found", history);
    nwords = 0;
  }
  words[nwords++] = word;
  return LookupNGram(words.data(), nwords, new_history, nwords_found);
}

// Unlike Lookup, this gives up on an unknown history and leaves new_history unwritten, so a caller
// chaining calls goes on with its previous history.
void LMBase::DummyLookup(History history, WordID word, History* new_history) const {
  if (!has_dummy_lookup()) return;
  WordBuffer words;
  int nwords = 0;
  if (!Expand(*this, history, 1, &words, &nwords)) {
    LOG(ERROR) << "FindHistory(lm_history, words.data(), &nwords)"
               << absl::StrFormat(": history=%x not found", history);
    return;
  }
  words[nwords++] = word;
  DummyLookupNGram(words.data(), nwords, new_history);
}

// Both outputs are required here, although the default StartRawLookupNGram accepts null. They are
// zeroed on failure, so the caller does not read stale values.
void LMBase::StartRawLookup(History history, WordID word, uint64_t* result,
                            int* nwords_found) const {
  CHECK(result != nullptr) << "result";
  CHECK(nwords_found != nullptr) << "nwords_found";
  WordBuffer words;
  int nwords = 0;
  if (!Expand(*this, history, 1, &words, &nwords)) {
    LOG(ERROR) << "FindHistory(lm_history, words.data(), &nwords)"
               << absl::StrFormat(": history=%x not found", history);
    *result = 0;
    *nwords_found = 0;
    return;
  }
  words[nwords++] = word;
  StartRawLookupNGram(words.data(), nwords, result, nwords_found);
}

// On an unknown history just the count is reset; the result arrays keep what they held, so the
// count has to be read first.
void LMBase::LookupNextWords(History history, int limit, int* count, WordID* next_ids,
                             float* scores, int* ints) const {
  WordBuffer words;
  int nwords = 0;
  if (!Expand(*this, history, 0, &words, &nwords)) {
    LOG(ERROR) << "FindHistory(lm_history, words.data(), &nwords)";
    if (count != nullptr) *count = 0;
    return;
  }
  LookupNGramNextWords(words.data(), nwords, limit, count, next_ids, scores, ints);
}

// The vectors are not cleared when the history is unknown, so their sizes say nothing about
// success; the zero count does.
void LMBase::LookupNextWordsContinuedBackoff(History history, int limit, int* count,
                                             std::vector<WordID>* next_ids,
                                             std::vector<float>* scores,
                                             std::vector<int>* ints) const {
  WordBuffer words;
  int nwords = 0;
  if (!Expand(*this, history, 0, &words, &nwords)) {
    LOG(ERROR) << "FindHistory(lm_history, words.data(), &nwords)";
    if (count != nullptr) *count = 0;
    return;
  }
  LookupNGramNextWordsContinuedBackoff(words.data(), nwords, limit, count, next_ids, scores,
                                       ints);
}

void LMBase::LookupNGramNextWordsContinuedBackoff(const WordID*, int, int, int* count,
                                                  std::vector<WordID>*, std::vector<float>*,
                                                  std::vector<int>*) const {
  LOG(ERROR) << "LookupNGramNextWordsContinuedBackoff not implemented.";
  if (count != nullptr) *count = 0;
}

void LMBase::DummyLookupNextWords(History history, int limit) const {
  if (!has_dummy_lookup()) return;
  WordBuffer words;
  int nwords = 0;
  if (!Expand(*this, history, 0, &words, &nwords)) {
    LOG(ERROR) << "FindHistory(lm_history, words.data(), &nwords)";
    return;
  }
  DummyLookupNGramNextWords(words.data(), nwords, limit);
}

// Walks the sequence as LookupSequence does, so the same n-grams are announced before they are
// scored. For ids 7 and 8 with a sentence end, that is 7, then 8 after 7, then the end marker
// after both. A null pointer is fine for an empty sequence, since an empty vector's data() may be
// null.
void LMBase::DummyLookupSequence(const WordID* ids, int nwords, bool add_sentence_start,
                                 bool add_sentence_end) const {
  if (!has_dummy_lookup()) return;
  CHECK(ids != nullptr || nwords == 0) << "words";
  CHECK(nwords >= 0) << "nwords >= 0";
  History history = add_sentence_start ? SentenceStartHistory() : NullHistory();
  for (int i = 0; i < nwords; ++i) DummyLookup(history, ids[i], &history);
  if (add_sentence_end) DummyLookup(history, SentenceEndID(), &history);
}

float LMBase::LookupSequence(const WordID* ids, int nwords, bool add_sentence_start,
                             bool add_sentence_end) const {
  CHECK(ids != nullptr || nwords == 0) << "words";
  CHECK(nwords >= 0) << "nwords >= 0";
  History history = add_sentence_start ? SentenceStartHistory() : NullHistory();
  // The sum is kept in double so that rounding errors do not build up over a long sequence; it is
  // narrowed once at the end. An empty sequence without an end marker costs 0.
  double sum = 0.0;
  for (int i = 0; i < nwords; ++i) sum += Lookup(history, ids[i], &history, nullptr);
  if (add_sentence_end) sum += Lookup(history, SentenceEndID(), &history, nullptr);
  return static_cast<float>(sum);
}

// Works in two passes when the model has dummy lookups: the first announces the sequence under
// every tag, then one wait covers them together, and the second pass scores. Waiting inside the
// first loop would cost one wait per tag. The result has one cost per tag, in the order of the
// tags.
void LMBase::SynchronousLookupSequence(const std::vector<uint32_t>& tags,
                                       const std::vector<std::string>& words,
                                       bool add_sentence_start, bool add_sentence_end,
                                       std::vector<float>* costs) {
  CHECK(costs != nullptr) << "costs";
  DeleteLookups();
  const uint32_t original_tag = GetDefaultTag();
  uint32_t current_tag = original_tag;
  // Skipping a switch to the tag already in force matters beyond speed: the default SetDefaultTag
  // logs an error, and this keeps untagged models from reaching it.
  auto switch_to = [&](uint32_t tag) {
    if (tag != current_tag) {
      SetDefaultTag(tag);
      current_tag = tag;
    }
  };
  std::vector<WordID> ids;
  Strings2WordIDs(words, &ids);
  if (has_dummy_lookup()) {
    for (uint32_t tag : tags) {
      switch_to(tag);
      // With a tagged vocabulary a word's id depends on the current tag, so the conversion has to
      // follow the switch.
      if (has_tagged_vocabulary()) Strings2WordIDs(words, &ids);
      DummyLookupSequence(ids.data(), static_cast<int>(ids.size()), add_sentence_start,
                          add_sentence_end);
    }
    WaitForLookups();
  }
  costs->resize(tags.size());
  for (size_t t = 0; t < tags.size(); ++t) {
    switch_to(tags[t]);
    if (has_tagged_vocabulary()) Strings2WordIDs(words, &ids);
    (*costs)[t] = LookupSequence(ids.data(), static_cast<int>(ids.size()), add_sentence_start,
                                 add_sentence_end);
  }
  // The default tag is state of the model, so the caller's tag is put back after the last switch.
  if (current_tag != original_tag) SetDefaultTag(original_tag);
}

float LMBase::SynchronousLookupSequence(const std::vector<std::string>& words,
                                        bool add_sentence_start, bool add_sentence_end) {
  std::vector<float> costs;
  // Passing the current default tag as the single tag means no switch takes place.
  SynchronousLookupSequence({GetDefaultTag()}, words, add_sentence_start, add_sentence_end,
                            &costs);
  CHECK(costs.size() == 1) << "costs.size() == 1";
  return costs[0];
}

// The n-grams are flattened into one word list with a length for each. For "a b", "" and "c" the
// lengths are 2, 0 and 1, the starting positions 0, 2 and 2; the empty one gets the refused cost
// and the call returns false, while the others are still scored.
bool LMBase::SynchronousLookup(const std::vector<std::string>& ngrams, std::vector<float>* costs,
                               std::vector<int>* nwords_found) const {
  CHECK(costs != nullptr) << "costs";
  costs->assign(ngrams.size(), 0.0f);
  if (nwords_found != nullptr) nwords_found->assign(ngrams.size(), 0);
  std::vector<std::string> words;
  std::vector<int> lengths;
  bool all_scored = true;
  for (size_t i = 0; i < ngrams.size(); ++i) {
    const size_t old_size = words.size();
    for (absl::string_view piece : absl::StrSplit(ngrams[i], ' ', absl::SkipEmpty())) {
      words.emplace_back(piece);
    }
    if (words.size() == old_size) {
      // Not scored: no probability at all, rather than the best one.
      (*costs)[i] = kRefusedNGramCost;
      all_scored = false;
    }
    // A zero is recorded for an empty n-gram too, which keeps lengths[i] in step with ngrams[i].
    lengths.push_back(static_cast<int>(words.size() - old_size));
  }
  // Logged once per batch, however many n-grams were refused.
  if (!all_scored) LOG(ERROR) << "An n-gram without words is refused.";
  DeleteLookups();
  std::vector<WordID> ids;
  Strings2WordIDs(words, &ids);
  size_t pos = 0;
  for (int length : lengths) {
    if (length > 0) DummyLookupNGram(ids.data() + pos, length, nullptr);
    pos += length;
  }
  // Everything has been announced by now, so a single wait serves the whole batch before pos is
  // rewound for scoring.
  WaitForLookups();
  pos = 0;
  for (size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] > 0) {
      int found = 0;
      (*costs)[i] = LookupNGram(ids.data() + pos, lengths[i], nullptr, &found);
      if (nwords_found != nullptr) (*nwords_found)[i] = found;
    }
    pos += lengths[i];
  }
  return all_scored;
}

// An n-gram without words comes back as kRefusedNGramCost with a found count of 0; the failure
// flag of the batch call is not passed on.
float LMBase::SynchronousLookupOne(const std::string& ngram, int* nwords_found) const {
  std::vector<float> costs;
  std::vector<int> found;
  SynchronousLookup({ngram}, &costs, &found);
  CHECK(costs.size() == 1) << "costs.size() == 1";
  CHECK(found.size() == 1) << "nwordsfoundlist.size() == 1";
  if (nwords_found != nullptr) *nwords_found = found[0];
  return costs[0];
}

void LMBase::ResetStaticCache(int) { LOG(ERROR) << "ResetStaticCache() is not implemented."; }

// Ids 3 and 7 give [3 7], and no words give [], for which a null pointer is accepted.
std::string LMBase::NGramToDebugString(const WordID* ids, int nwords) {
  CHECK(nwords >= 0) << "nwords >= 0";
  if (nwords >= 1) CHECK(ids != nullptr) << "words";
  std::string out = "[";
  for (int i = 0; i < nwords; ++i) {
    if (i > 0) out += ' ';
    absl::StrAppend(&out, ids[i]);
  }
  out += ']';
  return out;
}

// A tag of 5 gives 5:[3 7]; kNoTag adds no prefix.
std::string LMBase::NGramToDebugString(uint32_t tag, const WordID* ids, int nwords) {
  std::string text = NGramToDebugString(ids, nwords);
  return tag == kNoTag ? text : absl::StrFormat("%u:", tag) + text;
}

}  // namespace nlp_lm
