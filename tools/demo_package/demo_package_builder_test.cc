#include "tools/demo_package/demo_package_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "nlp/brell/components/common/mobile/model_buffer_registry.h"
#include "nlp/brell/components/reordering/sort/mobile/sort_reordering.h"
#include "nlp/prodlm/offline_lm_approx_map.h"
#include "nlp/tavik/decoder/decoder_options.h"
#include "platform/zip/zip_archive.h"
#include "tools/testing/files.h"
#include "tools/testing/temp_dir.h"
#include "translating/native_app/dictionary/mergeddictlookup.h"
#include "translating/native_app/dictionary/test_dictionary.h"
#include "translating/native_app/dictionary/word_cases.h"
#include "translating/native_app/dictionary/word_classes.h"

namespace tools {
namespace demo_package {
namespace {

namespace md = translating::native_app::mergeddict;
using ::testing::ElementsAre;
using ::testing::Pair;

// The phrase table the engine builds for `sentence` (words separated by
// spaces): source phrase -> (target, float cost) in the table's order.
std::map<std::string, std::vector<std::pair<std::string, float>>> PhraseTable(
    const md::MergedDictState& state, const std::string& sentence) {
  std::vector<absl::string_view> words = absl::StrSplit(sentence, ' ');
  std::vector<std::string> texts;
  std::vector<uint32_t> numbers;
  md::ConvertSourceToInternal(state, words, &texts, &numbers);
  md::PhraseTable table;
  md::TextTranslatePiece(state, numbers, &table);
  std::map<std::string, std::vector<std::pair<std::string, float>>> out;
  for (const auto& [source, targets] : table) {
    for (const md::DecoderTargetAndCost& t : targets) out[source].emplace_back(t.target, t.cost);
  }
  return out;
}

// The targets of one source phrase, best first (the decoder's order of
// preference; the table itself orders them by text).
std::vector<std::string> Best(std::vector<std::pair<std::string, float>> targets) {
  std::stable_sort(targets.begin(), targets.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  for (const auto& t : targets) out.push_back(t.first);
  return out;
}

constexpr char kSpanishArpa[] = R"(\data\
ngram 1=4
ngram 2=2

\1-grams:
-99	<s>	-0.3
-1.0	</s>
-0.5	la	-0.2
-0.7	casa	-0.2

\2-grams:
-0.1	<s> la
-0.2	la casa

\end\
)";

constexpr char kEnglishArpa[] = R"(\data\
ngram 1=3

\1-grams:
-99	<s>
-1.0	</s>
-0.6	house

\end\
)";

DemoInputs SmallInputs() {
  DemoInputs inputs;
  inputs.en_es = {
      {"house", "casa", 20},
      {"red", "rojo", 20},
      {"red", "roja", 55},
      {"the", "el", 0},
      {"the", "la", 25},
      {"the house", "la casa", 20},
      {"no such file", "no existe el archivo", 10},
      {"no", "no", 0},
      {"file", "archivo", 0},
      {"sí", "yes", 0},  // source words that are English only here
      {"snow", "nieve€", 0},  // a target word outside the character set: left out
  };
  inputs.es_en = {
      {"casa", "house", 20},
      {"la casa", "the house", 20},
      {"roja", "red", 30},
      {"la", "the", 0},
  };
  inputs.lm_es_arpa = kSpanishArpa;
  inputs.lm_en_arpa = kEnglishArpa;
  // English adjectives follow their nouns in Spanish; the other way has no
  // reordering model.
  inputs.reorder_en_es = *ReorderingModelImage("classes\t2\nswap\t1\t0\nword\thouse\t0\nword\tred\t1\n");
  return inputs;
}

TEST(DemoPackageBuilderTest, TheEngineFindsEveryKindOfEntryInBothDirections) {
  absl::StatusOr<DemoPackageFiles> files = BuildDemoPackageFiles(SmallInputs());
  ASSERT_TRUE(files.ok()) << files.status();

  md::TestDictionary en_es({files->both, files->from_en, files->update}, "en", "es");
  ASSERT_TRUE(en_es.ok());
  const auto table = PhraseTable(en_es.state(), "The house is red");
  // Single candidates, candidates in cost order, a two-word source; "is"
  // has none. The costs are -1/100 of the entries' (the first option's to
  // a multiple of 8).
  EXPECT_THAT(Best(table.at("the")), ElementsAre("el", "la"));
  EXPECT_THAT(Best(table.at("house")), ElementsAre("casa"));
  EXPECT_THAT(Best(table.at("the house")), ElementsAre("la casa"));
  EXPECT_THAT(Best(table.at("red")), ElementsAre("rojo", "roja"));
  EXPECT_EQ(table.count("is"), 0u);
  EXPECT_FLOAT_EQ(table.at("house")[0].second, -0.16f);
  EXPECT_FLOAT_EQ(table.at("the")[0].second, 0.0f);
  for (const auto& [target, cost] : table.at("red")) {
    EXPECT_NEAR(cost, target == "rojo" ? -0.20 : -0.55, 0.05) << target;
  }

  // A three-word source whose two-word start has no translation of its own.
  const auto chain = PhraseTable(en_es.state(), "no such file");
  EXPECT_THAT(Best(chain.at("no such file")), ElementsAre("no existe el archivo"));
  EXPECT_EQ(chain.count("no such"), 0u);
  EXPECT_EQ(chain.count("such"), 0u);
  EXPECT_THAT(Best(chain.at("no")), ElementsAre("no"));
  EXPECT_EQ(PhraseTable(en_es.state(), "snow").count("snow"), 0u);

  md::TestDictionary es_en({files->both, files->from_es, files->update}, "es", "en");
  ASSERT_TRUE(es_en.ok());
  const auto back = PhraseTable(es_en.state(), "La casa roja");
  EXPECT_THAT(Best(back.at("la casa")), ElementsAre("the house"));
  EXPECT_THAT(Best(back.at("roja")), ElementsAre("red"));
  EXPECT_THAT(Best(back.at("la")), ElementsAre("the"));
}

// The payload (at byte 32) and version of the one segment of `type` among
// the loaded segments.
std::pair<absl::string_view, uint32_t> Payload(const md::MergedDictState& state, uint32_t type) {
  std::pair<absl::string_view, uint32_t> found;
  int count = 0;
  for (const md::SegmentArea& area : state.segment_areas) {
    if (md::SegmentTypeOf(area.start) != type) continue;
    ++count;
    found = {absl::string_view(reinterpret_cast<const char*>(area.start) + 32, area.length - 32),
             md::SegmentVersionOf(area.start)};
  }
  EXPECT_EQ(count, 1) << "segments of type " << type;
  return found;
}

TEST(DemoPackageBuilderTest, EachDirectionCarriesItsLanguageModelAndDecoderOptions) {
  absl::StatusOr<DemoPackageFiles> files = BuildDemoPackageFiles(SmallInputs());
  ASSERT_TRUE(files.ok()) << files.status();
  struct Case {
    std::string file, src, trg;
    uint32_t lm_type, options_type;
    i18n::languages::Language source, target;
    uint32_t max_order;
    std::string todo;
  };
  for (const Case& c :
       {Case{files->from_en, "en", "es", 11, 30, i18n::languages::ENGLISH, i18n::languages::SPANISH, 2,
             "upp_noseg:reorder_mobile_sort_enes"},
        Case{files->from_es, "es", "en", 10, 31, i18n::languages::SPANISH, i18n::languages::ENGLISH, 1,
             "upp_noseg"}}) {
    SCOPED_TRACE(c.src + "->" + c.trg);
    md::TestDictionary dict({files->both, c.file}, c.src, c.trg);
    ASSERT_TRUE(dict.ok());
    const auto [lm_bytes, lm_version] = Payload(dict.state(), c.lm_type);
    EXPECT_EQ(lm_version, 257u);  // padding factor 8
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lm_bytes.data()) % 8, 0u);
    bool loaded = false;
    uint64_t used = 0;
    OfflineLMApproxMap lm(lm_bytes.data(), lm_bytes.size(), 8, &loaded, &used);
    ASSERT_TRUE(loaded) << lm.load_error();
    EXPECT_LE(used, lm_bytes.size());
    EXPECT_LT(lm_bytes.size() - used, 16u);
    EXPECT_EQ(lm.GetVocabFingerprintingName(), "Thumbprint");
    EXPECT_EQ(lm.max_order(), c.max_order);

