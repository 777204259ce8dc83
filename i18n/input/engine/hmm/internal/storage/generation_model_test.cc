/*
 * Checks how a GenerationModel loads, looks up and replaces its dictionaries. The tests first
 * enroll dictionary data in the fixture's data_, then publish a data setting that lists which data
 * ids to load, and then build or refresh a model, which reads both. Results are read back through
 * iterators, entry ids and the shared set that dictionaries() returns. The order matters: enrolled
 * data or a changed setting reaches a model at its next refresh, not before. Later tests cover
 * interpolators, base counts and how long a replaced set of dictionaries stays alive.
 */
#include "i18n/input/engine/hmm/internal/storage/generation_model.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_iterators.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/testing/generation_model_fixture.h"
#include "tools/testing/log_capture.h"

namespace i18n_input::engine::hmm {
namespace {

using generation_model_data::DictionarySpec;
using generation_model_data::ValuePayload;
using DictionaryType = proto::DictionaryDataSetting;

// Builds a dictionary with one entry, always under "key", so the word that a lookup returns tells
// which dictionary, or which version of it, answered.
DictionarySpec Spec(const std::string& id, proto::DictionaryDataSetting::DictionaryType type,
                    const std::string& word) {
  DictionarySpec spec;
  spec.data_id = id;
  spec.type = type;
  // The source must agree with the type; any type other than USER_DICTIONARY gets the system
  // source.
  spec.source = type == DictionaryType::USER_DICTIONARY ? proto::USER_DICTIONARY
                                                         : proto::SYSTEM_DICTIONARY;
  spec.entries = {{"key", word, 0, ValuePayload(10)}};
  return spec;
}

// The words the model's exact-match token lookup of "key" finds.
std::vector<std::string> WordsOfKey(const GenerationModel& model) {
  // The caller owns the returned iterator, and the scoped pointer releases it on each return path,
  // so this helper keeps no dictionaries alive after it returns.
  scoped_destroyable_ptr<GenerationModelInterface::TokenIterator> it(
      model.GetTokenIterator(DictionaryInterface::kExactMatch));
  std::vector<std::string> words;
  // A failed push gives an empty list, the same answer as for a model with no dictionaries loaded.
  if (!it->PushTokenString(-1, "key")) return words;
  for (; !it->Done(); it->Next()) {
    std::string word;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_TRUE(it->GetWord(&word));
    words.push_back(word);
  }
  return words;
}

class GenerationModelTest : public GenerationModelFixture {};

// Four setting entries give three dictionaries: "missing" is skipped without using up an index, so
// system, user and the second system become 0, 1 and 2.
TEST_F(GenerationModelTest, LoadsTheEnrolledDictionariesInSettingOrder) {
  const DictionarySpec system = Spec("system", DictionaryType::SYSTEM_DICTIONARY, "one");
  const DictionarySpec user = Spec("user", DictionaryType::USER_DICTIONARY, "two");
  ASSERT_TRUE(generation_model_data::EnrollDictionary(system, dir_.path(), &data_));
  ASSERT_TRUE(generation_model_data::EnrollDictionary(user, dir_.path(), &data_));
  // A copy of a loadable spec that differs in its data id alone, an id that is never enrolled.
  DictionarySpec missing = system;
  missing.data_id = "missing";
  // A repeated data id loads again; the map names the later index.
  SetDataSetting(generation_model_data::DataSettingOf({missing, system, user, system})
                     .SerializeAsString());
  const auto model = NewModel();
  ASSERT_EQ(model->GetDictionaryNumber(), 3);
  std::string id;
  // The first element spells out std::pair because the type of the braced list is deduced from it;
  // the bare {1, "user"} could not supply one.
  for (auto [index, expected] : {std::pair{0, "system"}, {1, "user"}, {2, "system"}}) {
    ASSERT_TRUE(model->GetDictionaryDataId(index, &id));
    EXPECT_EQ(id, expected);
  }
  // One step outside the valid range 0 to 2 on either side.
  EXPECT_FALSE(model->GetDictionaryDataId(-1, &id));
  EXPECT_FALSE(model->GetDictionaryDataId(3, &id));
  EXPECT_EQ(model->GetDictionaryIndex("missing"), -1);
  EXPECT_EQ(model->GetDictionaryIndex("system"), 2);
  EXPECT_EQ(model->GetDictionaryIndex("user"), 1);
  // The index is just the low byte, with no check that such a dictionary is loaded: 0x34 is 52,
  // though this model has three.
  EXPECT_EQ(model->GetPrimarySourceIndex(0x1234), 0x34);
  // Interpolator 0 and one for the user dictionary.
  EXPECT_EQ(model->dictionaries()->interpolators.size(), 2u);
  // "one" appears once although dictionaries 0 and 2 both hold it: equal words are merged into one
  // result.
  EXPECT_EQ(WordsOfKey(*model), (std::vector<std::string>{"one", "two"}));

  // Entry ids name the dictionary in their low byte.
  scoped_destroyable_ptr<GenerationModelInterface::TokenIterator> it(
      model->GetTokenIterator(DictionaryInterface::kExactMatch));
  ASSERT_TRUE(it->PushTokenString(-1, "key"));
  GenerationModelInterface::EntryData entry;
  ASSERT_TRUE(it->GetEntryData(&entry));
  // Of equal system contributions the later one names the entry.
  EXPECT_EQ(model->GetPrimarySourceIndex(entry.entry_id), 2);
  std::string word;
  EXPECT_TRUE(model->GetWord(entry.entry_id, &word));
  EXPECT_EQ(word, "one");
  // Only the success of the call is checked, not the fingerprint's value.
  uint16_t fingerprint = 0;
  EXPECT_TRUE(model->GetWordFingerprint(entry.entry_id, &fingerprint));
  EXPECT_TRUE(model->GetKey(entry.entry_id, &word));
  EXPECT_EQ(word, "key");
  // A low byte that is no loaded dictionary's.
  EXPECT_FALSE(model->GetWord((entry.entry_id & ~uint64_t{0xff}) | 3, &word));
  EXPECT_FALSE(model->GetWordFingerprint(GenerationModelInterface::kNoEntryId, &fingerprint));
}

TEST_F(GenerationModelTest, BeforeTheFirstRefreshNothingIsFound) {
  SetDictionaries({Spec("system", DictionaryType::SYSTEM_DICTIONARY, "one")});
  // Constructed directly instead of through NewModel(), whose models have already loaded their
  // dictionaries when the other tests receive them.
  GenerationModel model(&data_, &settings_, kEngine, kUser,
                        proto::DECODING_DICTIONARY_DATA_SETTING);
  EXPECT_EQ(model.GetDictionaryNumber(), 0);
  EXPECT_TRUE(WordsOfKey(model).empty());
  model.RefreshData();
  EXPECT_EQ(WordsOfKey(model), std::vector<std::string>{"one"});
}

// Entry ids carry the dictionary index in 8 bits: the 257th dictionary is
// refused rather than aliased to index 0.
TEST_F(GenerationModelTest, RefusesMoreThan256Dictionaries) {
  // One enrolled dictionary is enough, since a repeated data id takes a new index each time it is
  // listed.
  const DictionarySpec system = Spec("system", DictionaryType::SYSTEM_DICTIONARY, "one");
  ASSERT_TRUE(generation_model_data::EnrollDictionary(system, dir_.path(), &data_));
  SetDataSetting(
      generation_model_data::DataSettingOf(std::vector<DictionarySpec>(300, system))
          .SerializeAsString());
  // The capture must exist before NewModel(), because the message is logged while the model loads.
  tools::LogCapture log;
  const auto model = NewModel();
  EXPECT_EQ(model->GetDictionaryNumber(), 256);
  // Of 300 listed entries, 256 load and 44 do not, yet the error is logged once, not once per
  // refused entry.
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "More than 256 dictionaries"), 1);
  // The last index that loaded, as the map names the latest of the repeated ids.
  EXPECT_EQ(model->GetDictionaryIndex("system"), 255);
}

