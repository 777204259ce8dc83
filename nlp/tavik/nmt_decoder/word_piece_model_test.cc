/*
 * Checks WordPieceModel from loading to encoding on small models made for each test. A writer
 * collects symbols, rules and exceptions, its serialized bytes are loaded, and the resulting ids
 * or texts are compared with expected ones. Most tests start from the four units of Abcd and add
 * what they need. Since words of more than 32 units are merged by a separate index-based path,
 * random words of both kinds are also compared with a plain rescan.
 */
#include "nlp/tavik/nmt_decoder/word_piece_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tools/nmt_model/word_piece_model_writer.h"
#include "tools/testing/log_capture.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using tools::WordPieceModelWriter;

// Units a, b, c, d (ids 2 to 5 after the two marks) and nothing else.
WordPieceModelWriter Abcd() {
  WordPieceModelWriter writer;
  for (const char* unit : {"a", "b", "c", "d"}) writer.AddUnit(unit);
  return writer;
}

std::unique_ptr<WordPieceModel> Load(const WordPieceModelWriter& writer) {
  // The model can be neither copied nor moved, so it is handed out by pointer. After a failed load
  // the test is marked as failed and the caller gets an empty model.
  auto model = std::make_unique<WordPieceModel>();
  EXPECT_TRUE(model->LoadFromPbStr(writer.Serialize()));
  return model;
}

std::vector<int> Ids(const WordPieceModel& model, const std::string& word, int max_symbols = 0) {
  std::vector<int> ids;
  // If encoding fails, the returned list may still hold the ids of the units before the one
  // without an id.
  EXPECT_TRUE(model.EncodeSingle(word, &ids, max_symbols)) << word;
  return ids;
}

std::vector<std::string> Texts(const WordPieceModel& model, const std::string& word) {
  // Encoding to texts writes its output only on success, so a failure returns an empty list here.
  std::vector<std::string> texts;
  EXPECT_TRUE(model.EncodeSingle(word, &texts, 0)) << word;
  return texts;
}

TEST(WordPieceModelTest, MessagesWithoutRequiredFieldsDoNotLoad) {
  using Edit = std::function<void(WordPieceModelPB*)>;
  const struct {
    const char* name;
    Edit edit;
    bool loads;
  } kCases[] = {
      {"complete", [](WordPieceModelPB*) {}, true},
      {"no int_value", [](WordPieceModelPB* m) { m->clear_int_value(); }, false},
      {"no unit_delimiters", [](WordPieceModelPB* m) { m->clear_unit_delimiters(); }, false},
      {"symbol without i64", [](WordPieceModelPB* m) { (*m->mutable_symbolset())[2].clear_i64(); },
       false},
      {"symbol without str", [](WordPieceModelPB* m) { (*m->mutable_symbolset())[2].clear_str(); },
       false},
      {"pair without i32_2",
       [](WordPieceModelPB* m) { m->mutable_symbolpairset(0)->mutable_i32i32_pair()->clear_i32_2(); },
       false},
      {"rule without merged id",
       [](WordPieceModelPB* m) { m->mutable_symbolpairset(0)->clear_i32(); }, false},
      {"str_vecs are ignored",
       [](WordPieceModelPB* m) {
         // Loading reads nothing from this field, so neither a filled nor an empty entry changes
         // the result.
         m->add_str_vecs()->add_strs("anything");
         m->add_str_vecs();
       },
       true},
  };
  for (const auto& c : kCases) {
    WordPieceModelWriter writer = Abcd();
    // The edits of the pair and of its merged id reach for rule 0, so this rule must be added
    // before they run.
    writer.AddMerge(2, 3);
    c.edit(writer.mutable_pb());
    WordPieceModel model;
    EXPECT_EQ(model.LoadFromPbStr(writer.Serialize()), c.loads) << c.name;
  }
  WordPieceModel model;
  EXPECT_FALSE(model.LoadFromPbStr("\x0a\xff garbage"));
  std::vector<std::string> symbols;
  // The failed parse left the new model without symbols, which GetSymbolVec reports as false.
  EXPECT_FALSE(model.GetSymbolVec(&symbols));
}

