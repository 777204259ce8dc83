/*
 * Checks how the manager fills, keeps and empties its slots, chains two legs, and serialises its
 * calls, mostly with fake dictionaries in place of real ones. The fixture's factory hands each
 * fake a pointer to one shared record, where a test sets load codes and hooks beforehand and reads
 * counters and received requests afterwards. Each fake wraps its input in a tag naming its
 * language pair, so a translation shows which legs ran and in what order. The last test uses the
 * default factory and real files in a temporary directory.
 */
#include "translating/native_app/dictionary/dictionary_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using offline::service::DictSpec;
using offline::service::ExecutionInfo;
using offline::service::TranslateRequest;
using offline::service::TranslateResponse;

// The directory follows from the pair, e.g. "/models/de_en" for de and en, so two specs for one
// pair differ at most in their rule file unless a test changes them further.
DictSpec Spec(const std::string& source, const std::string& target,
              const std::string& rule_file = "") {
  DictSpec spec;
  spec.set_source_language(source);
  spec.set_target_language(target);
  spec.set_version("25");
  spec.set_dictionary_dir("/models/" + source + "_" + target);
  if (!rule_file.empty()) spec.set_nmt_rapid_response_file(rule_file);
  return spec;
}

// The form in which the record's maps and the translation tags name a dictionary, e.g. "de>en".
std::string Key(const DictSpec& spec) {
  return spec.source_language() + ">" + spec.target_language();
}

// What the fake dictionaries share with a test: the load codes to answer,
// and a record of what happened.
struct FakeWorld {
  std::map<std::string, int> load_codes;  // by "source>target"; missing: 0
  // `created` counts constructions and `loads` counts calls of Load, both only growing; `alive`
  // also goes down on destruction, so it shows whether a slot still holds a dictionary.
  std::map<std::string, int> created;
  std::map<std::string, int> loads;
  std::map<std::string, int> alive;
  std::vector<std::pair<std::string, TranslateRequest>> requests;  // by dictionary
  std::vector<std::string> fully_loaded_queries;
  // "<key>:<neural rule file>" per rule reload.
  std::vector<std::string> rule_reloads;
  // `loading` is true while a Load runs; `overlap` turns true, and stays so, when another load or
  // a translation is seen to start meanwhile. Both are atomic because they must work even when
  // calls do overlap, while the plain members rely on the manager's lock.
  std::atomic<bool> loading{false};
  std::atomic<bool> overlap{false};
  // Milliseconds that each Load sleeps, to give other threads time to run into it.
  std::atomic<int> sleep_ms{0};
  // Called from inside DoTranslate (while the manager holds its lock).
  std::function<void()> on_translate;
  // Called from inside Load, with the key of the dictionary loading.
  std::function<void(const std::string&)> on_load;
};

// Translates "x" into "[source>target]x", with transliterations and
// lexicon entries that name the dictionary.
class FakeDictionary : public MergedDictionaryInterface {
 public:
  FakeDictionary(const DictSpec& spec, FakeWorld* world) : spec_(spec), world_(world) {
    ++world_->created[Key(spec_)];
    ++world_->alive[Key(spec_)];
  }
  // Writes to the record, which must therefore outlive each fake.
  ~FakeDictionary() override { --world_->alive[Key(spec_)]; }

  const DictSpec& spec() const override { return spec_; }

  int Load() override {
    // The exchange returns the earlier value, so true means that another load had not finished
    // yet.
    if (world_->loading.exchange(true)) world_->overlap = true;
    if (world_->on_load) world_->on_load(Key(spec_));
    std::this_thread::sleep_for(std::chrono::milliseconds(world_->sleep_ms));
    ++world_->loads[Key(spec_)];
    // A lookup with find adds no entry for a pair without a code; such a pair loads with 0.
    auto it = world_->load_codes.find(Key(spec_));
    const int code = it == world_->load_codes.end() ? 0 : it->second;
    loaded_ = code == 0;
    world_->loading = false;
    return code;
  }
  int Unload() override {
    loaded_ = false;
    return 0;
  }
  bool ReloadRapidResponseRules(const DictSpec& spec) override {
    // Pairs the key of the loaded dictionary with the rule file of the spec passed in, so a test
    // sees both which leg was reached and what it was told to read.
    world_->rule_reloads.push_back(Key(spec_) + ":" + spec.nmt_rapid_response_file());
    return loaded_;
  }
  bool IsFullyLoaded() const override { return loaded_; }
  bool IsFullyLoaded(absl::string_view source, absl::string_view target) const override {
    world_->fully_loaded_queries.push_back(Key(spec_) + " asked " + std::string(source) + ">" +
                                           std::string(target));
    return loaded_;
  }