// A setting that fails to parse drops what the earlier good one supplied instead of leaving it in
// force. The two settings fail independently, so each is broken in turn.
TEST_F(GenerationModelTest, UnparsableSettingsLeaveNothing) {
  SetDictionaries({Spec("user", DictionaryType::USER_DICTIONARY, "one")});
  proto::GenerationModelSetting good;
  auto* tuned = good.add_dictionary_setting();
  tuned->set_data_id("user");
  tuned->set_expected_prob_to_beat(0.5f);
  SetGenerationSetting(good);
  auto model = NewModel();
  // Shows that the setting was in place, so the null after the next refresh comes from the failed
  // parse.
  ASSERT_NE(model->FindDictionarySetting("user"), nullptr);

  tools::LogCapture log;
  SetGenerationSetting(std::string("\x0a\x09", 2));
  model->RefreshData();
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Unable to parse generation model setting string."));
  EXPECT_EQ(model->FindDictionarySetting("user"), nullptr);
  // The data setting is still good at this point, so the dictionary stays loaded without its
  // tuning.
  EXPECT_EQ(model->GetDictionaryNumber(), 1);

  SetDataSetting(std::string("\x0a\x09", 2));
  model->RefreshData();
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Unable to parse dictionary setting string."));
  EXPECT_EQ(model->GetDictionaryNumber(), 0);
  // The id map is emptied along with the dictionaries, so no stale index is left behind.
  EXPECT_EQ(model->GetDictionaryIndex("user"), -1);
}

