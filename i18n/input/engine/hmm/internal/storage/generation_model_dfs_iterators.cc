// The generation model's depth-first lookups: the merger, the manager and
// the exact-match value iterator, the front ends the model hands out, and
// the parts the breadth-first iterators share with them.
#include <cstring>
#include <utility>

#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_iterators.h"
#include "i18n/input/engine/lib/internal/coding_utils.h"

namespace i18n_input::engine::hmm {
namespace generation_model_internal {

// One slot for each of the 65536 possible 16-bit fingerprints; -1 marks an empty chain.
FingerprintHeads::FingerprintHeads() : heads_(1 << 16, -1) { used_.reserve(1024); }

void FingerprintHeads::set_head(uint16_t fingerprint, int32_t entry) {
  // Recorded when the slot is first filled, so used_ lists the slots that Clear has to restore
  // without repeats.
  if (heads_[fingerprint] == -1) used_.push_back(fingerprint);
  heads_[fingerprint] = entry;
}

// Resets just the slots in use: after 300 distinct fingerprints that is 300 writes instead of
// 65536.
void FingerprintHeads::Clear() {
  for (uint16_t fingerprint : used_) heads_[fingerprint] = -1;
  used_.clear();
}

// Returns the text for a packed entry id, reading the dictionary on the first request. Null means
// the read failed; failures are not remembered, so the next call tries again. Callers hold the
// pointer across further Get calls, so adding a value must not move the strings already stored.
const std::string* ValueCache::Get(uint64_t entry_id) {
  auto it = index_.find(entry_id);
  if (it != index_.end()) return &values_[it->second];
  std::string value;
  if (!dictionaries_->GetValue(entry_id, &value)) return nullptr;
  return Put(entry_id, std::move(value));
}

// Turns one contribution's payload bytes into scores and word data. Decoded costs are negated, so
// a higher score is better throughout the merges. A field whose payload is not read keeps the
// default from Contribution.
template <typename DictionaryIterator>
Contribution ManagerIteratorBase::ReadPayloads(const DictionaryIterator& iterator,
                                               GenerationModel::DictionaryType type) {
  const Quantizer& quantizer = model_->quantizer();
  Contribution c;
  if (iterator.GetKeyValuePayload(&key_value_payload_) && key_value_payload_.GetSize() > 0) {
    // The byte is a code from 0 to 255 (a plain char would read the upper
    // half as negative codes, which decode as the best cost).
    c.key_score =
        -quantizer.Decode(static_cast<uint8_t>(key_value_payload_.GetConstBasePointer()[0]));
  }
  const bool user = type == proto::DictionaryDataSetting::USER_DICTIONARY;
  // Key lookups in user and optional dictionaries skip the value payload; their merge works from
  // the key score alone.
  if (!(keyed_ && (user || type == proto::DictionaryDataSetting::OPTIONAL_DICTIONARY))) {
    // Zero-filled so that a short or absent payload reads as zeros in the bytes it lacks. The
    // score is then the negated Decode(0), not the default of Contribution.
    uint8_t bytes[8] = {};
    if (iterator.GetValuePayload(&value_payload_)) {
      const size_t size = value_payload_.GetSize() < 8 ? value_payload_.GetSize() : 8;
      // Guarded because an empty payload may come with a null pointer, which memcpy must not be
      // given.
      if (size > 0) std::memcpy(bytes, value_payload_.GetConstBasePointer(), size);
    }
    c.value_score = -quantizer.Decode(bytes[0]);
    // Three bytes, lowest first: 0x34, 0x12, 0x01 give 0x011234. value_info below is packed the
    // same way from bytes 5 to 7.
    c.ngram_word_id = bytes[1] | (bytes[2] << 8) | (uint32_t{bytes[3]} << 16);
    c.attributes = bytes[4];
    c.value_info = bytes[5] | (bytes[6] << 8) | (uint32_t{bytes[7]} << 16);
  }
  // Comes after the payload is read so that it replaces whatever id the bytes held: words from
  // user dictionaries share one model-wide id.
  if (user) c.ngram_word_id = model_->user_word_id();
  return c;
}

// The template's body lives in this source file, so both iterator types are instantiated here;
// without the second, the breadth-first code would not link.
template Contribution ManagerIteratorBase::ReadPayloads(const DictionaryInterface::Iterator&,
                                                        GenerationModel::DictionaryType);
template Contribution ManagerIteratorBase::ReadPayloads(const DictionaryInterface::BFSIterator&,
                                                        GenerationModel::DictionaryType);

// Merges a user or optional contribution into `e`. It returns false with `e` untouched for other
// types, which lets callers tell that nothing was merged. For key lookups the scores are
// differences from the system key score: a user score of -2 against a system score of -5 gives 3.
bool MergeUserOrOptional(GenerationModel::DictionaryType type, bool keyed, uint64_t id,
                         bool full_word, const Contribution& c, EntryData* e) {
  const float k = c.key_score;
  const float v = c.value_score;
  if (type == proto::DictionaryDataSetting::USER_DICTIONARY) {
    if (keyed) {
      // The raw key score is kept beside the difference because a system contribution may arrive
      // later, and the caller then recomputes the difference from it. A later user contribution
      // overwrites both without a comparison.
      e->user_key_score = k;
      e->user_score = k - e->system_key_score;
    } else {
      e->user_score = v;
    }
    // The first id stays, so a user word does not replace the id of a system entry already merged.
    if (e->entry_id == kNoEntryId) e->entry_id = id;
    // An id of 0 counts as unset; a system word keeps its own.
    if (e->ngram_word_id == 0) e->ngram_word_id = c.ngram_word_id;
    e->full_word = full_word;
    // The low byte of the packed id is the dictionary index; it later selects the interpolator for
    // this entry.
    e->user_dictionary_index = static_cast<int32_t>(id & 0xff);
    return true;
  }
  if (type == proto::DictionaryDataSetting::OPTIONAL_DICTIONARY) {
    if (keyed) {
      // Unlike user scores, the best optional score wins, whatever the order of the dictionaries.
      if (e->optional_key_score == kMissing || e->optional_key_score < k) {
        e->optional_key_score = k;
        e->optional_score = k - e->system_key_score;
      }
    } else if (e->optional_score == kMissing || e->optional_score < v) {
      e->optional_score = v;
    }
    if (e->entry_id == kNoEntryId) e->entry_id = id;
    e->full_word = full_word;
    return true;
  }
  return false;
}

}  // namespace generation_model_internal

namespace {

using generation_model_internal::Contribution;
using EntryData = GenerationModelInterface::EntryData;

using generation_model_internal::kMissing;
using generation_model_internal::kNoEntryId;

bool CategoryMatches(int32_t pushed, int32_t supported) {
  return pushed == -1 || supported == -1 || pushed == supported;
}

// The depth-first merge of one contribution (entry id `id`, full-word flag
// `full_word`) into `e`; `keyed` for key lookups, `exact` the lookup type.
void MergeDepthFirst(GenerationModel::DictionaryType type, bool keyed, bool exact, uint64_t id,
                     bool full_word, const Contribution& c, EntryData* e) {
  // Done ahead of the score comparison, so contributions that lose it still add their attribute
  // bits.
  e->attributes |= c.attributes;
  if (type != proto::DictionaryDataSetting::SYSTEM_DICTIONARY) {
    generation_model_internal::MergeUserOrOptional(type, keyed, id, full_word, c, e);
    return;
  }
  const float k = c.key_score;
  const float v = c.value_score;
  // The higher value score wins, then the higher key score; on a full tie the later contribution
  // replaces the kept one. Word and key score thus come from the same contribution here, unlike in
  // the breadth-first merge.
  if (e->system_score > v || (e->system_score == v && e->system_key_score > k)) return;
  e->entry_id = id;
  e->ngram_word_id = c.ngram_word_id;
  e->value_info = c.value_info;
  e->full_word = full_word;
  e->exact_match = exact;
  e->system_key_score = k;
  e->system_score = v;
  // The stored differences are relative to the system key score, which has just changed.
  if (e->user_key_score != kMissing) e->user_score = e->user_key_score - k;
  if (e->optional_key_score != kMissing) e->optional_score = e->optional_key_score - k;
}

// The front ends: the manager iterators behind the interface's iterator
// types.
class TokenIteratorImpl : public GenerationModelInterface::TokenIterator {
 public:
  // Takes ownership of `impl`.
  explicit TokenIteratorImpl(GenerationModel::DFSManagerIterator* impl) : impl_(impl) {}
  bool PushTokenString(int32_t category, absl::string_view token) override {
    return impl_->Push(category, token);
  }
  bool Pop() override { return impl_->Pop(); }
  bool GetTokenIds(std::vector<uint64_t>* ids) const override { return impl_->GetTokenIds(ids); }
  bool GetWord(std::string* word) const override { return impl_->GetWord(word); }
  bool GetEntryData(EntryData* entry) const override { return impl_->GetEntryData(entry); }
  bool Done() const override { return impl_->Done(); }
  void Next() override { impl_->Next(); }
  void Reset() override { impl_->Reset(); }
  // The object deletes itself, so it must have been created with new and must not be touched
  // afterwards.
  void Destroy() override { delete this; }

