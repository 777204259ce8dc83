/*
 * Checks the generation model's merged lookups, depth-first and breadth-first, against small
 * dictionaries whose right answers can be worked out by hand. ReferenceMerge folds the same
 * entries in a plain loop and Mixture recomputes the interpolated score, so the two broad merge
 * tests compare the iterators with a separate calculation; the remaining tests pin single rules
 * with fixed numbers. A test hands dictionaries and settings to the fixture before it calls
 * NewModel, then creates an iterator and pushes or adds input before reading. Reading runs an
 * iterator to its end, so a second pass needs a new push or PrepareEntries.
 */
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "absl/strings/match.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model.h"
#include "i18n/input/engine/hmm/internal/storage/generation_model_iterators.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/testing/generation_model_fixture.h"

namespace i18n_input::engine::hmm {
namespace {

using generation_model_data::DictionarySpec;
using generation_model_data::ValuePayload;
using EntryData = GenerationModelInterface::EntryData;
using Type = proto::DictionaryDataSetting;

// The same value as GenerationModelInterface::kMissingScore, written out so that a change of that
// constant shows up here as a failure.
constexpr float kMissing = -100.0f;

// The cost that a payload code stands for. Costs are positive and scores are log probabilities, so
// the tests negate it: codes are 20/255 apart, and code 10 gives a score of about -0.784.
float Level(int q) { return Quantizer().Decode(q); }

// ln of the interpolated mixture in double precision, for a model without
// user data (quota 1).
double Mixture(const EntryData& e) {
  // A missing score counts as exp(-23), a tiny probability, rather than exp(-100). The comparison
  // with kMissing is exact, which works because a missing score is assigned and never computed.
  auto p = [](float score) { return std::exp(score == kMissing ? -23.0 : score); };
  // The user weight is 0.0002 * quota / (0.0002 * quota + 3); with quota 1 that is 0.0002 /
  // 3.0002, about 0.00007.
  const double lambda = 0.0002 / 3.0002;
  // The system and optional scores share the remaining weight, 0.8333 to 0.1667. The mixing is
  // done on probabilities, and only the sum goes back to a logarithm.
  return std::log((1 - lambda) * (0.8333 * p(e.system_score) + 0.1667 * p(e.optional_score)) +
                  lambda * p(e.user_score));
}

// Builds the spec of one dictionary. Pass false for `full_words` to make its values word parts,
// which the merge keeps apart from full words of the same spelling.
DictionarySpec Dict(const std::string& id, proto::DictionaryDataSetting::DictionaryType type,
                    proto::DataSourceType source, std::vector<dictionary_writer::Entry> entries,
                    bool full_words = true) {
  DictionarySpec spec;
  spec.data_id = id;
  spec.type = type;
  spec.source = source;
  spec.entries = std::move(entries);
  spec.options.values_are_full_words = full_words;
  return spec;
}

// Three kinds of dictionaries sharing words, and a system dictionary of
// word parts. A payload byte is a code from 0 to 255: "two"'s key-value
// score lies in the upper half.
std::vector<DictionarySpec> MixedDictionaries() {
  // ValuePayload takes the value score code, the n-gram word id, the attributes and the value
  // info, in that order. The number before it is the key-value score code. The position in this
  // list becomes the dictionary index, so reordering changes the entry ids and user indexes the
  // tests expect.
  return {
      Dict("system", Type::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY,
           {{"ab", "one", 10, ValuePayload(20, 5, 1, 7)},
            {"ab", "two", 230, ValuePayload(40, 6, 0, 0x030201)},
            {"abc", "three", 0, ValuePayload(5, 7)},
            {"b", "one", 0, ValuePayload(20, 5, 1, 7)}}),
      Dict("user", Type::USER_DICTIONARY, proto::USER_DICTIONARY,
           {{"ab", "one", 15, ValuePayload(3)}, {"ab", "four", 5, ValuePayload(4)}}),
      Dict("contacts", Type::OPTIONAL_DICTIONARY, proto::CONTACT_DICTIONARY,
           {{"ab", "two", 50, ValuePayload(9)}, {"abc", "one", 2, ValuePayload(1, 0, 4)}}),
      Dict("parts", Type::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY,
           {{"ab", "one", 3, ValuePayload(25, 9, 2)}}, /*full_words=*/false),
  };
}

// What the merged lookup must give per (word, full word), worked out from
// the entries: the best system contribution (highest value score, then
// key score), the last user one, the best optional one.
struct Expected {
  // Only the fields that the merge tests compare are filled in; the others keep their defaults.
  EntryData entry;
  // Indexes of the dictionaries that contributed. A set, so that a dictionary holding the word
  // under two keys counts once, as "system" does with "one" under "ab" and "b".
  std::set<int> dictionaries;
  // Starts as missing instead of 0, because 0 is a real key score (code 0) and could not tell that
  // no system dictionary had the word.
  float best_system_key = kMissing;
};

// Computes the expected merge in two passes: the first folds every matching entry in dictionary
// order, the second turns keyed user and optional scores into scores relative to the system key
// score. The order of dictionaries matters, since the last user entry wins and ties between system
// entries go to the later one.
std::map<std::pair<std::string, bool>, Expected> ReferenceMerge(
    const std::vector<DictionarySpec>& specs, const std::string& query, bool prefix, bool keyed,
    uint32_t user_word_id) {
  std::map<std::pair<std::string, bool>, Expected> merged;
  for (size_t d = 0; d < specs.size(); ++d) {
    const DictionarySpec& spec = specs[d];
    for (const auto& e : spec.entries) {
      const std::string& looked_up = keyed ? e.key : e.value;
      if (prefix ? !absl::StartsWith(looked_up, query) : looked_up != query) continue;
      // The full-word flag belongs to the key: "one" from "system" and "one" from "parts" give two
      // results. The first matching entry creates the record with the default scores.
      Expected& x = merged[{e.value, spec.options.values_are_full_words}];
      x.dictionaries.insert(static_cast<int>(d));
      EntryData& m = x.entry;
      // A lookup by value has no key score, so every contribution gets 0 there. Ties on the value
      // score then always go to the later system entry.
      const float k = keyed ? -Level(e.key_value_payload) : 0.0f;
      // In a keyed lookup the value payload of user and optional dictionaries is ignored, and with
      // it their attributes. In a lookup by value every dictionary's payload counts.
      const bool reads_value = !keyed || spec.type == Type::SYSTEM_DICTIONARY;
      const auto& p = e.value_payload;
      const float v = reads_value ? -Level(static_cast<uint8_t>(p[0])) : 0.0f;
      // Attributes accumulate over all contributions that read a value payload, whichever of them
      // wins the scores.
      m.attributes |= reads_value ? static_cast<uint8_t>(p[4]) : 0;
      if (spec.type == Type::SYSTEM_DICTIONARY) {
        // The value score decides first and the key score only breaks ties. The >= lets a later,
        // fully equal entry replace the earlier one, together with its n-gram word id.
        if (v > m.system_score || (v == m.system_score && k >= m.system_key_score)) {
          m.system_score = v;
          m.system_key_score = k;
          m.ngram_word_id = static_cast<uint8_t>(p[1]);
          x.best_system_key = k;
        }
      } else if (spec.type == Type::USER_DICTIONARY) {
        m.user_key_score = keyed ? k : kMissing;
        m.user_score = v;  // by value; keyed scores are set below
        m.user_dictionary_index = static_cast<int>(d);
        // The user word id fills in only where no system dictionary has given an id, so a word
        // known to both keeps the system's id.
        if (m.ngram_word_id == 0) m.ngram_word_id = user_word_id;
      } else if (keyed) {
        // In a keyed lookup the best optional key score is kept here and made relative in the
        // second pass, when the winning system key score is known.
        m.optional_key_score = std::max(m.optional_key_score, k);
      } else {
        m.optional_score = std::max(m.optional_score, v);
      }
    }
  }
  // This has to wait until all dictionaries are folded: a later system entry can still change the
  // key score that the others are measured against.
  for (auto& [word, x] : merged) {
    EntryData& m = x.entry;
    // Without a system contribution there is nothing to be relative to, so the user or optional
    // key score is used as it is.
    const float system_key = x.best_system_key == kMissing ? 0.0f : x.best_system_key;
    // For key "ab" and word "one" the user code 15 and the system code 10 give -1.176 + 0.784,
    // about -0.392.
    if (keyed && m.user_key_score != kMissing) m.user_score = m.user_key_score - system_key;
    if (keyed && m.optional_key_score != kMissing) {
      // The result can be above 0. For the prefix "a", "one" has optional code 2 under "abc" and
      // system code 10 under "ab": -0.157 + 0.784 is about 0.627.
      m.optional_score = m.optional_key_score - system_key;
    }
    m.single_source = x.dictionaries.size() == 1;
  }
  return merged;
}

// Every entry of the iterator after its last push, by (word, full word), in
// the order given.
template <typename It>
std::vector<std::pair<std::pair<std::string, bool>, EntryData>> ReadAll(It* it) {
  std::vector<std::pair<std::pair<std::string, bool>, EntryData>> read;
  for (; !it->Done(); it->Next()) {
    std::string word;
    EntryData entry;
    // EXPECT and not ASSERT, because the fatal macros need a function that returns void and this
    // one returns the entries.
    EXPECT_TRUE(it->GetWord(&word));
    EXPECT_TRUE(it->GetEntryData(&entry));
    read.push_back({{word, entry.full_word}, entry});
  }
  return read;
}

class GenerationModelDFSTest : public GenerationModelFixture {};

// Runs each query through the model and through ReferenceMerge and compares the results word by
// word. The comparison ignores the order of entries, which another test fixes.
TEST_F(GenerationModelDFSTest, MergedLookupsMatchTheMergeOfTheEntries) {
  const std::vector<DictionarySpec> specs = MixedDictionaries();
  SetDictionaries(specs);
  proto::GenerationModelSetting setting;
  // The default payload is the word id that user dictionaries give, so ReferenceMerge is called
  // with the same 99. For the prefix "fo" only the user's "four" matches and must carry it.
  setting.set_default_payload(99);
  SetGenerationSetting(setting);
  const auto model = NewModel();
  struct Case {
    bool keyed;
    bool prefix;
    std::vector<std::string> segments;
  };
  // The fields are keyed, prefix and segments. Pushing "a" and then "b" must find the same as
  // pushing "ab", and a query split in two also checks that a push ending inside a key succeeds.
  // Lookups by value use prefixes only, since an exact one returns at most two entries and has its
  // own test.
  const Case cases[] = {
      {true, false, {"ab"}},     {true, false, {"a", "b"}}, {true, true, {"a"}},
      {true, true, {"ab", "c"}}, {true, false, {"b"}},      {false, true, {"o"}},
      {false, true, {"t"}},      {false, true, {"f", "o"}},
  };
  for (const Case& c : cases) {
    std::string query;
    for (const auto& s : c.segments) query += s;
    SCOPED_TRACE(query + (c.keyed ? " keyed" : " by value") + (c.prefix ? " prefix" : " exact"));
    std::vector<std::pair<std::pair<std::string, bool>, EntryData>> read;
    if (c.keyed) {
      scoped_destroyable_ptr<GenerationModelInterface::TokenIterator> it(model->GetTokenIterator(
          c.prefix ? DictionaryInterface::kPrefixMatch : DictionaryInterface::kExactMatch));
      // Each single push has to succeed, even where no key ends yet: with exact matching, "a"
      // matches no whole key but leads on to "ab".
      for (const auto& s : c.segments) ASSERT_TRUE(it->PushTokenString(-1, s));
      read = ReadAll(it.get());
    } else {
      scoped_destroyable_ptr<GenerationModelInterface::WordIterator> it(
          model->GetWordIterator(DictionaryInterface::kPrefixMatch));
      for (const auto& s : c.segments) ASSERT_TRUE(it->PushWord(s));
      read = ReadAll(it.get());
    }
    const auto expected = ReferenceMerge(specs, query, c.prefix, c.keyed, 99);
    ASSERT_EQ(read.size(), expected.size());
    for (const auto& [word, entry] : read) {
      SCOPED_TRACE(word.first + (word.second ? "" : " (part)"));
      // Has to stop the test on an unexpected word, because the call to at() below would throw for
      // it.
      ASSERT_EQ(expected.count(word), 1u);
      const EntryData& want = expected.at(word).entry;
      EXPECT_EQ(entry.system_score, want.system_score);
      EXPECT_EQ(entry.system_key_score, want.system_key_score);
      EXPECT_EQ(entry.user_score, want.user_score);
      EXPECT_EQ(entry.user_key_score, want.user_key_score);
      EXPECT_EQ(entry.optional_score, want.optional_score);
      EXPECT_EQ(entry.optional_key_score, want.optional_key_score);
      EXPECT_EQ(entry.user_dictionary_index, want.user_dictionary_index);
      EXPECT_EQ(entry.ngram_word_id, want.ngram_word_id);
      EXPECT_EQ(entry.attributes, want.attributes);
      EXPECT_EQ(entry.single_source, want.single_source);
      // Depth-first, the flag follows the lookup type and not the single key: the prefix lookup of
      // "abc" finds the key "abc" itself and still reports no exact match. The breadth-first tests
      // expect it per key.
      EXPECT_EQ(entry.exact_match, !c.prefix);
      // Mixture is fed the scores of the entry just read, so this checks the interpolation alone;
      // the scores themselves are compared above. The tolerance covers the difference between
      // float and double precision.
      EXPECT_NEAR(entry.interpolated_score, Mixture(entry), 5e-5);
      std::string by_id;
      // The entry id alone must lead back to the word, through the dictionary index in its low
      // byte.
      EXPECT_TRUE(model->GetWord(entry.entry_id, &by_id));
      EXPECT_EQ(by_id, word.first);
    }
  }
}

// The edge cases of one word in several dictionaries.
TEST_F(GenerationModelDFSTest, OneWordInSeveralDictionaries) {
  SetDictionaries(MixedDictionaries());
  const auto model = NewModel();
  scoped_destroyable_ptr<GenerationModelInterface::TokenIterator> it(
      model->GetTokenIterator(DictionaryInterface::kExactMatch));
  ASSERT_TRUE(it->PushTokenString(-1, "ab"));
  const auto read = ReadAll(it.get());
  // Entries in the order first met: system's values, the user's new word,
  // then the word part.
  std::vector<std::pair<std::string, bool>> order;
  for (const auto& r : read) order.push_back(r.first);
  EXPECT_EQ(order, (std::vector<std::pair<std::string, bool>>{
                       {"one", true}, {"two", true}, {"four", true}, {"one", false}}));
  // System and user: one entry with both scores, the system's mask, entry id
  // and n-gram id, the user dictionary's index.
  const EntryData& one = read[0].second;
  EXPECT_EQ(one.system_score, -Level(20));
  // The user key score relative to the system's: codes 15 and 10 give about -0.392.
  EXPECT_EQ(one.user_score, -Level(15) + Level(10));
  EXPECT_FALSE(one.single_source);
  // Depth-first, the system contribution's mask stands alone, although the user dictionary took
  // part. The breadth-first lookup gives the union of the masks instead, 2 | 8 for such a word.
  EXPECT_EQ(one.data_source_mask, 2u);
  EXPECT_EQ(one.user_dictionary_index, 1);
  EXPECT_EQ(one.ngram_word_id, 5u);
  EXPECT_EQ(one.value_info, 7u);
  EXPECT_EQ(one.entry_id & 0xff, 0u);
  // Its three bytes all differ, so a lost or swapped byte of the value info would show.
  EXPECT_EQ(read[1].second.value_info, 0x030201u);
  // A user-only word: the user's entry id and mask, the user word id (0).
  const EntryData& four = read[2].second;
  EXPECT_EQ(four.entry_id & 0xff, 1u);
  EXPECT_EQ(four.data_source_mask, 8u);
  EXPECT_EQ(four.system_score, kMissing);
  EXPECT_TRUE(four.single_source);
  // The word part stays apart from the full word.
  EXPECT_EQ(read[3].second.entry_id & 0xff, 3u);
  EXPECT_FALSE(read[3].second.full_word);
}

// All four dictionaries give "w" the value code 10, so only the key scores decide. In dictionary
// order they are about -1.569, -0.784, -0.784 and -3.137: "b" beats "a", "c" replaces "b" on
// equality, and "d" loses, which leaves index 2 and n-gram id 3.
TEST_F(GenerationModelDFSTest, EqualSystemScoresGoToTheHigherOrLaterKeyScore) {
  SetDictionaries({
      Dict("a", Type::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY,
           {{"k", "w", 20, ValuePayload(10, 1)}}),
      Dict("b", Type::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY,
           {{"k", "w", 10, ValuePayload(10, 2)}}),  // a higher key score: taken
      Dict("c", Type::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY,
           {{"k", "w", 10, ValuePayload(10, 3)}}),  // equal, later: taken
      Dict("d", Type::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY,
           {{"k", "w", 40, ValuePayload(10, 4)}}),  // lower: kept out
  });
  const auto model = NewModel();
  scoped_destroyable_ptr<GenerationModelInterface::TokenIterator> it(
      model->GetTokenIterator(DictionaryInterface::kExactMatch));
  ASSERT_TRUE(it->PushTokenString(-1, "k"));
  EntryData entry;
  ASSERT_TRUE(it->GetEntryData(&entry));
  EXPECT_EQ(entry.entry_id & 0xff, 2u);
  EXPECT_EQ(entry.ngram_word_id, 3u);
  EXPECT_EQ(entry.system_key_score, -Level(10));
  // The four contributions were folded into one entry, so nothing follows it.
  it->Next();
  EXPECT_TRUE(it->Done());
}

TEST_F(GenerationModelDFSTest, PushesFollowCategoriesAndDepth) {
  // Each dictionary holds its word under "ab" and the same word with a "+" under "abc", so a
  // result names both the dictionary and the depth that was reached.
  auto categorized = [](const std::string& id, uint32_t category, const std::string& word) {
    DictionarySpec spec =
        Dict(id, Type::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY,
             {{"ab", word, 0, ValuePayload(1)}, {"abc", word + "+", 0, ValuePayload(2)}});
    spec.options.token_category = category;
    return spec;
  };
  // A token category of ~0u has all bits set, like the -1 of a push, and accepts every category:
  // "any" answers the pushes with 3 and with 5.
  SetDictionaries({categorized("five", 5, "five"), categorized("any", ~0u, "any"),
                   categorized("three", 3, "three")});
  const auto model = NewModel();
  scoped_destroyable_ptr<GenerationModelInterface::TokenIterator> it(
      model->GetTokenIterator(DictionaryInterface::kExactMatch));
  // Reads the iterator to its end. Calling it twice without a push in between would give an empty
  // list the second time.
  auto words = [&] {
    std::vector<std::string> words;
    for (const auto& r : ReadAll(it.get())) words.push_back(r.first.first);
    return words;
  };
  // Category 3 skips the dictionary of category 5.
  ASSERT_TRUE(it->PushTokenString(3, "ab"));
  EXPECT_EQ(words(), (std::vector<std::string>{"any", "three"}));
  it->Pop();
  // Pop does not bring back the entries of the shorter query; nothing can be read until the next
  // push.
  EXPECT_TRUE(it->Done());
  ASSERT_TRUE(it->PushTokenString(-1, "ab"));
  EXPECT_EQ(words(), (std::vector<std::string>{"five", "any", "three"}));
  ASSERT_TRUE(it->Pop());
  // Taken by "five" and "any" only. "three" stays a segment behind, so the next push passes it by
  // although category -1 would match it.
  ASSERT_TRUE(it->PushTokenString(5, "a"));
  // The second segment goes only to dictionaries that took the first.
  ASSERT_TRUE(it->PushTokenString(-1, "bc"));
  EXPECT_EQ(words(), (std::vector<std::string>{"five+", "any+"}));
  // A push that matches nothing leaves the entries of the last one.
  ASSERT_TRUE(it->Pop());
  ASSERT_TRUE(it->Pop());
  EXPECT_FALSE(it->Pop());
  ASSERT_TRUE(it->PushTokenString(-1, "ab"));
  EXPECT_FALSE(it->PushTokenString(-1, "x"));
  EXPECT_EQ(words(), (std::vector<std::string>{"five", "any", "three"}));
  it->Reset();
  EXPECT_TRUE(it->Done());
  // The whole key is found from the start, which shows that Reset removed the "ab" pushed before:
  // "ab" followed by "abc" is no key.
  ASSERT_TRUE(it->PushTokenString(-1, "abc"));
  EXPECT_EQ(words(), (std::vector<std::string>{"five+", "any+", "three+"}));
}

// The strings get explicit lengths because they hold raw bytes. A byte with its high bit set says
// that the number goes on in the next byte; the low 7 bits carry the value, lowest group first.
TEST_F(GenerationModelDFSTest, TokenIdsAreTheKeysVarints) {
  SetDictionaries({Dict("ids", Type::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY,
                        {{std::string("\x05\x82\x01", 3), "w", 0, ValuePayload(1)},
                         {std::string("\x05\x82", 2), "cut", 0, ValuePayload(1)}})});
  const auto model = NewModel();
  scoped_destroyable_ptr<GenerationModelInterface::TokenIterator> it(
      model->GetTokenIterator(DictionaryInterface::kExactMatch));
  std::vector<uint64_t> ids = {7};
  // A failed call on a finished iterator must leave the vector alone: the 7 is still its only
  // element when the next call adds to it.
  EXPECT_FALSE(it->GetTokenIds(&ids));  // done
  ASSERT_TRUE(it->PushTokenString(-1, std::string("\x05\x82\x01", 3)));
  ASSERT_TRUE(it->GetTokenIds(&ids));
  // The ids are appended after the 7. Byte 0x05 is 5; 0x82 gives 2 and continues, and 0x01 adds 1
  // << 7, which makes 130.
  EXPECT_EQ(ids, (std::vector<uint64_t>{7, 5, 130}));
  it->Reset();
  ASSERT_TRUE(it->PushTokenString(-1, std::string("\x05\x82", 2)));
  ids.clear();
  EXPECT_FALSE(it->GetTokenIds(&ids));  // the last number runs past the end
  // Word iterators have no token ids.
  scoped_destroyable_ptr<GenerationModelInterface::WordIterator> words(
      model->GetWordIterator(DictionaryInterface::kPrefixMatch));
  ASSERT_TRUE(words->PushWord("w"));
  EXPECT_FALSE(words->GetTokenIds(&ids));
}

// The dictionary of word parts comes first on purpose: the full word must be returned first
// whatever the dictionary order, and the part second.
TEST_F(GenerationModelDFSTest, ExactMatchWordGivesTheFullWordFirst) {
  SetDictionaries({
      Dict("parts", Type::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY,
           {{"x", "both", 0, ValuePayload(30, 1)}, {"y", "part", 0, ValuePayload(3, 2)}},
           /*full_words=*/false),
      Dict("system", Type::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY,
           {{"x", "both", 0, ValuePayload(50, 3, 1)}, {"z", "both", 0, ValuePayload(50, 3, 1)}}),
      Dict("user", Type::USER_DICTIONARY, proto::USER_DICTIONARY,
           {{"x", "both", 0, ValuePayload(2, 0, 2)}}),
  });
  proto::GenerationModelSetting setting;
  // The user word id must not show up in the result, because a system dictionary has an id for the
  // word; the test expects 3 and not 42.
  setting.set_default_payload(42);
  SetGenerationSetting(setting);
  const auto model = NewModel();
  scoped_destroyable_ptr<GenerationModelInterface::WordIterator> it(
      model->GetWordIterator(DictionaryInterface::kExactMatch));
  EXPECT_TRUE(it->Done());
  ASSERT_TRUE(it->PushWord("both"));
  std::string word;
  EntryData full;
  ASSERT_TRUE(it->GetWord(&word));
  EXPECT_EQ(word, "both");
  ASSERT_TRUE(it->GetEntryData(&full));
  EXPECT_TRUE(full.full_word);
  EXPECT_TRUE(full.exact_match);
  EXPECT_EQ(full.system_score, -Level(50));  // one value for both keys
  EXPECT_EQ(full.ngram_word_id, 3u);
  // A lookup by value has no key score to subtract, so the user's value score stands unchanged.
  EXPECT_EQ(full.user_score, -Level(2));
  EXPECT_EQ(full.user_dictionary_index, 2);
  // The system entry's 1 and the user entry's 2, ORed together.
  EXPECT_EQ(full.attributes, 3u);
  EXPECT_EQ(full.entry_id & 0xff, 1u);
  EXPECT_NEAR(full.interpolated_score, Mixture(full), 5e-5);
  it->Next();
  EntryData part;
  ASSERT_TRUE(it->GetEntryData(&part));
  EXPECT_FALSE(part.full_word);
  EXPECT_EQ(part.system_score, -Level(30));
  // The user dictionary holds full words, so its score went to the full-word entry and none
  // reaches the part.
  EXPECT_EQ(part.user_score, kMissing);
  it->Next();
  EXPECT_TRUE(it->Done());
  EXPECT_FALSE(it->GetWord(&word));

  // Only in a dictionary of word parts: one entry.
  ASSERT_TRUE(it->Pop());
  ASSERT_TRUE(it->PushWord("part"));
  ASSERT_TRUE(it->GetEntryData(&part));
  EXPECT_FALSE(part.full_word);
  EXPECT_EQ(part.ngram_word_id, 2u);
  it->Next();
  EXPECT_TRUE(it->Done());
  EXPECT_FALSE(it->PushWord("nothing"));
  EXPECT_TRUE(it->Done());
}

// A word of a static system dictionary that two user dictionaries hold too
// (dictionary counts 30 and 10, so quota 40): one entry, the later user
// dictionary's score, and the interpolation with its share of the quota.
TEST_F(GenerationModelDFSTest, StaticAndUserDictionaries) {
  // Both words have key code 0, so the system key score is 0 and a user score equals its key score
  // in what follows.
  SetDictionaries({Dict("system", Type::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY,
                        {{"a", "x", 0, ValuePayload(10, 3)}, {"d", "w", 0, ValuePayload(5, 4)}})});
  // These numbers are counts, not payload codes: a word's score is the log of its count over the
  // dictionary's total, so "x" has 20/30 here and 4/10 in the next dictionary.
  ASSERT_TRUE(generation_model_data::EnrollUserDictionary(
      "user30", {{"a", "x", 20}, {"b", "y", 10}}, dir_.path(), &data_));
  ASSERT_TRUE(generation_model_data::EnrollUserDictionary(
      "user10", {{"a", "x", 4}, {"c", "z", 6}}, dir_.path(), &data_));
  auto user = [](const std::string& id) {
    return Dict(id, Type::USER_DICTIONARY, proto::USER_DICTIONARY, {});
  };
  // The entry lists are empty because this setting only names the dictionaries; the user words
  // were enrolled above. The order gives the indexes: system 0, "user30" 1, "user10" 2.
  SetDataSetting(generation_model_data::DataSettingOf(
                     {Dict("system", Type::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY, {}),
                      user("user30"), user("user10")})
                     .SerializeAsString());
  proto::GenerationModelSetting setting;
  setting.set_default_payload(500);
  SetGenerationSetting(setting);
  const auto model = NewModel();
  ASSERT_EQ(model->GetDictionaryNumber(), 3);
  // ln of the mixture with the user weight of quota 40 and a share.
  auto mixture = [](const EntryData& e, double share) {
    // With quota 40 the user weight is 0.008 / 3.008, about 0.0027. The share is the part of the
    // quota held by the dictionary that gave the user score: 30/40 is 0.75 and 10/40 is 0.25.
    const double lambda = 0.0002 * 40 / (0.0002 * 40 + 3);
    auto p = [](float score) { return std::exp(score == kMissing ? -23.0 : score); };
    const double user = e.user_score == kMissing ? std::exp(-23.0) : share * std::exp(e.user_score);
    return std::log((1 - lambda) * (0.8333 * p(e.system_score) + 0.1667 * p(e.optional_score)) +
                    lambda * user);
  };
  // A quantized cost is within half a level (20/255/2) of -ln(count/total).
  constexpr double kHalfLevel = 0.04;

  scoped_destroyable_ptr<GenerationModelInterface::TokenIterator> token(
      model->GetTokenIterator(DictionaryInterface::kExactMatch));
  ASSERT_TRUE(token->PushTokenString(-1, "a"));
  EntryData x;
  ASSERT_TRUE(token->GetEntryData(&x));
  EXPECT_EQ(x.system_score, -Level(10));
  EXPECT_EQ(x.ngram_word_id, 3u);
  EXPECT_NEAR(x.user_key_score, std::log(0.4), kHalfLevel);  // the later user dictionary
  EXPECT_EQ(x.user_score, x.user_key_score);                  // system key score 0
  EXPECT_EQ(x.user_dictionary_index, 2);
  EXPECT_FALSE(x.single_source);
  // The share has to belong to the dictionary whose score was kept. That is "user10", so 10 of 40,
  // even though "user30" holds the word too.
  EXPECT_NEAR(x.interpolated_score, mixture(x, 0.25), 5e-5);
  token->Next();
  EXPECT_TRUE(token->Done());

  // A user-only word: the user word id, the first user dictionary's share.
  ASSERT_TRUE(token->Pop());
  ASSERT_TRUE(token->PushTokenString(-1, "b"));
  EntryData y;
  ASSERT_TRUE(token->GetEntryData(&y));
  std::string word;
  ASSERT_TRUE(token->GetWord(&word));
  EXPECT_EQ(word, "y");
  EXPECT_EQ(y.ngram_word_id, 500u);
  EXPECT_EQ(y.system_score, kMissing);
  EXPECT_NEAR(y.user_score, std::log(10.0 / 30.0), kHalfLevel);
  EXPECT_EQ(y.data_source_mask, 8u);
  EXPECT_NEAR(y.interpolated_score, mixture(y, 0.75), 5e-5);

  // Breadth-first over the same key: the same word and scores.
  GenerationModelInterface::BFSIteratorOptions options;
  scoped_destroyable_ptr<GenerationModelInterface::BFSIterator> bfs(
      model->GetBFSTokenIterator(options));
  BFSIteratorInput input;
  input.start = 0;
  input.end = 1;
  input.key = "a";
  bfs->Add(-1, input);
  bfs->PrepareEntries(1);
  ASSERT_FALSE(bfs->Done());
  EntryData z;
  ASSERT_TRUE(bfs->GetEntryData(&z));
  ASSERT_TRUE(bfs->GetWord(&word));
  EXPECT_EQ(word, "x");
  EXPECT_EQ(z.system_score, x.system_score);
  EXPECT_EQ(z.user_score, x.user_score);
  EXPECT_EQ(z.user_dictionary_index, 2);
  EXPECT_EQ(z.data_source_mask, 2u | 8u);
  // Compared without a tolerance: both kinds of lookup must arrive at the very same float for the
  // same word and key.
  EXPECT_EQ(z.interpolated_score, x.interpolated_score);
  bfs->Next();
  EXPECT_TRUE(bfs->Done());
}

// Breadth-first lookups over a chain of one-byte edges spelling `text`,
// each of weight -1.
class GenerationModelBFSTest : public GenerationModelFixture {
 protected:
  using BFSIterator = GenerationModelInterface::BFSIterator;

