// The LSTM model holders over a fake network registered here: what they ask
// the network, what they make of its answers, and when they reload.
#include "i18n/input/engine/hmm/internal/storage/lstm_model.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_setting.pb.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"

namespace i18n_input::engine::hmm {
namespace lstm_model_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Image: u32 1 when it cannot score sequences, else 0; then the ids it
// predicts after any context, best first (the i-th scores -(i + 1)). It
// scores the id at position i of a sequence -i / 10 and remembers the last
// query.
class FakeLstmNetwork : public LstmNetwork {
 public:
  // An image for the ids {11, 2} is three words, 12 bytes: the scoring flag, 11 and 2. An image
  // that is not whole words, or lacks the flag, is refused before anything is stored or counted.
  absl::StatusOr<uint64_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                               const std::string& /*load_option*/) override {
    const std::string bytes = chunk_bytes::Bytes(chunk);
    if (bytes.size() < 4 || bytes.size() % 4 != 0) {
      return absl::InternalError("[FakeLstmNetwork] Bad image.");
    }
    std::vector<uint32_t> words(bytes.size() / 4);
    // Copied rather than cast, since the bytes of a string need not be aligned for uint32_t.
    memcpy(words.data(), bytes.data(), bytes.size());
    fails_scoring_ = words[0] != 0;
    next_ids_.assign(words.begin() + 1, words.end());
    ++load_count;
    return bytes.size();
  }

  void PredictNextIds(absl::Span<const uint32_t> ids, int32_t max_count,
                      std::vector<uint32_t>* next_ids, std::vector<float>* scores) const override {
    last_query.assign(ids.begin(), ids.end());
    next_ids->clear();
    scores->clear();
    // Both limits matter: the tests ask for fewer ids than the image has, and for more.
    for (int32_t i = 0; i < max_count && i < static_cast<int32_t>(next_ids_.size()); ++i) {
      next_ids->push_back(next_ids_[i]);
      scores->push_back(-(i + 1.0f));
    }
  }

  bool ScoreSequence(absl::Span<const uint32_t> ids, std::vector<float>* scores) const override {
    last_query.assign(ids.begin(), ids.end());
    scores->clear();
    if (fails_scoring_) return false;
    // The score comes from the id itself, so that a test can tell which ids were summed: id 11
    // scores -1.1. The loop starts at 1 because the sentence start has no score of its own.
    for (size_t i = 1; i < ids.size(); ++i) scores->push_back(-static_cast<float>(ids[i]) / 10);
    return true;
  }

  // Shared by all instances, as the tests do not create the networks themselves; they compare the
  // count before and after a refresh to learn whether one was loaded.
  static inline std::atomic<int> load_count{0};
  // Mutable because the queries are const. Tests read it through Network(), which reaches the
  // instance that the holder queried.
  mutable std::vector<uint32_t> last_query;

 private:
  bool fails_scoring_ = false;
  std::vector<uint32_t> next_ids_;
};

// EnrollNetwork names this same string in its DataInfo, which is how the data manager comes to
// create the fake.
REGISTER_DATA_MODEL(FakeLstmNetwork, "FakeLstmNetwork");

constexpr char kEngineId[] = "en-t-i0";
constexpr char kUserId[] = "default_user_id";
constexpr uint32_t kStartId = 1;
constexpr uint32_t kEndId = 2;
constexpr uint32_t kUnkId = 3;

std::string NetworkImage(bool fails_scoring, const std::vector<uint32_t>& next_ids) {
  std::string image = chunk_bytes::Le32(fails_scoring ? 1 : 0);
  for (uint32_t id : next_ids) image += chunk_bytes::Le32(id);
  return image;
}

std::string PredictionSetting(const std::string& vocabulary_id, const std::string& network_id,
                              int32_t min_context = 0, float floor = 0) {
  proto::PredictionLstmModelDataSetting setting;
  setting.set_lstm_model_data_id(vocabulary_id);
  setting.set_raw_lstm_model_data_id(network_id);
  setting.set_model_param_int(min_context);
  setting.set_model_param_float(floor);
  return setting.SerializeAsString();
}

