/*
 * Checks the processor from parsing its settings to finishing a translation, using small test
 * components and, in one case, a SentencePiece model trained on the spot. Most tests build
 * settings with Config and Spec, create a processor and compare its results with tables of
 * expected text. Outputs flattens preprocessing results into one string, so a single comparison
 * covers the cuts, the tokens and the period flags. The refusal tests call
 * PrePostProcessor::Create directly, because the Create helper records a test failure when
 * creation fails.
 */
#include "translating/offline/prepostprocessor/prepostprocessor.h"

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/sentencepiece/sentencepiece_training.h"
#include "util/base32/base32.h"
#include "util/sentencepiece/sentencepiece_model.h"

namespace translating {
namespace offline {
namespace prepostprocessor {
namespace {

using ::testing::HasSubstr;

PrePostProcessorSpec::Config Config(const std::string& source, const std::string& target,
                                    const std::vector<std::string>& todos) {
  PrePostProcessorSpec::Config config;
  config.set_source_language(source);
  config.set_target_language(target);
  for (const std::string& todo : todos) config.add_preproc_source_todos(todo);
  return config;
}

// Components: "split" cuts after commas, "trg" puts "<2xx>" first, "period"
// gives short sub-sentences without final punctuation a period.
PrePostProcessorSpec Spec(const std::vector<PrePostProcessorSpec::Config>& configs) {
  PrePostProcessorSpec spec;
  spec.add_source_languages("en");
  spec.add_target_languages("de");
  // The part after the slash is the id that to-dos use. All three components are registered in
  // every spec, even when no configuration names them; the order they run in comes from the to-do.
  spec.add_preproc_components("PreprocTestSplit/split");
  spec.add_preproc_components("PreprocAddTrgLangToken/trg");
  spec.add_preproc_components("PreprocAddPeriod/period:max_sent_len=30");
  for (const auto& config : configs) *spec.add_configs() = config;
  return spec;
}

std::unique_ptr<PrePostProcessor> Create(const PrePostProcessorSpec& spec, bool skip = false) {
  absl::StatusOr<std::unique_ptr<PrePostProcessor>> processor =
      PrePostProcessor::Create(spec, skip);
  // An EXPECT rather than an ASSERT, since a fatal assertion cannot be used in a function that
  // returns a value. Callers get null on failure and must check for it before using the processor.
  EXPECT_TRUE(processor.ok()) << processor.status();
  return processor.ok() ? *std::move(processor) : nullptr;
}

// Writes each output as "[raw|preprocessed]", with "|." added when the period flag is set. A
// failure becomes its status text, so a mismatch in a comparison shows the error itself.
std::string Outputs(const absl::StatusOr<std::vector<PreProcessorOutput>>& outputs) {
  if (!outputs.ok()) return outputs.status().ToString();
  std::string text;
  for (const PreProcessorOutput& o : *outputs) {
    text += "[" + o.raw_text + "|" + o.preprocessed_text + (o.has_period_trick ? "|." : "") + "]";
  }
  return text;
}

TEST(PrePostProcessorSpecTest, TheFileHoldsOneSpecOfValidText) {
  const PrePostProcessorSpec spec = Spec({Config("en", "de", {"split"})});
  const absl::StatusOr<PrePostProcessorSpec> parsed =
      ParsePrePostProcessorSpec(spec.SerializeAsString());
  ASSERT_TRUE(parsed.ok());
  // Messages have no equality operator, so the round trip is compared through the serialized
  // bytes.
  EXPECT_EQ(parsed->SerializeAsString(), spec.SerializeAsString());

  PrePostProcessorSpec bad_text;
  bad_text.add_preproc_components("PreprocTestSplit/split");
  std::string bytes = bad_text.SerializeAsString();
  // The last byte belongs to the only string in the message, and 0xFF never occurs in UTF-8. The
  // length prefix stays right, so the text alone is at fault.
  bytes.back() = '\xFF';
  // The second input announces a string of five bytes (0x05) but brings only two. Its literal is
  // split because "\x05ab" would be read as one long hex escape.
  for (const std::string& input : {bytes, std::string("\x0A\x05"
                                                      "ab",
                                                      4)}) {
    const absl::StatusOr<PrePostProcessorSpec> refused = ParsePrePostProcessorSpec(input);
    EXPECT_EQ(refused.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_THAT(refused.status().message(), HasSubstr("processor_spec.pb"));
  }
}

TEST(PrePostProcessorTest, APairTakesItsOwnConfigurationElseTheDefault) {
  // Three set-ups: a pair with a default beside it, a pair alone whose codes are not in normalized
  // form, and a default alone.
  const auto pair_and_default =
      Create(Spec({Config("en", "de", {"split", "trg", "period"}), Config("", "", {"trg"})}));
  const auto pair_only = Create(Spec({Config("EN", "de-DE", {"split"})}));
  const auto default_only = Create(Spec({Config("", "", {"split", "period"})}));
  ASSERT_TRUE(pair_and_default && pair_only && default_only);
  // In the first row "split" cuts after the comma, "trg" marks only the first part, and "period"
  // adds a mark only to "you", because the first part already ends in punctuation. The "en-US" row
  // expects the same result, since its code normalizes to "en". The "fr" row falls to the default,
  // which has no "split" and so leaves one part.
  const struct {
    const PrePostProcessor* processor;
    const char* source;
    const char* target;
    const char* expected;
  } cases[] = {
      {pair_and_default.get(), "en", "de", "[Hi there,|<2de> Hi there,][ you|you .|.]"},
      {pair_and_default.get(), "en-US", "de", "[Hi there,|<2de> Hi there,][ you|you .|.]"},
      {pair_and_default.get(), "en", "fr", "[Hi there, you|<2fr> Hi there, you]"},
      {pair_only.get(), "en", "de", "[Hi there,|Hi there,][ you|you]"},
      // No configuration of its own and no default: the text as it came.
      {pair_only.get(), "en", "fr", "[Hi there, you|Hi there, you]"},
      {default_only.get(), "fr", "en", "[Hi there,|Hi there,][ you|you .|.]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outputs(c.processor->Preprocess(c.source, c.target, "Hi there, you")), c.expected)
        << c.source << " " << c.target;
  }
  // Labels are made of normalized codes.
  ASSERT_NE(pair_only->GetConfigForLangPair("en", "de"), nullptr);
  // Normalization affects only the label; the stored configuration keeps the package's own
  // spelling.
  EXPECT_EQ(pair_only->GetConfigForLangPair("en", "de")->source_language(), "EN");
  EXPECT_EQ(pair_only->GetConfigForLangPair("en", "fr"), nullptr);
}

// A package's processor settings as the translator extends it for a SentencePiece model
// of maximum length 16: each pair's to-do starts with a sub-sentence
// splitter that counts with the model's tokenizer.
TEST(PrePostProcessorTest, LongTextsBecomeSubSentencesWithinTheModelsLength) {
  std::string error;
  // A small model trained at run time, so the test needs no model file. An empty result means
  // failure, with the reason in error.
  const std::string model = tools::TrainSentencePieceModel(
      tools::SampleEnglishSentences(), "--model_type=unigram --vocab_size=60", &error);
  ASSERT_FALSE(model.empty()) << error;
  // The model travels inside the component's option as text, with its encoded length in front.
  const std::string base32 = util::Base32Encode(model);
  const std::string tokenizer = absl::StrCat(
      "PreprocSentencePieceModel/subsentence_splitter_tokenizer:mode=annotate:serialized_model="
      "#BINDATA#",
      base32.size(), ":", base32);
  PrePostProcessorSpec spec;
  spec.add_preproc_components("PreprocAddTrgLangToken/trg");
  spec.add_preproc_components("PreprocLowercaser/lc:activate_languages=\"en\"");
  std::vector<std::string> inner = {tokenizer};
  // Runs before the splitter joins the spec, so the splitter's inner list holds the target-token
  // and lowercasing components but not the splitter itself.
  for (const std::string& component : spec.preproc_components()) {
    // The inner list will stand inside a quoted value, where a quote is written twice:
    // activate_languages="en" becomes activate_languages=""en"".
    inner.push_back(absl::StrReplaceAll(component, {{"\"", "\"\""}}));
  }
  // The limit is 15 because one of the model's 16 places goes to the end of the sentence. The
  // inner to-do adds the target token and lowercases before tokenizing, so lengths are counted on
  // the text as the model will receive it.
  spec.add_preproc_components(absl::StrCat(
      "PreprocSubSentenceSplitter/subsplit_en_de:epp_components=\"", absl::StrJoin(inner, ","),
      "\":max_length=15:split_hierarchically=true:todo=\"trg:lc:subsentence_splitter_tokenizer\""));
  *spec.add_configs() = Config("en", "de", {"subsplit_en_de", "trg", "lc"});
  const auto processor = Create(spec);
  ASSERT_NE(processor, nullptr);

  const std::string text =
      "The cat sat on the mat and the old fox jumped over a log while my rat looked at the "
      "green tree near the big pond";
  const absl::StatusOr<std::vector<PreProcessorOutput>> outputs =
      processor->Preprocess("en", "de", text);
  ASSERT_TRUE(outputs.ok()) << outputs.status();
  // Makes sure that the text really was cut several times; a single output would leave the checks
  // below with little to prove.
  ASSERT_GT(outputs->size(), 2u);
  std::string rebuilt;
  const auto spm = util::SentencePieceModel::Load(model, &error);
  for (size_t i = 0; i < outputs->size(); ++i) {
    const PreProcessorOutput& output = (*outputs)[i];
    rebuilt += output.raw_text;
    std::string lowered = output.raw_text;
    // Repeats what the "lc" component does, so that the pieces counted here are those of the
    // lowercased text. The cast matters because std::tolower is undefined for negative values.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<util::SentencePieceModel::Piece> pieces;
    ASSERT_TRUE(spm->Encode(lowered, &pieces, &error));
    // Every sub-sentence fits, the first with the target-language token;
    // the end of the sentence takes the model's last place.
    EXPECT_LE(pieces.size() + (i == 0 ? 1 : 0), 15u) << output.raw_text;
  }
  // The raw parts joined in order must give back the whole input, so the cuts neither drop nor
  // repeat a character, spaces included.
  EXPECT_EQ(rebuilt, text);
  // Ten characters take in the token, a space, "the" and another space, which shows both that the
  // token comes first and that "The" was lowercased.
  EXPECT_EQ((*outputs)[0].preprocessed_text.substr(0, 10), "<2de> the ");
}

TEST(PrePostProcessorTest, PreprocessingFailuresArePassedOn) {
  PrePostProcessorSpec spec = Spec({Config("en", "de", {"split", "fail"})});
  // Added after the configuration that names it, which is fine because to-dos are resolved only in
  // Create. The component exists, so creation succeeds and the failure appears when text is
  // processed.
  spec.add_preproc_components("PreprocTestFail/fail:mode=tokenize:message=no model");
  const auto processor = Create(spec);
  ASSERT_NE(processor, nullptr);
  const absl::StatusOr<std::vector<PreProcessorOutput>> outputs =
      processor->Preprocess("en", "de", "Hi, you");
  // Code and message must both be equal: Preprocess returns the component's status as it is,
  // without the label that Init adds to validation errors.
  EXPECT_EQ(outputs.status(), absl::InternalError("no model"));
}

// Covers refusals from each stage of creation: duplicate labels, to-dos that name a missing
// component or have the wrong order, components that cannot be created, and options a package may
// not use.
TEST(PrePostProcessorTest, SpecsThatCouldNotServeAreRefused) {
  const struct {
    PrePostProcessorSpec spec;
    absl::StatusCode code;
    const char* message;
  } cases[] = {
      {Spec({Config("en", "de", {}), Config("EN", "de", {})}), absl::StatusCode::kInvalidArgument,
       "Dupilcate config for label: en.de"},
      {Spec({Config("", "", {}), Config("", "", {"split"})}), absl::StatusCode::kInvalidArgument,
       "Dupilcate config for label: default"},
      {Spec({Config("en", "de", {"split", "nosuch"})}), absl::StatusCode::kAborted,
       "Configuration en.de: Could not find preproc operator 'nosuch'"},
      {Spec({Config("en", "de", {"period", "split"})}), absl::StatusCode::kFailedPrecondition,
       "Wrong order of components"},
  };
  // The code is compared as well as the message, since a to-do error must keep the code the
  // preprocessor gave it. The two duplicate rows can use empty to-dos because labels are checked
  // first.
  for (const auto& c : cases) {
    const absl::StatusOr<std::unique_ptr<PrePostProcessor>> processor =
        PrePostProcessor::Create(c.spec, false);
    ASSERT_FALSE(processor.ok()) << c.message;
    EXPECT_EQ(processor.status().code(), c.code) << processor.status();
    EXPECT_THAT(processor.status().message(), HasSubstr(c.message));
  }
  const struct {
    const char* component;
    const char* message;
  } unusable_components[] = {
      {"NoSuchComponent/x", "NoSuchComponent"},
      {"PreprocTestSplit/t:at=xy", "Option 'at' must be one character"},
      // Models come as bytes inside the settings, never as paths.
      {"PreprocSentencePieceModel/spm:model=/etc/passwd",
       "PreprocSentencePieceModel/spm: option 'model' is not accepted from a package"},
      {"PreprocSubSentenceSplitter/s:spm_model=spm.model:todo=x",
       "PreprocSubSentenceSplitter/s: option 'spm_model' is not accepted"},
      {"PreprocSubSentenceSplitter/s:epp_components=\"PreprocTestSplit/t,"
       "PreprocSentencePieceModel/spm:mode=annotate:model=../spm.model\"",
       "PreprocSentencePieceModel/spm: option 'model' is not accepted"},
      // A variable could bring a file back into an inner component.
      {"PreprocSubSentenceSplitter/s:epp_components=\"PreprocSentencePieceModel/spm:mode=${m}\""
       ":varnel_map=\"m=annotate:model=/etc/passwd\":todo=spm",
       "PreprocSubSentenceSplitter/s: option 'varnel_map' is not accepted"},
  };
  for (const auto& c : unusable_components) {
    // A spec without configurations has no to-do that could fail, so a refusal must come from the
    // component added next.
    PrePostProcessorSpec spec = Spec({});
    spec.add_preproc_components(c.component);
    const absl::StatusOr<std::unique_ptr<PrePostProcessor>> processor =
        PrePostProcessor::Create(spec, false);
    ASSERT_FALSE(processor.ok()) << c.component;
    // Only part of the message is compared. For the inner model option it names the inner
    // component and not the splitter around it, which shows that the check went into the nested
    // list.
    EXPECT_THAT(processor.status().message(), HasSubstr(c.message));
  }
}

TEST(PrePostProcessorTest, PostprocessingRemovesAnAddedSentenceEnd) {
  // No configuration is needed, because Postprocess depends only on the target code, the texts,
  // the period flag and the skip setting.
  const auto processor = Create(Spec({}));
  const auto skipping = Create(Spec({}), /*skip=*/true);
  ASSERT_TRUE(processor && skipping);
  // Rows come in contrasting groups: the same text with and without the period flag, a colon for
  // "de" and for "hy", and "Hallo , Welt ." with and without the language postprocessor. The last
  // pair shows the order of steps: both lose the period, and only the first has its comma joined
  // to the word.
  const struct {
    const PrePostProcessor* processor;
    const char* target;
    const char* translation;
    bool period;
    const char* expected;
  } cases[] = {
      {processor.get(), "de", "", true, ""},
      {processor.get(), "de", "Hallo Welt.", true, "Hallo Welt"},
      {processor.get(), "de", "Hallo Welt.", false, "Hallo Welt."},
      {processor.get(), "de", "Hallo Welt!", true, "Hallo Welt!"},
      {processor.get(), "de", "Hallo:", true, "Hallo:"},
      {processor.get(), "hy", "Barev:", true, "Barev"},
      {processor.get(), "hy", "Barev\xD6\x89", true, "Barev"},
      {processor.get(), "ja", "\xE3\x81\x93\xE3\x82\x93 \xE3\x80\x82", true,
       "\xE3\x81\x93\xE3\x82\x93"},
      {processor.get(), "hi",
       "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 \xE0\xA5\xA4",
       true, "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87"},
      // A code of no known language: unchanged, period and all.
      {processor.get(), "qqq", "Hallo Welt.", true, "Hallo Welt."},
      // The language postprocessor joins punctuation to its word; skipped
      // for SentencePiece models, whose period removal stays.
      {processor.get(), "de", "Hallo , Welt .", true, "Hallo, Welt"},
      {skipping.get(), "de", "Hallo , Welt .", true, "Hallo , Welt"},
  };
  for (const auto& c : cases) {
    // Source language and source text are the same for every row, so differences in the results
    // come from the target, the translation, the flag or the processor.
    const absl::StatusOr<std::string> text =
        c.processor->Postprocess("en", c.target, "Hello, world", c.translation, c.period);
    ASSERT_TRUE(text.ok()) << text.status();
    EXPECT_EQ(*text, c.expected) << c.target << " " << c.translation;
  }
}

}  // namespace
}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating
