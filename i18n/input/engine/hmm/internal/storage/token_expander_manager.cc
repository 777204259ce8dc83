/*
 * Turns the token expander setting into loaded expanders grouped by expansion type, and chains
 * their iterators into one. Setting text reaches Reload from OnSettingChanged or from the
 * obsolescence check; Reload fills expanders_, which GetIterator and IsExpanderSupported read.
 * GetIterator gives ManagerIterator shared references along with the iterators, so one already
 * handed out keeps its expanders after expanders_ is cleared. ManagerIterator computes the whole
 * expansion set in Reset; Get, Next and Done then walk the finished map.
 */
#include "i18n/input/engine/hmm/internal/storage/token_expander_manager.h"

#include <glog/logging.h>

#include <utility>

#include "i18n/input/engine/hmm/internal/storage/setting_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr proto::SettingType kTokenExpanderSettingType = proto::TOKEN_EXPANDER_DATA_SETTING;

using ExpansionMap = std::map<TokenValue, float, TokenValueComparator>;

}  // namespace

// Applies the expander iterators in order to the expansion set of a token.
class TokenExpanderManager::ManagerIterator : public TokenExpanderInterface::Iterator {
 public:
  ManagerIterator(std::vector<TokenExpanderInterface::Iterator*> iterators,
                  std::vector<ExpanderRef> expanders)
      : iterators_(std::move(iterators)), expanders_(std::move(expanders)) {}
  ~ManagerIterator() override {
    // The iterators go before the references to their expanders.
    for (TokenExpanderInterface::Iterator* it : iterators_) it->Destroy();
  }

  // Answers true even when no expander serves the token: the set then holds the token itself with
  // score 0, the log of probability 1. If an expander serves it but offers no alternatives, the
  // set is empty and Done is true at once.
  bool Reset(const TokenValue& token) override {
    expansions_.clear();
    expansions_.emplace(token, 0.0f);
    for (TokenExpanderInterface::Iterator* it : iterators_) Apply(it);
    current_ = expansions_.begin();
    return true;
  }
  bool Get(TokenValue* out, float* score) const override {
    if (Done()) return false;
    if (out != nullptr) *out = current_->first;
    if (score != nullptr) *score = current_->second;
    return true;
  }
  void Next() override {
    if (!Done()) ++current_;
  }
  bool Done() const override { return current_ == expansions_.end(); }
  void Destroy() override { delete this; }

 private:
  // Runs one stage: a value the expander serves is replaced by its alternatives, and survives only
  // if it is among them. Log scores add up, and the best path to an alternative wins: -1.0 plus a
  // step of -0.5 gives -1.5, which replaces an earlier -2.0.
  void Apply(TokenExpanderInterface::Iterator* it) {
    ExpansionMap previous;
    // Reading from the swapped-out map keeps this stage from expanding its own output. It also
    // leaves current_ stale until Reset sets it again.
    previous.swap(expansions_);
    for (const auto& [value, score] : previous) {
      if (!it->Reset(value)) {
        expansions_.emplace(value, score);  // an existing value keeps its score
        continue;
      }
      for (; !it->Done(); it->Next()) {
        TokenValue alternative;
        float step = 0.0f;
        if (!it->Get(&alternative, &step)) continue;
        const auto [entry, inserted] = expansions_.emplace(alternative, score + step);
        if (!inserted && entry->second < score + step) entry->second = score + step;
      }
    }
  }

  const std::vector<TokenExpanderInterface::Iterator*> iterators_;
  // One reference per entry of iterators_, held only to keep that expander alive.
  const std::vector<ExpanderRef> expanders_;
  ExpansionMap expansions_;
  // Must be declared after expansions_, whose end() it takes; this makes Done true before the
  // first Reset.
  ExpansionMap::const_iterator current_ = expansions_.end();
};

TokenExpanderManager::TokenExpanderManager(DataManagerInterface* data_manager,
                                           SettingManagerInterface* setting_manager,
                                           absl::string_view engine_id, absl::string_view user_id)
    : data_manager_(data_manager),
      setting_client_(setting_manager, engine_id, user_id, &kTokenExpanderSettingType, 1, this),
      engine_id_(engine_id),
      user_id_(user_id) {}

TokenExpanderManager::~TokenExpanderManager() = default;

void TokenExpanderManager::OnSettingChanged(proto::SettingType /*type*/,
                                            const std::string& setting) {
  Reload(setting);
}

void TokenExpanderManager::RefreshData() {
  setting_client_.RefreshSetting();
  // Catches expanders whose data became obsolete while the setting text stayed the same.
  RefreshTokenExpansionDataIfObsoleted();
}

void TokenExpanderManager::ResetUserId(absl::string_view user_id) {
  setting_client_.ResetUserId(user_id);
  RefreshTokenExpansionDataIfObsoleted();
}

void TokenExpanderManager::RefreshTokenExpansionDataIfObsoleted() {
  for (const auto& [type, expanders] : expanders_) {
    for (const ExpanderRef& expander : expanders) {
      if (!expander->IsObsolete()) continue;
      const std::string* setting = setting_client_.GetSetting(kTokenExpanderSettingType);
      if (setting != nullptr) Reload(*setting);
      // One obsolete expander reloads them all. Leaving here is required, since Reload clears the
      // map both loops are walking; with no setting available the old expanders stay.
      return;
    }
  }
}

void TokenExpanderManager::Reset() { expanders_.clear(); }

// The old expanders go before parsing, so a setting that does not parse leaves none. A data id
// that fails is skipped and the rest still load.
void TokenExpanderManager::Reload(const std::string& setting) {
  expanders_.clear();
  std::vector<std::string> data_ids;
  if (!setting_utils::ParseDataIds(setting, &data_ids)) {
    LOG(ERROR) << "Parse token expansion setting failed.";
    return;
  }
  for (const std::string& data_id : data_ids) {
    auto expander = std::make_shared<const TypedDataModel<TokenExpanderInterface>>(
        data_manager_, data_id, "token expander");
    if (!*expander) {
      LOG(ERROR) << "Could not find token expander interface with id " << data_id;
      continue;
    }
    const proto::TokenExpansionType type = expander->get()->GetExpansionType();
    if (type == proto::UNDEFINED) {
      LOG(ERROR) << "The type of token expander " << data_id << "is invalid.";
      continue;
    }
    // Map entries are created only here, so a present type has at least one expander, which
    // IsExpanderSupported relies on. Setting order is kept within a type.
    expanders_[type].push_back(std::move(expander));
  }
}

// The order of `types` is the order of the stages, each fed by the one before, and a type listed
// twice is applied twice. Types without expanders are skipped, so the result is never null; the
// caller releases it with Destroy.
TokenExpanderInterface::Iterator* TokenExpanderManager::GetIterator(
    absl::Span<const proto::TokenExpansionType> types) const {
  std::vector<TokenExpanderInterface::Iterator*> iterators;
  std::vector<ExpanderRef> used;
  for (const proto::TokenExpansionType type : types) {
    const auto found = expanders_.find(type);
    if (found == expanders_.end()) continue;
    for (const ExpanderRef& expander : found->second) {
      TokenExpanderInterface::Iterator* it = expander->get()->GetIterator();
      if (it == nullptr) continue;
      iterators.push_back(it);
      used.push_back(expander);
    }
  }
  return new ManagerIterator(std::move(iterators), std::move(used));
}

bool TokenExpanderManager::IsExpanderSupported(proto::TokenExpansionType type) const {
  return expanders_.count(type) != 0;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