 private:
  // The word cache fills on reads, which the interface declares const.
  const scoped_destroyable_ptr<GenerationModel::DFSManagerIterator> impl_;
};

// One front end for both value lookups; `Impl` has to offer the methods called here, and is owned
// by the front end.
template <typename Impl>
class WordIteratorImpl : public GenerationModelInterface::WordIterator {
 public:
  explicit WordIteratorImpl(Impl* impl) : impl_(impl) {}
  // Category -1 matches every dictionary, since a word has no token category.
  bool PushWord(absl::string_view word) override { return impl_->Push(-1, word); }
  bool Pop() override { return impl_->Pop(); }
  // The lookup started from the word, so no token ids are offered and the vector is left alone.
  bool GetTokenIds(std::vector<uint64_t>*) const override { return false; }
  bool GetWord(std::string* word) const override { return impl_->GetWord(word); }
  bool GetEntryData(EntryData* entry) const override { return impl_->GetEntryData(entry); }
  bool Done() const override { return impl_->Done(); }
  void Next() override { impl_->Next(); }
  void Reset() override { impl_->Reset(); }
  void Destroy() override { delete this; }

 private:
  const scoped_destroyable_ptr<Impl> impl_;
};

}  // namespace

// Merger.

GenerationModel::DFSMergerIterator::DFSMergerIterator(
    std::shared_ptr<const Dictionaries> dictionaries, DictionaryInterface::LookupType type,
    bool keyed)
    : dictionaries_(std::move(dictionaries)), lookup_type_(type) {
  // Dictionaries without an iterator for this lookup are left out, so each Item stores its
  // dictionary index for building entry ids.
  for (int i = 0; i < dictionaries_->size(); ++i) {
    const DictionaryInterface* dictionary = dictionaries_->dictionary(i);
    DictionaryInterface::Iterator* iterator =
        keyed ? dictionary->GetKeyIterator(type) : dictionary->GetValueIterator(type);
    if (iterator == nullptr) continue;
    items_.push_back(Item{static_cast<uint64_t>(i), dictionaries_->types[i],
                          dictionaries_->sources[i], dictionary->GetSupportedTokenCategory(),
                          scoped_destroyable_ptr<DictionaryInterface::Iterator>(iterator),
                          dictionary});
  }
  // Past the last item: there is nothing to read before the first Push.
  current_ = items_.size();
}

// Extends the query by one segment in the dictionaries that matched all segments so far. It
// succeeds if at least one of them accepts; if none does, depth_ and the query stay as they were.
bool GenerationModel::DFSMergerIterator::Push(int32_t category, absl::string_view segment) {
  bool pushed = false;
  for (Item& item : items_) {
    // An iterator that refused an earlier segment has fallen behind depth_ and sits out. With
    // depth_ at 2, one holding 1 segment is skipped; after a Pop back to depth 1 it takes part
    // again.
    if (static_cast<uint64_t>(item.iterator->GetNumQuerySegments()) != depth_) continue;
    if (!CategoryMatches(category, item.category)) continue;
    if (item.iterator->Push(segment)) pushed = true;
  }
  if (pushed) ++depth_;
  current_ = 0;
  PrepareNextValidItem();
  return pushed;
}

bool GenerationModel::DFSMergerIterator::Pop() {
  if (depth_ == 0) return false;
  --depth_;
  for (Item& item : items_) {
    // Iterators that had already fallen behind did not take the removed segment and must not be
    // popped. Going from depth 3 to 2, one holding 3 segments is popped and one holding 1 is left.
    if (static_cast<uint64_t>(item.iterator->GetNumQuerySegments()) > depth_) {
      item.iterator->Pop();
    }
  }
  return true;
}

void GenerationModel::DFSMergerIterator::Reset() {
  for (Item& item : items_) item.iterator->Reset();
  depth_ = 0;
  current_ = 0;
}

void GenerationModel::DFSMergerIterator::Advance() {
  Item* item = current();
  if (item == nullptr) return;
  item->iterator->Next();
  // current_ still names the exhausted item, which the scan then steps over.
  if (item->iterator->Done()) PrepareNextValidItem();
}

// Moves current_ to the first item, from where it stands, that matched the whole query and has
// results left. If there is none, current_ ends at the item count.
void GenerationModel::DFSMergerIterator::PrepareNextValidItem() {
  for (; current_ < items_.size(); ++current_) {
    const Item& item = items_[current_];
    if (static_cast<uint64_t>(item.iterator->GetNumQuerySegments()) == depth_ &&
        !item.iterator->Done()) {
      return;
    }
  }
}

// Manager.

GenerationModel::DFSManagerIterator::DFSManagerIterator(const GenerationModel* model,
                                                        std::unique_ptr<DFSMergerIterator> merger,
                                                        bool keyed)
    : ManagerIteratorBase(model, keyed),
      merger_(std::move(merger)),
      values_(&merger_->dictionaries()) {
  // values_ is initialized through merger_, so merger_ must be declared ahead of it.
  entries_.reserve(1024);
}

bool GenerationModel::DFSManagerIterator::Push(int32_t category, absl::string_view segment) {
  // A refused segment returns before PrepareEntries, so the entries of the previous query stay in
  // place.
  if (!merger_->Push(category, segment)) return false;
  PrepareEntries();
  return true;
}

bool GenerationModel::DFSManagerIterator::Pop() {
  // Marks the results as finished. The shorter query's entries are not rebuilt; the next
  // successful Push prepares new ones.
  current_ = entries_.size();
  return merger_->Pop();
}

void GenerationModel::DFSManagerIterator::Reset() {
  merger_->Reset();
  entries_.clear();
  heads_.Clear();
  values_.Clear();
  current_ = 0;
}

void GenerationModel::DFSManagerIterator::Next() {
  if (!Done()) ++current_;
}

bool GenerationModel::DFSManagerIterator::GetEntryData(EntryData* entry) const {
  if (Done()) return false;
  *entry = entries_[current_].data;
  return true;
}

bool GenerationModel::DFSManagerIterator::GetWord(std::string* word) {
  if (Done()) return false;
  if (word == nullptr) return true;
  const Item& item = entries_[current_];
  // The text is at hand when the entry came from a value lookup; otherwise it is read by entry id
  // and cached, which is why this method is not const.
  const std::string* value = item.value != nullptr ? item.value : values_.Get(item.data.entry_id);
  if (value == nullptr) return false;
  *word = *value;
  return true;
}

// Reads the entry's key from the dictionary that supplied its id and decodes it into numbers. They
// are appended to `ids`, so a caller reusing a vector has to clear it. The append happens before
// the decoding result is returned, so a false result can still have added numbers.
bool GenerationModel::DFSManagerIterator::GetTokenIds(std::vector<uint64_t>* ids) const {
  if (Done()) return false;
  std::string key;
  if (!merger_->dictionaries().GetKey(entries_[current_].data.entry_id, &key)) return false;
  std::vector<uint32_t> numbers;
  const bool decoded = coding_utils::DecodeUint32sFromString(key, &numbers);
  ids->insert(ids->end(), numbers.begin(), numbers.end());
  return decoded;
}

// Rebuilds the entries for the current query by draining the merger. Entries may point at strings
// in values_ and heads_ holds indexes into entries_, so the three are cleared together.
void GenerationModel::DFSManagerIterator::PrepareEntries() {
  values_.Clear();
  entries_.clear();
  current_ = 0;
  heads_.Clear();
  while (DFSMergerIterator::Item* item = merger_->current()) {
    Contribute(*item);
    merger_->Advance();
  }
  const Dictionaries& dictionaries = merger_->dictionaries();
  // Runs after the merger is drained, when each entry holds the scores from all its dictionaries.
  for (Item& entry : entries_) {
    dictionaries.interpolator(entry.data.user_dictionary_index).InterpolateWordScore(&entry.data);
  }
}

// Finds or adds the entry for the item's current result by text and full-word flag, then merges
// the payloads into it. The lookup follows the breadth-first FindOrInsert, but without spans.
void GenerationModel::DFSManagerIterator::Contribute(DFSMergerIterator::Item& item) {
  const DictionaryInterface::Iterator& d = *item.iterator;
  uint64_t dictionary_entry_id = 0;
  // A contribution without an entry id has no value to fold by.
  if (!d.GetEntryId(&dictionary_entry_id)) return;
  EntryData e;
  e.entry_id = (dictionary_entry_id << 8) | item.dictionary_index;
  e.exact_match = merger_->lookup_type() == DictionaryInterface::kExactMatch;
  e.full_word = item.dictionary->ValuesAreFullWords();
  e.data_source_mask = ConvertDataSourceTypeToMask(item.source);

  const std::string* value = nullptr;
  // A lookup by value walks the values themselves: each is at hand here,
  // where reading it back by its entry id later costs a walk up the trie.
  if (!keyed_) {
    std::string text;
    if (d.GetValue(&text)) value = values_.Keep(std::move(text));
  }
  uint16_t fingerprint = 0;
  // Without a stored fingerprint the text is needed to compute one, and a result whose text cannot
  // be read is dropped.
  if (!d.GetValueFingerprint(&fingerprint)) {
    if (value == nullptr) value = values_.Get(e.entry_id);
    if (value == nullptr) return;
    fingerprint = dictionary_utils::ValueFingerprint(*value);
  }
  int32_t target = heads_.head(fingerprint);
  if (target == -1) {
    target = static_cast<int32_t>(entries_.size());
    heads_.set_head(fingerprint, target);
    // The entry keeps the text pointer, which stays valid until values_ is cleared; it is null if
    // the text was not needed.
    entries_.push_back(Item{e, -1, value});
  } else {
    // Another entry has this fingerprint, so the texts must be compared to tell a repeat from a
    // collision.
    if (value == nullptr) value = values_.Get(e.entry_id);
    if (value == nullptr) return;
    int32_t last = target;
    for (int32_t i = target; i != -1; i = entries_[i].next) {
      last = i;
      EntryData& candidate = entries_[i].data;
      if (candidate.full_word != e.full_word) continue;
      const std::string* candidate_value =
          entries_[i].value != nullptr ? entries_[i].value : values_.Get(candidate.entry_id);
      if (candidate_value == nullptr || *candidate_value != *value) continue;
      // The low byte is the dictionary index, so a difference means the word came from more than
      // one dictionary.
      if ((candidate.entry_id & 0xff) != (e.entry_id & 0xff)) candidate.single_source = false;
      target = i;
      // -1 signals a match; otherwise `last` is the chain's tail, to which the new entry is
      // linked.
      last = -1;
      break;
    }
    if (last != -1) {
      target = static_cast<int32_t>(entries_.size());
      entries_[last].next = target;
      entries_.push_back(Item{e, -1, value});
    }
  }
  const Contribution c = ReadPayloads(d, item.type);
  // The entry is addressed only now, because push_back above may have moved the vector's elements.
  MergeDepthFirst(item.type, keyed_, e.exact_match, e.entry_id, e.full_word, c,
                  &entries_[target].data);
}

// Exact-match value iterator.

GenerationModel::ExactMatchValueIterator::ExactMatchValueIterator(
    const GenerationModel* model, std::unique_ptr<DFSMergerIterator> merger)
    : ManagerIteratorBase(model, /*keyed=*/false), merger_(std::move(merger)) {}

// Matches a whole word and folds the results into at most two entries, one for full-word
// dictionaries and one for the rest. An exact match means the results share one text, so no
// fingerprints or chains are needed.
bool GenerationModel::ExactMatchValueIterator::Push(int32_t category, absl::string_view word) {
  // Cleared first, so that a refused word leaves no results from the previous one.
  has_full_word_ = has_other_ = false;
  if (!merger_->Push(category, word)) return false;
  DFSMergerIterator::Item* item = merger_->current();
  // The word was accepted but no dictionary has a result for it: success with no entries.
  if (item == nullptr) return true;
  full_word_ = EntryData();
  other_ = EntryData();
  value_.clear();
  // Reading the first result's text is enough, since the others matched the same word.
  item->iterator->GetValue(&value_);
  for (; item != nullptr; merger_->Advance(), item = merger_->current()) {
    const bool full_word = item->dictionary->ValuesAreFullWords();
    EntryData& target = full_word ? full_word_ : other_;
    (full_word ? has_full_word_ : has_other_) = true;
    uint64_t dictionary_entry_id = 0;
    // A result without an id is still merged, with id 0, where the manager's Contribute would skip
    // it.
    const uint64_t id = item->iterator->GetEntryId(&dictionary_entry_id)
                            ? (dictionary_entry_id << 8) | item->dictionary_index
                            : 0;
    Contribution c = ReadPayloads(*item->iterator, item->type);
    // The word matched whole: exact, and no key-value score.
    c.key_score = 0.0f;
    MergeDepthFirst(item->type, /*keyed=*/false, /*exact=*/true, id, full_word, c, &target);
  }
  const Dictionaries& dictionaries = merger_->dictionaries();
  if (has_full_word_) {
    dictionaries.interpolator(full_word_.user_dictionary_index).InterpolateWordScore(&full_word_);
  }
  if (has_other_) {
    dictionaries.interpolator(other_.user_dictionary_index).InterpolateWordScore(&other_);
  }
  return true;
}

bool GenerationModel::ExactMatchValueIterator::Pop() {
  // Both entries are dropped; as in the manager, results return with the next successful Push.
  has_full_word_ = has_other_ = false;
  return merger_->Pop();
}

void GenerationModel::ExactMatchValueIterator::Reset() {
  merger_->Reset();
  has_full_word_ = has_other_ = false;
}

// The full-word entry comes first, then the other, in step with GetEntryData. With neither left
// this changes nothing.
void GenerationModel::ExactMatchValueIterator::Next() {
  if (has_full_word_) {
    has_full_word_ = false;
  } else {
    has_other_ = false;
  }
}

bool GenerationModel::ExactMatchValueIterator::GetEntryData(EntryData* entry) const {
  if (Done()) return false;
  *entry = has_full_word_ ? full_word_ : other_;
  return true;
}

bool GenerationModel::ExactMatchValueIterator::GetWord(std::string* word) {
  if (Done()) return false;
  if (word != nullptr) *word = value_;
  return true;
}

// The model's depth-first lookups.

std::unique_ptr<GenerationModel::DFSMergerIterator> GenerationModel::NewDFSMerger(
    DictionaryInterface::LookupType type, bool keyed) const {
  // The merger shares ownership of the dictionaries, so they stay loaded as long as it exists.
  return std::make_unique<DFSMergerIterator>(dictionaries_, type, keyed);
}

// The caller owns the returned iterator; GetTokenIterator hands it to its front end.
GenerationModel::DFSManagerIterator* GenerationModel::GetKeyIterator(
    DictionaryInterface::LookupType type) const {
  return new DFSManagerIterator(this, NewDFSMerger(type, /*keyed=*/true), /*keyed=*/true);
}

GenerationModelInterface::TokenIterator* GenerationModel::GetTokenIterator(
    DictionaryInterface::LookupType type) const {
  return new TokenIteratorImpl(GetKeyIterator(type));
}

GenerationModelInterface::WordIterator* GenerationModel::GetExactMatchValueIterator() const {
  return new WordIteratorImpl<ExactMatchValueIterator>(
      new ExactMatchValueIterator(this, NewDFSMerger(DictionaryInterface::kExactMatch, false)));
}

GenerationModelInterface::WordIterator* GenerationModel::GetPrefixValueIterator() const {
  return new WordIteratorImpl<DFSManagerIterator>(new DFSManagerIterator(
      this, NewDFSMerger(DictionaryInterface::kPrefixMatch, false), /*keyed=*/false));
}

GenerationModelInterface::WordIterator* GenerationModel::GetWordIterator(
    DictionaryInterface::LookupType type) const {
  // Any lookup type other than an exact match gets the prefix iterator.
  return type == DictionaryInterface::kExactMatch ? GetExactMatchValueIterator()
                                                  : GetPrefixValueIterator();
}

}  // namespace i18n_input::engine::hmm