TEST(WordPieceModelTest, ModelsEncodingCouldNotUseAreRefusedAndLeaveTheModelAsItWas) {
  using Edit = std::function<void(WordPieceModelWriter*)>;
  const struct {
    const char* name;
    Edit edit;
    const char* log;
  } kCases[] = {
      {"repeated merge pair",
       [](WordPieceModelWriter* w) {
         w->AddMerge(2, 3);
         // The table is keyed by the pair alone, so a second rule for (2, 3) is refused whatever
         // id it merges into.
         w->AddMerge(2, 3);
       },
       "two merge rules for the pair (2, 3)"},
      {"repeated exception",
       [](WordPieceModelWriter* w) {
         w->AddException("N.Y.");
         w->AddException("N.Y.");
       },
       "lists an exception word twice"},
      {"empty exception", [](WordPieceModelWriter* w) { w->AddException(""); },
       "lists an empty exception word"},
      {"unit without symbol", [](WordPieceModelWriter* w) { w->MapUnit("e", 40); },
       "maps a basic unit to the id 40, which has no symbol"},
      {"merge without symbol", [](WordPieceModelWriter* w) { w->AddRule(2, 3, 41); },
       "merges into the id 41, which has no symbol"},
      {"symbol id -1", [](WordPieceModelWriter* w) { w->SetSymbol(-1, "x"); },
       "uses the symbol id -1, which marks exception words"},
      {"pattern that does not compile", [](WordPieceModelWriter* w) { w->AddExceptionRegex("(a"); },
       "exception pattern 0 does not compile"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WordPieceModel model;
    // A good model is loaded first, so that the refused load has something it could damage.
    ASSERT_TRUE(model.LoadFromPbStr(Abcd().Serialize()));
    WordPieceModelWriter writer = Abcd();
    c.edit(&writer);
    // The capture starts after the good load and so counts only what the refused one logs.
    tools::LogCapture log;
    EXPECT_FALSE(model.LoadFromPbStr(writer.Serialize()));
    EXPECT_EQ(log.Count(google::GLOG_ERROR, c.log), 1);
    // Loading fills local tables and moves them into the model only after every check has passed.
    // Had the first (2, 3) rule of the repeated-pair case been kept, a and b would merge here.
    EXPECT_THAT(Ids(model, "abcd"), ElementsAre(2, 3, 4, 5));
    // The first "N.Y." of the repeated-exception case must not be kept either.
    EXPECT_FALSE(model.IsMatchingAnyExceptions("N.Y."));
  }
}

TEST(WordPieceModelTest, ExceptionsAreWordsOrFullPatternMatches) {
  WordPieceModelWriter writer = Abcd();
  writer.AddMerge(2, 3);
  writer.AddException("N.Y.");
  writer.AddExceptionRegex("[0-9]+");
  writer.AddExceptionRegex("ab");
  const auto model = Load(writer);
  // "N.Y." and "2024" contain characters without an id, so they encode only because exceptions are
  // tested before the word is cut. "ab" could be cut and merged, but its pattern takes precedence.
  for (const std::string word : {"N.Y.", "2024", "ab"}) {
    EXPECT_TRUE(model->IsMatchingAnyExceptions(word)) << word;
    std::vector<int> basic;
    EXPECT_TRUE(model->EncodeSingleBasic(word, &basic));
    EXPECT_THAT(basic, ElementsAre(WordPieceModel::kExceptionId));
    EXPECT_THAT(Ids(*model, word), ElementsAre(-1));
    EXPECT_THAT(Texts(*model, word), ElementsAre(word));
  }
  // Only a match of the whole word counts.
  EXPECT_FALSE(model->IsMatchingAnyExceptions("abc"));
  // The pattern "ab" covers only part of "abc", so the word is cut as usual and the merge rule
  // joins its first two units.
  EXPECT_THAT(Texts(*model, "abc"), ElementsAre("ab", "c"));
  EXPECT_FALSE(model->IsMatchingAnyExceptions("N.Y"));

  // The patterns can be replaced; one that does not compile keeps the old.
  WordPieceModel patterns;
  ASSERT_TRUE(patterns.LoadFromPbStr(writer.Serialize()));
  // The new list replaces both old patterns, which is why "2024" no longer matches below.
  EXPECT_TRUE(patterns.SetRegexExceptions({"c+"}));
  EXPECT_TRUE(patterns.IsMatchingAnyExceptions("ccc"));
  EXPECT_FALSE(patterns.IsMatchingAnyExceptions("2024"));
  // "d" compiles, but the reversed range after it does not. The compiled patterns are installed
  // together or not at all, so "d" must not match afterwards.
  EXPECT_FALSE(patterns.SetRegexExceptions({"d", "[z-a]"}));
  EXPECT_TRUE(patterns.IsMatchingAnyExceptions("ccc"));
  EXPECT_FALSE(patterns.IsMatchingAnyExceptions("d"));
}

TEST(WordPieceModelTest, TheLowestMergedIdAppliesFirstAndTheLeftmostAmongEquals) {
  // These are the ids that Abcd gives its units; the rules below use larger ids for merged
  // symbols.
  const int a = 2, b = 3, c = 4, d = 5;
  const struct {
    const char* name;
    std::vector<std::array<int, 3>> rules;  // left, right, merged
    const char* word;
    // This is an exclusive bound: with 9, only the rule merging into 7 applies, and with 7 neither
    // does.
    int max_symbols;
    std::vector<int> ids;
  } kCases[] = {
      {"lowest id first", {{a, b, 10}, {b, c, 8}}, "abc", 0, {a, 8}},
      {"then a rule of its own", {{a, b, 10}, {b, c, 8}, {a, 8, 12}}, "abc", 0, {12}},
      {"leftmost of equal ids", {{a, b, 9}, {b, c, 9}}, "abc", 0, {9, c}},
      {"equal ids one after the other", {{a, b, 9}, {c, d, 9}}, "abcd", 0, {9, 9}},
      {"below max_symbols", {{a, b, 9}, {b, c, 7}}, "abc", 9, {a, 7}},
      {"at max_symbols", {{a, b, 9}, {b, c, 7}}, "abc", 7, {a, b, c}},
      {"every rule with 0", {{a, b, 9}, {9, c, 11}}, "abc", 0, {11}},
      {"repeated pairs merge left to right", {{a, a, 9}}, "aaa", 0, {9, a}},
      {"single unit", {{a, b, 9}}, "d", 0, {d}},
  };
  // For "abc" with (a, b) -> 10 and (b, c) -> 8, the first round picks 8 and leaves a, 8. The
  // added rule (a, 8) -> 12 then gives the single id 12. For "aaa", the pass turns the first two
  // units into 9, and (9, a) has no rule, so the last a stays.
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    WordPieceModelWriter writer = Abcd();
    for (const auto& rule : k.rules) {
      // Loading refuses a merged id without a symbol, so it is defined before the rule. Two rules
      // may share the id, which then needs defining only once. The text "m" is arbitrary because
      // only ids are compared.
      if (writer.pb().symbolset().count(rule[2]) == 0) writer.SetSymbol(rule[2], "m");
      writer.AddRule(rule[0], rule[1], rule[2]);
    }
    EXPECT_EQ(Ids(*Load(writer), k.word, k.max_symbols), k.ids);
  }
}

