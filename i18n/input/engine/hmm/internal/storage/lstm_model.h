// Holders of an LSTM language model: a word vocabulary (WordIDTable) and an
// LstmNetwork, both shared data models named by the holder's one setting.
// A holder reloads them when its setting changes or when the data manager
// tags either obsolete, and turns words into network queries: the next
// words after a context (next-word prediction) and the score of a word
// sequence (candidate reranking).
//
// Every engine has one holder of each kind; with no LSTM setting they stay
// uninitialized, quietly. A setting whose data cannot be had is logged as an
// error and leaves the holder uninitialized; callers then go without it.
// Not thread-safe: the owning engine serialises the calls.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LSTM_MODEL_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LSTM_MODEL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "absl/types/span.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager_interface.h"
#include "i18n/input/engine/hmm/internal/storage/lstm_network.h"
#include "i18n/input/engine/hmm/internal/storage/setting_client.h"
#include "i18n/input/engine/hmm/internal/storage/tagged_refcounted_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class LstmModel : public SettingDelegate {
 public:
  // Subscribes to `setting_types[0 .. count)` for (engine id, user id);
  // loads nothing yet. The managers are not owned and must outlive it.
  LstmModel(DataManagerInterface* data_manager, SettingManagerInterface* setting_manager,
            absl::string_view engine_id, absl::string_view user_id,
            const proto::SettingType* setting_types, int count);
  ~LstmModel() override = default;
  LstmModel(const LstmModel&) = delete;
  LstmModel& operator=(const LstmModel&) = delete;

  // Reloads from the new setting.
  void OnSettingChanged(proto::SettingType type, const std::string& setting) override;
  void AfterSettingsChanged() override {}

  // The words the network expects after `context`, best first, at most
  // `max_count`, with their scores; the vocabulary's special words are left
  // out, so there may be fewer. Nothing changes while uninitialized.
  virtual void Predict(absl::Span<const std::string> context, std::vector<std::string>* words,
                       std::vector<float>* scores, int32_t max_count) const;
  // The summed score of `words` after the sentence start; none when
  // uninitialized, for no words, or when the network cannot score them.
  virtual absl::optional<float> EvaluateSequence(absl::Span<const std::string> words) const;

  // Refreshes the setting and reloads when it changed or the data manager
  // dropped a model; whether anything was reloaded.
  bool RefreshData();
  // Whether a network is held.
  bool Initialized() const { return network_ != nullptr; }

  int32_t min_context_word_count() const { return min_context_word_count_; }
  float score_floor() const { return score_floor_; }

  // The vocabulary and network data ids of a serialized setting; false when
  // it does not parse (the base knows no setting).
  virtual bool ParseSetting(const std::string& setting, std::string* vocabulary_id,
                            std::string* network_id);
  // The held serialized setting, or null (the base holds none).
  virtual const std::string* GetSettingStr() const;

 protected:
  SettingClient setting_client_;
  // Filled by the prediction holder's setting.
  int32_t min_context_word_count_ = 0;
  float score_floor_ = 0;

 private:
  void Reload(const std::string* setting);
  // The model of `data_id` as a T, held by `holder`; null, with nothing
  // held, when the data manager has none or it is no T.
  template <typename T>
  const T* RefAndGet(const std::string& data_id,
                     ScopedTaggedRefcountedPtr<DataModelInterface>* holder) const;
  // The vocabulary ids of the sentence start followed by `words`.
  std::vector<uint32_t> ToIds(absl::Span<const std::string> words) const;

  const std::string engine_id_;
  const std::string user_id_;
  DataManagerInterface* const data_manager_;
  ScopedTaggedRefcountedPtr<DataModelInterface> vocabulary_holder_;
  ScopedTaggedRefcountedPtr<DataModelInterface> network_holder_;
  // Views of the held models; null when not held.
  const WordIDTable* vocabulary_ = nullptr;
  const LstmNetwork* network_ = nullptr;
};

// Follows PREDICTION_LSTM_MODEL_DATA_SETTING; its setting also gives the
// minimum context word count and the score floor of LSTM predictions.
class PredictionLstmModel : public LstmModel {
 public:
  PredictionLstmModel(DataManagerInterface* data_manager, SettingManagerInterface* setting_manager,
                      absl::string_view engine_id, absl::string_view user_id);

  bool ParseSetting(const std::string& setting, std::string* vocabulary_id,
                    std::string* network_id) override;
  const std::string* GetSettingStr() const override;
};

// Follows RERANK_LSTM_MODEL_DATA_SETTING.
class RerankLstmModel : public LstmModel {
 public:
  RerankLstmModel(DataManagerInterface* data_manager, SettingManagerInterface* setting_manager,
                  absl::string_view engine_id, absl::string_view user_id);

  bool ParseSetting(const std::string& setting, std::string* vocabulary_id,
                    std::string* network_id) override;
  const std::string* GetSettingStr() const override;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LSTM_MODEL_H_
