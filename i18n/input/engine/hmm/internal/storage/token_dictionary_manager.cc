/*
 * Combines the token dictionaries named by a parsed setting into one. A changed setting or an
 * obsolete model leads to Reload, which refills the ordered map; that order decides which
 * dictionary wins when two offer the same entry. Calls on a token value go through FindDictionary,
 * while the iterator getters append the dictionaries' iterators to a merged one and call Start
 * before handing it out. Merged iterators share ownership of the models with the map, so a reload
 * leaves them intact.
 */
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_manager.h"

#include <glog/logging.h>

#include <set>

#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr char kTokenDictionaryKind[] = "token dictionary";
constexpr proto::SettingType kTokenDictionarySettingType = proto::TOKEN_DICTIONARY_DATA_SETTING;
constexpr proto::SettingType kForwardTokenDictionarySettingType =
    proto::FORWARD_TOKEN_DICTIONARY_DATA_SETTING;

// The setting a manager subscribes to.
const proto::SettingType& SettingTypeOf(bool forward_order) {
  // Returned by reference to a static constant because the constructor passes its address to the
  // setting client as a one-element array.
  return forward_order ? kForwardTokenDictionarySettingType : kTokenDictionarySettingType;
}

// The mask after the shift drops the correction marks above the category. With the category in
// bits 29 to 31, id 0x60000000 gives 3, with or without bit 32 set.
int32_t TokenCategoryOf(uint64_t token_id) {
  return static_cast<int32_t>((token_id >> token_utils::kCategoryShift) &
                              token_utils::kCategoryMask);
}

}  // namespace

// The iterators of several dictionaries, each with its dictionary's category
// and language, and the references that keep those dictionaries alive while
// the iterators live.
template <typename Iterator>
class TokenDictionaryManager::MergedIteratorBase {
 public:
  // Takes over the iterator, which the destructor releases through Destroy. Levels and status ids
  // refer to members by the index given here, so members must not be reordered or removed later.
  void Append(Iterator* iterator, int32_t category, int32_t language,
              const TokenDictionaryRef& dictionary) {
    iterators_.push_back({iterator, category, language});
    dictionaries_.push_back(dictionary);
  }
  bool empty() const { return iterators_.empty(); }
  size_t size() const { return iterators_.size(); }

 protected:
  struct Member {
    Iterator* iterator;
    int32_t category;
    int32_t language;
  };

  ~MergedIteratorBase() {
    // The iterators go before the references to their dictionaries.
    for (const Member& member : iterators_) member.iterator->Destroy();
  }
  bool Accepts(size_t i, int32_t category, int32_t language) const {
    return IsCompatibleCategoryAndLanguage(iterators_[i].category, iterators_[i].language, category,
                                           language);
  }

  std::vector<Member> iterators_;

 private:
  // Nothing reads these references. They are held because a reload may drop the manager's own
  // while the iterators still point into the dictionaries.
  std::vector<TokenDictionaryRef> dictionaries_;
};