  TranslateResponse DoTranslate(const TranslateRequest& request) const override {
    if (world_->loading) world_->overlap = true;
    // Runs before the request is recorded and on the translating thread, so a hook that calls the
    // manager takes its lock a second time.
    if (world_->on_translate) world_->on_translate();
    world_->requests.emplace_back(Key(spec_), request);
    TranslateResponse response;
    if (!loaded_) {
      response.set_result(offline::service::RESULT_ERROR_NOT_READY);
      return response;
    }
    // Lets a test make a loaded leg fail through the text alone.
    if (request.text() == "fail") {
      response.set_result(offline::service::RESULT_ERROR_CORRUPTED);
      return response;
    }
    // Tags nest from the inside out: "Hallo" through de>en and then en>ja gives
    // "[en>ja][de>en]Hallo".
    const std::string tag = "[" + Key(spec_) + "]";
    response.set_translation(tag + request.text());
    if (request.with_transliteration()) {
      response.set_source_transliteration("src" + tag + request.text());
      response.set_target_transliteration("trg" + tag + request.text());
      response.add_transliteration_errors("romanizers of " + tag);
    }
    // Legs into English report a different source, and below a different result, than other legs,
    // so a test can tell whose response the manager returned.
    response.mutable_execution_info()->set_source(
        spec_.target_language() == "en" ? offline::service::SOURCE_PBMT_PRIMARY
                                        : offline::service::SOURCE_TOSKAVEL);
    if (request.with_lexicon()) {
      auto* item = response.mutable_lexicon()->add_items();
      item->set_label("noun");
      item->add_entries(tag);
    }
    // RESULT_DEFAULT from a leg into English also makes the bridged tests cover that the manager
    // goes on to the second leg after it.
    response.set_result(spec_.target_language() == "en" ? offline::service::RESULT_DEFAULT
                                                        : offline::service::RESULT_SUCCESS);
    return response;
  }

  // The same tags for a list; an input "!" fails the list.
  bool DoTranslate(const std::vector<absl::string_view>& inputs, const DecoderWorkerOption&,
                   std::vector<std::string>* outputs) const override {
    if (!loaded_) return false;
    outputs->clear();
    for (absl::string_view input : inputs) {
      if (input == "!") return false;
      outputs->push_back("[" + Key(spec_) + "]" + std::string(input));
    }
    return true;
  }

 private:
  DictSpec spec_;
  FakeWorld* world_;
  bool loaded_ = false;
};

class DictionaryManagerTest : public ::testing::Test {
 protected:
  DictionaryManagerTest()
      : manager_([this](const DictSpec& spec) {
          // The fakes get the address of `world_` before it is constructed only in the sense of
          // capturing `this`; the factory itself first runs at a load.
          return std::make_shared<FakeDictionary>(spec, &world_);
        }) {}

  static TranslateRequest Request(const std::string& text, bool transliteration = false,
                                  bool lexicon = false) {
    TranslateRequest request;
    request.set_text(text);
    request.set_with_transliteration(transliteration);
    request.set_with_lexicon(lexicon);
    // Set to true so that a test can see the option reach the second leg.
    request.set_split_sentences(true);
    return request;
  }

  // The serialized form of a response with nothing but the result set; comparing against it also
  // catches a stray translation, transliteration or lexicon.
  static std::string NotReady() {
    TranslateResponse response;
    response.set_result(offline::service::RESULT_ERROR_NOT_READY);
    return response.SerializeAsString();
  }

