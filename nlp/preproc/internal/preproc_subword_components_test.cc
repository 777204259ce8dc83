// The SentencePiece and WordPiece components, over models trained and
// written here.
#include <string>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/components/shared_model_data.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/preproc/internal/preproc_segment.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/internal/testing/run_components.h"
#include "tools/nmt_model/word_piece_model_writer.h"
#include "tools/sentencepiece/sentencepiece_training.h"
#include "util/base32/base32.h"
#include "util/sentencepiece/sentencepiece_model.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::Raws;
using testing::RunComponents;
using testing::Surfaces;

// The mark SentencePiece puts in place of the space before a word, shown as "▁" in the comments
// here. It is written as UTF-8 bytes, so it does not depend on the source encoding.
constexpr char kBow[] = "\xE2\x96\x81";

// The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value; after a failed training the caller goes on with an empty string.
std::string Train(const std::string& flags) {
  std::string error;
  const std::string model =
      tools::TrainSentencePieceModel(tools::SampleEnglishSentences(), flags, &error);
  EXPECT_FALSE(model.empty()) << error;
  return model;
}

// A unigram model that holds "▁the▁cat" as one piece.
const std::string& UnigramModel() {
  // Trained once per process and shared by the tests; the string is never deleted, so no
  // destructor runs at exit. A user-defined symbol is kept as one piece, which gives the tests a
  // piece that spans two words.
  static const std::string* const model = new std::string(Train(absl::StrCat(
      "--model_type=unigram --vocab_size=60 --user_defined_symbols=", kBow, "the", kBow, "cat")));
  return *model;
}

const std::string& BpeModel() {
  static const std::string* const model =
      new std::string(Train("--model_type=bpe --vocab_size=60"));
  return *model;
}

// `options` follows the short name directly and so has to start with ':'. The model option comes
// after it, with the length of the Base32 text before the data.
std::string SpmSpec(const std::string& model, const std::string& options = "") {
  const std::string base32 = util::Base32Encode(model);
  return absl::StrCat("PreprocSentencePieceModel/spm", options, ":serialized_model=#BINDATA#",
                      base32.size(), ":", base32);
}

// Encodes with the library alone, without the component, so that expected pieces and offsets need
// not be written out and do not depend on how the training turned out.
std::vector<util::SentencePieceModel::Piece> Encode(const std::string& model,
                                                    const std::string& text) {
  std::string error;
  const auto processor = util::SentencePieceModel::Load(model, &error);
  std::vector<util::SentencePieceModel::Piece> pieces;
  EXPECT_TRUE(processor->Encode(text, &pieces, &error)) << error;
  return pieces;
}

// Pieces joined by single spaces are the form in which annotate mode leaves them in a token's
// surface.
std::string Joined(const std::vector<util::SentencePieceModel::Piece>& pieces) {
  return absl::StrJoin(pieces, " ", [](std::string* out, const util::SentencePieceModel::Piece& p) {
    out->append(p.piece);
  });
}

// Inference is the default because sampling happens outside it: only with `inference` true are the
// pieces the same on each call.
ExtendedPreprocOptions SubwordOptions(bool inference = true) {
  ExtendedPreprocOptions options;
  options.inference_mode = inference;
  return options;
}

// Creates the preprocessor and drops it, keeping the status, so only faults found at set-up show
// here; no text is processed.
absl::Status Initialized(const std::string& spec) {
  ExtendedPreprocSpec preprocessor;
  preprocessor.preproc_spec = spec;
  return ExtendedPreprocessor::Create(preprocessor, false).status();
}