// Depth-first merge: a stack of levels, each the dictionary iterators that
// accepted every segment pushed so far, and the matched entries of the top
// level listed in order (after a target push, an entry whose category and
// text an earlier dictionary gave is left out).
class TokenDictionaryManager::ManagerIterator : public TokenDictionaryIterator,
                                                public MergedIteratorBase<TokenDictionaryIterator> {
 public:
  // Must run after the last Append and before any push: level 0 lists every member, and Push and
  // Reset index it without checking that it exists.
  void Start() {
    levels_.assign(1, {});
    for (size_t i = 0; i < iterators_.size(); ++i) levels_[0].push_back(i);
    Reset();
  }

  bool PushSource(int32_t category, int32_t language, absl::string_view text) override {
    source_mode_ = true;
    return Push(category, language, text);
  }
  bool PushTarget(int32_t category, int32_t language, absl::string_view text) override {
    source_mode_ = false;
    return Push(category, language, text);
  }
  bool PushSeparator() override {
    ClearPrepared();
    if (levels_.size() < 2 || levels_[0].empty()) return false;
    // False is the normal answer of iterators that do not collect segments, so it must not remove
    // a member from the level.
    for (size_t i : levels_.back()) iterators_[i].iterator->PushSeparator();
    current_ = FirstNotDone(0);
    return true;
  }
  bool Pop() override {
    ClearPrepared();
    if (levels_.size() < 2) return false;
    // Only members of the top level took the last segment, so only they give one back; the others
    // already stand at a lower depth.
    for (size_t i : levels_.back()) iterators_[i].iterator->Pop();
    levels_.pop_back();
    if (levels_.size() >= 2) current_ = FirstNotDone(0);
    return true;
  }
  int GetNumQuerySegments() const override {
    const std::vector<size_t>& top = levels_.back();
    return top.empty() ? 0 : iterators_[top.back()].iterator->GetNumQuerySegments();
  }
  bool GetTokenValue(TokenValue* value) const override {
    if (Done()) return false;
    Prepare();  // may find nothing to list
    if (index_ >= matched_.size()) return false;
    *value = matched_[index_].first;
    return true;
  }
  float GetScore() const override {
    Prepare();
    return index_ < matched_.size() ? matched_[index_].second : 0.0f;
  }
  bool Done() const override {
    // Once the list exists it alone decides, since building it runs the underlying iterators to
    // their end. Before that the live iterators answer, and false can turn into true if none of
    // their entries yields a value.
    if (prepared_) return index_ >= matched_.size();
    return levels_.size() < 2 || current_ >= levels_.back().size();
  }
  void Next() override {
    Prepare();
    ++index_;
  }
  void Reset() override {
    for (size_t i : levels_[0]) iterators_[i].iterator->Reset();
    levels_.resize(1);
    current_ = 0;
    ClearPrepared();
  }
  void Destroy() override { delete this; }

 private:
  bool Push(int32_t category, int32_t language, absl::string_view text) {
    ClearPrepared();
    if (levels_[0].empty()) return false;
    // Members that take the segment form the next level. If member 1 of 0, 1 and 2 refuses, the
    // levels are {0, 1, 2} and {0, 2}. A member listed at level n thus holds n segments, which Pop
    // relies on.
    std::vector<size_t> kept;
    for (size_t i : levels_.back()) {
      if (!Accepts(i, category, language)) continue;
      TokenDictionaryIterator* it = iterators_[i].iterator;
      if (source_mode_ ? it->PushSource(category, language, text)
                       : it->PushTarget(category, language, text)) {
        kept.push_back(i);
      }
    }
    if (kept.empty()) return false;
    levels_.push_back(std::move(kept));
    current_ = FirstNotDone(0);
    return true;
  }
  // The position in the top level of its first iterator from `from` on that
  // is not Done; the level's size when there is none.
  size_t FirstNotDone(size_t from) const {
    const std::vector<size_t>& top = levels_.back();
    while (from < top.size() && iterators_[top[from]].iterator->Done()) ++from;
    return from;
  }
  void ClearPrepared() {
    prepared_ = false;
    index_ = 0;
    matched_.clear();
  }
  // Lists the entries of the top level from the current iterator on. The
  // list is a cache of what the iterators give: filling it leaves the
  // iterator's observable state unchanged.
  void Prepare() const {
    if (prepared_) return;
    // Shared by all members of the level, so the one appended first keeps an entry, and a repeat
    // within a single dictionary is dropped as well.
    std::set<std::pair<int32_t, std::string>> seen;
    if (levels_.size() >= 2) {
      const std::vector<size_t>& top = levels_.back();
      for (size_t pos = FirstNotDone(current_); pos < top.size(); pos = FirstNotDone(pos + 1)) {
        TokenDictionaryIterator* it = iterators_[top[pos]].iterator;
        // This uses the iterators up, so from here on the entries can be read only from matched_.
        for (; !it->Done(); it->Next()) {
          TokenValue value;
          if (!it->GetTokenValue(&value)) continue;
          if (!source_mode_ &&
              !seen.emplace(TokenCategoryOf(value.token_id), value.encoded_string).second) {
            continue;
          }
          matched_.emplace_back(std::move(value), it->GetScore());
        }
      }
    }
    prepared_ = true;
  }

  std::vector<std::vector<size_t>> levels_;
  size_t current_ = 0;
  bool source_mode_ = true;
  mutable bool prepared_ = false;
  mutable size_t index_ = 0;
  mutable std::vector<std::pair<TokenValue, float>> matched_;
};

