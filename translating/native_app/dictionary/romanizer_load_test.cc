// The romanizers a package load builds: both languages' romanizers come
// from the engine registered for their method (here a fake finite-state
// engine that reads a word table), a broken romanizer leaves its language
// without romanizations, and a request with transliteration gets them back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "nlp/plimm/translit/api/translit_model_interface.h"
#include "nlp/plimm/translit/api/translit_rapid_response.pb.h"
#include "tolvane/device/mt/embedded/file_utils.h"
#include "tools/decoder_options/decoder_options_writer.h"
#include "tools/merged_dict/merged_dict_writer.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/temp_dir.h"
#include "translating/native_app/dictionary/merged_dictionary.h"
#include "translating/native_app/dictionary/testing/engine_fakes.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::testing::HasSubstr;
using offline::service::DictSpec;
using offline::service::TranslateRequest;
using offline::service::TranslateResponse;
using translit::api::TranslitModelConfig;
using translit::api::TranslitModelInterface;
using translit::api::TranslitModelInterfaceRegisterer;

// One name serves three places: the file written in the model directory, the key Load looks up
// among the package's files, and the key the last test puts in its URI map. Load's not-found
// message spells it out again as text, and the last test matches that text.
constexpr char kModelFile[] = "model.fst";
constexpr char kTableHeader[] = "word table 1";

// A romanizer over a word table: "word table 1", then one "word<TAB>romanized"
// line per word, read from model.fst in the model directory or among the
// package's files. Unknown words come out as "?".
class WordTableRomanizer : public TranslitModelInterface {
 public:
  // Whole text is refused because the table holds single words: "ঘর কুকুর" handed over in one
  // piece would miss the table and come out as "?".
  WordTableRomanizer(absl::string_view language, const TranslitModelConfig& config,
                     absl::string_view rapid_response, int top_k, absl::string_view service)
      : TranslitModelInterface(language, config, rapid_response, top_k, service,
                               /*accepts_whole_text=*/false) {}

  // The table comes from a model directory when the config names one, and otherwise from the open
  // file handles. Each failure returns a status whose text the tests look for in the log, so
  // rewording a message here breaks them.
  absl::Status Load() override {
    // The base class loads first, and its failure is passed on before the word table is read.
    if (absl::Status status = TranslitModelInterface::Load(); !status.ok()) return status;
    std::string bytes;
    if (!config_.model_path.empty()) {
      absl::StatusOr<std::string> path = GetFilePath(config_.model_path, kModelFile);
      if (!path.ok()) return path.status();
      absl::StatusOr<std::vector<uint8_t>> read = offline::vaultra::FileUtils::GetInstance().Read(*path);
      if (!read.ok()) return read.status();
      bytes.assign(read->begin(), read->end());
    } else {
      // This branch serves a package given file by file, with no model directory. A missing key is
      // an error status, not an empty table.
      const auto it = config_.resource_to_file_handle_map.find(kModelFile);
      if (it == config_.resource_to_file_handle_map.end()) {
        return absl::NotFoundError("no model.fst among the package's files");
      }
      // The bytes are copied by explicit length, so they need no terminating zero and the table
      // holds nothing that points into the handle's memory.
      bytes.assign(it->second->data(), it->second->length());
    }
    // Skipping empty pieces matters for the newline that ends the table: without it the last piece
    // would be an empty row of one column and fail as broken. It also means that an empty file
    // gives no lines, which the next check must catch before it reads lines[0].
    std::vector<std::string> lines = absl::StrSplit(bytes, '\n', absl::SkipEmpty());
    if (lines.empty() || lines[0] != kTableHeader) {
      return absl::DataLossError("model.fst is not a word table");
    }
    for (size_t i = 1; i < lines.size(); ++i) {
      std::vector<std::string> row = absl::StrSplit(lines[i], '\t');
      // A row without a tab splits into one column and a row with two tabs into three; both are
      // refused. Rows before the broken one are already in table_ by then.
      if (row.size() != 2) return absl::DataLossError("model.fst has a broken row");
      // A word listed twice keeps its last romanization.
      table_[row[0]] = row[1];
    }
    return absl::OkStatus();
  }

  // Looks the piece up exactly as given, with no trimming or case folding. An unknown word is not
  // an error, so a miss shows up as "?" in a test's expected string.
  std::string ApplyModel(absl::string_view piece) const override {
    const auto it = table_.find(std::string(piece));
    return it == table_.end() ? "?" : it->second;
  }

 private:
  // Filled by Load and only read afterwards, which lets ApplyModel be const.
  std::map<std::string, std::string> table_;
};

std::string WordTable() { return std::string(kTableHeader) + "\nঘর\tghor\nকুকুর\tkukur\n"; }