TEST_F(GenerationModelTest, PerDictionarySettings) {
  SetDictionaries({Spec("system", DictionaryType::SYSTEM_DICTIONARY, "one"),
                   Spec("user", DictionaryType::USER_DICTIONARY, "two"),
                   Spec("user2", DictionaryType::USER_DICTIONARY, "three")});
  proto::GenerationModelSetting setting;
  // This value comes back as user_word_id() below.
  setting.set_default_payload(77);
  auto add = [&](const std::string& id, float p) {
    auto* d = setting.add_dictionary_setting();
    // An empty id leaves the field unset, which is how the missing data id case is produced.
    if (!id.empty()) d->set_data_id(id);
    d->set_expected_prob_to_beat(p);
  };
  add("user", 0.25f);
  add("user", 0.75f);  // a duplicate: the first one holds
  add("", 0.5f);       // no data id
  // A valid setting with no visible effect: interpolator(0) below still reports 0.0002, not 0.125.
  add("system", 0.125f);
  SetGenerationSetting(setting);
  tools::LogCapture log;
  const auto model = NewModel();
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Duplicated dictionary setting for data id: user"));
  EXPECT_TRUE(log.Contains(google::GLOG_ERROR, "Missing data id in dictionary setting."));
  EXPECT_EQ(model->user_word_id(), 77u);
  const auto dictionaries = model->dictionaries();
  // Only user dictionaries have interpolators of their own.
  EXPECT_EQ(dictionaries->interpolator(1).expected_prob_to_beat(), 0.25f);
  // "user2" has no setting of its own, so its interpolator has the default.
  EXPECT_EQ(dictionaries->interpolator(2).expected_prob_to_beat(), 0.0002f);
  EXPECT_EQ(dictionaries->interpolator(0).expected_prob_to_beat(), 0.0002f);
  // An index that names no dictionary falls back to the default interpolator instead of failing.
  EXPECT_EQ(dictionaries->interpolator(-1).expected_prob_to_beat(), 0.0002f);
  // No user dictionary holds a count: every quota is 1, every share 1.
  for (const auto& interpolator : dictionaries->interpolators) {
    EXPECT_EQ(interpolator->quota(), 1u);
    EXPECT_EQ(interpolator->log_share(), 0.0f);
  }
}

// Two user dictionaries with dictionary counts 30 and 10: every interpolator
// gets the quota 40, each user dictionary's its share of it.
TEST_F(GenerationModelTest, UserDictionariesShareTheQuota) {
  SetDictionaries({Spec("system", DictionaryType::SYSTEM_DICTIONARY, "one")});
  // The counts add up per dictionary: 20 + 10 = 30 here and 4 + 6 = 10 for "user10".
  ASSERT_TRUE(generation_model_data::EnrollUserDictionary(
      "user30", {{"a", "x", 20}, {"b", "y", 10}}, dir_.path(), &data_));
  ASSERT_TRUE(generation_model_data::EnrollUserDictionary(
      "user10", {{"a", "x", 4}, {"c", "z", 6}}, dir_.path(), &data_));
  // These specs are not enrolled. They just name the ids and types for the data setting, so the
  // counts enrolled above stay as they are.
  DictionarySpec user30 = Spec("user30", DictionaryType::USER_DICTIONARY, "");
  DictionarySpec user10 = Spec("user10", DictionaryType::USER_DICTIONARY, "");
  SetDataSetting(generation_model_data::DataSettingOf(
                     {Spec("system", DictionaryType::SYSTEM_DICTIONARY, ""), user30, user10})
                     .SerializeAsString());
  proto::GenerationModelSetting setting;
  auto* tuned = setting.add_dictionary_setting();
  tuned->set_data_id("user10");
  tuned->set_expected_prob_to_beat(0.001f);
  SetGenerationSetting(setting);
  const auto model = NewModel();
  const auto dictionaries = model->dictionaries();
  // The shared interpolator 0 plus one for each of the two user dictionaries.
  ASSERT_EQ(dictionaries->interpolators.size(), 3u);
  for (const auto& interpolator : dictionaries->interpolators) {
    EXPECT_EQ(interpolator->quota(), 40u);
  }
  // Shares are 30 / 40 = 0.75 and 10 / 40 = 0.25; the shared interpolator keeps a share of 1,
  // whose log is 0.
  EXPECT_EQ(dictionaries->interpolator(1).log_share(), std::log(0.75f));
  EXPECT_EQ(dictionaries->interpolator(2).log_share(), std::log(0.25f));
  EXPECT_EQ(dictionaries->interpolator(0).log_share(), 0.0f);
  // p 0.001 with quota 40: l = 0.04 / 3.04.
  EXPECT_NEAR(dictionaries->interpolator(2).log_user_weight(), std::log(0.04 / 3.04), 1e-6);
  // "user30" has no tuning, so the default 0.0002 applies: 0.0002 * 40 = 0.008, and l = 0.008 /
  // (0.008 + 3).
  EXPECT_NEAR(dictionaries->interpolator(1).log_user_weight(), std::log(0.008 / 3.008), 1e-6);
}