// Breadth-first merge. A status id carries the index of its dictionary
// iterator in its top 16 bits and that iterator's own id in the low 48.
class TokenDictionaryManager::BFSMergedIterator
    : public TokenDictionaryBFSIterator,
      public MergedIteratorBase<TokenDictionaryBFSIterator> {
 public:
  static constexpr int kIndexShift = 48;
  // Member 2 with local id 5 gives 0x0002000000000005; shifting right by 48 returns 2 and the mask
  // returns 5.
  static constexpr uint64_t kLocalIdMask = (uint64_t{1} << kIndexShift) - 1;
  static constexpr size_t kMaxIterators = size_t{1} << (64 - kIndexShift);

  // Places the index past the last member so that Done holds until PrepareEntries; at 0 the merge
  // would seem to stand on an entry.
  void Start() { index_ = iterators_.size(); }

  void Add(const TokenDictBFSIteratorInput& input) override {
    // An edge ending at or before the prepared position could change what ends there, so the
    // listing is closed until the next PrepareEntries. With position 5 prepared, an edge ending at
    // 5 closes it and one ending at 6 does not.
    if (input.end <= last_prepared_) MakeDone();
    for (size_t i = 0; i < iterators_.size(); ++i) {
      if (Accepts(i, input.category, input.language)) iterators_[i].iterator->Add(input);
    }
  }
  void PrepareEntries(int32_t position) override {
    // Repeats are tracked per position, hence the cleared set. Every member is prepared before the
    // search, because SearchValid may run on into later ones.
    seen_.clear();
    for (const Member& member : iterators_) member.iterator->PrepareEntries(position);
    last_prepared_ = position;
    index_ = SearchValid(0);
  }
  void ResetFrom(int32_t position) override {
    if (last_prepared_ >= position) MakeDone();
    for (const Member& member : iterators_) member.iterator->ResetFrom(position);
  }
  bool GetStatusId(uint64_t* status_id) const override {
    if (Done()) return false;
    uint64_t local = 0;
    if (!iterators_[index_].iterator->GetStatusId(&local)) return false;
    // An id that reaches into the top 16 bits would corrupt the member index and send path queries
    // to the wrong iterator, so it is refused.
    if ((local & ~kLocalIdMask) != 0) {
      LOG(ERROR) << "A token dictionary iterator's status id does not fit 48 bits.";
      return false;
    }
    *status_id = (static_cast<uint64_t>(index_) << kIndexShift) | local;
    return true;
  }
  bool GetReversedLatticeEdgePath(uint64_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override {
    const TokenDictionaryBFSIterator* it = Owner(status_id);
    return it != nullptr && it->GetReversedLatticeEdgePath(status_id & kLocalIdMask, path);
  }
  bool GetPathRange(uint64_t status_id, lib::lattice::Range* range) const override {
    const TokenDictionaryBFSIterator* it = Owner(status_id);
    return it != nullptr && it->GetPathRange(status_id & kLocalIdMask, range);
  }
  bool GetPathWeight(uint64_t status_id, float* weight) const override {
    const TokenDictionaryBFSIterator* it = Owner(status_id);
    return it != nullptr && it->GetPathWeight(status_id & kLocalIdMask, weight);
  }
  bool GetTokenValue(TokenValue* value) const override {
    if (Done()) return false;
    *value = current_value_;
    return true;
  }
  float GetScore() const override {
    return Done() ? 0.0f : iterators_[index_].iterator->GetScore();
  }
  uint32_t GetBitwiseProperty(uint64_t status_id) const override {
    const TokenDictionaryBFSIterator* it = Owner(status_id);
    return it == nullptr ? 0 : it->GetBitwiseProperty(status_id & kLocalIdMask);
  }
  void Next() override {
    if (Done()) return;
    iterators_[index_].iterator->Next();
    index_ = SearchValid(index_);
  }
  bool Done() const override { return index_ >= iterators_.size(); }
  void SetPruner(BFSPrunerInterface* pruner) override {
    for (const Member& member : iterators_) member.iterator->SetPruner(pruner);
  }
  void Destroy() override { delete this; }

 private:
  void MakeDone() {
    last_prepared_ = 0;
    index_ = iterators_.size();
  }
  const TokenDictionaryBFSIterator* Owner(uint64_t status_id) const {
    // An index that names no member yields null, which the path queries turn into false and
    // GetBitwiseProperty into 0.
    const uint64_t i = status_id >> kIndexShift;
    return i < iterators_.size() ? iterators_[i].iterator : nullptr;
  }
  // The first iterator from `i` on with a valid current entry, which it
  // caches; a code-point token keeps only its first appearance at one start
  // position and category.
  size_t SearchValid(size_t i) {
    for (; i < iterators_.size(); ++i) {
      TokenDictionaryBFSIterator* it = iterators_[i].iterator;
      for (; !it->Done(); it->Next()) {
        if (!it->GetTokenValue(&current_value_)) continue;
        if ((current_value_.token_id & token_utils::kCharacterTokenBit) == 0) return i;
        uint64_t local = 0;
        lib::lattice::Range range;
        if (!it->GetStatusId(&local) || !it->GetPathRange(local, &range)) return i;
        // Start fills the high half and category the low: start 3 with category 1 gives
        // 0x0000000300000001. Casting through uint32_t keeps a negative number's sign bits out of
        // the other half. The end is left out because current entries all end at the prepared
        // position. The path is left out too, so a token reached by two paths from one start is
        // listed once.
        const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(range.start)) << 32) |
                             static_cast<uint32_t>(TokenCategoryOf(current_value_.token_id));
        if (seen_.emplace(key, current_value_.encoded_string).second) return i;
      }
    }
    return i;
  }

  int32_t last_prepared_ = 0;
  size_t index_ = 0;
  TokenValue current_value_;
  std::set<std::pair<uint64_t, std::string>> seen_;
};