// Serialized rules that map `source` to `target`. With `copies` at 2 the same source appears
// twice, which is the input for the duplicate-source case.
std::string Rules(const std::string& source, const std::string& target, int copies = 1) {
  translit::api::TransliterateRapidResponseRules rules;
  for (int i = 0; i < copies; ++i) {
    auto* rule = rules.add_rule();
    rule->set_source(source);
    rule->set_target(target);
  }
  return rules.SerializeAsString();
}

// A Bengali-English package: two words each way.
struct BengaliPackage {
  std::string both;
  std::string from_bn;
  std::string from_en;
  std::string update;
};

// Builds the four files together because they depend on one another: the translations in both
// directions use word numbers from `both`, and the update refers to the Bengali-to-English segment
// of `from_bn`.
BengaliPackage BuildBengaliPackage() {
  using tools::MergedDictWriter;
  using tools::PackedValue;
  MergedDictWriter both("bn", "en"), from_bn("bn", "en"), from_en("bn", "en"),
      update("bn", "en");
  tools::EncodingSpec bengali;
  bengali.charactersize = 2;
  bengali.blocks = {0x00, 0x09};
  both.AddEncoding(bengali);
  both.AddEncoding({});
  const auto bn = both.AddWords(tools::kSharedWordsLangA, {"ঘর", "কুকুর"});
  const auto en = both.AddWords(tools::kSharedWordsLangB, {"house", "dog"});
  // Word numbers are always taken from `both`, whichever file the entry goes into, since that is
  // where the words are stored.
  auto word = [&both](MergedDictWriter::SegmentId segment, const char* text) {
    return both.WordNumber(segment, text);
  };
  // The segment's id is kept because the update below has to name the segment it changes. The
  // opposite direction has no update, so its id is dropped.
  const auto bn_en = from_bn.AddTranslates(
      tools::kTranslatesLangA, 2, both.Ref(bn).nextnum,
      {{word(bn, "ঘর"), PackedValue(word(en, "house"), 8)},
       {word(bn, "কুকুর"), PackedValue(word(en, "dog"), 8)}},
      {both.Ref(bn), both.Ref(en)});
  from_bn.AddPayload(tools::kDecoderOptionsLangA, 256,
                     tools::DecoderOptionsText(tools::TextModeDecoderOptions(
                         i18n::languages::BENGALI, i18n::languages::ENGLISH)));
  from_en.AddTranslates(tools::kTranslatesLangB, 2, both.Ref(en).nextnum,
                        {{word(en, "house"), PackedValue(word(bn, "ঘর"), 8)},
                         {word(en, "dog"), PackedValue(word(bn, "কুকুর"), 8)}},
                        {both.Ref(en), both.Ref(bn)});
  from_en.AddPayload(tools::kDecoderOptionsLangB, 256,
                     tools::DecoderOptionsText(tools::TextModeDecoderOptions(
                         i18n::languages::ENGLISH, i18n::languages::BENGALI)));
  // The update repeats the translation of ঘর as "house" with 16 in place of 8. The word stays the
  // same, so the expected translations do not depend on which value is used.
  update.AddUpdate(tools::kUpdateLangA, from_bn.Ref(bn_en),
                   {{word(bn, "ঘর"), PackedValue(word(en, "house"), 16)}});
  // The values must follow the field order of BengaliPackage, as they are all strings and a swap
  // would still compile. A failed Build stops the run at value().
  return {both.Build().value(), from_bn.Build().value(), from_en.Build().value(),
          update.Build().value()};
}

// GoogleTest makes a new fixture for each test, so a test may damage or delete the romanizer's
// files without affecting the others.
class RomanizerLoadTest : public ::testing::Test {
 protected:
  RomanizerLoadTest() {
    const BengaliPackage package = BuildBengaliPackage();
    tools::WriteFile(dir_ / "merged_dict_bn_en_25_both.bin", package.both);
    tools::WriteFile(dir_ / "merged_dict_bn_en_25_from_bn.bin", package.from_bn);
    tools::WriteFile(dir_ / "merged_dict_bn_en_25_from_en.bin", package.from_en);
    tools::WriteFile(dir_ / "merged_dict_bn_en_25_update.bin", package.update);
    // The word table is there by default but the rules file is not; a test that needs rules writes
    // them before it loads.
    tools::WriteFile(translit_dir_ / kModelFile, WordTable());
  }

  // A spec that finds the package by directory. The last test starts from it and swaps the
  // directory for named files.
  DictSpec Spec(const char* source, const char* target) const {
    DictSpec spec;
    spec.set_source_language(source);
    spec.set_target_language(target);
    spec.set_dictionary_dir(dir_.string());
    return spec;
  }

