// English and Spanish typed through the HMM engine's own interface over the
// data sets this build made: a word typed with one mistake gives the
// intended word among the first candidates.
#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_factory.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/dictionary_interface.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/transliteration/internal/scheme_file_utils.h"
#include "tools/input_engine/data/data_set_layout.h"
#include "tools/input_engine/data/data_set_test_utils.h"
#include "tools/input_engine/data/typed_candidates.h"
#include "tools/testing/command.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"

// Its own namespace: the folder's tests build as one unit.
namespace i18n_input::engine::hmm::data_sets::typing_corrections {
namespace {

using ::testing::Contains;

constexpr char kUser[] = "default_user_id";
constexpr int kFirstCandidates = 3;

class TypingCorrectionsTest : public ::testing::Test {
 protected:
  // The engine of one data set, enrolled once.
  HmmEngine* Engine(const std::string& name) {
    std::unique_ptr<HmmEngine>& engine = engines_[name == kEnglishEngine ? 0 : 1];
    if (engine != nullptr) return engine.get();
    const std::string dir = EngineDir(name);
    EXPECT_TRUE(EnrollDataSchemeFromFile(dir + "/" + kDataSchemeFile, BINARY_SCHEME_FILE, dir,
                                         factory_.GetDataManager()));
    EXPECT_TRUE(EnrollSettingSchemeFromFile(dir + "/" + kSettingSchemeFile, BINARY_SCHEME_FILE,
                                            name, kUser, factory_.GetSettingManager()));
    engine = factory_.CreateEngine(name, kUser);
    EXPECT_TRUE(engine->initialized());
    return engine.get();
  }

  // The word dictionary of one data set, loaded once.
  const DictionaryInterface* Words(const std::string& name) {
    const int i = name == kEnglishEngine ? 0 : 1;
    if (words_[i] == nullptr) {
      const std::string dir = EngineDir(name);
      EXPECT_TRUE(EnrollDataSchemeFromFile(dir + "/" + kDataSchemeFile, BINARY_SCHEME_FILE, dir,
                                           &words_manager_));
      words_[i] = std::make_unique<TypedDataModel<DictionaryInterface>>(
          &words_manager_, kDictionaryFile, "dictionary");
    }
    return words_[i]->get();
  }

  // The lexicon of one data set, as type_words reads it: the word
  // dictionary and that of the other forms.
  std::vector<const DictionaryInterface*> Lexicon(const std::string& name) {
    const int i = name == kEnglishEngine ? 0 : 1;
    std::vector<const DictionaryInterface*> lexicon = {Words(name)};
    if (forms_[i] == nullptr) {
      forms_[i] = std::make_unique<TypedDataModel<DictionaryInterface>>(
          &words_manager_, kFormsDictionaryFile, "dictionary");
    }
    if (forms_[i]->get() != nullptr) lexicon.push_back(forms_[i]->get());
    return lexicon;
  }