TokenDictionaryManager::TokenDictionaryManager(DataManagerInterface* data_manager,
                                               SettingManagerInterface* setting_manager,
                                               absl::string_view engine_id,
                                               absl::string_view user_id, bool forward_order)
    : engine_id_(engine_id),
      user_id_(user_id),
      forward_order_(forward_order),
      data_manager_(data_manager),
      setting_client_(setting_manager, engine_id, user_id, &SettingTypeOf(forward_order), 1, this) {
}

TokenDictionaryManager::~TokenDictionaryManager() = default;

proto::SettingType TokenDictionaryManager::setting_type() const {
  return SettingTypeOf(forward_order_);
}

void TokenDictionaryManager::OnSettingChanged(proto::SettingType /*type*/,
                                              const std::string& setting) {
  Reload(setting);
}

bool TokenDictionaryManager::RefreshData() {
  // A changed setting has already reloaded every dictionary through OnSettingChanged, so the
  // obsolete check matters only when the setting stayed the same.
  if (setting_client_.RefreshSetting()) return true;
  return RefreshTokenDictionaryDataIfObsoleted();
}

bool TokenDictionaryManager::ResetUserId(absl::string_view user_id) {
  setting_client_.ResetUserId(user_id);
  return RefreshTokenDictionaryDataIfObsoleted();
}

bool TokenDictionaryManager::RefreshTokenDictionaryDataIfObsoleted() {
  for (const auto& [key, entry] : dictionaries_) {
    if (!entry.dictionary->IsObsolete()) continue;
    const std::string* setting = setting_client_.GetSetting(setting_type());
    if (setting == nullptr) {
      LOG(ERROR) << "Unable to get token dictionary data setting.";
      return false;
    }
    // Reload empties the map this loop is walking and so invalidates `entry`; the function must
    // return right after it. One obsolete dictionary is enough to refetch them all.
    Reload(*setting);
    return true;
  }
  return false;
}