// Without strict, a missing, unresolved or unloadable model is no error at set-up; with strict
// each of them is. Text that is not Base32 is refused either way. A path and a serialized model
// exclude each other in both orders, even when the serialized one is empty. For regularization_l,
// -1 is accepted and 0 is not. The "nan" cases matter because comparisons with NaN are false, so a
// check written as "below 0 or above 1" would let it through.
TEST(PreprocSentencePieceModelTest, OptionsAreCheckedWhenTheComponentIsSetUp) {
  const std::string bad_model = util::Base32Encode("not a model");
  const std::string base32 = util::Base32Encode(UnigramModel());
  const struct {
    std::string spec;
    const char* error;  // empty: initializes
  } cases[] = {
      {"PreprocSentencePieceModel/spm", ""},
      {"PreprocSentencePieceModel/spm:mode=arbitrary", ""},
      {"PreprocSentencePieceModel/spm:mode=tokenize:model=${SPM}", ""},
      // Not strict: a model that does not load leaves a pass-through.
      {absl::StrCat("PreprocSentencePieceModel/spm:serialized_model=", bad_model), ""},
      // A lower-case text without its padding decodes as well.
      {SpmSpec(UnigramModel(), ":regularization_l=-1:regularization_alpha=0.1"), ""},
      {absl::StrCat("PreprocSentencePieceModel/spm:serialized_model=",
                    absl::AsciiStrToLower(base32.substr(0, base32.find('=')))),
       ""},
      {"PreprocSentencePieceModel/spm:mode=split", "Unsupported mode: split"},
      {"PreprocSentencePieceModel/spm:mode=sideways", "Unsupported mode: sideways"},
      {"PreprocSentencePieceModel/spm:model=x:serialized_model=",
       "Model path and serialized model need to be defined exclusively."},
      {"PreprocSentencePieceModel/spm:serialized_model=:model=x",
       "Model path and serialized model need to be defined exclusively."},
      {"PreprocSentencePieceModel/spm:serialized_model=M1",
       "Could not decode serialized_model from base32: M1"},
      {"PreprocSentencePieceModel/spm:colour=red", "Unknown option 'colour'"},
      {"PreprocSentencePieceModel/spm:bpe_dropout=x", "Could not parse float value 'x'"},
      {"PreprocSentencePieceModel/spm:regularization_l=1.5", "Could not parse int value '1.5'"},
      {"PreprocSentencePieceModel/spm:strict=maybe", "Could not parse boolean 'maybe'"},
      {"PreprocSentencePieceModel/spm:strict=true",
       "This component requires a loadable sentence piecemodel."},
      {"PreprocSentencePieceModel/spm:strict=true:model=${SPM}",
       "This component requires a loadable SPM but SPM file has an unsatisfied variable: "
       "'${SPM}'. "},
      {absl::StrCat("PreprocSentencePieceModel/spm:strict=1:serialized_model=", bad_model),
       "Could not load `serialized model of 11 bytes', status: "},
      {"PreprocSentencePieceModel/spm:strict=1:model=/nonexistent/spm.model",
       "Could not load `/nonexistent/spm.model'"},
      {SpmSpec(UnigramModel(), ":regularization_l=0"), "regularization_l must be >= 1"},
      {SpmSpec(UnigramModel(), ":regularization_alpha=1.5"), "regularization_alpha must be in"},
      {SpmSpec(UnigramModel(), ":regularization_alpha=nan"), "regularization_alpha must be in"},
      {SpmSpec(BpeModel(), ":bpe_dropout=-0.1"), "BPE Dropout rate must be in range [0, 1]."},
      {SpmSpec(BpeModel(), ":bpe_dropout=nan"), "BPE Dropout rate must be in range [0, 1]."},
  };
  for (const auto& c : cases) {
    const absl::Status status = Initialized(c.spec);
    if (*c.error == '\0') {
      // Specs can hold a whole model in Base32; the cut keeps failure messages readable.
      EXPECT_TRUE(status.ok()) << c.spec.substr(0, 120) << ": " << status;
    } else {
      EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.spec.substr(0, 120);
      EXPECT_THAT(status.message(), HasSubstr(c.error));
    }
  }
}