// The merge rounds as a plain rescan of the word: per round the lowest
// merged id over all adjacent pairs (leftmost among equals), applied by
// ReplaceSymbolPair.
std::vector<int> RescanMerges(const WordPieceModel& model,
                              const std::map<WordPieceModel::SymbolPair, int>& rules,
                              std::vector<int> ids, int max_symbols) {
  while (ids.size() > 1) {
    // The largest int means that no rule was found, so a rule merging into that very id would
    // never be chosen, just as in the model.
    int best = std::numeric_limits<int32_t>::max();
    WordPieceModel::SymbolPair best_pair;
    for (size_t i = 0; i + 1 < ids.size(); ++i) {
      const auto it = rules.find({ids[i], ids[i + 1]});
      // The strict comparison keeps the first pair found when a later one merges into the same id.
      if (it != rules.end() && it->second < best &&
          (max_symbols == 0 || it->second < max_symbols)) {
        best = it->second;
        best_pair = it->first;
      }
    }
    if (best == std::numeric_limits<int32_t>::max()) break;
    // The pair was just seen in the list, so the pass must replace it at least once. Each round
    // thus shortens the list, which ends the loop.
    EXPECT_TRUE(model.ReplaceSymbolPair(&ids, best_pair));
  }
  return ids;
}

TEST(WordPieceModelTest, MergesMatchARescanOfTheWordAfterEveryRound) {
  // Random models over four units whose rules often share merged ids and
  // feed each other (merged ids are units again), and random words, short
  // and long enough to be merged from an index.
  std::mt19937 random(20240605);
  for (int model_number = 0; model_number < 200; ++model_number) {
    WordPieceModelWriter writer = Abcd();
    // A second copy of the rules, since the model does not expose its own table to the rescan.
    std::map<WordPieceModel::SymbolPair, int> rules;
    const int num_rules = 1 + static_cast<int>(random() % 12);
    for (int r = 0; r < num_rules; ++r) {
      // Ids run from 2 to 9: the four units and four more that only merging can produce. A rule
      // may also merge back into a unit, as in (2, 2) -> 2, where one pass can swallow a whole
      // run.
      const WordPieceModel::SymbolPair pair(2 + random() % 8, 2 + random() % 8);
      const int merged = 2 + static_cast<int>(random() % 8);
      // A repeated pair would make the load fail, so it is skipped and the model may have fewer
      // than num_rules rules.
      if (!rules.emplace(pair, merged).second) continue;
      for (const int id : {pair.first, pair.second, merged}) {
        if (writer.pb().symbolset().count(id) == 0) writer.SetSymbol(id, "m");
      }
      writer.AddRule(pair.first, pair.second, merged);
    }
    const auto model = Load(writer);
    for (int w = 0; w < 20; ++w) {
      std::string word;
      // Lengths run from 1 to 96, and each letter is one unit, so words fall on both sides of the
      // limit of 32 units.
      const int length = 1 + static_cast<int>(random() % (3 * WordPieceModel::kRescanUnits));
      for (int k = 0; k < length; ++k) word.push_back("abcd"[random() % 4]);
      // The bound is 0, 4 or 8: no limit, merges into 2 and 3 only, or merges into 2 to 7.
      const int max_symbols = static_cast<int>(random() % 3) * 4;
      std::vector<int> basic;
      // The rescan starts from the unmerged ids, so both sides begin with the same list.
      ASSERT_TRUE(model->EncodeSingleBasic(word, &basic));
      EXPECT_EQ(Ids(*model, word, max_symbols), RescanMerges(*model, rules, basic, max_symbols))
          << "model " << model_number << " word " << word << " max_symbols " << max_symbols;
    }
  }
}