  // Edge i runs from vertex i to i + 1, so the vertex to prepare is the length of the text, and a
  // path of n edges weighs -n.
  static void AddChain(BFSIterator* it, const std::string& text, int32_t category = -1) {
    for (size_t i = 0; i < text.size(); ++i) {
      BFSIteratorInput input;
      input.start = static_cast<int32_t>(i);
      input.end = static_cast<int32_t>(i + 1);
      input.weight = -1.0f;
      // The view is taken from `text` itself. text.substr would return a temporary string, and the
      // key would point to freed memory before Add runs.
      input.key = absl::string_view(text).substr(i, 1);
      it->Add(category, input);
    }
  }
  struct Read {
    std::string word;
    EntryData entry;
  };
  static std::vector<Read> ReadAll(BFSIterator* it) {
    std::vector<Read> read;
    for (; !it->Done(); it->Next()) {
      Read r;
      EXPECT_TRUE(it->GetWord(&r.word));
      EXPECT_TRUE(it->GetEntryData(&r.entry));
      read.push_back(r);
    }
    return read;
  }
  static std::vector<std::string> Words(const std::vector<Read>& read) {
    std::vector<std::string> words;
    for (const Read& r : read) words.push_back(r.word);
    return words;
  }
};

// Every suffix of the input that starts at a vertex can match a key, so the expected set joins the
// exact merges of "ab" and "b". The same word found from both starts counts as two entries.
TEST_F(GenerationModelBFSTest, MergedLookupMatchesTheMergeOfTheEntries) {
  const std::vector<DictionarySpec> specs = MixedDictionaries();
  SetDictionaries(specs);
  const auto model = NewModel();
  GenerationModelInterface::BFSIteratorOptions options;
  // With 0 the dictionaries are read one after another, with 100 by ranking. The limit lies far
  // above the five entries there are, so both ways must give the same merge.
  for (int32_t max_entries : {0, 100}) {
    SCOPED_TRACE(max_entries);
    options.max_entries = max_entries;
    scoped_destroyable_ptr<BFSIterator> it(model->GetBFSTokenIterator(options));
    AddChain(it.get(), "ab");
    it->PrepareEntries(2);
    const std::vector<Read> read = ReadAll(it.get());
    // Keys "ab" from vertex 0 and "b" from vertex 1.
    std::map<std::tuple<std::string, bool, int>, Expected> expected;
    for (int start : {0, 1}) {
      for (auto& [word, x] : ReferenceMerge(specs, std::string("ab").substr(start), false, true, 0)) {
        expected[{word.first, word.second, start}] = x;
      }
    }
    ASSERT_EQ(read.size(), expected.size());
    for (const Read& r : read) {
      std::vector<lib::lattice::EdgeStub> path;
      ASSERT_TRUE(it->GetReversedLatticeEdgePath(r.entry.path_key, &path));
      ASSERT_FALSE(path.empty());
      // Each edge covers one byte, so the length of the path tells the start: two edges back from
      // vertex 2 is vertex 0, one edge is vertex 1.
      const int start = 2 - static_cast<int>(path.size());
      SCOPED_TRACE(r.word + " from " + std::to_string(start));
      const auto found = expected.find({r.word, r.entry.full_word, start});
      ASSERT_NE(found, expected.end());
      const EntryData& want = found->second.entry;
      EXPECT_EQ(r.entry.system_score, want.system_score);
      EXPECT_EQ(r.entry.system_key_score, want.system_key_score);
      EXPECT_EQ(r.entry.user_score, want.user_score);
      EXPECT_EQ(r.entry.optional_score, want.optional_score);
      EXPECT_EQ(r.entry.user_dictionary_index, want.user_dictionary_index);
      EXPECT_EQ(r.entry.attributes, want.attributes);
      EXPECT_EQ(r.entry.single_source, want.single_source);
      EXPECT_TRUE(r.entry.exact_match);
      EXPECT_TRUE(r.entry.setting_flag);  // no setting: set
      // The weight is -1 per edge: -2 from vertex 0 and -1 from vertex 1.
      EXPECT_EQ(r.entry.path_weight, static_cast<float>(start - 2));
      float weight = 0;
      ASSERT_TRUE(it->GetPathWeight(r.entry.path_key, &weight));
      EXPECT_EQ(weight, r.entry.path_weight);
      // Every contributing dictionary's source.
      uint32_t mask = 0;
      for (int d : found->second.dictionaries) mask |= ConvertDataSourceTypeToMask(specs[d].source);
      // For "two" from vertex 0 that is system 2 and contact 4, so 6.
      EXPECT_EQ(r.entry.data_source_mask, mask);
      EXPECT_NEAR(r.entry.interpolated_score, Mixture(r.entry), 5e-5);
    }
  }
}

TEST_F(GenerationModelBFSTest, EntriesPerWordAndSpan) {
  SetDictionaries({
      Dict("system", Type::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY,
           {{"bc", "w", 0, ValuePayload(10)}, {"c", "w", 0, ValuePayload(10)}}),
      Dict("user", Type::USER_DICTIONARY, proto::USER_DICTIONARY, {{"bc", "w", 20, ValuePayload(1)}}),
  });
  const auto model = NewModel();
  GenerationModelInterface::BFSIteratorOptions options;
  scoped_destroyable_ptr<BFSIterator> it(model->GetBFSTokenIterator(options));
  AddChain(it.get(), "abc");
  it->PrepareEntries(3);
  const std::vector<Read> read = ReadAll(it.get());
  ASSERT_EQ(Words(read), (std::vector<std::string>{"w", "w"}));
  // Over "bc" from both dictionaries, over "c" from the system only.
  const EntryData& both = read[0].entry.path_weight == -2.0f ? read[0].entry : read[1].entry;
  const EntryData& one = read[0].entry.path_weight == -2.0f ? read[1].entry : read[0].entry;
  EXPECT_FALSE(both.single_source);
  EXPECT_EQ(both.user_score, -Level(20));
  EXPECT_EQ(both.data_source_mask, 2u | 8u);
  EXPECT_TRUE(one.single_source);
  EXPECT_EQ(one.path_weight, -1.0f);
  std::vector<lib::lattice::EdgeStub> path;
  ASSERT_TRUE(it->GetReversedLatticeEdgePath(both.path_key, &path));
  // The path runs backwards from the prepared vertex. Each stub starts with the vertex where its
  // edge ends, so the edge for "c" is {3, 0} and the one for "b" is {2, 0}.
  EXPECT_EQ(path, (std::vector<lib::lattice::EdgeStub>{{3, 0}, {2, 0}}));
  // A path key naming no dictionary of the iterator.
  EXPECT_FALSE(it->GetReversedLatticeEdgePath(both.path_key | 0xff, &path));
  float weight = 0;
  EXPECT_FALSE(it->GetPathWeight(both.path_key | 0x7f, &weight));
  // Preparing again gives the same; a reset drops the input.
  it->PrepareEntries(3);
  EXPECT_EQ(ReadAll(it.get()).size(), 2u);
  // Drops the edges ending at vertex 2 or later and leaves the one from 0 to 1. No key can then
  // reach vertex 3.
  it->ResetFrom(2);
  it->PrepareEntries(3);
  EXPECT_TRUE(it->Done());
  // Inputs from the reset vertex on (those ending at 2 and 3) come again.
  for (int32_t start : {1, 2}) {
    BFSIteratorInput input;
    input.start = start;
    input.end = start + 1;
    input.weight = -1.0f;
    input.key = absl::string_view("abc").substr(start, 1);
    it->Add(-1, input);
  }
  it->PrepareEntries(3);
  EXPECT_EQ(ReadAll(it.get()).size(), 2u);
}

// With an entry limit on a keyed lookup, contributions are read by ranking
// across dictionaries (a system entry's ranking includes its two quantized
// scores) and the limit cuts the weakest; without one, dictionary by
// dictionary.
TEST_F(GenerationModelBFSTest, EntryLimitTakesTheHighestRanking) {
  SetDictionaries({
      Dict("system", Type::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY,
           {{"k", "s1", 0, ValuePayload(6)},
            {"k", "s2", 64, ValuePayload(64)},
            {"k", "s3", 128, ValuePayload(128)}}),
      Dict("user", Type::USER_DICTIONARY, proto::USER_DICTIONARY,
           {{"k", "u1", 0, ValuePayload(0)}, {"k", "u2", 0, ValuePayload(0)}}),
  });
  const auto model = NewModel();
  struct Case {
    int32_t max_entries;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {3, {"u1", "u2", "s1"}},
      {1, {"u1"}},
      {10, {"u1", "u2", "s1", "s2", "s3"}},
      {0, {"s1", "s2", "s3", "u1", "u2"}},
      {-1, {"s1", "s2", "s3", "u1", "u2"}},
  };
  for (const Case& c : cases) {
    GenerationModelInterface::BFSIteratorOptions options;
    options.max_entries = c.max_entries;
    scoped_destroyable_ptr<BFSIterator> it(model->GetBFSTokenIterator(options));
    AddChain(it.get(), "k");
    it->PrepareEntries(1);
    EXPECT_EQ(Words(ReadAll(it.get())), c.words) << c.max_entries;
  }
}

// Both entries have code 0 for key and value, so their rankings tie. "v" must come first because
// it is a full word, although its dictionary is the second one.
TEST_F(GenerationModelBFSTest, EqualRankingsPutFullWordsFirst) {
  const dictionary_writer::Entry entry{"k", "w", 0, ValuePayload(0)};
  SetDictionaries({
      Dict("parts", Type::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY, {entry}, false),
      Dict("words", Type::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY,
           {{"k", "v", 0, ValuePayload(0)}}),
  });
  const auto model = NewModel();
  GenerationModelInterface::BFSIteratorOptions options;
  // An entry limit switches on the reading by ranking. Without one the order would follow the
  // dictionaries and "w" would come first.
  options.max_entries = 10;
  scoped_destroyable_ptr<BFSIterator> it(model->GetBFSTokenIterator(options));
  AddChain(it.get(), "k");
  it->PrepareEntries(1);
  EXPECT_EQ(Words(ReadAll(it.get())), (std::vector<std::string>{"v", "w"}));
}

// Of two system contributions over one span, the higher value score defines
// the word, and an exact key match keeps the path.
TEST_F(GenerationModelBFSTest, ExactMatchKeepsThePath) {
  SetDictionaries({
      Dict("exact", Type::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY,
           {{"ab", "w", 30, ValuePayload(50, 1)}}),
      Dict("longer", Type::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY,
           {{"abc", "w", 0, ValuePayload(10, 2)}}),
  });
  const auto model = NewModel();
  GenerationModelInterface::BFSIteratorOptions options;
  options.lookup_type = DictionaryInterface::kPrefixMatch;
  scoped_destroyable_ptr<BFSIterator> it(model->GetBFSTokenIterator(options));
  AddChain(it.get(), "ab");
  it->PrepareEntries(2);
  std::vector<Read> read = ReadAll(it.get());
  ASSERT_EQ(Words(read), std::vector<std::string>{"w"});
  const EntryData& e = read[0].entry;
  // The word's data and its path can come from different dictionaries. Value code 10 beats 50, so
  // the id, value score and n-gram id are those of "longer", while the path key, key score and
  // exact flag below stay with "exact".
  EXPECT_EQ(e.entry_id & 0xff, 1u);
  EXPECT_EQ(e.system_score, -Level(10));
  EXPECT_EQ(e.ngram_word_id, 2u);
  EXPECT_EQ(e.path_key & 0xff, 0u);
  EXPECT_TRUE(e.exact_match);
  EXPECT_EQ(e.system_key_score, -Level(30));
  EXPECT_FALSE(e.single_source);
}

// Per-dictionary settings: field 6 sets the entries' flag, field 3 raises
// the prefix floor.
TEST_F(GenerationModelBFSTest, DictionarySettingsShapeTheLookup) {
  SetDictionaries({
      Dict("system", Type::SYSTEM_DICTIONARY, proto::SYSTEM_DICTIONARY,
           {{"abc", "long", 0, ValuePayload(1)}, {"ab", "short", 0, ValuePayload(1, 0, 8)}},
           false),
  });
  proto::GenerationModelSetting setting;
  // Points into `setting`, so the change made through it further down takes effect only once the
  // setting is handed over and the model refreshed again.
  auto* d = setting.add_dictionary_setting();
  d->set_data_id("system");
  d->set_flag_6(false);
  SetGenerationSetting(setting);
  const auto model = NewModel();
  GenerationModelInterface::BFSIteratorOptions options;
  options.lookup_type = DictionaryInterface::kPrefixMatch;
  {
    scoped_destroyable_ptr<BFSIterator> it(model->GetBFSTokenIterator(options));
    AddChain(it.get(), "ab");
    it->PrepareEntries(2);
    const std::vector<Read> read = ReadAll(it.get());
    ASSERT_EQ(read.size(), 2u);
    for (const Read& r : read) {
      EXPECT_FALSE(r.entry.setting_flag) << r.word;
      // Attribute bit 3 makes a full word of a word part.
      EXPECT_EQ(r.entry.full_word, r.word == "short") << r.word;
      EXPECT_EQ(r.entry.exact_match, r.word == "short") << r.word;
    }
  }
  // The two bytes of input now lie below the floor of 3, so longer keys are no longer offered.
  // "short" stays because its key equals the input.
  d->set_iterator_limit_floor(3);
  SetGenerationSetting(setting);
  model->RefreshData();
  // A new iterator is needed after the refresh, since an existing one goes on reading the
  // dictionaries it was created over.
  scoped_destroyable_ptr<BFSIterator> it(model->GetBFSTokenIterator(options));
  AddChain(it.get(), "ab");
  it->PrepareEntries(2);
  EXPECT_EQ(Words(ReadAll(it.get())), std::vector<std::string>{"short"});
}

// Prunes every path, which makes the effect of an installed pruner plain, and notes each reset
// position in a list that it does not own.
class CountingPruner : public BFSPrunerInterface {
 public:
  explicit CountingPruner(std::vector<int>* resets) : resets_(resets) {}
  bool CanPrune(int32_t, int32_t, float) override { return true; }
  void ResetFrom(int32_t position) override { resets_->push_back(position); }

