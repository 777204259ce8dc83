/*
 * Keeps a vocabulary and a network in step with one setting and queries them by word. A setting
 * reaches Reload in two ways: through OnSettingChanged when it changes, or from RefreshData, which
 * passes in the held bytes when the setting is unchanged but a model is absent or obsolete. Reload
 * gets the two data ids from the subclass's ParseSetting, takes counted references to the models
 * and sets raw views of them. Predict and EvaluateSequence read only those views, so they give no
 * result until a refresh has loaded both models.
 */
#include "i18n/input/engine/hmm/internal/storage/lstm_model.h"

#include <glog/logging.h>

#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// The subclass constructors pass a count of 1 along with these arrays; a type added here needs
// that count raised too.
constexpr proto::SettingType kPredictionLstmSettingTypes[] = {
    proto::PREDICTION_LSTM_MODEL_DATA_SETTING};
constexpr proto::SettingType kRerankLstmSettingTypes[] = {proto::RERANK_LSTM_MODEL_DATA_SETTING};

}  // namespace

// The client receives `this` before the holders and views exist, so it must not call back while it
// is being constructed.
LstmModel::LstmModel(DataManagerInterface* data_manager, SettingManagerInterface* setting_manager,
                     absl::string_view engine_id, absl::string_view user_id,
                     const proto::SettingType* setting_types, int count)
    : setting_client_(setting_manager, engine_id, user_id, setting_types, count, this),
      engine_id_(engine_id),
      user_id_(user_id),
      data_manager_(data_manager) {}

void LstmModel::OnSettingChanged(proto::SettingType /*type*/, const std::string& setting) {
  // The client hands over empty bytes when the manager holds no setting.
  Reload(setting.empty() ? nullptr : &setting);
}

bool LstmModel::ParseSetting(const std::string& /*setting*/, std::string* /*vocabulary_id*/,
                             std::string* /*network_id*/) {
  return false;
}

const std::string* LstmModel::GetSettingStr() const {
  LOG(ERROR) << "Not implemented";
  return nullptr;
}

bool LstmModel::RefreshData() {
  if (setting_client_.RefreshSetting()) return true;
  // A holder left empty by a failed load counts as stale, so each refresh tries again until both
  // models are held.
  if (vocabulary_holder_ != nullptr && network_holder_ != nullptr &&
      !vocabulary_holder_->IsObsolete() && !network_holder_->IsObsolete()) {
    return false;
  }
  Reload(GetSettingStr());
  // True means that a reload was attempted; it may have ended with nothing held.
  return true;
}

template <typename T>
const T* LstmModel::RefAndGet(const std::string& data_id,
                              ScopedTaggedRefcountedPtr<DataModelInterface>* holder) const {
  holder->reset(data_manager_->RefAndGetDataModel(data_id));
  // The cast rejects an id that names another kind of model, and the reference just taken is then
  // given back. The returned pointer lives only as long as `holder` keeps its reference.
  const T* model = *holder != nullptr ? dynamic_cast<const T*>((*holder)->get()) : nullptr;
  if (model == nullptr) holder->reset();
  return model;
}

void LstmModel::Reload(const std::string* setting) {
  // The views go before the holders, so that they never point at a model whose reference has been
  // released.
  vocabulary_ = nullptr;
  network_ = nullptr;
  vocabulary_holder_.reset();
  network_holder_.reset();
  if (setting == nullptr) return;

  std::string vocabulary_id;
  std::string network_id;
  if (!ParseSetting(*setting, &vocabulary_id, &network_id)) {
    LOG(ERROR) << "Parsing setting str failed";
  }
  const WordIDTable* vocabulary = RefAndGet<WordIDTable>(vocabulary_id, &vocabulary_holder_);
  if (vocabulary == nullptr) {
    LOG(ERROR) << "Loading lstm vocabulary failed";
    return;
  }
  // ToIds puts the start id in front of every query and relies on the unknown-word id for words
  // outside the vocabulary, so a table without either is refused before the network is requested.
  if (vocabulary->GetSpecialWordID(WordIDTable::SENTENCE_START_ID) == WordIDTable::kUnsetWordId ||
      vocabulary->GetSpecialWordID(WordIDTable::UNK_ID) == WordIDTable::kUnsetWordId) {
    LOG(ERROR) << "Could not find special tokens in lstm vocabulary";
    vocabulary_holder_.reset();
    return;
  }
  vocabulary_ = vocabulary;
  // On failure the vocabulary stays held, but Initialized() is false and the empty network holder
  // makes the next refresh reload both.
  network_ = RefAndGet<LstmNetwork>(network_id, &network_holder_);
  if (network_ == nullptr) LOG(ERROR) << "Loading raw lstm model failed";
}