  HmmEngineFactory factory_;
  std::unique_ptr<HmmEngine> engines_[2];
  DataManager words_manager_;
  std::unique_ptr<TypedDataModel<DictionaryInterface>> words_[2];
  std::unique_ptr<TypedDataModel<DictionaryInterface>> forms_[2];
};

// One mistake of each kind the Latin correction model undoes: two letters
// swapped, a neighbouring key, a letter left out, a letter doubled.
TEST_F(TypingCorrectionsTest, MistypedWordGivesTheIntendedWord) {
  const struct {
    const char* engine;
    const char* typed;
    const char* intended;
  } kCases[] = {
      {kEnglishEngine, "teh", "the"},
      {kEnglishEngine, "recieve", "receive"},
      {kEnglishEngine, "hpuse", "house"},     // o -> p, its neighbour
      {kEnglishEngine, "govenment", "government"},
      {kEnglishEngine, "whitch", "which"},
      {kSpanishEngine, "csaa", "casa"},
      {kSpanishEngine, "gobienro", "gobierno"},
      {kSpanishEngine, "ciudsd", "ciudad"},   // a -> s
      {kSpanishEngine, "tiempoo", "tiempo"},
      {kSpanishEngine, "casaa", "casa"},
      {kEnglishEngine, "housee", "house"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.engine) + " " + c.typed);
    EXPECT_THAT(TypedCandidates(Engine(c.engine), c.typed, kFirstCandidates),
                Contains(c.intended));
  }
}

// The corrections offered are words of the data set's lexicon, never the
// typed text, several words written together ("acoolare" for "acomodate",
// "definetell" for "definately") nor the typed text with a letter corrected
// into no word ("pythón" for "python", "pithon"), and the intended word of
// a word with one mistake is the first of them.
TEST_F(TypingCorrectionsTest, CorrectionsAreWordsOfTheDataSet) {
  const struct {
    const char* engine;
    const char* typed;
    const char* first;  // the first correction; "" for none
  } kCases[] = {
      {kEnglishEngine, "acomodate", ""},  // two mistakes: no word is one away
      {kEnglishEngine, "definately", "definitely"},
      {kEnglishEngine, "becau", "because"},  // a completion
      {kEnglishEngine, "thank", "thanks"},   // a word typed right: others
      {kSpanishEngine, "tanbien", "también"},
      {kSpanishEngine, "csaa", "casa"},
      // Names and technical words the lexicon holds or lacks.
      {kSpanishEngine, "python", ""},
      {kSpanishEngine, "Python", ""},
      {kEnglishEngine, "python", ""},
      {kSpanishEngine, "polkit", ""},
      {kEnglishEngine, "nmcli", ""},
      {kSpanishEngine, "systemd", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.engine) + " " + c.typed);
    HmmEngine* engine = Engine(c.engine);
    TypedCandidates(engine, c.typed, kFirstCandidates);
    const std::vector<const DictionaryInterface*> lexicon = Lexicon(c.engine);
    const std::vector<std::string> corrections =
        Corrections(engine, lexicon, c.typed, kFirstCandidates);
    EXPECT_LE(corrections.size(), static_cast<size_t>(kFirstCandidates));
    if (*c.first != '\0') {
      ASSERT_FALSE(corrections.empty());
      EXPECT_EQ(corrections.front(), c.first);
    }
    for (const std::string& correction : corrections) {
      EXPECT_NE(correction, c.typed);
      EXPECT_TRUE(IsTypedWord(lexicon, correction)) << correction;
    }
  }
}

// The lexicon holds the words of the word lists and the language model's
// words in use, not the misspellings the model's text holds beside them: a
// word written without its accents ("tambien" beside "también") or one slip
// from a far likelier word ("hunderd") is no word of its own, while a word
// typed right stays one ("esta" beside "está", the model's lower-case
// "israel" beside "Israel", "grey" beside the likelier "grew"; the last a
// word only as typed, as present-day text does not use it).
TEST_F(TypingCorrectionsTest, LexiconHoldsWordsNotTheirMisspellings) {
  const struct {
    const char* engine;
    const char* word;
    bool is_word;
  } kCases[] = {
      {kSpanishEngine, "tambien", false},   {kSpanishEngine, "dias", false},
      {kSpanishEngine, "despues", false},   {kSpanishEngine, "podriamos", false},
      {kSpanishEngine, "seran", false},     {kSpanishEngine, "también", true},
      {kSpanishEngine, "días", true},       {kSpanishEngine, "esta", true},
      {kSpanishEngine, "está", true},       {kSpanishEngine, "canciones", true},
      {kSpanishEngine, "israel", true},     {kEnglishEngine, "hunderd", false},
      {kEnglishEngine, "suprised", false},  {kEnglishEngine, "hundred", true},
      {kEnglishEngine, "surprised", true},  {kEnglishEngine, "grey", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.engine) + " " + c.word);
    const std::vector<const DictionaryInterface*> lexicon = Lexicon(c.engine);
    EXPECT_EQ(std::any_of(lexicon.begin(), lexicon.end(),
                          [&c](const DictionaryInterface* words) {
                            return words != nullptr && IsWord(*words, c.word);
                          }),
              c.is_word);
  }
}