  // Always asks for transliteration; a test that wants a request without it has to build its own.
  static TranslateResponse Translate(MergedDictionary& dict, const char* text) {
    TranslateRequest request;
    request.set_text(text);
    request.set_with_transliteration(true);
    return dict.DoTranslate(request);
  }

  // The declaration order of these members matters: dir_ is made from temp_ and translit_dir_ from
  // dir_, and C++ initializes members in the order they are declared. The constructor body, which
  // writes the files, runs after all of them.
  tools::TempDir temp_{"romanizer_load"};
  const std::filesystem::path dir_ = temp_.path();
  const std::filesystem::path translit_dir_ = dir_ / "translit_bn";
  // Bengali is romanized by the finite-state engine.
  TranslitModelInterfaceRegisterer::ScopedRegistrationForTesting engine_{
      "FSTTranslitModel",
      [](absl::string_view language, const TranslitModelConfig& config,
         absl::string_view rapid_response, int top_k, absl::string_view service) {
        return std::make_unique<WordTableRomanizer>(language, config, rapid_response, top_k,
                                                    service);
      }};
};

TEST_F(RomanizerLoadTest, RequestsGetTheRomanizationsOfBothSides) {
  tools::WriteFile(translit_dir_ / "translit_rapid_response_bn.pb.bin", Rules("কুকুর", "kutta"));
  {
    // The inner block ends this fake backend and its dictionary before the backend for the other
    // direction, which processes Bengali text, is set up.
    fakes::ScopedPhraseBasedBackend backend(std::make_shared<fakes::FakePhraseBasedBackend>());
    MergedDictionary bn_en(Spec("bn", "en"));
    ASSERT_EQ(bn_en.Load(), 0);
    EXPECT_NE(bn_en.state().src_translit_model, nullptr);
    EXPECT_EQ(bn_en.state().trg_translit_model, nullptr);  // English has none
    const TranslateResponse response = Translate(bn_en, "ঘর কুকুর ঘর");
    EXPECT_EQ(response.result(), offline::service::RESULT_SUCCESS);
    EXPECT_EQ(response.translation(), "House dog house");
    // Both sources show in one answer: "ghor" comes from the word table, while কুকুর gives the
    // rule's "kutta" instead of the table's "kukur".
    EXPECT_EQ(response.source_transliteration(), "ghor kutta ghor");  // the rule wins
  }
  fakes::ScopedPhraseBasedBackend backend(std::make_shared<fakes::FakePhraseBasedBackend>(
      std::make_shared<fakes::FakeTextProcessing>(i18n::languages::BENGALI)));
  MergedDictionary en_bn(Spec("en", "bn"));
  ASSERT_EQ(en_bn.Load(), 0);
  EXPECT_EQ(en_bn.state().src_translit_model, nullptr);
  const TranslateResponse response = Translate(en_bn, "dog house");
  EXPECT_EQ(response.translation(), "কুকুর ঘর");
  // The same rule and table now romanize the output side, while English, the source, still has no
  // romanizer.
  EXPECT_EQ(response.target_transliteration(), "kutta ghor");
  EXPECT_EQ(response.source_transliteration(), "");
}