    const auto [options_bytes, options_version] = Payload(dict.state(), c.options_type);
    EXPECT_EQ(options_version, 257u);
    bool ok = false;
    ::DecoderOptions options(options_bytes, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(options.src_lang, c.source);
    EXPECT_EQ(options.trg_lang, c.target);
    ASSERT_EQ(options.modes.count(tavik::TEXT), 1u);
    EXPECT_EQ(options.modes.at(tavik::TEXT).lm_weight.size(), 3u);
    EXPECT_EQ(options.modes.at(tavik::TEXT).preproc_todo, c.todo);
    // The reordering model the to-do names, 8-aligned for the engine.
    EXPECT_EQ(dict.state().reorder_model_data != nullptr, c.todo != "upp_noseg");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(dict.state().reorder_model_data) % 8, 0u);
    EXPECT_EQ(options.modes.at(tavik::TEXT).ngram_order, static_cast<int32_t>(c.max_order));
    EXPECT_TRUE(CheckDecoderOptions(options, &lm).ok()) << CheckDecoderOptions(options, &lm);
  }
}

TEST(DemoPackageBuilderTest, WordsOutsideTheOneByteCharacterSetAreLeftOut) {
  const std::pair<const char*, bool> cases[] = {
      {"casa", true},    {"año", true},  {"¿qué", true},  {"Ñu", true}, {"a-b", true},
      {"", false},       {"a b", false}, {"€", false},    {"ŝ", false}, {"\x7f", false},
      {"\xc2\x85", false},  // U+0085, a control character
      {"\xc3", false},      // truncated
  };
  for (const auto& [word, encodable] : cases) EXPECT_EQ(Encodable(word), encodable) << word;
}