std::vector<uint32_t> LstmModel::ToIds(absl::Span<const std::string> words) const {
  std::vector<uint32_t> ids;
  ids.reserve(words.size() + 1);
  // With start id 1, "the" as 10 and unknown words as 3, {"the", "dog"} becomes {1, 10, 3}.
  ids.push_back(vocabulary_->GetSpecialWordID(WordIDTable::SENTENCE_START_ID));
  for (const std::string& word : words) ids.push_back(vocabulary_->GetWordId(word));
  return ids;
}

void LstmModel::Predict(absl::Span<const std::string> context, std::vector<std::string>* words,
                        std::vector<float>* scores, int32_t max_count) const {
  if (network_ == nullptr || vocabulary_ == nullptr) return;
  std::vector<uint32_t> next_ids;
  std::vector<float> next_scores;
  // The limit applies before special words are dropped: asking for 3 and getting one special id
  // leaves 2 words. The outputs are cleared only afterwards, so a context that views `*words` is
  // still read intact.
  network_->PredictNextIds(ToIds(context), max_count, &next_ids, &next_scores);
  words->clear();
  scores->clear();
  for (size_t i = 0; i < next_ids.size() && i < next_scores.size(); ++i) {
    if (vocabulary_->IsSpecialWordID(next_ids[i])) continue;
    std::string word;
    if (!vocabulary_->GetWordString(next_ids[i], &word)) {
      LOG(ERROR) << "Getting the word string for ID " << next_ids[i] << " failed";
      // The words found so far stay in the outputs, still paired with their scores.
      return;
    }
    words->push_back(std::move(word));
    scores->push_back(next_scores[i]);
  }
}

absl::optional<float> LstmModel::EvaluateSequence(absl::Span<const std::string> words) const {
  if (network_ == nullptr || vocabulary_ == nullptr || words.empty()) return absl::nullopt;
  std::vector<float> scores;
  if (!network_->ScoreSequence(ToIds(words), &scores)) return absl::nullopt;
  float sum = 0;
  // The scores are natural logs, so their sum is the log of the product of the probabilities:
  // -1.0, -1.1 and -0.3 give -2.4.
  for (float score : scores) sum += score;
  return sum;
}

PredictionLstmModel::PredictionLstmModel(DataManagerInterface* data_manager,
                                         SettingManagerInterface* setting_manager,
                                         absl::string_view engine_id, absl::string_view user_id)
    : LstmModel(data_manager, setting_manager, engine_id, user_id, kPredictionLstmSettingTypes,
                1) {}

bool PredictionLstmModel::ParseSetting(const std::string& setting, std::string* vocabulary_id,
                                       std::string* network_id) {
  proto::PredictionLstmModelDataSetting parsed;
  if (!parsed.ParseFromString(setting)) return false;
  *vocabulary_id = parsed.lstm_model_data_id();
  *network_id = parsed.raw_lstm_model_data_id();
  // Reached only after a successful parse; a setting that does not parse leaves both the ids and
  // these two limits as they were.
  min_context_word_count_ = parsed.model_param_int();
  score_floor_ = parsed.model_param_float();
  return true;
}

const std::string* PredictionLstmModel::GetSettingStr() const {
  return setting_client_.GetSetting(proto::PREDICTION_LSTM_MODEL_DATA_SETTING);
}

RerankLstmModel::RerankLstmModel(DataManagerInterface* data_manager,
                                 SettingManagerInterface* setting_manager,
                                 absl::string_view engine_id, absl::string_view user_id)
    : LstmModel(data_manager, setting_manager, engine_id, user_id, kRerankLstmSettingTypes, 1) {}

bool RerankLstmModel::ParseSetting(const std::string& setting, std::string* vocabulary_id,
                                   std::string* network_id) {
  proto::RerankLstmModelDataSetting parsed;
  if (!parsed.ParseFromString(setting)) return false;
  *vocabulary_id = parsed.lstm_model_data_id();
  *network_id = parsed.raw_lstm_model_data_id();
  return true;
}

const std::string* RerankLstmModel::GetSettingStr() const {
  return setting_client_.GetSetting(proto::RERANK_LSTM_MODEL_DATA_SETTING);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