// The language model's words that the lexicon takes, on a data set of its
// own: a form of the word list, and a word its text shows unless a likelier
// word differs from it only in its accents or a word of the list one edit
// away is at least ten times likelier; not a word the model only lists
// (the least probable, which its text never shows).
// A small Latin data set that input_engine_data builds in `dir` from a word
// list, a list of other forms and a model, with its word dictionary loaded.
class SmallDataSet {
 public:
  SmallDataSet(const std::filesystem::path& dir, const std::string& words,
               const std::string& forms, const std::string& arpa) {
    tools::WriteFile(dir / "words.txt", words);
    tools::WriteFile(dir / "forms.txt", forms);
    tools::WriteFile(dir / "model.arpa", arpa);
    const std::string data = dir.string();
    const tools::CommandOutcome built = tools::RunCommand(
        "'" INPUT_ENGINE_DATA_PATH "' --latin small '" + data + "/words.txt' '" + data +
        "/forms.txt' '" + data + "/model.arpa' '" + data + "/model.arpa' '" + data + "'");
    EXPECT_EQ(built.status, 0) << built.err;
    const std::string small = data + "/small";
    if (built.status != 0 || !EnrollDataSchemeFromFile(small + "/" + kDataSchemeFile,
                                                       BINARY_SCHEME_FILE, small, &manager_)) {
      return;
    }
    words_ = std::make_unique<TypedDataModel<DictionaryInterface>>(&manager_, kDictionaryFile,
                                                                   "dictionary");
  }

  // The word dictionary, or null where the data set did not build or load.
  const DictionaryInterface* words() const { return words_ == nullptr ? nullptr : words_->get(); }

 private:
  DataManager manager_;
  std::unique_ptr<TypedDataModel<DictionaryInterface>> words_;
};

TEST(TypingLexiconTest, TakesTheModelsWordsThatAreWords) {
  tools::TempDir dir("typing_lexicon_test");
  const std::string arpa = R"(\data\
ngram 1=12
ngram 2=1

\1-grams:
-99.0000	<s>	-0.3000
-1.0000	</s>
-3.0000	<unk>
-1.0000	hundred	-0.3000
-2.5000	hunderd
-1.2000	grew
-1.5000	grey
-1.3000	días
-1.6000	dias
-1.8000	israel
-2.0000	zorp
-3.0000	glorp

\2-grams:
-0.3000	hundred grew

\end\
)";
  const SmallDataSet data(dir.path(), "hundred\ngrew\nIsrael\n", "días\n", arpa);
  const DictionaryInterface* words = data.words();
  ASSERT_NE(words, nullptr);

  const struct {
    const char* word;
    bool is_word;
  } kCases[] = {
      {"hundred", true},  {"grew", true},  {"Israel", true},  // the word list
      {"días", true},                                         // a form of it
      {"dias", false},     // "días" without its accent
      {"hunderd", false},  // one slip from "hundred", 31 times likelier
      {"grey", true},      // one slip from "grew", only twice as likely
      {"israel", true},    // "Israel" in lower case
      {"zorp", true},      // no word near it
      {"glorp", false},    // listed by the model, never in its text
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(IsWord(*words, c.word), c.is_word);
  }
}