class LstmModelTest : public ::testing::Test {
 protected:
  // Words "the" (10), "cat" (11), "sat" (12); special ids 1 (start), 2
  // (end) and 3 (unknown word) unless `with_special_ids` is false.
  void EnrollVocabulary(const std::string& id, bool with_special_ids = true) {
    // A real table is persisted and loaded back through the data manager, so the holders are
    // tested against the true vocabulary code and only the network is faked.
    WordIDTable table;
    if (with_special_ids) {
      table.SetSpecialWordID(WordIDTable::SENTENCE_START_ID, kStartId);
      table.SetSpecialWordID(WordIDTable::SENTENCE_END_ID, kEndId);
      table.SetSpecialWordID(WordIDTable::UNK_ID, kUnkId);
    }
    const std::vector<std::pair<std::string, uint32_t>> words = {
        {"the", 10}, {"cat", 11}, {"sat", 12}};
    ASSERT_TRUE(table.SetWordsWithID(words));
    ASSERT_TRUE(data_manager_.EnrollData(
        id, DataInfo("WordIDTable", Write(id, chunk_bytes::PersistedBytes(table)))));
  }
  void EnrollNetwork(const std::string& id, bool fails_scoring,
                     const std::vector<uint32_t>& next_ids) {
    ASSERT_TRUE(data_manager_.EnrollData(
        id, DataInfo("FakeLstmNetwork", Write(id, NetworkImage(fails_scoring, next_ids)))));
  }
  void EnrollSetting(proto::SettingType type, const std::string& setting) {
    ASSERT_TRUE(setting_manager_.EnrollSetting(kEngineId, kUserId, type, setting));
  }
  // The network the data manager hands out for `id`.
  const FakeLstmNetwork* Network(const std::string& id) {
    // The local holder gives its reference back on return, so the pointer is good only while the
    // data manager or a model under test still holds the network.
    ScopedTaggedRefcountedPtr<DataModelInterface> holder(data_manager_.RefAndGetDataModel(id));
    return holder != nullptr ? dynamic_cast<const FakeLstmNetwork*>(holder->get()) : nullptr;
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    // The counter gives every write its own path: enrolling "net" a second time makes a new file
    // and leaves the one behind the held model untouched.
    const std::string path = (dir_.path() / (name + "." + std::to_string(++files_))).string();
    tools::WriteFile(path, bytes);
    return path;
  }

  // Declared before the managers, so it is destroyed after them and the files outlive whatever was
  // loaded from them.
  tools::TempDir dir_{"lstm_model_test"};
  int files_ = 0;
  DataManager data_manager_;
  SettingManager setting_manager_;
};

TEST_F(LstmModelTest, PredictAsksAfterTheSentenceStartAndDropsSpecialIds) {
  EnrollVocabulary("vocab");
  EnrollNetwork("net", false, {11, kEndId, 12, 10});
  EnrollSetting(proto::PREDICTION_LSTM_MODEL_DATA_SETTING, PredictionSetting("vocab", "net"));
  PredictionLstmModel model(&data_manager_, &setting_manager_, kEngineId, kUserId);
  ASSERT_TRUE(model.RefreshData());
  ASSERT_TRUE(model.Initialized());

  // Filled beforehand to show that Predict replaces the contents instead of appending.
  std::vector<std::string> words = {"stale"};
  std::vector<float> scores = {7};
  model.Predict({"the", "dog"}, &words, &scores, 3);
  // "dog" is not in the vocabulary and goes out as the unknown-word id.
  EXPECT_THAT(Network("net")->last_query, ElementsAre(kStartId, 10, kUnkId));
  // Three asked for; the end id among them is dropped.
  EXPECT_THAT(words, ElementsAre("cat", "sat"));
  // The network answers 11, 2, 12 with -1, -2, -3; dropping id 2 takes its score along, so "sat"
  // keeps -3. Id 10 lies beyond the limit of 3.
  EXPECT_THAT(scores, ElementsAre(-1.0f, -3.0f));

  // An empty context is still a valid query, made of the start id alone, and a limit of 0 empties
  // the outputs.
  model.Predict({}, &words, &scores, 0);
  EXPECT_THAT(Network("net")->last_query, ElementsAre(kStartId));
  EXPECT_THAT(words, IsEmpty());
  EXPECT_THAT(scores, IsEmpty());
}