// A dictionary setting's base count reaches the user dictionary it names,
// from either setting's reload; a system dictionary's is ignored.
TEST_F(GenerationModelTest, BaseCountsReachUserDictionaries) {
  SetDictionaries({Spec("system", DictionaryType::SYSTEM_DICTIONARY, "one")});
  ASSERT_TRUE(generation_model_data::EnrollUserDictionary("user", {{"a", "x", 20}}, dir_.path(),
                                                          &data_));
  ASSERT_TRUE(generation_model_data::EnrollUserDictionary("other", {{"a", "x", 4}}, dir_.path(),
                                                          &data_));
  SetDataSetting(generation_model_data::DataSettingOf(
                     {Spec("system", DictionaryType::SYSTEM_DICTIONARY, ""),
                      Spec("user", DictionaryType::USER_DICTIONARY, ""),
                      Spec("other", DictionaryType::USER_DICTIONARY, "")})
                     .SerializeAsString());
  proto::GenerationModelSetting setting;
  // The system dictionary gets the same count as "user", so the test can tell an ignored value
  // from an absent one.
  for (const char* id : {"system", "user"}) {
    auto* d = setting.add_dictionary_setting();
    d->set_data_id(id);
    d->set_base_count(7);
  }
  setting.add_dictionary_setting()->set_data_id("other");  // no base count: left as it is
  SetGenerationSetting(setting);
  const auto model = NewModel();
  const auto dictionaries = model->dictionaries();
  auto base_count = [&](int i) {
    // The cast fails for a dictionary that is not a UserDictionary, and -1 keeps that case apart
    // from a real base count of 0.
    const auto* user = dynamic_cast<const UserDictionary*>(dictionaries->dictionary(i));
    return user == nullptr ? -1 : user->base_count();
  };
  EXPECT_EQ(base_count(0), -1);
  EXPECT_EQ(base_count(1), 7);
  EXPECT_EQ(base_count(2), 0);
}

TEST_F(GenerationModelTest, ReloadsWhenAHeldDictionaryIsObsolete) {
  SetDictionaries({Spec("system", DictionaryType::SYSTEM_DICTIONARY, "one"),
                   Spec("user", DictionaryType::USER_DICTIONARY, "two")});
  const auto model = NewModel();
  // Holding this pointer keeps the old set alive, so a new set cannot reuse its address and the
  // pointer comparisons below are reliable.
  const auto before = model->dictionaries();
  // Nothing changed: nothing reloads.
  model->RefreshData();
  EXPECT_EQ(model->dictionaries(), before);
  EXPECT_EQ(WordsOfKey(*model), (std::vector<std::string>{"one", "two"}));

  // The user dictionary's data id is enrolled again with other data.
  DictionarySpec changed = Spec("user", DictionaryType::USER_DICTIONARY, "three");
  changed.data_id = "user";
  // The data setting does not change here. The refresh has to notice the obsolete dictionary it
  // holds, not a new setting string.
  ASSERT_TRUE(generation_model_data::EnrollDictionary(changed, dir_.path(), &data_));
  EXPECT_TRUE(before->models[1]->IsObsolete());
  model->RefreshData();
  // The whole set is replaced, although just one of its dictionaries changed.
  EXPECT_NE(model->dictionaries(), before);
  EXPECT_EQ(WordsOfKey(*model), (std::vector<std::string>{"one", "three"}));
  // The new user dictionary keeps its index and has a fresh interpolator.
  EXPECT_EQ(model->GetDictionaryIndex("user"), 1);
  EXPECT_EQ(model->dictionaries()->interpolators.size(), 2u);

  // ResetUserId refreshes the same way (the settings are the same user's).
  ASSERT_TRUE(generation_model_data::EnrollDictionary(
      Spec("system", DictionaryType::SYSTEM_DICTIONARY, "four"), dir_.path(), &data_));
  // No RefreshData() call comes first, so the new word "four" can only arrive through ResetUserId
  // itself.
  model->ResetUserId(kUser);
  EXPECT_EQ(WordsOfKey(*model), (std::vector<std::string>{"four", "three"}));
}

