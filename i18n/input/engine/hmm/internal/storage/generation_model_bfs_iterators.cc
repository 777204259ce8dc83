// The generation model's breadth-first lookups: the merger (dictionary by
// dictionary, or by ranking score across dictionaries) and the iterator
// that folds its contributions into entries per word and input span.
#include <algorithm>
#include <utility>

#include "i18n/input/engine/hmm/internal/storage/dictionary_utils.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_iterators.h"

namespace i18n_input::engine::hmm {
namespace {

using generation_model_internal::Contribution;
using EntryData = GenerationModelInterface::EntryData;

using generation_model_internal::kMissing;
using generation_model_internal::kNoEntryId;

// Whether a contribution matched with exact flag `exact` takes the path of
// an entry whose kept path matched with `kept_exact`: an exact match wins
// over a prefix one; `better` decides between equal flags.
bool TakesPath(bool exact, bool kept_exact, bool better) {
  // When the flags differ, `better` is ignored: a heavier prefix match cannot displace a kept
  // exact one, and a lighter exact match still replaces a prefix one.
  if (exact != kept_exact) return exact;
  return better;
}

void TakePath(uint64_t path_key, float path_weight, bool exact, EntryData* e) {
  // The three fields change together, so the weight and exact flag describe the match that
  // path_key names; later comparisons rely on that.
  e->path_key = path_key;
  e->path_weight = path_weight;
  e->exact_match = exact;
}

// The breadth-first merge of one contribution into `e`.
void MergeBreadthFirst(GenerationModel::DictionaryType type, bool keyed, uint64_t id,
                       bool full_word, const Contribution& c, uint64_t path_key,
                       float path_weight, bool exact, EntryData* e) {
  // Read before the system branch can overwrite it: kMissing here means no system score had been
  // merged into the entry before this contribution.
  const float old_system_score = e->system_score;
  if (type == proto::DictionaryDataSetting::SYSTEM_DICTIONARY) {
    // The word is the best-scored value's; the path the best-weighted
    // match's, an exact one first.
    const float k = c.key_score;
    // Strictly greater, so on a tie the word found first stays.
    if (c.value_score > e->system_score) {
      e->entry_id = id;
      e->system_score = c.value_score;
      e->ngram_word_id = c.ngram_word_id;
      e->value_info = c.value_info;
      e->full_word = full_word;
    }
    // The first system contribution takes the path even from a user or optional match. After that
    // the sums decide: with key score -1 and path weight -1.5, a new match totals -2.5 and beats a
    // kept -2 and -1, which total -3. The word and the key score can therefore come from different
    // contributions.
    if (old_system_score == kMissing ||
        TakesPath(exact, e->exact_match, k + path_weight > e->path_weight + e->system_key_score)) {
      e->system_key_score = k;
      // User and optional scores of key lookups are stored relative to the system key score, so
      // they have to be rebased whenever it changes. A user key score of -1 gives 2 against a
      // system score of -3, but 1 once that becomes -2.
      if (e->user_key_score != kMissing) e->user_score = e->user_key_score - k;
      if (e->optional_key_score != kMissing) e->optional_score = e->optional_key_score - k;
      TakePath(path_key, path_weight, exact, e);
    }
    return;
  }
  // False means the type is neither user nor optional; the path then stays as it was.
  if (!generation_model_internal::MergeUserOrOptional(type, keyed, id, full_word, c, e)) return;
  // User and optional contributions set the path only while no system
  // dictionary has.
  if (old_system_score != kMissing) return;
  // A path key of 0 counts as no path yet, so the first user or optional match is taken without a
  // comparison.
  if (e->path_key == 0 || TakesPath(exact, e->exact_match, path_weight > e->path_weight)) {
    TakePath(path_key, path_weight, exact, e);
  }
}

}  // namespace

// Merger.

GenerationModel::BFSMergerIterator::BFSMergerIterator(
    std::shared_ptr<const Dictionaries> dictionaries, std::vector<Item> items, bool merge_by_score)
    : dictionaries_(std::move(dictionaries)),
      merge_by_score_(merge_by_score),
      current_(items.size()),
      items_(std::move(items)) {}

// A current_ equal to the item count is the finished state, which Advance tests for.
void GenerationModel::BFSMergerIterator::ClearCurrent() {
  current_ = items_.size();
  heap_.clear();
}

// A category of -1 on either side matches everything; otherwise the two must be equal.
void GenerationModel::BFSMergerIterator::Add(int32_t category, const BFSIteratorInput& input) {
  for (Item& item : items_) {
    if (category == -1 || item.category == -1 || category == item.category) {
      item.iterator->Add(input);
    }
  }
  // An input that ends at or before the prepared vertex can change what was prepared, so those
  // results are dropped until the next PrepareEntries. With vertex 5 prepared, an input ending at
  // 5 clears them and one ending at 6 does not.
  if (input.end <= last_prepared_vertex_) ClearCurrent();
}

// Positions the merger on its first contribution for `vertex`. In score order the heap holds
// positions in items_ of the iterators that still have results; in dictionary order it stays empty
// and current_ walks items_ from the front.
void GenerationModel::BFSMergerIterator::PrepareEntries(int32_t vertex) {
  heap_.clear();
  for (size_t i = 0; i < items_.size(); ++i) {
    items_[i].iterator->PrepareEntries(vertex);
    if (merge_by_score_ && !items_[i].iterator->Done()) heap_.push_back(i);
  }
  last_prepared_vertex_ = vertex;
  if (!merge_by_score_) {
    current_ = 0;
    while (current_ < items_.size() && items_[current_].iterator->Done()) ++current_;
    return;
  }
  if (heap_.empty()) {
    current_ = items_.size();
    return;
  }
  // Builds the heap from the last parent back to the root; with five items it sifts 1, then 0. The
  // test reads i before decrementing it, so the unsigned index does not wrap inside the loop.
  for (size_t i = heap_.size() / 2; i-- > 0;) SiftDown(i);
  current_ = heap_[0];
}

void GenerationModel::BFSMergerIterator::ResetFrom(int32_t vertex) {
  for (Item& item : items_) item.iterator->ResetFrom(vertex);
  // Slots are null where no pruner was created.
  for (auto& pruner : pruners_) {
    if (pruner != nullptr) pruner->ResetFrom(vertex);
  }
  // Results prepared for an earlier vertex survive: after preparing 4, a reset from 5 keeps them
  // and a reset from 4 drops them.
  if (last_prepared_vertex_ >= vertex) ClearCurrent();
}

void GenerationModel::BFSMergerIterator::Advance() {
  if (current_ >= items_.size()) return;
  DictionaryInterface::BFSIterator& iterator = *items_[current_].iterator;
  iterator.Next();
  if (!merge_by_score_) {
    while (current_ < items_.size() && items_[current_].iterator->Done()) ++current_;
    return;
  }
  // The exhausted iterator leaves the heap by having the last position moved over it. The
  // single-element case is handled first, as there would be no top to read afterwards.
  if (iterator.Done()) {
    if (heap_.size() == 1) {
      ClearCurrent();
      return;
    }
    heap_[0] = heap_.back();
    heap_.pop_back();
  }
  // Also when not done: the top's score changed.
  SiftDown(0);
  current_ = heap_[0];
}

// Compares the live scores of two items, given by position in items_. On equal scores, an item
// whose dictionary does not hold full words ranks below one whose dictionary does; otherwise
// neither ranks below, which keeps the order strict.
bool GenerationModel::BFSMergerIterator::RanksBelow(uint64_t a, uint64_t b) const {
  const float score_a = items_[a].iterator->GetRankingScore();
  const float score_b = items_[b].iterator->GetRankingScore();
  if (score_a != score_b) return score_a < score_b;
  return !items_[a].dictionary->ValuesAreFullWords() && items_[b].dictionary->ValuesAreFullWords();
}

// Moves the position at heap slot `i` down until neither child outranks it. The larger child must
// be the one swapped up, or it would end below its sibling: with parent 1, left 3 and right 5, the
// right child rises.
void GenerationModel::BFSMergerIterator::SiftDown(size_t i) {
  const size_t n = heap_.size();
  while (2 * i + 1 < n) {
    const size_t left = 2 * i + 1;
    const size_t right = left + 1;
    size_t child;
    if (RanksBelow(heap_[i], heap_[left])) {
      child = right < n && RanksBelow(heap_[left], heap_[right]) ? right : left;
    } else if (right < n && RanksBelow(heap_[i], heap_[right])) {
      child = right;
    } else {
      return;
    }
    std::swap(heap_[i], heap_[child]);
    i = child;
  }
}

// Creates one pruner per item. The merger owns the pruners and the iterators get plain pointers. A
// null factory, or one that returns null, leaves that item's present pruner in place.
void GenerationModel::BFSMergerIterator::SetPrunerFactory(BFSPrunerFactoryInterface* factory) {
  pruners_.resize(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) {
    BFSPrunerInterface* pruner = factory == nullptr ? nullptr : factory->CreatePruner();
    if (pruner == nullptr) continue;
    // The iterator is switched to the new pruner before reset() destroys the old one, so it is not
    // left pointing at a deleted object.
    items_[i].iterator->SetPruner(pruner);
    pruners_[i].reset(pruner);
  }
}

// Iterator.

GenerationModel::BFSIteratorImpl::BFSIteratorImpl(const GenerationModel* model,
                                                  std::unique_ptr<BFSMergerIterator> merger,
                                                  bool keyed, int32_t max_entries)
    : ManagerIteratorBase(model, keyed),
      values_(&merger->dictionaries()),
      merger_(std::move(merger)),
      max_entries_(max_entries) {
  // The initializers read `merger` before it is moved from, so values_ must be declared ahead of
  // merger_.
  entries_.reserve(1024);
}

void GenerationModel::BFSIteratorImpl::Add(int32_t category, const BFSIteratorInput& input) {
  merger_->Add(category, input);
}

// Entries already folded stay readable; they are rebuilt by the next PrepareEntries.
void GenerationModel::BFSIteratorImpl::ResetFrom(int32_t vertex) { merger_->ResetFrom(vertex); }

// Drains the merger for `vertex`: each contribution gets an entry id and, if it has a search
// state, a path key and span, then FindOrInsert picks its entry and MergeBreadthFirst folds it in.
void GenerationModel::BFSIteratorImpl::PrepareEntries(int32_t vertex) {
  merger_->PrepareEntries(vertex);
  entries_.clear();
  // heads_ holds indexes into entries_, so the two must be cleared together.
  heads_.Clear();
  current_ = 0;
  values_.Clear();
  if (max_entries_ >= 1) entries_.reserve(max_entries_);
  // The range and weight of a search state are asked for once per run of
  // its contributions.
  bool has_previous = false;
  uint64_t previous_path_key = 0;
  int32_t span_start = -1;
  float path_weight = 0.0f;
  while (BFSMergerIterator::Item* item = merger_->current()) {
    // Stops as soon as the cap is reached, so later contributions are lost even to entries already
    // present. A cap below 1 means no limit.
    if (max_entries_ >= 1 && entries_.size() >= static_cast<size_t>(max_entries_)) break;
    const DictionaryInterface::BFSIterator& d = *item->iterator;
    uint64_t dictionary_entry_id = 0;
    if (d.GetEntryId(&dictionary_entry_id)) {
      // The low 8 bits carry the dictionary index: entry 5 of dictionary 2 becomes 0x502.
      const uint64_t entry_id = (dictionary_entry_id << 8) | item->dictionary_index;
      uint32_t status_id = 0;
      uint64_t path_key = 0;
      if (d.GetStatusId(&status_id)) {
        // The low byte is the position in the merger, not the dictionary index; the two differ
        // once a dictionary without an iterator was skipped. State 3 at position 1 gives 0x301,
        // which GetPathWeight and GetReversedLatticeEdgePath split again.
        path_key = (uint64_t{status_id} << 8) | (merger_->current_position() & 0xff);
        // has_previous is needed because 0 is a possible path key and also the starting value of
        // previous_path_key.
        if (!has_previous || path_key != previous_path_key) {
          lib::lattice::Range range;
          span_start = d.GetPathRange(status_id, &range) ? range.start : 0;
          // Cleared first so that the previous state's weight cannot carry over if the call leaves
          // it unset.
          path_weight = 0.0f;
          d.GetPathWeight(status_id, &path_weight);
          previous_path_key = path_key;
          has_previous = true;
        }
      } else {
        // No search state to name: no path, no span.
        span_start = -1;
        path_weight = 0.0f;
        has_previous = false;
      }
      const Contribution c = ReadPayloads(d, item->type);
      // A dictionary of other values can still mark a single one as a full word through attribute
      // bit 8.
      const bool full_word = item->dictionary->ValuesAreFullWords() || (c.attributes & 8) != 0;
      const int32_t target = FindOrInsert(d, entry_id, full_word, span_start);
      if (target != -1) {
        // Taken after FindOrInsert, since an insertion may reallocate entries_.
        EntryData& e = entries_[target].data;
        MergeBreadthFirst(item->type, keyed_, entry_id, full_word, c, path_key, path_weight,
                          d.IsKeyExactMatch(), &e);
        e.attributes |= c.attributes;
        e.setting_flag |= item->setting_flag;
        e.data_source_mask |= ConvertDataSourceTypeToMask(item->source);
      }
    }
    merger_->Advance();
  }
  const Dictionaries& dictionaries = merger_->dictionaries();
  // Interpolation waits until all contributions are merged, because it works on the entry's final
  // scores.
  for (Item& entry : entries_) {
    dictionaries.interpolator(entry.data.user_dictionary_index).InterpolateWordScore(&entry.data);
  }
}

// Returns the index of the entry with the same text, full-word flag and span, adding one if there
// is none, or -1 if a text it needs cannot be read. Entries sharing a fingerprint form a chain
// through `next`, starting at heads_.
int32_t GenerationModel::BFSIteratorImpl::FindOrInsert(const DictionaryInterface::BFSIterator& d,
                                                       uint64_t entry_id, bool full_word,
                                                       int32_t span_start) {
  const std::string* value = nullptr;
  uint16_t fingerprint = 0;
  if (!d.GetValueFingerprint(&fingerprint)) {
    value = values_.Get(entry_id);
    if (value == nullptr) return -1;
    fingerprint = dictionary_utils::ValueFingerprint(*value);
  }
  EntryData fresh;
  // The id and scores are left for MergeBreadthFirst to fill in.
  fresh.full_word = full_word;
  const int32_t head = heads_.head(fingerprint);
  const int32_t appended = static_cast<int32_t>(entries_.size());
  // No entry has this fingerprint, so the word is new and its text need not be compared.
  if (head == -1) {
    heads_.set_head(fingerprint, appended);
    entries_.push_back(Item{fresh, span_start, -1});
    return appended;
  }
  // Different words can share a 16-bit fingerprint, so from here on the texts decide.
  if (value == nullptr) value = values_.Get(entry_id);
  if (value == nullptr) return -1;
  int32_t last = head;
  for (int32_t i = head; i != -1; i = entries_[i].next) {
    last = i;
    Item& candidate = entries_[i];
    // The same text starting at spans 0 and 2 stays two entries.
    if (candidate.span_start != span_start || candidate.data.full_word != full_word) continue;
    const std::string* candidate_value = values_.Get(candidate.data.entry_id);
    if (candidate_value == nullptr || *candidate_value != *value) continue;
    // The low bytes are dictionary indexes; a difference means a second dictionary supplied this
    // word.
    if (candidate.data.single_source && (candidate.data.entry_id & 0xff) != (entry_id & 0xff)) {
      candidate.data.single_source = false;
    }
    return i;
  }
  entries_[last].next = appended;
  entries_.push_back(Item{fresh, span_start, -1});
  return appended;
}

void GenerationModel::BFSIteratorImpl::Next() {
  if (!Done()) ++current_;
}

bool GenerationModel::BFSIteratorImpl::GetEntryData(EntryData* entry) const {
  if (Done()) return false;
  *entry = entries_[current_].data;
  return true;
}

bool GenerationModel::BFSIteratorImpl::GetWord(std::string* word) const {
  if (Done()) return false;
  // A null `word` just asks whether there is a current entry.
  if (word == nullptr) return true;
  const std::string* value = values_.Get(entries_[current_].data.entry_id);
  if (value == nullptr) return false;
  *word = *value;
  return true;
}

bool GenerationModel::BFSIteratorImpl::GetReversedLatticeEdgePath(
    uint64_t path_key, std::vector<lib::lattice::EdgeStub>* path) const {
  // Undoes the packing from PrepareEntries: the low byte picks the merger item and the rest is
  // that iterator's own state id.
  const size_t position = path_key & 0xff;
  if (position >= merger_->size()) return false;
  return merger_->item(position).iterator->GetReversedLatticeEdgePath(
      static_cast<uint32_t>(path_key >> 8), path);
}

bool GenerationModel::BFSIteratorImpl::GetPathWeight(uint64_t path_key, float* weight) const {
  const size_t position = path_key & 0xff;
  if (position >= merger_->size()) return false;
  return merger_->item(position).iterator->GetPathWeight(static_cast<uint32_t>(path_key >> 8),
                                                         weight);
}

void GenerationModel::BFSIteratorImpl::SetPrunerFactory(BFSPrunerFactoryInterface* factory) {
  merger_->SetPrunerFactory(factory);
}

// The model's breadth-first lookups.

GenerationModelInterface::BFSIterator* GenerationModel::NewBFSIterator(
    const BFSIteratorOptions& options, bool keyed) const {
  // The cap cuts the merge short, so key lookups with one need the best contributions first.
  // Without a cap everything is folded and dictionary order will do.
  const bool merge_by_score = keyed && options.max_entries >= 1;
  // The scorer holds a pointer into the model and the returned iterator holds the model itself, so
  // the model must outlive the iterator.
  const Quantizer* quantizer = &quantizer_;
  // A system entry's ranking includes its two quantized scores.
  auto system_payload_scorer = [quantizer](const MemoryChunk& key_value_payload,
                                           const MemoryChunk& value_payload) {
    // Decoded values are costs, hence subtracted; an absent or empty payload adds none.
    float score = 0.0f;
    if (key_value_payload.GetSize() > 0) {
      score -= quantizer->Decode(static_cast<uint8_t>(key_value_payload.GetConstBasePointer()[0]));
    }
    if (value_payload.GetSize() > 0) {
      score -= quantizer->Decode(static_cast<uint8_t>(value_payload.GetConstBasePointer()[0]));
    }
    return score;
  };
  std::vector<BFSMergerIterator::Item> items;
  const Dictionaries& loaded = *dictionaries_;
  for (int i = 0; i < loaded.size(); ++i) {
    DictionaryInterface::BFSIteratorOptions copy = options;
    const DictionarySetting* setting = FindDictionarySetting(loaded.data_ids[i]);
    if (setting != nullptr) {
      // The setting can raise the caller's minimum but not lower it.
      copy.min_prefix_match_units =
          std::max(copy.min_prefix_match_units, setting->iterator_limit_floor());
      copy.new_paths_only_at_start = setting->iterator_option_flag();
      copy.max_property_match_results = static_cast<int32_t>(setting->iterator_option_bits());
    }
    if (merge_by_score && loaded.types[i] == proto::DictionaryDataSetting::SYSTEM_DICTIONARY) {
      copy.ranking_score_function = system_payload_scorer;
    }
    const DictionaryInterface* dictionary = loaded.dictionary(i);
    DictionaryInterface::BFSIterator* iterator =
        keyed ? dictionary->GetBFSKeyIterator(copy) : dictionary->GetBFSValueIterator(copy);
    // Skipped dictionaries make item positions differ from dictionary indexes, so each Item
    // records `i`.
    if (iterator == nullptr) continue;
    items.push_back(BFSMergerIterator::Item{
        static_cast<uint64_t>(i), loaded.types[i], dictionary->GetSupportedTokenCategory(),
        loaded.sources[i], scoped_destroyable_ptr<DictionaryInterface::BFSIterator>(iterator),
        dictionary, setting == nullptr || setting->flag_6()});
  }
  return new BFSIteratorImpl(
      this, std::make_unique<BFSMergerIterator>(dictionaries_, std::move(items), merge_by_score),
      keyed, options.max_entries);
}

GenerationModelInterface::BFSIterator* GenerationModel::GetBFSTokenIterator(
    const BFSIteratorOptions& options) const {
  return NewBFSIterator(options, /*keyed=*/true);
}

// A word lookup keeps dictionary order even with max_entries set, so its cap favours the
// dictionaries loaded first.
GenerationModelInterface::BFSIterator* GenerationModel::GetBFSWordIterator(
    const BFSIteratorOptions& options) const {
  return NewBFSIterator(options, /*keyed=*/false);
}

}  // namespace i18n_input::engine::hmm