TEST_F(LstmModelTest, PredictStopsAtAnIdTheVocabularyCannotSpell) {
  EnrollVocabulary("vocab");
  // Id 99 is neither a word nor a special id. It stands between two good ids to show that the one
  // before it is delivered and the one after it is not.
  EnrollNetwork("net", false, {11, 99, 12});
  EnrollSetting(proto::PREDICTION_LSTM_MODEL_DATA_SETTING, PredictionSetting("vocab", "net"));
  PredictionLstmModel model(&data_manager_, &setting_manager_, kEngineId, kUserId);
  ASSERT_TRUE(model.RefreshData());
  tools::LogCapture log;
  std::vector<std::string> words;
  std::vector<float> scores;
  model.Predict({"cat"}, &words, &scores, 10);
  EXPECT_THAT(words, ElementsAre("cat"));
  EXPECT_THAT(scores, ElementsAre(-1.0f));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Getting the word string for ID 99 failed"));
}

TEST_F(LstmModelTest, EvaluateSequenceSumsThePositionScores) {
  EnrollVocabulary("vocab");
  EnrollNetwork("net", false, {});
  EnrollNetwork("failing", true, {});
  EnrollSetting(proto::RERANK_LSTM_MODEL_DATA_SETTING, [] {
    proto::RerankLstmModelDataSetting setting;
    setting.set_lstm_model_data_id("vocab");
    setting.set_raw_lstm_model_data_id("net");
    return setting.SerializeAsString();
  }());
  RerankLstmModel model(&data_manager_, &setting_manager_, kEngineId, kUserId);
  // The constructor only subscribes; loading waits for RefreshData.
  EXPECT_FALSE(model.EvaluateSequence({"the"}).has_value()) << "not loaded yet";
  ASSERT_TRUE(model.RefreshData());
  const absl::optional<float> score = model.EvaluateSequence({"the", "cat", "zzz"});
  ASSERT_TRUE(score.has_value());
  EXPECT_FLOAT_EQ(*score, -(10 + 11 + 3) / 10.0f);  // the, cat and the unknown word
  EXPECT_THAT(Network("net")->last_query, ElementsAre(kStartId, 10, 11, kUnkId));
  // No words means no score, rather than a sum of 0 that would rank above every real sequence.
  EXPECT_FALSE(model.EvaluateSequence({}).has_value());

  proto::RerankLstmModelDataSetting failing;
  failing.set_lstm_model_data_id("vocab");
  failing.set_raw_lstm_model_data_id("failing");
  // Enrolling the same type again replaces the setting, and the refresh below picks up the other
  // network.
  EnrollSetting(proto::RERANK_LSTM_MODEL_DATA_SETTING, failing.SerializeAsString());
  ASSERT_TRUE(model.RefreshData());
  // The network loaded properly, so the missing score below comes from ScoreSequence returning
  // false and not from an uninitialized holder.
  ASSERT_TRUE(model.Initialized());
  EXPECT_FALSE(model.EvaluateSequence({"the"}).has_value());
}

// Settings whose data cannot be had: the error logged, and whether the
// network was asked for.
TEST_F(LstmModelTest, SettingsWithoutUsableData) {
  EnrollVocabulary("vocab");
  EnrollVocabulary("bare_vocab", /*with_special_ids=*/false);
  EnrollNetwork("net", false, {10});
  // Named where the vocabulary is expected to fail; were it loaded all the same, `load_count`
  // would rise and the case would fail.
  EnrollNetwork("unasked", false, {10});
  // `network_loaded`: whether a network model was created (each is created
  // once, on its first request; "net" is first requested as a vocabulary).
  const struct {
    const char* name;
    std::string setting;
    const char* error;
    bool network_loaded;
  } kCases[] = {
      {"vocabulary not enrolled", PredictionSetting("nowhere", "unasked"),
       "Loading lstm vocabulary failed", false},
      {"vocabulary not a word-id table", PredictionSetting("net", "unasked"),
       "Loading lstm vocabulary failed", true},
      {"no special ids", PredictionSetting("bare_vocab", "unasked"),
       "Could not find special tokens in lstm vocabulary", false},
      {"network not enrolled", PredictionSetting("vocab", "nowhere"),
       "Loading raw lstm model failed", false},
      {"network not a network", PredictionSetting("vocab", "vocab"),
       "Loading raw lstm model failed", false},
      {"setting does not parse", "\x0a\x09vo", "Parsing setting str failed", false},
      {"setting does not parse", "\x0a\x09vo", "Loading lstm vocabulary failed", false},
  };
  // The two rows for the unparsable setting check two messages of the same refresh: the parse
  // error is logged, then the vocabulary lookup goes ahead with ids that were never filled and
  // logs its own.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A manager of its own, hiding the fixture's, starts each case without an earlier setting. The
    // data manager is shared, so models loaded by one case are still there for the next.
    SettingManager setting_manager;
    ASSERT_TRUE(setting_manager.EnrollSetting(kEngineId, kUserId,
                                              proto::PREDICTION_LSTM_MODEL_DATA_SETTING,
                                              c.setting));
    PredictionLstmModel model(&data_manager_, &setting_manager, kEngineId, kUserId);
    // Read before the refresh, since the counter runs on across cases and tests.
    const int loads = FakeLstmNetwork::load_count;
    tools::LogCapture log;
    // True even though nothing could be loaded: the result reports the attempt, and Initialized()
    // the outcome.
    EXPECT_TRUE(model.RefreshData());
    EXPECT_FALSE(model.Initialized());
    EXPECT_EQ(log.Count(google::GLOG_ERROR, c.error), 1);
    EXPECT_EQ(FakeLstmNetwork::load_count > loads, c.network_loaded);
    // Nothing held: the next refresh tries again.
    log.Clear();
    // The setting has not changed this time; the reload happens because a holder is empty, so the
    // same error is logged once more.
    EXPECT_TRUE(model.RefreshData());
    EXPECT_EQ(log.Count(google::GLOG_ERROR, c.error), 1);
    std::vector<std::string> words = {"kept"};
    std::vector<float> scores = {1};
    model.Predict({"the"}, &words, &scores, 5);
    // An uninitialized holder returns before clearing, unlike a query that finds no words.
    EXPECT_THAT(words, ElementsAre("kept"));
  }
}