  // Declared before `manager_` and so destroyed after it: the fakes that the manager releases at
  // the end still count themselves down here.
  FakeWorld world_;
  DictionaryManager manager_;
};

TEST_F(DictionaryManagerTest, NothingLoadedAnswersOnlyNotReady) {
  EXPECT_FALSE(manager_.FullyLoaded());
  EXPECT_FALSE(manager_.FullyLoaded("de", "en"));
  // Asks for transliteration and a lexicon as well, to show that neither adds a field to the
  // refusal.
  EXPECT_EQ(manager_.DoTranslate(Request("Hallo", true, true)).SerializeAsString(), NotReady());
  EXPECT_TRUE(world_.requests.empty());
}

TEST_F(DictionaryManagerTest, DirectPairPassesTheRequestThrough) {
  ASSERT_EQ(manager_.LoadDictionary(Spec("de", "en")), 0);
  EXPECT_TRUE(manager_.FullyLoaded());
  const TranslateResponse response = manager_.DoTranslate(Request("Hallo", true, true));
  EXPECT_EQ(response.translation(), "[de>en]Hallo");
  EXPECT_EQ(response.source_transliteration(), "src[de>en]Hallo");
  ASSERT_EQ(response.lexicon().items_size(), 1);
  ASSERT_EQ(world_.requests.size(), 1u);
  // A direct request keeps its lexicon option; the bridged path would have turned it off.
  EXPECT_TRUE(world_.requests[0].second.with_lexicon());

  // The reverse of the loaded pair still gives true, because the fake answers only whether it is
  // loaded. What counts is that the manager passes both codes on in order and leaves the decision
  // to the dictionary.
  EXPECT_TRUE(manager_.FullyLoaded("en", "de"));
  EXPECT_EQ(world_.fully_loaded_queries.back(), "de>en asked en>de");
}

TEST_F(DictionaryManagerTest, EquivalentSpecKeepsTheLoadedDictionary) {
  ASSERT_EQ(manager_.LoadDictionary(Spec("de", "en", "/rules/a.pb.bin")), 0);
  // Only a rule file differs: nothing is built or read again.
  EXPECT_EQ(manager_.LoadDictionary(Spec("de", "en", "/rules/b.pb.bin")), 0);
  // One creation and one load after two successful calls: the second call returned 0 from the
  // equivalence check without using the factory.
  EXPECT_EQ(world_.created["de>en"], 1);
  EXPECT_EQ(world_.loads["de>en"], 1);
  EXPECT_TRUE(manager_.FullyLoaded());

  // Another directory is another package: the old one is released.
  DictSpec moved = Spec("de", "en");
  moved.set_dictionary_dir("/elsewhere");
  EXPECT_EQ(manager_.LoadDictionary(moved), 0);
  EXPECT_EQ(world_.created["de>en"], 2);
  // Two were created for this key and one is alive, so the first was destroyed.
  EXPECT_EQ(world_.alive["de>en"], 1);
}