// In tokenize mode the pieces become the tokens. A piece that covers several words goes to the
// token in which it ends, so a word covered only by the start of such a piece disappears as a
// token.
TEST(PreprocSentencePieceModelTest, TokenizeReplacesTokensByThePiecesThatEndInThem) {
  const auto segments =
      RunComponents(SpmSpec(UnigramModel(), ":mode=tokenize"), "spm", "the cat sat", SubwordOptions());
  ASSERT_TRUE(segments.ok()) << segments.status();
  // "▁the▁cat" ends in "cat": "the" gets no piece and goes.
  const std::vector<util::SentencePieceModel::Piece> pieces = Encode(UnigramModel(), "the cat sat");
  // Checks the premise: if the model did not join the two words, the test would pass without
  // covering a piece that spans tokens.
  ASSERT_EQ(pieces[0].piece, absl::StrCat(kBow, "the", kBow, "cat"));
  std::vector<std::string> expected;
  for (const auto& p : pieces) expected.push_back(p.piece);
  const Segment& segment = (*segments)[0];
  EXPECT_THAT(Raws(segment), ElementsAreArray(expected));
  // Each token's bytes are its piece's offsets in the tokens joined by
  // spaces.
  for (int j = 0; j < segment.tokens_size(); ++j) {
    EXPECT_EQ(PreprocUtilities::GetByteOffsets(segment.tokens(j)),
              std::make_pair(static_cast<int>(pieces[j].begin), static_cast<int>(pieces[j].end)));
  }
}

TEST(PreprocSentencePieceModelTest, AnnotateKeepsTokensAndMetaTokensSeparateRuns) {
  Segment segment = PreprocUtilities::ConvertTextToSegment("the cat sat", false, false, " ");
  // The view edits `segment` in place, so the segment passed on below contains the meta token
  // between "the" and "cat".
  TokenizableSegment view(&segment);
  ASSERT_TRUE(view.InsertMetaToken(1, "<2de>").ok());
  const auto segments = RunComponents(SpmSpec(UnigramModel()), "spm", {segment}, SubwordOptions());
  ASSERT_TRUE(segments.ok()) << segments.status();
  EXPECT_THAT(Raws((*segments)[0]), ElementsAre("the", "", "cat", "sat"));
  // The meta token ends a run, so "the" is encoded by itself and the joined piece cannot form
  // across "<2de>". The meta token keeps its surface, and its raw text stays empty.
  EXPECT_THAT(Surfaces((*segments)[0]), ElementsAre(Joined(Encode(UnigramModel(), "the")), "<2de>",
                                                    Joined(Encode(UnigramModel(), "cat")),
                                                    Joined(Encode(UnigramModel(), "sat"))));

  // Without the meta token "the" and "cat" are one piece, which "cat"
  // takes; the surface of "the" is removed.
  const auto joined = RunComponents(SpmSpec(UnigramModel()), "spm", "the cat", SubwordOptions());
  ASSERT_TRUE(joined.ok());
  EXPECT_THAT(Surfaces((*joined)[0]), ElementsAre("", absl::StrCat(kBow, "the", kBow, "cat")));
  // The token with the removed surface leaves no blank behind in the joined text.
  EXPECT_EQ(PreprocUtilities::GetSurfaceText((*joined)[0]), absl::StrCat(kBow, "the", kBow, "cat"));
}

// Strictness exists twice: as a component option, checked at set-up, and as an option of the call,
// tested here. The components below are not strict, so they are created without a model; the same
// component then passes tokens through in a normal call and fails a strict one.
TEST(PreprocSentencePieceModelTest, WithoutAModelSegmentsPassUnlessTheCallIsStrict) {
  ExtendedPreprocOptions options = SubwordOptions();
  const auto passed = RunComponents("PreprocSentencePieceModel/spm", "spm", "the cat", options);
  ASSERT_TRUE(passed.ok());
  EXPECT_THAT(Surfaces((*passed)[0]), ElementsAre("the", "cat"));
  options.strict = true;
  const std::string bad_model = util::Base32Encode("not a model");
  const struct {
    std::string spec;
    const char* model;  // as the message names it
  } cases[] = {
      {"PreprocSentencePieceModel/spm", ""},
      {"PreprocSentencePieceModel/spm:serialized_model=", ""},
      {"PreprocSentencePieceModel/spm:mode=tokenize:model=${SPM}", "${SPM}"},
      {"PreprocSentencePieceModel/spm:model=/nonexistent/spm.model", "/nonexistent/spm.model"},
      {absl::StrCat("PreprocSentencePieceModel/spm:serialized_model=", bad_model),
       "serialized model of 11 bytes"},
  };
  for (const auto& c : cases) {
    const auto refused = RunComponents(c.spec, "spm", "the cat", options);
    // The whole status is compared. The message names the model by its path as configured, even
    // with the variable unresolved, or by its size: "not a model" has 11 bytes.
    EXPECT_EQ(refused.status(),
              absl::InvalidArgumentError(absl::StrCat(
                  "This component operates in strict mode but has no model. Check the model file '",
                  c.model, "'")))
        << c.spec;
  }
}