// A word typed right is offered no misspelling of itself ("tambien" for
// "también"), and the misspelling is corrected to it.
TEST_F(TypingCorrectionsTest, NoMisspellingCorrectsAWordTypedRight) {
  const struct {
    const char* engine;
    const char* word;
    const char* misspelling;
  } kCases[] = {
      {kSpanishEngine, "también", "tambien"},
      {kSpanishEngine, "días", "dias"},
      {kSpanishEngine, "después", "despues"},
      {kEnglishEngine, "hundred", "hunderd"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.engine) + " " + c.word);
    HmmEngine* engine = Engine(c.engine);
    TypedCandidates(engine, c.word, kFirstCandidates);
    EXPECT_THAT(Corrections(engine, Lexicon(c.engine), c.word, kFirstCandidates),
                ::testing::Not(Contains(c.misspelling)));
    TypedCandidates(engine, c.misspelling, kFirstCandidates);
    const std::vector<std::string> corrections =
        Corrections(engine, Lexicon(c.engine), c.misspelling, kFirstCandidates);
    ASSERT_FALSE(corrections.empty());
    EXPECT_EQ(corrections.front(), c.word);
  }
}

// A word one edit from what was typed, or one that completes it, comes
// before words further away, however much likelier the language model finds
// them ("and", "end" for "mnd").
TEST_F(TypingCorrectionsTest, WordsOneEditAwayComeFirst) {
  const struct {
    const char* engine;
    const char* typed;
    const char* intended;
  } kCases[] = {
      {kEnglishEngine, "mnd", "mind"},    {kEnglishEngine, "shre", "share"},
      {kEnglishEngine, "wran", "warn"},   {kEnglishEngine, "becau", "because"},
      {kSpanishEngine, "gobienro", "gobierno"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.engine) + " " + c.typed);
    HmmEngine* engine = Engine(c.engine);
    TypedCandidates(engine, c.typed, kFirstCandidates);
    EXPECT_THAT(Corrections(engine, Lexicon(c.engine), c.typed, kFirstCandidates),
                Contains(c.intended));
  }
}