TEST(DemoPackageBuilderTest, MalformedReorderingModelsNameTheirLine) {
  EXPECT_TRUE(ReorderingModelImage("classes\t3\nswap\t0\t2\nword\tcar\t0\n").ok());
  EXPECT_TRUE(ReorderingModelImage("classes\t1\n").ok());
  const std::pair<const char*, int> cases[] = {
      {"swap\t0\t1\n", 1},                            // before the class count
      {"classes\t0\n", 1},                             // no classes
      {"classes\t2\nswap\t0\t2\n", 2},                // a class out of range
      {"classes\t2\nswap\t0\n", 2},                   // a missing field
      {"classes\t2\nword\t\t1\n", 2},                 // an empty word
      {"classes\t2\nword\tcar\t-1\n", 2},             // a negative class
      {"classes\t2\nword\tcar\t0\nsort\t1\n", 3},    // an unknown line
  };
  for (const auto& [text, line] : cases) {
    absl::StatusOr<std::string> image = ReorderingModelImage(text);
    ASSERT_FALSE(image.ok()) << text;
    EXPECT_EQ(image.status().message(), "bad reordering model line " + std::to_string(line))
        << text;
  }
}

TEST(DemoPackageBuilderTest, MalformedPhraseEntriesNameTheirLine) {
  EXPECT_TRUE(ParseLexicon("a\tb\t3\nc d\te\t0\n").ok());
  for (const char* text : {"a\tb\n", "a\tb\tx\n", "ok\tok\t1\n\tb\t2\n", "a\tb\t-1\n"}) {
    absl::StatusOr<std::vector<PhraseEntry>> entries = ParseLexicon(text);
    EXPECT_FALSE(entries.ok()) << text;
  }
  EXPECT_EQ(ParseLexicon("ok\tok\t1\na\tb\n").status().message(), "bad phrase entry on line 2");
}