TEST_F(DictionaryManagerTest, RuleReloadsReachOnlyTheLoadedLegsTheySpecify) {
  using ::testing::ElementsAre;
  // With nothing loaded the call fails before it looks at a slot.
  EXPECT_FALSE(manager_.ReloadRapidResponseRules(Spec("de", "en", "/rules/a")));
  ASSERT_EQ(manager_.LoadDictionary(Spec("de", "en")), 0);
  EXPECT_TRUE(manager_.ReloadRapidResponseRules(Spec("de", "en", "/rules/a")));
  // Another pair, or the loaded pair asked for as bridged, is not reloaded.
  EXPECT_FALSE(manager_.ReloadRapidResponseRules(Spec("fr", "en", "/rules/b")));
  EXPECT_FALSE(manager_.ReloadRapidResponseRulesBridged(Spec("de", "en"), Spec("en", "fr")));
  // A single entry proves that the two refused calls stopped in the manager and did not reach the
  // dictionary.
  EXPECT_THAT(world_.rule_reloads, ElementsAre("de>en:/rules/a"));

  world_.rule_reloads.clear();
  // Slot 0 already holds an equivalent de>en, so this load builds only en>fr, which the load
  // counts below rely on.
  ASSERT_EQ(manager_.LoadDictionaryBridged(Spec("de", "en"), Spec("en", "fr")), 0);
  // The spec matches slot 0, so it is the mode alone that refuses a direct reload here.
  EXPECT_FALSE(manager_.ReloadRapidResponseRules(Spec("de", "en", "/rules/a")));
  EXPECT_TRUE(manager_.ReloadRapidResponseRulesBridged(Spec("de", "en", "/rules/b"),
                                                       Spec("en", "fr", "/rules/c")));
  EXPECT_THAT(world_.rule_reloads, ElementsAre("de>en:/rules/b", "en>fr:/rules/c"));
  // Nothing was built or loaded again.
  EXPECT_EQ(world_.loads["de>en"], 1);
  EXPECT_EQ(world_.loads["en>fr"], 1);

  manager_.UnloadDictionary();
  // Unloading leaves the bridged mark set, so the refusal comes from the readiness mark.
  EXPECT_FALSE(manager_.ReloadRapidResponseRulesBridged(Spec("de", "en"), Spec("en", "fr")));
}

TEST_F(DictionaryManagerTest, FailedLoadLeavesTheSlotEmpty) {
  // The manager must hand on any non-zero code unchanged, not just 1 and 2.
  for (int code : {1, 2, 8}) {
    SCOPED_TRACE(code);
    // From the second pass on, slot 0 holds the fr>en of the previous retry. Loading de>en
    // replaces it, so that the failing load below really runs instead of being answered by the
    // equivalence check.
    ASSERT_EQ(manager_.LoadDictionary(Spec("de", "en")), 0);
    world_.load_codes["fr>en"] = code;
    EXPECT_EQ(manager_.LoadDictionary(Spec("fr", "en")), code);
    EXPECT_FALSE(manager_.FullyLoaded());
    EXPECT_EQ(world_.alive["fr>en"], 0);
    EXPECT_EQ(world_.alive["de>en"], 0);  // released once the new one failed
    EXPECT_EQ(manager_.DoTranslate(Request("Bonjour")).SerializeAsString(), NotReady());
    // A retry builds and loads again.
    const int created = world_.created["fr>en"];
    // The count was read after the failure because it grows over the passes: the first pass makes
    // it 1 and then 2, the second 3 and then 4.
    world_.load_codes["fr>en"] = 0;
    EXPECT_EQ(manager_.LoadDictionary(Spec("fr", "en")), 0);
    EXPECT_EQ(world_.created["fr>en"], created + 1);
    EXPECT_TRUE(manager_.FullyLoaded());
  }
}

TEST_F(DictionaryManagerTest, ReloadBuildsTheNewDictionaryBeforeDroppingTheOld) {
  ASSERT_EQ(manager_.LoadDictionary(Spec("de", "en")), 0);
  std::vector<std::string> alive_while_loading;
  // Set after the first load, so it records only the second one: the key being loaded and how many
  // de>en dictionaries exist at that moment.
  world_.on_load = [&](const std::string& key) {
    alive_while_loading.push_back(key + ":" + std::to_string(world_.alive["de>en"]));
  };
  EXPECT_EQ(manager_.LoadDictionary(Spec("fr", "en")), 0);
  // The 1 shows that the old dictionary was still held while the new one was loading; releasing it
  // first would give "fr>en:0".
  EXPECT_EQ(alive_while_loading, std::vector<std::string>{"fr>en:1"});
  EXPECT_EQ(world_.alive["de>en"], 0);
  EXPECT_EQ(world_.alive["fr>en"], 1);
}