TEST(OneEditApartTest, OneCharacterReplacedAddedLeftOutOrTwoSwapped) {
  const struct {
    const char* a;
    const char* b;
    bool one_edit;
  } kCases[] = {
      {"mind", "mand", true},   {"mind", "mnd", true},    {"mnd", "mind", true},
      {"mind", "minds", true},  {"mind", "imnd", true},   {"mind", "midn", true},
      {"mind", "mind", false},  {"mind", "dimn", false},  {"mind", "mi", false},
      {"mind", "amndx", false}, {"días", "dias", true},   {"días", "dís", true},
      {"", "a", true},          {"", "", false},          {"ab", "ba", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(OneEditApart(c.a, c.b), c.one_edit);
  }
}

// Where keys lie: side by side in a row, touching across the stagger of
// rows next to each other, or apart (also a letter with no key of its own).
TEST(KeyPlaceOfTest, RowsAndTheRowsAboveAndBelow) {
  const struct {
    char32_t a;
    char32_t b;
    KeyPlace place;
  } kCases[] = {
      {U'g', U'h', KeyPlace::kRow},      {U'h', U'g', KeyPlace::kRow},
      {U'p', U'o', KeyPlace::kRow},      {U'g', U't', KeyPlace::kRowAbove},
      {U'g', U'y', KeyPlace::kRowAbove}, {U'c', U'f', KeyPlace::kRowAbove},
      {U'f', U'c', KeyPlace::kRowAbove}, {U'a', U'q', KeyPlace::kRowAbove},
      {U'g', U'r', KeyPlace::kApart},    {U'c', U'g', KeyPlace::kApart},
      {U'q', U'p', KeyPlace::kApart},    {U'z', U'q', KeyPlace::kApart},
      {U'h', U'h', KeyPlace::kApart},    {U'\u00f1', U'l', KeyPlace::kApart},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(KeyPlaceOf(c.a, c.b), c.place)
        << static_cast<uint32_t>(c.a) << " " << static_cast<uint32_t>(c.b);
  }
}

// The cost of the slips that make a typed word of a word: each slip at
// the cost of its kind, the cheapest way when several make it, accents and
// letter case aside.
TEST(SlipCostTest, EachSlipAtTheCostOfItsKind) {
  const SlipCosts& c = kSlipCosts;
  const struct {
    const char* typed;
    const char* word;
    float cost;
  } kCases[] = {
      {"hpuse", "house", c.row_key},
      {"hluse", "house", c.row_above_key},
      {"seperate", "separate", c.vowel},
      {"htop", "stop", c.other_key},
      {"housee", "house", c.doubled},
      {"hoiuse", "house", c.extra_neighbour},
      {"hozuse", "house", c.extra_other},
      {"tomorow", "tomorrow", c.dropped_double},
      {"hose", "house", c.dropped},
      {"ouse", "house", c.dropped_first},
      {"teh", "the", c.swapped},
      {"tommorow", "tomorrow", c.doubled + c.dropped_double},
      {"acctaully", "actually", c.doubled + c.swapped},
      {"Tambien", "también", 0.0f},
  };
  for (const auto& k : kCases) {
    EXPECT_FLOAT_EQ(SlipCost(k.typed, k.word), k.cost) << k.typed << " " << k.word;
  }
  // A text far longer than any word is no slip of one, however alike.
  const std::string line(kMaxSlipLetters + 1, 'a');
  EXPECT_EQ(SlipCost(line, line.substr(1)), std::numeric_limits<float>::infinity());
  EXPECT_EQ(SlipCost("a", line), std::numeric_limits<float>::infinity());
}

// The lexicon's words two slips or so from a typed word, on a data set of
// its own: the walk finds exactly the words of its dictionary that slips
// of at most kNearSlipCost make the typed text of (SlipCost, checked word
// by word), with the costs the dictionary stores (likelier words cheaper).
TEST(NearWordsTest, FindsTheWordsWithinTheSlipsCost) {
  tools::TempDir dir("near_words_test");
  const std::vector<std::string> listed = {
      "tomorrow", "tomato", "morrow", "happen", "happens", "hapten", "actually", "factually",
      "recommend", "commend", "también", "tambor", "stop", "top"};
  std::string words_text;
  for (const std::string& w : listed) words_text += w + "\n";
  const std::string arpa = R"(\data\
ngram 1=6

\1-grams:
-99.0000	<s>
-1.0000	</s>
-3.0000	<unk>
-1.5000	tomorrow
-2.5000	tomato
-1.2000	happen

\end\
)";
  const SmallDataSet data(dir.path(), words_text, "", arpa);
  const DictionaryInterface* words = data.words();
  ASSERT_NE(words, nullptr);

  for (const char* typed : {"tommorow", "hapenn", "acctaully", "reccomend", "tanbiem", "stpo",
                            "xyzzy", "Tommorow"}) {
    SCOPED_TRACE(typed);
    std::vector<std::string> expected;
    for (const std::string& w : listed) {
      if (IsWord(*words, w) && SlipCost(typed, w) <= kNearSlipCost) expected.push_back(w);
    }
    std::vector<std::string> found;
    for (const Correction& c : NearWords(*words, typed)) found.push_back(c.word);
    EXPECT_THAT(found, ::testing::UnorderedElementsAreArray(expected));
  }
  const std::vector<Correction> near = NearWords(*words, "tommorow");
  ASSERT_FALSE(near.empty());
  EXPECT_EQ(near.front().word, "tomorrow");
  EXPECT_THAT(NearWords(*words, "hapenn"),
              Contains(::testing::Field(&Correction::word, "happen")));
  // The model's likelier word costs less.
  float tomorrow = 0, tomato = 0;
  for (const Correction& c : NearWords(*words, "tommorow")) {
    if (c.word == "tomorrow") tomorrow = c.cost;
  }
  for (const Correction& c : NearWords(*words, "tommato")) {
    if (c.word == "tomato") tomato = c.cost;
  }
  EXPECT_GT(tomato, 0.0f);
  EXPECT_GT(tomorrow, 0.0f);
  EXPECT_LT(tomorrow, tomato);
}