// The package the build made from the Debian data: the engine loads it and
// finds real vocabulary with its inflections, determiners agreeing with
// nouns, verb phrases, the plural of a noun the generator lacks and a
// function-word phrase; and its reordering model puts a Spanish adjective
// before its noun.
TEST(DemoPackageBuilderTest, TheGeneratedPackageTranslatesRealVocabulary) {
  const std::filesystem::path zip = std::filesystem::path(DEMO_PACKAGE_DIR) / "en_es.zip";
  ASSERT_TRUE(std::filesystem::exists(zip)) << zip << " was not built";
  TempDir dir("demo_package_test");
  platform::ErrorPtr error;
  ASSERT_TRUE(platform::ZipArchive::UnzipFileAtPath(zip, dir.path(), &error));
  const std::filesystem::path d = dir.path() / "dict.en_es_25";
  const std::string both = ReadFile(d / "merged_dict_en_es_25_both.bin");

  md::TestDictionary en_es({both, ReadFile(d / "merged_dict_en_es_25_from_en.bin")}, "en", "es");
  ASSERT_TRUE(en_es.ok());
  const auto table = PhraseTable(en_es.state(), "the house is red");
  EXPECT_EQ(Best(table.at("the house"))[0], "la casa");
  EXPECT_EQ(Best(table.at("is"))[0], "es");
  EXPECT_THAT(Best(table.at("red")), ::testing::IsSupersetOf({"rojo", "roja", "rojos", "rojas"}));
  const auto copied = PhraseTable(en_es.state(), "the files were copied");
  EXPECT_EQ(Best(copied.at("the files"))[0], "los ficheros");
  EXPECT_EQ(Best(copied.at("were copied"))[0], "fueron copiados");

  md::TestDictionary es_en({both, ReadFile(d / "merged_dict_en_es_25_from_es.bin")}, "es", "en");
  ASSERT_TRUE(es_en.ok());
  const auto back = PhraseTable(es_en.state(), "la casa es roja");
  EXPECT_EQ(Best(back.at("la"))[0], "the");
  EXPECT_EQ(Best(back.at("la casa"))[0], "the house");
  // The verb reading comes with the pronoun its ending tells ("he
  // marries"); the language model chooses between them.
  EXPECT_THAT(Best(back.at("casa")), ::testing::IsSupersetOf({"house", "he marries"}));
  EXPECT_EQ(Best(back.at("roja"))[0], "red");
  const auto cannot = PhraseTable(es_en.state(), "no se puede abrir los ficheros");
  EXPECT_EQ(Best(cannot.at("no se puede"))[0], "cannot");
  EXPECT_EQ(Best(cannot.at("ficheros"))[0], "files");
  ASSERT_NE(es_en.state().reorder_model_data, nullptr);
  const std::string model(reinterpret_cast<const char*>(es_en.state().reorder_model_data),
                          es_en.state().reorder_model_size);
  auto registration = nlp_brell::mobile::ModelBufferRegistry::Global().Register(
      nlp_brell::mobile::ModelBuffer::Copy(model));
  ASSERT_TRUE(registration.ok());
  auto reorderer = nlp_brell::mobile::SortReordering::Create(
      {{"model_data_handle", registration->handle()}});
  ASSERT_TRUE(reorderer.ok()) << reorderer.status();
  std::vector<absl::string_view> words = absl::StrSplit("compramos un coche rojo ayer", ' ');
  std::vector<std::vector<int>> orders;
  std::vector<double> scores;
  EXPECT_EQ((*reorderer)->Reorder(1, words, &orders, &scores), "compramos un rojo coche ayer");
}