TEST_F(DictionaryManagerTest, BridgedTranslationChainsTheLegs) {
  ASSERT_EQ(manager_.LoadDictionaryBridged(Spec("de", "en"), Spec("en", "ja")), 0);
  EXPECT_TRUE(manager_.FullyLoaded());

  // The lexicon is asked for here, yet neither leg may receive that wish and the response has
  // none.
  const TranslateResponse plain = manager_.DoTranslate(Request("Hallo", false, true));
  EXPECT_EQ(plain.translation(), "[en>ja][de>en]Hallo");
  EXPECT_FALSE(plain.has_source_transliteration());
  EXPECT_FALSE(plain.has_lexicon());
  ASSERT_EQ(world_.requests.size(), 2u);
  EXPECT_EQ(world_.requests[0].first, "de>en");
  EXPECT_EQ(world_.requests[0].second.text(), "Hallo");
  EXPECT_FALSE(world_.requests[0].second.with_lexicon());
  // The option is sent as an explicit false, not left unset.
  EXPECT_TRUE(world_.requests[0].second.has_with_lexicon());
  EXPECT_EQ(world_.requests[1].first, "en>ja");
  // The second leg gets the first leg's translation as its text, tag included.
  EXPECT_EQ(world_.requests[1].second.text(), "[de>en]Hallo");
  EXPECT_FALSE(world_.requests[1].second.with_lexicon());
  EXPECT_TRUE(world_.requests[1].second.split_sentences());

  // Result and execution info are the second leg's; the source
  // transliteration is the first leg's, and what both legs say of their
  // romanizers, the first leg's first.
  const TranslateResponse full = manager_.DoTranslate(Request("Hallo", true, true));
  EXPECT_EQ(full.translation(), "[en>ja][de>en]Hallo");
  // Only en>ja answers with this result and this source; de>en would give RESULT_DEFAULT and
  // SOURCE_PBMT_PRIMARY.
  EXPECT_EQ(full.result(), offline::service::RESULT_SUCCESS);
  EXPECT_EQ(full.execution_info().source(), offline::service::SOURCE_TOSKAVEL);
  EXPECT_EQ(full.source_transliteration(), "src[de>en]Hallo");
  // Carries both tags because the second leg made it from text the first leg had already tagged.
  EXPECT_EQ(full.target_transliteration(), "trg[en>ja][de>en]Hallo");
  EXPECT_THAT(full.transliteration_errors(),
              ::testing::ElementsAre("romanizers of [de>en]", "romanizers of [en>ja]"));
  EXPECT_FALSE(full.has_lexicon());

  // A first leg that fails answers for the request; the second is not
  // asked.
  world_.requests.clear();
  const TranslateResponse failed = manager_.DoTranslate(Request("fail"));
  EXPECT_EQ(failed.result(), offline::service::RESULT_ERROR_CORRUPTED);
  EXPECT_EQ(failed.translation(), "");
  // One request in the cleared record means that en>ja was not called with an empty text.
  ASSERT_EQ(world_.requests.size(), 1u);
  EXPECT_EQ(world_.requests[0].first, "de>en");

  world_.fully_loaded_queries.clear();
  EXPECT_TRUE(manager_.FullyLoaded("de", "ja"));
  // Each leg is asked once, the first about the source only and the second about the target only.
  EXPECT_EQ(world_.fully_loaded_queries,
            (std::vector<std::string>{"de>en asked de>", "en>ja asked >ja"}));
}