// Each case uses one preprocessor for both modes, so the difference can come only from the
// inference flag of the call. A BPE model with regularization options is still accepted at set-up,
// but gives the same pieces in both modes.
TEST(PreprocSentencePieceModelTest, SamplingOnlyOutsideInference) {
  const std::string text = "the old fox jumped over the green tree near a warm bed";
  const struct {
    std::string spec;
    bool samples;
  } cases[] = {
      {SpmSpec(UnigramModel(), ":regularization_l=-1:regularization_alpha=0.1"), true},
      {SpmSpec(BpeModel(), ":bpe_dropout=0.5"), true},
      // Regularization needs a unigram model: dropped for BPE.
      {SpmSpec(BpeModel(), ":regularization_l=-1:regularization_alpha=0.1"), false},
  };
  for (const auto& c : cases) {
    ExtendedPreprocSpec spec;
    spec.preproc_spec = c.spec;
    const auto preprocessor = ExtendedPreprocessor::Create(spec, false);
    ASSERT_TRUE(preprocessor.ok()) << preprocessor.status();
    const auto surface = [&](bool inference) {
      std::vector<Segment> segments;
      EXPECT_TRUE(
          (*preprocessor)->PreprocessUsingText(SubwordOptions(inference), "spm", text, &segments).ok());
      return PreprocUtilities::GetSurfaceText(segments);
    };
    const std::string best = surface(true);
    bool sampled = false;
    // Sampling may return the best segmentation by chance, so a single draw proves nothing. Where
    // sampling is expected, one differing draw out of 50 is enough; where it is not, all 50 have
    // to equal the inference result. The inference result is compared again in each round, so that
    // draws in between are shown not to affect it.
    for (int i = 0; i < 50; ++i) {
      EXPECT_EQ(surface(true), best);
      sampled |= surface(false) != best;
    }
    EXPECT_EQ(sampled, c.samples) << c.spec.substr(0, 80);
  }
}

std::string WpmSpec(const std::string& options = "", const std::string& unit_delimiters = "") {
  tools::WordPieceModelWriter writer;
  *writer.mutable_pb() = tools::SampleWordPieceModel();
  writer.mutable_pb()->set_unit_delimiters(unit_delimiters);
  const std::string base32 = util::Base32Encode(writer.Serialize());
  // The model option stands last, after `options`. With no options given, what follows the first
  // ':' is therefore the model option alone, which the test of references below uses to cut it
  // out.
  return absl::StrCat("PreprocWordPieceModelMobile/wpm", options, ":model_pb_base32_str=#BINDATA#",
                      base32.size(), ":", base32);
}

// Unlike the SentencePiece component without strict, this one refuses a model that decodes but
// does not load, here the 8 bytes of "no model". A spec without a model option is still accepted.
// The mode is read without regard to case.
TEST(PreprocWordPieceModelMobileTest, OptionsAreCheckedWhenTheComponentIsSetUp) {
  const struct {
    std::string spec;
    const char* error;
  } cases[] = {
      {"PreprocWordPieceModelMobile/wpm", ""},
      {WpmSpec(":mode=TOKENIZE"), ""},
      {WpmSpec(":mode=annotate"), ""},
      {WpmSpec(":mode=split"), "Unsupported mode: split"},
      {"PreprocWordPieceModelMobile/wpm:model=x", "Unknown option: model=x"},
      {"PreprocWordPieceModelMobile/wpm:model_pb_base32_str=M1",
       "Could not decode model_pb_base32_str from base32"},
      {absl::StrCat("PreprocWordPieceModelMobile/wpm:model_pb_base32_str=",
                    util::Base32Encode("no model")),
       "Could not load the WordPiece model of 8 bytes"},
  };
  for (const auto& c : cases) {
    const absl::Status status = Initialized(c.spec);
    if (*c.error == '\0') {
      EXPECT_TRUE(status.ok()) << c.spec.substr(0, 80) << ": " << status;
    } else {
      EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.spec.substr(0, 80);
      EXPECT_THAT(status.message(), HasSubstr(c.error));
    }
  }
}