TEST(WordPieceModelTest, AVeryLongWordMergesRoundAfterRound) {
  // "a…ab" with (a, ab) -> ab: each round merges the last pair only and
  // makes the next one, 200000 rounds; rescanning the word every round
  // would take hours.
  WordPieceModelWriter writer = Abcd();
  const int ab = writer.AddMerge(writer.IdOf("a"), writer.IdOf("b"));
  // With this rule "aab" first becomes a, ab and then ab. The merged id stays the same, so the
  // process repeats along the whole word.
  writer.AddRule(writer.IdOf("a"), ab, ab);
  const auto model = Load(writer);
  EXPECT_THAT(Ids(*model, std::string(200000, 'a') + "b"), ElementsAre(ab));
  // The trailing c has no rule with ab. It must survive although the symbol to its left is rebuilt
  // in every round, which checks the links between neighbours.
  EXPECT_THAT(Ids(*model, std::string(200000, 'a') + "bc"), ElementsAre(ab, writer.IdOf("c")));
}

TEST(WordPieceModelTest, BasicUnitsAreDelimitedPiecesOrCharacters) {
  WordPieceModelWriter delimited = Abcd();
  delimited.SetUnitDelimiters(" -");
  const auto model = Load(delimited);
  std::vector<std::string> units = {"stale"};
  // Cutting does not look up ids, so x, y and z need no symbol. The empty piece between the two
  // dashes is dropped, and the old content of the list is cleared.
  model->GetBasicStrings("x--y z", &units);
  EXPECT_THAT(units, ElementsAre("x", "y", "z"));
  // A word of delimiters alone has no unit and does not encode.
  std::vector<int> ids = {7};
  EXPECT_FALSE(model->EncodeSingle("--", &ids, 0));
  // The old 7 is gone: the id list is cleared even when encoding fails.
  EXPECT_THAT(ids, IsEmpty());

  const auto chars = Load(Abcd());
  // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
  // the escape before it.
  chars->GetBasicStrings("a\xE2\x96\x81" "b\xFF", &units);
  // The three-byte character is one unit, and the invalid last byte is read as a space.
  EXPECT_THAT(units, ElementsAre("a", "\xE2\x96\x81", "b", " "));
  EXPECT_FALSE(chars->EncodeSingle("", &ids, 0));
}