// Which words two slips away are weighed beside the engine's corrections:
// not those one edit away (the engine's own), not for a typed word shorter
// than kNearTypedLetters, not one whose first letter differs, nor a word
// the typed one is made of with two letters or more before or after it.
TEST(NearWordsTest, TwoSlipWords) {
  const struct {
    const char* typed;
    const char* word;
    bool two_slips;
  } kCases[] = {
      {"tommorow", "tomorrow", true},     {"tranfering", "transferring", true},
      {"litretaura", "literatura", true}, {"housee", "house", false},
      {"arping", "spring", false},        {"reimported", "imported", false},
      {"configurarlo", "configurar", false}, {"yyerror", "error", false},
      {"ddpe", "deep", false},            {"Tommorow", "tomorrow", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsTwoSlipWord(c.typed, c.word), c.two_slips) << c.typed << " " << c.word;
  }
}

// Names written with a capital inside, and the coarse words a keyboard
// never puts in place of what was typed, letter case aside.
TEST(CommitGuardsTest, InnerCapitalsAndCoarseWords) {
  EXPECT_TRUE(HasInnerCapital("NumPy"));
  EXPECT_TRUE(HasInnerCapital("digiKam"));
  EXPECT_TRUE(HasInnerCapital("iOS"));
  EXPECT_FALSE(HasInnerCapital("Python"));
  EXPECT_FALSE(HasInnerCapital("Ñandú"));
  EXPECT_FALSE(HasInnerCapital(""));
  EXPECT_TRUE(IsCoarseWord("raping"));
  EXPECT_TRUE(IsCoarseWord("Mierda"));
  EXPECT_TRUE(IsCoarseWord("coño"));
  EXPECT_FALSE(IsCoarseWord("cono"));
  EXPECT_FALSE(IsCoarseWord("arping"));
  EXPECT_FALSE(IsCoarseWord("reaping"));
}

// A word typed without its accents gives the accented word as the first
// correction, before more probable words one mistake away ("dios" for
// "dias", "visión" for "mision"), before its completions ("expediciones")
// and before the same word in another letter case; also with a mistake
// besides.
TEST_F(TypingCorrectionsTest, WordWithoutItsAccentsGivesTheAccentedWordFirst) {
  const struct {
    const char* typed;
    const char* first;
  } kCases[] = {
      {"tambien", "también"},     {"dias", "días"},       {"mision", "misión"},
      {"expedicion", "expedición"}, {"salmeron", "salmerón"}, {"esta", "está"},
      {"espanol", "español"},     {"tanbien", "también"}, {"cancuon", "canción"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    HmmEngine* engine = Engine(kSpanishEngine);
    TypedCandidates(engine, c.typed, kFirstCandidates);
    const std::vector<std::string> corrections =
        Corrections(engine, Lexicon(kSpanishEngine), c.typed, kFirstCandidates);
    ASSERT_FALSE(corrections.empty());
    EXPECT_EQ(corrections.front(), c.first);
  }
}

// A keyboard capitalises after a sentence's end, behind the closing marks
// and white space after it, each read whole: a mark whose bytes look like
// those of a closing mark ("※") is no closing mark.
TEST(BeginsSentenceTest, AfterASentencesEndAndItsClosingMarks) {
  const struct {
    const char* committed;
    bool begins;
  } kCases[] = {
      {"", true},           {"  ", true},          {"Done. ", true},
      {"Done.» ", true},    {"¿Qué?” ", true},     {"Wait\u2026 ", true},
      {"the house ", false}, {"Done.\u203B ", false}, {"café» ", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(BeginsSentence(c.committed), c.begins) << c.committed;
}

}  // namespace
}  // namespace i18n_input::engine::hmm::data_sets::typing_corrections