// An iterator keeps the dictionaries it walks: after a refresh has replaced
// them, and the data manager and the model have let go of the old ones, it
// still reads them (run under AddressSanitizer, a freed dictionary would be
// a use after free). Each kind of iterator alone, so that none keeps the
// dictionaries alive for another.
TEST_F(GenerationModelTest, IteratorsKeepTheirDictionariesAcrossARefresh) {
  // Each creates its iterator at once and answers a reader of the word of
  // "key" that owns it.
  using Reader = std::function<std::string()>;
  auto token = [](const GenerationModel& model) -> Reader {
    // A shared_ptr because std::function needs a copyable callable; the lambda's copy becomes the
    // iterator's owner once this function returns.
    std::shared_ptr<GenerationModelInterface::TokenIterator> it(
        model.GetTokenIterator(DictionaryInterface::kExactMatch), DestroyDeleter());
    // The lookup is put off until the reader is called, which is after the refresh, so it must
    // reach into the old dictionaries at that point.
    return [it] {
      std::string word;
      if (!it->PushTokenString(-1, "key") || !it->GetWord(&word)) return std::string();
      return word;
    };
  };
  auto value = [](const GenerationModel& model) -> Reader {
    std::shared_ptr<GenerationModelInterface::WordIterator> it(
        model.GetWordIterator(DictionaryInterface::kExactMatch), DestroyDeleter());
    return [it] {
      std::string word;
      // This iterator is looked up by word, and "one" exists only in the old dictionary; the
      // replacement holds "two".
      if (!it->PushWord("one") || !it->GetWord(&word)) return std::string();
      return word;
    };
  };
  auto bfs = [](const GenerationModel& model) -> Reader {
    std::shared_ptr<GenerationModelInterface::BFSIterator> it(
        model.GetBFSTokenIterator(GenerationModelInterface::BFSIteratorOptions()),
        DestroyDeleter());
    return [it] {
      // One input per character: "k" spans 0 to 1, "e" 1 to 2 and "y" 2 to 3. They are added
      // before PrepareEntries(3) asks for entries ending at 3.
      for (int i = 0; i < 3; ++i) {
        BFSIteratorInput input;
        input.start = i;
        input.end = i + 1;
        input.key = absl::string_view("key").substr(i, 1);
        it->Add(-1, input);
      }
      it->PrepareEntries(3);
      std::string word;
      if (it->Done() || !it->GetWord(&word)) return std::string();
      return word;
    };
  };
  const std::pair<const char*, std::function<Reader(const GenerationModel&)>> kinds[] = {
      {"token", token}, {"word", value}, {"breadth-first", bfs}};
  for (const auto& [name, create] : kinds) {
    SCOPED_TRACE(name);
    // Enrolls "one" again for each kind, since the previous round left "two" under the same data
    // id.
    SetDictionaries({Spec("system", DictionaryType::SYSTEM_DICTIONARY, "one")});
    const auto model = NewModel();
    // The iterator has to be created before the refresh, while the model still holds the old
    // dictionaries.
    Reader read = create(*model);
    // A weak pointer watches the old set without keeping it alive.
    const std::weak_ptr<const GenerationModel::Dictionaries> old = model->dictionaries();

    ASSERT_TRUE(generation_model_data::EnrollDictionary(
        Spec("system", DictionaryType::SYSTEM_DICTIONARY, "two"), dir_.path(), &data_));
    model->RefreshData();
    // Confirms that the model has moved on to the new data, so the "one" read below can come only
    // from the old set.
    EXPECT_EQ(WordsOfKey(*model), std::vector<std::string>{"two"});
    ASSERT_FALSE(old.expired());
    EXPECT_EQ(read(), "one");
    // Dropping the reader destroys its iterator, the last owner; the old set must then go too,
    // which shows that nothing else still holds it.
    read = nullptr;
    EXPECT_TRUE(old.expired());
  }
}

}  // namespace
}  // namespace i18n_input::engine::hmm