// The package's Spanish word classes: the nouns' own gender (whatever
// their ending tells), the adjectives, and the nouns and verb forms that
// are no adjectives; the index the engine reads is the table's.
TEST(DemoPackageBuilderTest, TheGeneratedPackageCarriesTheSpanishWordClasses) {
  const std::filesystem::path zip = std::filesystem::path(DEMO_PACKAGE_DIR) / "en_es.zip";
  ASSERT_TRUE(std::filesystem::exists(zip)) << zip << " was not built";
  TempDir dir("demo_package_test");
  platform::ErrorPtr error;
  ASSERT_TRUE(platform::ZipArchive::UnzipFileAtPath(zip, dir.path(), &error));
  const absl::StatusOr<md::WordClasses> table = md::WordClasses::Parse(
      ReadFile(dir.path() / "dict.en_es_25" / kSpanishWordClassesName));
  ASSERT_TRUE(table.ok()) << table.status();
  const absl::StatusOr<md::WordClasses> classes =
      md::WordClasses::ReadIndex(std::make_shared<tolvane::device::mt::embedded::StringFileHandle>(
          ReadFile(dir.path() / "dict.en_es_25" / kSpanishWordClassIndexName)));
  ASSERT_TRUE(classes.ok()) << classes.status();
  EXPECT_EQ(classes->index(), table->index());
  const struct {
    const char* word;
    bool feminine;
    bool plural;
  } kNouns[] = {{"madre", true, false}, {"llave", true, false}, {"noche", true, false},
                {"ciudad", true, false}, {"casas", true, true}, {"modo", false, false},
                {"ordenador", false, false}, {"problema", false, false}, {"mano", true, false}};
  for (const auto& n : kNouns) {
    const md::WordClass* word = classes->Find(n.word);
    ASSERT_NE(word, nullptr) << n.word;
    EXPECT_TRUE(word->noun) << n.word;
    EXPECT_EQ(word->feminine, n.feminine) << n.word;
    EXPECT_NE(word->masculine, n.feminine) << n.word;
    EXPECT_EQ(word->plural, n.plural) << n.word;
  }
  const md::WordClass* agua = classes->Find("agua");
  ASSERT_NE(agua, nullptr);
  EXPECT_TRUE(agua->feminine && agua->takes_el);
  for (const char* adjective : {"blanco", "blancas", "cansada", "grande", "fría"}) {
    const md::WordClass* word = classes->Find(adjective);
    ASSERT_NE(word, nullptr) << adjective;
    EXPECT_TRUE(word->adjective) << adjective;
  }
  for (const char* other : {"modo", "correo", "juego"}) {
    const md::WordClass* word = classes->Find(other);
    ASSERT_NE(word, nullptr) << other;
    EXPECT_FALSE(word->adjective) << other;
  }
  const md::WordClass* juego = classes->Find("juego");
  ASSERT_NE(juego, nullptr);
  EXPECT_TRUE(juego->noun && juego->verb);
}

// The package's tables of how each language's text writes its words: the
// acronyms whose small letters spell an everyday word are written in
// capitals, the words written so for emphasis are not; names are written
// with their capital inside a sentence, the words of titles small. The
// index the engine reads is the table's.
TEST(DemoPackageBuilderTest, TheGeneratedPackageCarriesHowEachLanguageWritesItsWords) {
  const std::filesystem::path zip = std::filesystem::path(DEMO_PACKAGE_DIR) / "en_es.zip";
  ASSERT_TRUE(std::filesystem::exists(zip)) << zip << " was not built";
  TempDir dir("demo_package_test");
  platform::ErrorPtr error;
  ASSERT_TRUE(platform::ZipArchive::UnzipFileAtPath(zip, dir.path(), &error));
  const struct {
    const char* language;
    const char* word;
    bool in_capitals;
    bool capitalised;
  } kWords[] = {
      {"en", "it", true, false},        {"en", "who", true, false},
      {"en", "not", false, false},      {"en", "very", false, false},
      {"en", "all", false, false},      {"en", "linux", false, true},
      {"en", "debian", false, true},    {"en", "version", false, false},
      {"en", "control", false, false},  {"en", "tools", false, false},
      {"es", "nunca", false, false},    {"es", "todos", false, false},
      {"es", "linux", false, true},     {"es", "herramientas", false, false},
  };
  for (const char* language : {"en", "es"}) {
    const std::string name = absl::StrCat(md::kWordCasesFilePrefix, language,
                                          md::kWordCasesFileSuffix);
    const absl::StatusOr<md::WordCases> table =
        md::WordCases::Parse(ReadFile(dir.path() / "dict.en_es_25" / name));
    ASSERT_TRUE(table.ok()) << name << ": " << table.status();
    const std::string index_name =
        absl::StrCat(md::kWordCasesFilePrefix, language, md::kWordCaseIndexFileSuffix);
    const absl::StatusOr<md::WordCases> cases =
        md::WordCases::ReadIndex(std::make_shared<tolvane::device::mt::embedded::StringFileHandle>(
            ReadFile(dir.path() / "dict.en_es_25" / index_name)));
    ASSERT_TRUE(cases.ok()) << index_name << ": " << cases.status();
    EXPECT_EQ(cases->index(), table->index()) << index_name;
    for (const auto& w : kWords) {
      if (std::string(w.language) != language) continue;
      EXPECT_EQ(cases->WrittenInCapitals(w.word), absl::optional<bool>(w.in_capitals))
          << language << " " << w.word;
      EXPECT_EQ(cases->WrittenCapitalised(w.word), absl::optional<bool>(w.capitalised))
          << language << " " << w.word;
    }
  }
}

}  // namespace
}  // namespace demo_package
}  // namespace tools