 private:
  std::vector<int>* resets_;
};

class PrunerFactory : public BFSPrunerFactoryInterface {
 public:
  BFSPrunerInterface* CreatePruner() override {
    ++created;
    return new CountingPruner(&resets);
  }
  int created = 0;
  // Shared by all pruners of this factory, so it collects one number per pruner and reset.
  std::vector<int> resets;
};

TEST_F(GenerationModelBFSTest, PrunersComeFromTheFactory) {
  SetDictionaries(MixedDictionaries());
  const auto model = NewModel();
  GenerationModelInterface::BFSIteratorOptions options;
  // Declared before the iterator and so destroyed after it: the iterator's pruners keep a pointer
  // to the list inside the factory.
  PrunerFactory factory;
  scoped_destroyable_ptr<BFSIterator> it(model->GetBFSTokenIterator(options));
  it->SetPrunerFactory(&factory);
  EXPECT_EQ(factory.created, 4);
  AddChain(it.get(), "ab");
  it->PrepareEntries(2);
  // The lattice does spell "ab", which has entries in all four dictionaries, so only the pruning
  // can leave nothing.
  EXPECT_TRUE(it->Done());
  it->ResetFrom(1);
  // Parentheses, not braces: four elements of value 1, one from each dictionary's pruner.
  EXPECT_EQ(factory.resets, std::vector<int>(4, 1));
  // A second factory's pruners replace the first's.
  it->SetPrunerFactory(&factory);
  // Setting a factory asks again for one pruner per dictionary, even when it is the same object,
  // so four more are created.
  EXPECT_EQ(factory.created, 8);
}

TEST_F(GenerationModelBFSTest, WordLookupByValue) {
  SetDictionaries(MixedDictionaries());
  const auto model = NewModel();
  GenerationModelInterface::BFSIteratorOptions options;
  scoped_destroyable_ptr<BFSIterator> it(model->GetBFSWordIterator(options));
  AddChain(it.get(), "one");
  it->PrepareEntries(3);
  const std::vector<Read> read = ReadAll(it.get());
  // The word is found once as a full word, folded from three dictionaries, and once as a part from
  // "parts". Its shorter endings "ne" and "e" are no values of any dictionary.
  ASSERT_EQ(Words(read), (std::vector<std::string>{"one", "one"}));
  const EntryData& full = read[0].entry.full_word ? read[0].entry : read[1].entry;
  // By value every dictionary's value payload counts.
  EXPECT_EQ(full.system_score, -Level(20));
  // Not relative to anything: by value there is no key score, so code 3 of the user's value
  // payload counts directly, and not its key code 15.
  EXPECT_EQ(full.user_score, -Level(3));
  EXPECT_EQ(full.optional_score, -Level(1));
  // The system entry gives 1 and the contact entry 4; in a keyed lookup the contact's attributes
  // would not be read.
  EXPECT_EQ(full.attributes, 1u | 4u);
}

}  // namespace
}  // namespace i18n_input::engine::hmm