TEST(PreprocWordPieceModelMobileTest, TokensBecomePiecesWordByWord) {
  // Tokens as a tokenizer may leave them: one holding a space, one of
  // spaces only, and a meta token.
  Segment segment;
  // The view writes into `segment`, and inserting the meta token at 0 moves the three text tokens
  // to 1, 2 and 3.
  TokenizableSegment view(&segment);
  const std::vector<absl::string_view> texts = {"the thing", "  ", "her"};
  view.SetText(texts, "");
  ASSERT_TRUE(view.InsertMetaToken(0, "<2de>").ok());

  const auto annotated = RunComponents(WpmSpec(), "wpm", {segment}, SubwordOptions());
  ASSERT_TRUE(annotated.ok()) << annotated.status();
  EXPECT_THAT(Raws((*annotated)[0]), ElementsAre("", "the thing", "  ", "her"));
  // Annotate keeps the four tokens and changes surfaces only. The words inside one token are
  // encoded separately, so "the thing" becomes "▁the", "▁th" and "ing", joined by spaces; the
  // blank token has no word to encode and stays as it is.
  EXPECT_THAT(Surfaces((*annotated)[0]),
              ElementsAre("<2de>", absl::StrCat(kBow, "the ", kBow, "th ing"), "  ",
                          absl::StrCat(kBow, "he r")));

  const auto tokenized = RunComponents(WpmSpec(":mode=tokenize"), "wpm", {segment}, SubwordOptions());
  ASSERT_TRUE(tokenized.ok()) << tokenized.status();
  // Tokenize makes one token per piece, so "the thing" turns into three tokens and "her" into two,
  // while the blank token and the meta token stay.
  EXPECT_THAT(Raws((*tokenized)[0]),
              ElementsAre("", absl::StrCat(kBow, "the"), absl::StrCat(kBow, "th"), "ing", "  ",
                          absl::StrCat(kBow, "he"), "r"));
  EXPECT_EQ(Surfaces((*tokenized)[0])[0], "<2de>");

  // Without a model everything passes.
  const auto passed = RunComponents("PreprocWordPieceModelMobile/wpm", "wpm", {segment}, SubwordOptions());
  ASSERT_TRUE(passed.ok());
  EXPECT_THAT(Surfaces((*passed)[0]), ElementsAre("<2de>", "the thing", "  ", "her"));
}

TEST(PreprocWordPieceModelMobileTest, AWordTheModelCannotEncodeFailsTheCall) {
  // Cut at "-", the units of "the-cat" are "▁the" and "cat", which the
  // model has no symbol for; "42", an exception, needs none. The second
  // segment is one token holding both words.
  Segment one_token;
  TokenizableSegment view(&one_token);
  const std::vector<absl::string_view> texts = {"42 the-cat"};
  view.SetText(texts, "");
  // The same text twice: first converted from plain text, then as a single token, so that the
  // failure is checked for a word of its own and for one inside a longer token.
  const std::vector<Segment> inputs = {
      PreprocUtilities::ConvertTextToSegment("42 the-cat", false, false, " "), one_token};
  for (const char* mode : {":mode=annotate", ":mode=tokenize"}) {
    SCOPED_TRACE(mode);
    const std::string spec = WpmSpec(mode, "-");
    // Shows that "42" passes with this model and these delimiters, so the failures below come from
    // "the-cat".
    ASSERT_TRUE(RunComponents(spec, "wpm", "42", SubwordOptions()).ok());
    for (const Segment& input : inputs) {
      // One word that cannot be encoded fails the whole call in both modes; it is neither left as
      // it was nor replaced by an unknown piece.
      EXPECT_EQ(RunComponents(spec, "wpm", {input}, SubwordOptions()).status(),
                absl::InvalidArgumentError("Could not encode word with WPM"));
    }
  }
}

