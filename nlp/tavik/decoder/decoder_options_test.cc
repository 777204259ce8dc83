/*
 * Tests how decoder options are read from segment text and which of them the check in front of the
 * decoders accepts. The parsing tests serialize a message with Text, parse it into DecoderOptions
 * and compare fields, log lines or the text dump; malformed inputs are spelled out by hand. The
 * check tests parse valid options, change the parsed struct directly, and pass it to
 * CheckDecoderOptions with no model or with a small one built in memory. Since each such case
 * begins from options that would pass, a refusal can be traced to the one thing changed.
 */
#include "nlp/tavik/decoder/decoder_options.h"

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "nlp/approx_map/approx_params.pb.h"
#include "nlp/prodlm/offline_lm_approx_map.h"
#include "tools/decoder_options/decoder_options_writer.h"
#include "tools/lm_image/aligned_image.h"
#include "tools/lm_image/lm_image_writer.h"
#include "tools/lm_image/loaded_lm.h"
#include "tools/testing/log_capture.h"

namespace {

using i18n::languages::ENGLISH;
using i18n::languages::GERMAN;

std::string Text(const tavik::DecoderOptions& message) {
  return tools::DecoderOptionsText(message);
}

TEST(DecoderOptionsTest, ParsesTheSegmentText) {
  tavik::DecoderOptions message = tools::TextModeDecoderOptions(GERMAN, ENGLISH);
  message.mutable_mode_options(0)->set_preproc_todo("upp:lc:b2a");  // colons in the bytes
  message.mutable_mode_options(0)->add_lm_weight(0.5);
  tavik::DecoderModeOptions* camera = message.add_mode_options();
  camera->set_mode(tavik::CAMERA);
  camera->set_jump_width(3);
  bool ok = false;
  // The declared length ends the message, so the text after it must neither fail the parse nor
  // reach the fields.
  const DecoderOptions options(Text(message) + "trailing bytes", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(options.src_lang, GERMAN);
  EXPECT_EQ(options.trg_lang, ENGLISH);
  EXPECT_EQ(options.lm, nullptr);
  ASSERT_EQ(options.modes.size(), 2u);
  const DecoderModeOptions& text = options.modes.at(tavik::TEXT);
  // An entry at the message defaults.
  EXPECT_EQ(text.pt_weight, 1.0f);
  // 0.5 is exact in binary, so the stored float can be compared with plain equality.
  EXPECT_EQ(text.lm_weight, std::vector<float>{0.5f});
  EXPECT_EQ(text.monotone_weight, 0.0f);
  EXPECT_EQ(text.ngram_order, 3);
  EXPECT_EQ(text.jump_width, 0u);
  EXPECT_EQ(text.beamsize_cardinality, 5u);
  EXPECT_EQ(text.beamsize_coverage, 5u);
  EXPECT_EQ(text.preproc_todo, "upp:lc:b2a");
  EXPECT_FALSE(text.mode_flag);
  EXPECT_EQ(options.modes.at(tavik::CAMERA).jump_width, 3u);
}

TEST(DecoderOptionsTest, RepeatedAndUnnamedModesGoToText) {
  tavik::DecoderOptions message;
  tavik::DecoderModeOptions* first = message.add_mode_options();  // no mode: TEXT
  first->set_jump_width(2);
  first->set_beamsize_coverage(9);
  first->add_lm_weight(1);
  tavik::DecoderModeOptions* second = message.add_mode_options();
  second->set_mode(tavik::TEXT);
  second->set_jump_width(4);
  second->add_lm_weight(2);
  second->add_lm_weight(3);
  // A mode number outside the enum keeps the default: one more TEXT entry.
  const std::string out_of_range("\x1a\x04\x08\x03\x78\x07", 6);
  DecoderOptions options;
  // The declared length counts the six appended bytes, so they are parsed with the message.
  // Serialized protocol buffers placed end to end parse as one message whose repeated fields are
  // appended, which makes these bytes one more mode entry after the two above.
  ASSERT_TRUE(options.ParseFromString(std::to_string(message.ByteSizeLong() + 6) + ":" +
                                      message.SerializeAsString() + out_of_range));
  ASSERT_EQ(options.modes.size(), 1u);
  const DecoderModeOptions& text = options.modes.at(tavik::TEXT);
  EXPECT_EQ(text.jump_width, 7u);            // the last entry's scalars
  EXPECT_EQ(text.beamsize_coverage, 5u);      // its default, not the first's 9
  // The first entry lists 1, the second 2 and 3, and the third nothing. The lists are joined while
  // scalars are replaced, so a third entry without weights does not clear the earlier ones.
  EXPECT_EQ(text.lm_weight, (std::vector<float>{1, 2, 3}));
}

TEST(DecoderOptionsTest, RefusesMalformedText) {
  bool ok = false;
  DecoderOptions options(Text(tools::TextModeDecoderOptions(GERMAN, ENGLISH)), &ok);
  ASSERT_TRUE(ok);
  // The languages are swapped relative to `options`, so a refused text that was still partly
  // applied would show up as ENGLISH in src_lang.
  const std::string message = tools::TextModeDecoderOptions(ENGLISH, GERMAN).SerializeAsString();
  // A text without a colon is taken whole as the length, so "0" passes and "abc" is refused by
  // name. 99999999999 is too large for a 32-bit number and already fails as a number, while -1 and
  // a length one byte past the end are numbers that do not fit the bytes.
  const struct {
    std::string text;
    bool ok;
    // Null marks an accepted text, for which the log and the unchanged options are not checked.
    const char* log;
  } kCases[] = {
      {"0:", true, nullptr},
      {"0", true, nullptr},
      {" 0:", true, nullptr},
      {"abc", false, "Could not parse number from 'abc'"},
      {"12x:" + message, false, "Could not parse number from '12x'"},
      {":" + message, false, "Could not parse number from ''"},
      {"99999999999:", false, "Could not parse number from '99999999999'"},
      {"-1:", false, "do not fit"},
      {std::to_string(message.size() + 1) + ":" + message, false, "do not fit"},
      {"3:\xff\xff\xff", false, "Could not parse proto buffer."},
  };
  for (const auto& c : kCases) {
    // Each case works on its own copy, because an accepted text overwrites the options it is
    // parsed into.
    DecoderOptions parsed = options;
    tools::LogCapture log;
    EXPECT_EQ(parsed.ParseFromString(c.text), c.ok) << c.text;
    if (c.log != nullptr) {
      EXPECT_EQ(log.Count(google::GLOG_INFO, c.log), 1) << c.text;
      // A refused text leaves the options as they were.
      EXPECT_EQ(parsed.src_lang, GERMAN) << c.text;
      EXPECT_EQ(parsed.modes.size(), 1u) << c.text;
    }
  }
  // Parsing zero bytes still assigns the fields: src_lang starts as UNKNOWN_LANGUAGE in the struct
  // and ends as the message's default.
  DecoderOptions empty;
  ASSERT_TRUE(empty.ParseFromString("0:"));
  EXPECT_EQ(empty.src_lang, ENGLISH);  // the message default, 0
  EXPECT_TRUE(empty.modes.empty());
}

TEST(DecoderOptionsTest, TextDump) {
  tavik::DecoderOptions message = tools::TextModeDecoderOptions(GERMAN, ENGLISH);
  message.mutable_mode_options(0)->add_lm_weight(0.5);
  message.mutable_mode_options(0)->add_lm_weight(1);
  message.mutable_mode_options(0)->set_preproc_todo("upp");
  message.add_mode_options()->set_mode(tavik::SPEECH);
  DecoderOptions options;
  ASSERT_TRUE(options.ParseFromString(Text(message)));
  std::ostringstream out;
  out << options;
  // Each language-model weight is followed by a space and not a newline, so monotone_weight shares
  // the line with them; SPEECH has no weights and its line starts with monotone_weight. The n-gram
  // order and the mode flag do not appear in the dump.
  EXPECT_EQ(out.str(),
            "src_lang: 5\ntrg_lang: 0\n"
            "Mode: TEXT\npt_weight: 1\nlm_weight: 0.5 lm_weight: 1 monotone_weight: 0\n"
            "jump_width: 0\nbeamsize_cardinality: 5\nbeamsize_coverage: 5\npreproc_todo: upp\n"
            "Mode: SPEECH\npt_weight: 1\nmonotone_weight: 0\njump_width: 0\n"
            "beamsize_cardinality: 5\nbeamsize_coverage: 5\npreproc_todo: \n");
}

// A trigram model over two words.
class LanguageModel {
 public:
  // Builds the image in memory and loads it back. The longest entry has three words, which gives
  // the model order 3. Failures use CHECK because the ASSERT macros return from the function,
  // which a constructor does not allow.
  LanguageModel() {
    std::vector<tools::lm_image::Ngram> ngrams = {
        {{"a"}, -1, -0.5}, {{"b"}, -1, -0.5}, {{"a", "b"}, -0.5, -0.1}, {{"a", "b", "a"}, -0.2, 0}};
    tools::lm_image::LmImageOptions options;
    absl::StatusOr<std::string> bytes = tools::lm_image::WriteLmImage(ngrams, options);
    CHECK(bytes.ok()) << bytes.status();
    image_ = std::make_unique<tools::lm_image::AlignedImage>(*bytes);
    bool ok = false;
    uint64_t used = 0;
    // The padding factor must be the one the image was written with, so it is taken from the same
    // options object.
    lm_ = std::make_unique<OfflineLMApproxMap>(image_->data(), image_->size(),
                                               options.padding_factor, &ok, &used);
    CHECK(ok);
  }
  const OfflineLMApproxMap* get() const { return lm_.get(); }

 private:
  // Declared before lm_ so that it is destroyed after it: the model was constructed over this
  // buffer's bytes.
  std::unique_ptr<tools::lm_image::AlignedImage> image_;
  std::unique_ptr<OfflineLMApproxMap> lm_;
};

TEST(DecoderOptionsTest, CheckRefusesWhatWouldStopADecoder) {
  const LanguageModel lm;
  // The table relies on this order: 4 is the first order refused, and the rows that leave the
  // parsed order of 3 alone still fit the model.
  ASSERT_EQ(lm.get()->max_order(), 3u);
  // Limits are tested on both sides: a jump width of 2147483647 passes and 2147483648 does not. A
  // single weight passes without a model because the number of weights matters only when a model
  // scores.
  const struct {
    const char* name;
    void (*change)(DecoderOptions*);
    // Decides only the second argument of the check; options.lm stays null in every row.
    bool with_lm;
    bool ok;
  } kCases[] = {
      {"defaults", [](DecoderOptions*) {}, false, true},
      {"source language", [](DecoderOptions* o) { o->src_lang = i18n::languages::NUM_LANGUAGES; },
       false, false},
      {"target language", [](DecoderOptions* o) { o->trg_lang = static_cast<i18n::languages::Language>(-1); },
       false, false},
      {"no TEXT mode", [](DecoderOptions* o) { o->modes.erase(tavik::TEXT); }, false, false},
      {"widest jump", [](DecoderOptions* o) { o->modes[tavik::TEXT].jump_width = 2147483647u; },
       false, true},
      {"jump too wide", [](DecoderOptions* o) { o->modes[tavik::TEXT].jump_width = 2147483648u; },
       false, false},
      {"cardinality beam 0", [](DecoderOptions* o) { o->modes[tavik::TEXT].beamsize_cardinality = 0; },
       false, false},
      {"coverage beam 0", [](DecoderOptions* o) { o->modes[tavik::TEXT].beamsize_coverage = 0; },
       false, false},
      {"beam too large",
       [](DecoderOptions* o) { o->modes[tavik::TEXT].beamsize_coverage = 2147483648u; }, false,
       false},
      {"phrase weight not a number",
       [](DecoderOptions* o) { o->modes[tavik::TEXT].pt_weight = std::nanf(""); }, false, false},
      {"infinite distortion weight",
       [](DecoderOptions* o) { o->modes[tavik::TEXT].monotone_weight = -INFINITY; }, false, false},
      {"infinite model weight",
       [](DecoderOptions* o) { o->modes[tavik::TEXT].lm_weight = {1, INFINITY, 3}; }, true, false},
      {"weights without a model", [](DecoderOptions* o) { o->modes[tavik::TEXT].lm_weight = {1}; },
       false, true},
      {"three weights", [](DecoderOptions* o) { o->modes[tavik::TEXT].lm_weight = {1, 2, 3}; },
       true, true},
      {"two weights", [](DecoderOptions* o) { o->modes[tavik::TEXT].lm_weight = {1, 2}; }, true,
       false},
      {"order 0",
       [](DecoderOptions* o) {
         // Three finite weights are set first, so that the order is the only setting left to
         // refuse.
         o->modes[tavik::TEXT].lm_weight = {1, 2, 3};
         o->modes[tavik::TEXT].ngram_order = 0;
       },
       true, false},
      {"order above the model's",
       [](DecoderOptions* o) {
         o->modes[tavik::TEXT].lm_weight = {1, 2, 3};
         // One above the model's order of 3.
         o->modes[tavik::TEXT].ngram_order = 4;
       },
       true, false},
      {"order 1",
       [](DecoderOptions* o) {
         o->modes[tavik::TEXT].lm_weight = {1, 2, 3};
         // The lowest order accepted, well below the model's own.
         o->modes[tavik::TEXT].ngram_order = 1;
       },
       true, true},
  };
  for (const auto& c : kCases) {
    // Parsed anew for every row, so that one change cannot leak into the next.
    DecoderOptions options;
    ASSERT_TRUE(options.ParseFromString(Text(tools::TextModeDecoderOptions(GERMAN, ENGLISH))));
    c.change(&options);
    const absl::Status status = CheckDecoderOptions(options, c.with_lm ? lm.get() : nullptr);
    EXPECT_EQ(status.ok(), c.ok) << c.name << ": " << status;
  }
}

TEST(DecoderOptionsTest, CheckRefusesModelsTheDecoderCannotUse) {
  DecoderOptions options;
  ASSERT_TRUE(options.ParseFromString(Text(tools::TextModeDecoderOptions(GERMAN, ENGLISH))));
  // Three weights and order 1 suit the one-word models below, so every refusal in this test comes
  // from the model and not from the options.
  options.modes[tavik::TEXT].lm_weight = {1, 2, 3};
  options.modes[tavik::TEXT].ngram_order = 1;

  // Starts as true, so the ASSERT_FALSE below proves that the constructor reported the failure.
  bool ok = true;
  uint64_t used = 0;
  const OfflineLMApproxMap unloaded(nullptr, 0, 8, &ok, &used);
  ASSERT_FALSE(ok);
  // A model that is not loaded has its own status code, distinct from the InvalidArgument given
  // for a loaded model with unsuitable word ids.
  EXPECT_EQ(CheckDecoderOptions(options, &unloaded).code(), absl::StatusCode::kFailedPrecondition);

  // Word ids from another fingerprint function than "Thumbprint", or none.
  const std::vector<tools::lm_image::Ngram> ngrams = {{{"a"}, -1, 0}};
  nlp::FingerprintVocabInfoProtocol lower_case;
  lower_case.set_num_bits(31);
  // Differs from the accepted "Thumbprint" only in the case of its first letter, so the name has
  // to match exactly.
  lower_case.set_fingerprint_function("thumbprint");
  for (const std::string& description : {lower_case.SerializeAsString(), std::string()}) {
    absl::StatusOr<tools::lm_image::LmImageParts> parts =
        tools::lm_image::BuildLmImage(ngrams, tools::lm_image::LmImageOptions());
    ASSERT_TRUE(parts.ok()) << parts.status();
    // Replaced between building and serializing, so the image is otherwise well formed and loads;
    // the refusal must then come from the check and not from the loader.
    parts->metadata.set_fingerprint_vocabinfo(description);
    absl::StatusOr<std::shared_ptr<const OfflineLMApproxMap>> lm =
        tools::lm_image::LoadLmImage(tools::lm_image::SerializeLmImage(*parts, 8), 8);
    ASSERT_TRUE(lm.ok()) << lm.status();
    EXPECT_EQ(CheckDecoderOptions(options, lm->get()).code(), absl::StatusCode::kInvalidArgument);
  }
  // The counterpart to the loop: the same n-grams and options pass once the description is left as
  // the loader's helper writes it.
  const absl::StatusOr<std::shared_ptr<const OfflineLMApproxMap>> thumbprint =
      tools::lm_image::LoadLm(ngrams);
  ASSERT_TRUE(thumbprint.ok());
  EXPECT_TRUE(CheckDecoderOptions(options, thumbprint->get()).ok());
}

}  // namespace