TEST_F(DictionaryManagerTest, BridgedLoadStopsAtTheFirstFailure) {
  world_.load_codes["de>en"] = 1;
  EXPECT_EQ(manager_.LoadDictionaryBridged(Spec("de", "en"), Spec("en", "ja")), 1);
  // A failed first leg must keep the second from even being created.
  EXPECT_EQ(world_.created["en>ja"], 0);
  EXPECT_FALSE(manager_.FullyLoaded());

  world_.load_codes["de>en"] = 0;
  world_.load_codes["en>ja"] = 2;
  // Slot 0 was left empty by the failure above, so de>en is built a second time, now with success.
  EXPECT_EQ(manager_.LoadDictionaryBridged(Spec("de", "en"), Spec("en", "ja")), 2);
  EXPECT_FALSE(manager_.FullyLoaded());
  EXPECT_EQ(world_.alive["de>en"], 1);  // the leg that loaded stays
  EXPECT_EQ(world_.alive["en>ja"], 0);
  EXPECT_EQ(manager_.DoTranslate(Request("Hallo")).SerializeAsString(), NotReady());

  // The retry reloads only the failed leg.
  world_.load_codes["en>ja"] = 0;
  // The new rule file does not make the de>en spec a different one, so the loaded leg is kept and
  // its counts stay at 2.
  EXPECT_EQ(manager_.LoadDictionaryBridged(Spec("de", "en", "/rules/new"), Spec("en", "ja")), 0);
  EXPECT_EQ(world_.loads["de>en"], 2);  // one failed, one loaded
  EXPECT_EQ(world_.created["de>en"], 2);
  EXPECT_EQ(world_.loads["en>ja"], 2);
  EXPECT_TRUE(manager_.FullyLoaded());
  EXPECT_EQ(manager_.DoTranslate(Request("Hallo")).translation(), "[en>ja][de>en]Hallo");
}

TEST_F(DictionaryManagerTest, FailedBridgedLoadKeepsTheMarks) {
  // A direct pair stays usable when a bridged load over it fails in its
  // second leg.
  ASSERT_EQ(manager_.LoadDictionary(Spec("de", "en")), 0);
  world_.load_codes["en>ja"] = 2;
  // The manager is still in direct mode and de>en was kept as equivalent, so losing slot 1 does
  // not affect its readiness.
  EXPECT_EQ(manager_.LoadDictionaryBridged(Spec("de", "en"), Spec("en", "ja")), 2);
  EXPECT_TRUE(manager_.FullyLoaded());
  // The single tag shows that the translation still takes the direct path.
  EXPECT_EQ(manager_.DoTranslate(Request("Hallo")).translation(), "[de>en]Hallo");

  // A bridged pair that loses a leg cannot stay fully loaded.
  world_.load_codes["en>ja"] = 0;
  ASSERT_EQ(manager_.LoadDictionaryBridged(Spec("fr", "en"), Spec("en", "ja")), 0);
  world_.load_codes["en>ko"] = 1;
  // fr>en is kept, but the failed en>ko load has emptied slot 1, where en>ja was; bridged mode
  // needs both slots.
  EXPECT_EQ(manager_.LoadDictionaryBridged(Spec("fr", "en"), Spec("en", "ko")), 1);
  EXPECT_FALSE(manager_.FullyLoaded());
  EXPECT_FALSE(manager_.FullyLoaded("fr", "ko"));
  EXPECT_EQ(manager_.DoTranslate(Request("Salut")).SerializeAsString(), NotReady());

  // So does one whose first leg fails.
  world_.load_codes["en>ko"] = 0;
  // Makes the pair complete again, so that the next failure starts from a fully loaded manager.
  ASSERT_EQ(manager_.LoadDictionaryBridged(Spec("fr", "en"), Spec("en", "ko")), 0);
  world_.load_codes["it>en"] = 2;
  // Here slot 0 is the one emptied, while en>ko stays in slot 1; one remaining leg is not enough.
  EXPECT_EQ(manager_.LoadDictionaryBridged(Spec("it", "en"), Spec("en", "ko")), 2);
  EXPECT_FALSE(manager_.FullyLoaded());
  EXPECT_EQ(manager_.DoTranslate(Request("Ciao")).SerializeAsString(), NotReady());
}