TEST_F(LstmModelTest, RefreshFollowsTheSettingAndTheDataManager) {
  PredictionLstmModel model(&data_manager_, &setting_manager_, kEngineId, kUserId);
  RerankLstmModel rerank(&data_manager_, &setting_manager_, kEngineId, kUserId);
  {
    // No setting: nothing to load, and nothing worth an error.
    tools::LogCapture log;
    // With no setting there is no held model either, so this counts as a reload, though one that
    // only drops what was held.
    EXPECT_TRUE(model.RefreshData());
    EXPECT_FALSE(model.Initialized());
    EXPECT_THAT(log.Texts(google::GLOG_ERROR), IsEmpty());
  }
  EnrollVocabulary("vocab");
  EnrollNetwork("net", false, {10});
  EnrollSetting(proto::PREDICTION_LSTM_MODEL_DATA_SETTING,
                PredictionSetting("vocab", "net", 2, -4.5f));
  EXPECT_TRUE(model.RefreshData());
  EXPECT_TRUE(model.Initialized());
  // The two limits are read from the same setting as the ids and are available once it has been
  // parsed.
  EXPECT_EQ(model.min_context_word_count(), 2);
  EXPECT_FLOAT_EQ(model.score_floor(), -4.5f);
  // The setting is the same and both models are held and current, the one combination that reports
  // false.
  EXPECT_FALSE(model.RefreshData()) << "nothing changed";
  // The rerank holder follows its own setting type only.
  EXPECT_TRUE(rerank.RefreshData());
  // Both holders share the engine and user ids, so only the setting type keeps the prediction
  // setting from reaching this one.
  EXPECT_FALSE(rerank.Initialized());

  // The network enrolled again: the held one is obsolete and is replaced.
  EnrollNetwork("net", false, {11});
  // The setting bytes are unchanged here, so this reload rests on the obsolete check alone.
  EXPECT_TRUE(model.RefreshData());
  EXPECT_TRUE(model.Initialized());
  std::vector<std::string> words;
  std::vector<float> scores;
  model.Predict({}, &words, &scores, 1);
  // The first network would have answered "the" (10); "cat" (11) proves that the new one is in
  // use.
  EXPECT_THAT(words, ElementsAre("cat"));
  EXPECT_FALSE(model.RefreshData());

  // The setting withdrawn: the models are dropped.
  ASSERT_TRUE(setting_manager_.WithdrawSetting(kEngineId, kUserId,
                                               proto::PREDICTION_LSTM_MODEL_DATA_SETTING));
  EXPECT_TRUE(model.RefreshData());
  // Withdrawal reaches the holder as an empty setting, which Reload treats as none: it releases
  // both models and logs nothing.
  EXPECT_FALSE(model.Initialized());
}

}  // namespace
}  // namespace lstm_model_test
}  // namespace i18n_input::engine::hmm