void TokenDictionaryManager::ReleaseTokenDictionaries() {
  // Only the manager's references go; a dictionary used by a merged iterator lives on until that
  // iterator is destroyed. The options go too, being keyed by the old setting's data ids.
  dictionaries_.clear();
  iterator_options_.clear();
}

void TokenDictionaryManager::Reload(const std::string& setting_bytes) {
  ReleaseTokenDictionaries();
  proto::TokenDictionaryDataSetting setting;
  if (!setting.ParseFromString(setting_bytes)) {
    LOG(ERROR) << "Unable to parse dictionary setting string.";
    return;
  }
  for (const proto::DictionaryIteratorOptions& options : setting.dictionary_iterator_options()) {
    // Fetched only to confirm that the id is known, then let go at the end of the round. The
    // emplace below keeps the first options listed for an id.
    const TypedDataModel<TokenDictionaryInterface> model(data_manager_, options.data_id(),
                                                         kTokenDictionaryKind);
    if (!model) {
      LOG(ERROR) << "Unknown token dictionary data id (in dict iter options) : "
                 << options.data_id();
      continue;
    }
    iterator_options_.emplace(options.data_id(), GetDictionaryIteratorOptions(options));
  }

  // -2 also marks that no dictionary was seen yet: categories 1, 1, 2 take it from -2 to 1, and
  // then to -1, where it stays.
  int32_t category = token_category::kUnloadedCategory;
  // A separate flag is needed because 26 is both the starting value and a language a dictionary
  // may have. Languages 26 and 5 must give 26; treating 26 as unset would give 5.
  bool language_decided = false;
  int32_t language = kWildcardLanguage;
  for (const std::string& data_id : setting.data_ids()) {
    auto model = std::make_shared<const TypedDataModel<TokenDictionaryInterface>>(
        data_manager_, data_id, kTokenDictionaryKind);
    if (!*model) {
      LOG(ERROR) << "Unknown token dictionary data id : " << data_id;
      continue;
    }
    // Category and language are read before the move below empties `model`. They form the map key,
    // so a later dictionary with the same pair is not inserted and its reference is released.
    const int32_t dictionary_category = model->get()->GetCategory();
    const int32_t dictionary_language = model->get()->GetLanguage();
    dictionaries_.emplace(std::make_pair(dictionary_category, dictionary_language),
                          Entry{data_id, std::move(model)});
    if (category == token_category::kUnloadedCategory) {
      category = dictionary_category;
    } else if (category != dictionary_category) {
      category = token_category::kWildcardCategory;
    }
    if (!language_decided) {
      language = dictionary_language;
      language_decided = true;
    } else if (language != dictionary_language) {
      language = kWildcardLanguage;
    }
  }
  category_ = category;
  language_ = language;

  if (dictionaries_.empty()) return;
  // The first dictionary in map order answers for all; one that differs is logged but stays
  // loaded. With no dictionary the flag keeps its earlier value.
  token_string_reversed_ = dictionaries_.begin()->second.dictionary->get()->IsTokenStringReversed();
  for (const auto& [key, entry] : dictionaries_) {
    if (entry.dictionary->get()->IsTokenStringReversed() != token_string_reversed_) {
      LOG(ERROR) << "All underlying token dictionaries must have the same "
                    "IsUsingReversedToken setting.";
    }
  }
}

std::vector<const proto::TokenDictionaryMetaData*>
TokenDictionaryManager::GetTokenDictionaryMetaDatas() const {
  std::vector<const proto::TokenDictionaryMetaData*> metas;
  for (const auto& [key, entry] : dictionaries_) {
    const proto::TokenDictionaryMetaData* meta =
        entry.dictionary->get()->GetTokenDictionaryMetaData();
    if (meta != nullptr) metas.push_back(meta);
  }
  return metas;
}

std::string TokenDictionaryManager::GetClassName() const { return "TokenDictionaryManager"; }

bool TokenDictionaryManager::Persist(StoragePersisterInterface* /*persister*/) const {
  return false;
}

uint64_t TokenDictionaryManager::GetSerializedSizeInBytes() const { return 0; }

int TokenDictionaryManager::GetCategory() const { return category_; }