TEST_F(DictionaryManagerTest, DirectLoadAfterBridgedAndUnload) {
  ASSERT_EQ(manager_.LoadDictionaryBridged(Spec("de", "en"), Spec("en", "ja")), 0);
  // Switches back to direct mode, so the translation below must pass through slot 0 only, although
  // slot 1 is still filled.
  ASSERT_EQ(manager_.LoadDictionary(Spec("fr", "en")), 0);
  EXPECT_EQ(manager_.DoTranslate(Request("Salut")).translation(), "[fr>en]Salut");
  EXPECT_EQ(world_.alive["en>ja"], 1);  // slot 1 keeps what it held
  EXPECT_EQ(manager_.UnloadDictionary(), 0);
  EXPECT_FALSE(manager_.FullyLoaded());
  EXPECT_EQ(world_.alive["fr>en"], 0);
  EXPECT_EQ(world_.alive["en>ja"], 1);  // not bridged: slot 1 is not touched

  // Bridged again, so this unload must empty both slots, unlike the one above.
  ASSERT_EQ(manager_.LoadDictionaryBridged(Spec("de", "en"), Spec("en", "ja")), 0);
  EXPECT_EQ(manager_.UnloadDictionary(), 0);
  EXPECT_EQ(world_.alive["de>en"], 0);
  EXPECT_EQ(world_.alive["en>ja"], 0);
  EXPECT_EQ(manager_.DoTranslate(Request("Hallo")).SerializeAsString(), NotReady());
}

TEST_F(DictionaryManagerTest, LockIsRecursiveAndSerialisesLoadsAndTranslations) {
  ASSERT_EQ(manager_.LoadDictionary(Spec("de", "en")), 0);
  // A call back into the manager from inside a translation does not block.
  bool asked = false;
  // The hook runs while the translation holds the lock; with a plain mutex the thread would wait
  // for itself forever.
  world_.on_translate = [&] {
    asked = manager_.FullyLoaded() && manager_.FullyLoaded("de", "en");
  };
  manager_.DoTranslate(Request("Hallo"));
  EXPECT_TRUE(asked);
  // Removed before the threads start, since the hook writes to the plain variable `asked`.
  world_.on_translate = nullptr;

  // Stretches each load so that a translation not held back by the lock would probably fall inside
  // one.
  world_.sleep_ms = 1;
  std::atomic<bool> stop{false};
  std::thread loader([&] {
    for (int i = 0; i < 30; ++i) {
      // A new directory in each round makes the specs differ, so each of the 30 calls builds and
      // loads instead of keeping the slot.
      DictSpec spec = Spec("de", "en");
      spec.set_dictionary_dir("/models/" + std::to_string(i));
      manager_.LoadDictionary(spec);
    }
    stop = true;
  });
  std::vector<std::thread> translators;
  std::atomic<int> answered{0};
  for (int t = 0; t < 3; ++t) {
    translators.emplace_back([&] {
      // The body runs before the condition is tested, so each thread translates at least once even
      // if the loader has already finished.
      do {
        const TranslateResponse response = manager_.DoTranslate(Request("Hallo"));
        // Loads here all succeed, so a translation finds a loaded dictionary whenever it gets the
        // lock.
        if (response.translation() == "[de>en]Hallo") ++answered;
      } while (!stop);
    });
  }
  loader.join();
  for (std::thread& t : translators) t.join();
  // Read after all threads have been joined, so it covers each load and translation of the test.
  EXPECT_FALSE(world_.overlap);
  EXPECT_GT(answered.load(), 0);
}

// Without a factory the manager loads real merged dictionaries.
TEST(DictionaryManagerDefaultTest, LoadsMergedDictionaries) {
  tools::TempDir temp_dir("dict_manager");
  const std::string dir = temp_dir.path().string();
  DictSpec spec;
  spec.set_source_language("de");
  spec.set_target_language("en");
  spec.set_dictionary_dir(dir);

  DictionaryManager manager;
  // The directory is still empty, so the load reports missing files with code 1.
  EXPECT_EQ(manager.LoadDictionary(spec), 1);
  for (const char* name : {"merged_dict_de_en_25_both.bin", "merged_dict_de_en_25_from_de.bin",
                           "merged_dict_de_en_25_update.bin"}) {
    tools::WriteFile(dir + "/" + name, "data");
  }
  // The files are there, but they hold no package.
  EXPECT_EQ(manager.LoadDictionary(spec), 2);
  EXPECT_FALSE(manager.FullyLoaded());
  TranslateRequest request;
  request.set_text("Hallo");
  EXPECT_EQ(manager.DoTranslate(request).result(), offline::service::RESULT_ERROR_NOT_READY);
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