TEST(WordPieceModelTest, AUnitWithoutIdFailsTheWordAndLeavesTheTextsAsTheyWere) {
  const auto model = Load(Abcd());
  tools::LogCapture log;
  std::vector<int> basic;
  EXPECT_FALSE(model->EncodeSingleBasic("abxd", &basic));
  // Lookup stops at x: the ids of a and b stay in the list, and d is never looked up.
  EXPECT_THAT(basic, ElementsAre(2, 3));
  std::vector<std::string> texts = {"kept"};
  // The ids go to a local list first, and the texts are cleared only once encoding has succeeded.
  EXPECT_FALSE(model->EncodeSingle("abxd", &texts, 0));
  EXPECT_THAT(texts, ElementsAre("kept"));
  // Units are counted from 0, so x is unit 2. Each of the two calls above logs it once.
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "letter (unit) 2 of an input of 4 bytes not in symbolset"),
            2);
  // Only EncodeSingle adds this second message; the direct call of EncodeSingleBasic does not.
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "cannot encode a basic input symbol"), 1);
  // The word itself is never logged.
  EXPECT_EQ(log.Count(google::GLOG_ERROR, "abxd"), 0);
}

TEST(WordPieceModelTest, ReplaceSymbolPairsMergesInOnePass) {
  WordPieceModelWriter writer = Abcd();
  writer.SetSymbol(9, "aa");
  writer.SetSymbol(10, "aaa");
  writer.AddRule(2, 2, 9);
  // The left side of this rule is the result of the one before, so two merges can follow each
  // other within a pass.
  writer.AddRule(9, 2, 10);
  const auto model = Load(writer);
  const struct {
    absl::flat_hash_set<WordPieceModel::SymbolPair> pairs;
    std::vector<int> before;
    bool merged;
    std::vector<int> after;
  } kCases[] = {
      {{{2, 2}}, {2, 2, 2}, true, {9, 2}},
      // A merged id meets the next id in the same pass.
      {{{2, 2}, {9, 2}}, {2, 2, 2}, true, {10}},
      {{{2, 2}, {9, 2}}, {3, 2, 2, 2, 2, 3}, true, {3, 10, 2, 3}},
      {{{2, 2}}, {2, 3, 2}, false, {2, 3, 2}},
      {{{2, 2}}, {2}, false, {2}},
      // A pair of the set without a rule merges nothing.
      {{{3, 3}}, {3, 3}, false, {3, 3}},
  };
  // In 3, 2, 2, 2, 2, 3 the first two 2s become 9, and 9 with the third becomes 10. The pair (10,
  // 2) is not in the set, so the last 2 and the 3 are written after it, giving 3, 10, 2, 3.
  for (const auto& c : kCases) {
    std::vector<int> ids = c.before;
    EXPECT_EQ(model->ReplaceSymbolPairs(&ids, c.pairs), c.merged);
    EXPECT_EQ(ids, c.after);
    // With a set of one pair both functions must agree, so those cases also run through
    // ReplaceSymbolPair, on a fresh copy of the input.
    if (c.pairs.size() == 1) {
      std::vector<int> one = c.before;
      EXPECT_EQ(model->ReplaceSymbolPair(&one, *c.pairs.begin()), c.merged);
      EXPECT_EQ(one, c.after);
    }
  }
}

TEST(WordPieceModelTest, SymbolVectorsListEverySymbol) {
  WordPieceModelWriter writer;
  writer.SetSymbol(7, "x", 70);
  const auto model = Load(writer);
  std::vector<std::string> texts = {"stale"};
  ASSERT_TRUE(model->GetSymbolVec(&texts));
  // The writer adds two mark symbols by itself, so three are listed. They come from a hash map, so
  // their order is not fixed.
  EXPECT_THAT(texts, UnorderedElementsAre("\xE2\x96\x81", "\xE2\x96\x85", "x"));
  std::vector<std::pair<std::string, int64_t>> pairs;
  ASSERT_TRUE(model->GetSymbolVec(&pairs));
  EXPECT_THAT(pairs, UnorderedElementsAre(std::make_pair("\xE2\x96\x81", 0),
                                          std::make_pair("\xE2\x96\x85", 0),
                                          std::make_pair("x", 70)));
}

TEST(WordPieceModelDeathTest, CallerErrors) {
  const auto model = Load(Abcd());
  std::vector<int> ids;
  // A failed CHECK ends the process, so EXPECT_DEATH runs the call in a child process and matches
  // the message it prints.
  EXPECT_DEATH(model->EncodeSingle("a", &ids, -1), "max_symbols >= 0");
  // The cast picks the overload with ids, since a bare nullptr would fit the one with texts
  // equally well.
  EXPECT_DEATH(model->EncodeSingle("a", static_cast<std::vector<int>*>(nullptr), 0),
               "output != nullptr");
  EXPECT_DEATH(model->GetBasicStrings("a", nullptr), "s != nullptr");
}

}  // namespace
}  // namespace nlp