// Both components read model bytes registered in the process by name as
// they read the same bytes inline; a name that is not registered, or a model
// that does not load, is an error of the component's set-up as it is inline.
TEST(SubwordComponentsTest, ModelBytesNamedByReferenceServeAsInlineOnes) {
  tools::WordPieceModelWriter writer;
  *writer.mutable_pb() = tools::SampleWordPieceModel();
  auto wpm = std::make_shared<const std::string>(writer.Serialize());
  auto spm = std::make_shared<const std::string>(UnigramModel());
  const auto not_a_model = std::make_shared<const std::string>("not a model");
  // Each registration gets the shared pointer and the bytes it holds. The specs use only the name,
  // and the returned handles stay in scope until the end of the test.
  const auto wpm_name = SharedModelData::Register(wpm, *wpm);
  const auto spm_name = SharedModelData::Register(spm, *spm);
  const auto bad_name = SharedModelData::Register(not_a_model, *not_a_model);
  const std::string text = "the thing sat her";

  // Two cases give a model twice. In the first, a BPE model inline is followed by a reference to
  // the unigram model, and the result is that of the unigram model. In the second, a reference to
  // bytes that are no model is followed by a valid inline model: the earlier option has no effect,
  // not even an error.
  const struct {
    const char* name;  // the component's short name
    std::string by_reference;
    std::string inline_spec;
  } same[] = {
      {"spm", absl::StrCat("PreprocSentencePieceModel/spm:serialized_model_ref=", spm_name->name()),
       SpmSpec(UnigramModel())},
      {"spm",
       absl::StrCat("PreprocSentencePieceModel/spm:mode=tokenize:serialized_model_ref=",
                    spm_name->name()),
       SpmSpec(UnigramModel(), ":mode=tokenize")},
      // The last model option counts.
      {"spm", absl::StrCat(SpmSpec(BpeModel()), ":serialized_model_ref=", spm_name->name()),
       SpmSpec(UnigramModel())},
      {"wpm", absl::StrCat("PreprocWordPieceModelMobile/wpm:model_pb_ref=", wpm_name->name()),
       WpmSpec()},
      {"wpm",
       absl::StrCat("PreprocWordPieceModelMobile/wpm:model_pb_ref=", bad_name->name(), ":",
                    WpmSpec().substr(WpmSpec().find(':') + 1)),
       WpmSpec()},
  };
  for (const auto& c : same) {
    SCOPED_TRACE(c.by_reference.substr(0, 100));
    const auto expected = RunComponents(c.inline_spec, c.name, text, SubwordOptions());
    ASSERT_TRUE(expected.ok()) << expected.status();
    const auto segments = RunComponents(c.by_reference, c.name, text, SubwordOptions());
    ASSERT_TRUE(segments.ok()) << segments.status();
    EXPECT_EQ(Raws((*segments)[0]), Raws((*expected)[0]));
    EXPECT_EQ(Surfaces((*segments)[0]), Surfaces((*expected)[0]));
    // Guards against a false match: if neither spec had loaded its model, both would pass the
    // words through and be equal for the wrong reason.
    EXPECT_NE(Surfaces((*segments)[0]), std::vector<std::string>({"the", "thing", "sat", "her"}));
  }

  // An unregistered name is an error at set-up even for the SentencePiece component without
  // strict, whereas registered bytes that do not load need strict=1 to be one there. The WordPiece
  // component refuses both. A reference counts as a serialized model, so it excludes a model path
  // as well.
  const struct {
    std::string spec;
    const char* error;
  } errors[] = {
      {"PreprocSentencePieceModel/spm:serialized_model_ref=model-1-0000000000000000",
       "No model data registered as 'model-1-0000000000000000'"},
      {"PreprocWordPieceModelMobile/wpm:model_pb_ref=", "No model data registered as ''"},
      {absl::StrCat("PreprocSentencePieceModel/spm:strict=1:serialized_model_ref=",
                    bad_name->name()),
       "Could not load `serialized model of 11 bytes', status: "},
      {absl::StrCat("PreprocSentencePieceModel/spm:model=x:serialized_model_ref=",
                    spm_name->name()),
       "Model path and serialized model need to be defined exclusively."},
      {absl::StrCat("PreprocWordPieceModelMobile/wpm:model_pb_ref=", bad_name->name()),
       "Could not load the WordPiece model of 11 bytes"},
  };
  for (const auto& c : errors) {
    const absl::Status status = Initialized(c.spec);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.spec << ": " << status;
    EXPECT_THAT(status.message(), HasSubstr(c.error)) << c.spec;
  }
}

}  // namespace
}  // namespace nlp