int TokenDictionaryManager::GetLanguage() const { return language_; }

bool TokenDictionaryManager::IsTokenStringReversed() const { return token_string_reversed_; }

TokenDictionaryIterator* TokenDictionaryManager::GetIterator() const {
  auto merged = std::make_unique<ManagerIterator>();
  for (const auto& [key, entry] : dictionaries_) {
    TokenDictionaryIterator* it = entry.dictionary->get()->GetIterator();
    // Map order becomes append order, so among repeated target entries the dictionary with the
    // lower category, then the lower language, is the one kept.
    if (it != nullptr) merged->Append(it, key.first, key.second, entry.dictionary);
  }
  if (merged->empty()) return nullptr;
  merged->Start();
  return merged.release();
}

TokenDictionaryBFSIterator* TokenDictionaryManager::GetBFSIterator() const {
  auto merged = std::make_unique<BFSMergedIterator>();
  for (const auto& [key, entry] : dictionaries_) {
    // The member index has 16 bits in a status id, so 65536 iterators is the most it can tell
    // apart.
    if (merged->size() == BFSMergedIterator::kMaxIterators) break;
    const TokenDictionaryInterface* dictionary = entry.dictionary->get();
    const auto options = iterator_options_.find(entry.data_id);
    TokenDictionaryBFSIterator* it = options == iterator_options_.end()
                                         ? dictionary->GetBFSIterator()
                                         : dictionary->GetBFSIterator(options->second);
    if (it != nullptr) merged->Append(it, key.first, key.second, entry.dictionary);
  }
  if (merged->empty()) return nullptr;
  merged->Start();
  return merged.release();
}

const TokenDictionaryInterface* TokenDictionaryManager::FindDictionary(
    const TokenValue& value) const {
  const int32_t category = TokenCategoryOf(value.token_id);
  // These tokens ignore language_id and go to the category's first dictionary with a language of 0
  // or more. With keys (1, 5), (1, 9) and (2, 3), category 1 finds (1, 5) and category 3 finds
  // none. Other tokens need the exact pair, without wildcards.
  if ((value.token_id & (token_utils::kCharacterTokenBit | token_utils::kCodePointTokenBit)) != 0) {
    const auto it = dictionaries_.lower_bound({category, 0});
    return it != dictionaries_.end() && it->first.first == category ? it->second.dictionary->get()
                                                                    : nullptr;
  }
  const auto it = dictionaries_.find({category, value.language_id});
  return it == dictionaries_.end() ? nullptr : it->second.dictionary->get();
}

bool TokenDictionaryManager::UpdateEncodedString(TokenValue* value) const {
  // The lookup reads token_id and language_id, so both must be set before the encoded string can
  // be filled in.
  const TokenDictionaryInterface* dictionary = FindDictionary(*value);
  return dictionary != nullptr && dictionary->UpdateEncodedString(value);
}

bool TokenDictionaryManager::GetToken(const TokenValue& value, std::string* text) const {
  const TokenDictionaryInterface* dictionary = FindDictionary(value);
  return dictionary != nullptr && dictionary->GetToken(value, text);
}

bool TokenDictionaryManager::GetTokenStringsFromEncodedString(
    int32_t category, const std::string& encoded, int32_t* position,
    std::vector<std::string>* texts, std::vector<int32_t>* languages) const {
  if (category == token_category::kWildcardCategory ||
      category == token_category::kUnloadedCategory) {
    return false;
  }
  // Each dictionary continues at the position where the previous one stopped. If the first decodes
  // bytes 0 to 2 and the second bytes 3 to 5, a token of the first at byte 6 is picked up by the
  // next pass. On false, texts already decoded stay in the output vectors.
  while (true) {
    const int32_t start = *position;
    for (const auto& [key, entry] : dictionaries_) {
      const TokenDictionaryInterface* dictionary = entry.dictionary->get();
      if (dictionary->GetCategory() != category) continue;
      if (dictionary->GetTokenStringsFromEncodedString(category, encoded, position, texts,
                                                       languages)) {
        return true;
      }
    }
    // A pass that decoded nothing ends the call.
    if (*position <= start) return false;
  }
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