// A romanizer that does not load leaves its language without romanizations,
// with a warning that says what is wrong, and the pair translating: a
// request that asks for romanizations is told why it has none.
TEST_F(RomanizerLoadTest, ABrokenRomanizerLeavesItsLanguageWithoutRomanizations) {
  fakes::ScopedPhraseBasedBackend backend(std::make_shared<fakes::FakePhraseBasedBackend>());
  const std::filesystem::path model = translit_dir_ / kModelFile;
  const std::filesystem::path rules = translit_dir_ / "translit_rapid_response_bn.pb.bin";
  // The truncated case keeps 16 bytes: 12 of the header, 1 newline and the 3 bytes of the letter
  // ঘ. The header therefore passes and the row fails, having no tab. The damaged model differs
  // from a good header in its last character alone.
  const struct {
    const char* what;
    std::function<void()> damage;
    const char* reason;
  } cases[] = {
      {"a missing model file", [&] { std::filesystem::remove(model); },
       "Couldn't access model file from: '"},
      {"a damaged model file", [&] { tools::WriteFile(model, "word table 2\n"); },
       "model.fst is not a word table; Load() failed for <bn, , >."},
      {"a truncated model file", [&] { tools::WriteFile(model, WordTable().substr(0, 16)); },
       "model.fst has a broken row; Load() failed for <bn, , >."},
      {"damaged rules", [&] { tools::WriteFile(rules, "\xff\xff"); },
       "Failed to parse rapid response rules proto; Load() failed for <bn, , >."},
      {"rules given twice", [&] { tools::WriteFile(rules, Rules("ঘর", "g", 2)); },
       "Duplication of source: ঘর; Load() failed for <bn, , >."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are put back to a good state before each damage, so a case never sees the one
    // before it: the first deletes the model and the last two leave a rules file. Removing a rules
    // file that is not there is no error.
    tools::WriteFile(model, WordTable());
    std::filesystem::remove(rules);
    c.damage();
    // Capturing starts anew for each case and before the load, so the count of one warning below
    // covers this case alone.
    tools::LogCapture log;
    MergedDictionary dict(Spec("bn", "en"));
    ASSERT_EQ(dict.Load(), 0);
    EXPECT_TRUE(dict.IsFullyLoaded());
    EXPECT_EQ(dict.state().src_translit_model, nullptr);
    const std::vector<tools::LogCapture::Line> warnings = log.LinesContaining(c.reason);
    // Asserted, not just expected, because the next lines read warnings[0].
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].severity, google::GLOG_WARNING);
    EXPECT_THAT(warnings[0].text,
                ::testing::StartsWith("Romanizer of bn not loaded; the pair translates without it: "));
    EXPECT_EQ(log.Count(google::GLOG_ERROR, ""), 0);

    const TranslateResponse response = Translate(dict, "ঘর কুকুর");
    EXPECT_EQ(response.result(), offline::service::RESULT_SUCCESS);
    EXPECT_EQ(response.translation(), "House dog");
    EXPECT_EQ(response.source_transliteration(), "");
    // ElementsAre also checks the count: exactly one message, though the text has two words
    // without a romanization.
    EXPECT_THAT(response.transliteration_errors(),
                ::testing::ElementsAre("The romanizer of bn in the language package does not "
                                       "load: no romanization of bn."));
    // Nothing to say to a request that asks for none.
    TranslateRequest plain;
    plain.set_text("ঘর");
    EXPECT_TRUE(dict.DoTranslate(plain).transliteration_errors().empty());
  }

  // Without a romanizer directory the language simply has no romanizer.
  std::filesystem::remove_all(translit_dir_);
  tools::LogCapture log;
  MergedDictionary dict(Spec("bn", "en"));
  ASSERT_EQ(dict.Load(), 0);
  EXPECT_EQ(dict.state().src_translit_model, nullptr);
  EXPECT_TRUE(log.Contains(google::GLOG_WARNING, "Transliteration model directory does not exist."));
  const TranslateResponse response = Translate(dict, "ঘর");
  EXPECT_EQ(response.source_transliteration(), "");
  // A missing romanizer is not reported to the request, unlike a broken one: the result has
  // neither a romanization nor an error.
  EXPECT_TRUE(response.transliteration_errors().empty());
}

TEST_F(RomanizerLoadTest, PackageFilesByNameReachTheRomanizer) {
  fakes::ScopedPhraseBasedBackend backend(std::make_shared<fakes::FakePhraseBasedBackend>());
  tools::WriteFile(translit_dir_ / "translit_rapid_response_bn.pb.bin", Rules("ঘর", "bari"));
  auto spec_with = [this](bool with_model) {
    DictSpec spec = Spec("bn", "en");
    // Spec has set the directory, so it is cleared here; the dictionary files are then reached
    // through package 1 and the romanizer's files through the URI map of package 3.
    spec.clear_dictionary_dir();
    spec.mutable_packages()->mutable_package_1()->set_file_path(dir_.string());
    auto* uris = spec.mutable_packages()->mutable_package_3()->mutable_vaultra_file_uri_map();
    (*uris->mutable_file_uris())["translit_rapid_response_bn.pb.bin"] =
        "file://" + (translit_dir_ / "translit_rapid_response_bn.pb.bin").string();
    // The romanizer gets every file but the rules.
    const char* name = with_model ? kModelFile : "notes.txt";
    (*uris->mutable_file_uris())[name] = "file://" + (translit_dir_ / kModelFile).string();
    return spec;
  };
  MergedDictionary dict(spec_with(true));
  ASSERT_EQ(dict.Load(), 0);
  // The rule file and the model both arrived by name: "bari" is the rule's answer for ঘর, where
  // the table says "ghor", and "kukur" is the table's.
  EXPECT_EQ(Translate(dict, "ঘর কুকুর").source_transliteration(), "bari kukur");

  tools::LogCapture log;
  // The same table bytes are passed under the name "notes.txt", so the load fails on the name and
  // not on the content. The dictionary still loads, without a romanizer.
  MergedDictionary without_model(spec_with(false));
  EXPECT_EQ(without_model.Load(), 0);
  EXPECT_EQ(without_model.state().src_translit_model, nullptr);
  EXPECT_EQ(log.LinesContaining("no model.fst among the package's files").size(), 1u);
}

}  // namespace
}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
