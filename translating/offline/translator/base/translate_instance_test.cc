/*
 * Pins the exact text of both debug dumps, down to tabs and line feeds, so a change of wording or
 * stage order in either shows up here. Instances are built by hand, without a model.
 */
#include "translating/offline/translator/base/translate_instance.h"

#include "gtest/gtest.h"

namespace translating {
namespace offline {
namespace translator {
namespace base {
namespace {

TEST(TranslateInstanceTest, DebugStringShowsTheFilledStages) {
  // With only these two fields set, the dump shrinks to the two lines that are printed
  // unconditionally.
  TranslateInstance bare;
  bare.raw_query = "Hi";
  bare.postprocessor_input = "Hallo";
  EXPECT_EQ(bare.DebugString(), "Query (raw): Hi\nTranslation (before postprocess): Hallo");

  TranslateInstance full;
  full.raw_query = "the cat";
  full.preprocessor_output_tokens = {"the", "cat"};
  full.tokenizer_output_ids = {4, 9, 2};
  full.model_output_ids = {7, 8, 2};
  full.detokenizer_output_tokens = {"die", "Katze"};
  // Probabilities print with six significant digits: a third becomes 0.333333, and 0.9f shows as
  // 0.9 although a float cannot hold it exactly.
  full.detokenizer_output_alignment_prob = {{0.9f, 0.1f}, {1.0f / 3, 0.25f}};
  full.rapid_response_output_tokens = {"eine"};
  full.rapid_response_output_alignment_prob = {{1.0f}, {0.0f}};
  full.postprocessor_input = "eine";
  EXPECT_EQ(full.DebugString(),
            "Query (raw): the cat\n"
            "Query (after preprocess): the cat\n"
            "Query ids (after tokenizer): 4 9 2\n"
            "Translation ids: 7 8 2\n"
            "Translation (after detokenizer): die Katze\n"
            "Alignment probability:\n"
            "\tdie\tKatze\n"
            "the\t0.9\t0.1\n"
            "cat\t0.333333\t0.25\n"
            "Translation (after rapid response): eine\n"
            "Alignment probability (after rapid response):\n"
            "\teine\n"
            "the\t1\n"
            "cat\t0\n"
            "Translation (before postprocess): eine");
}

TEST(TranslationResultTest, DebugStringListsTheInstances) {
  TranslationResult result;
  result.source_language = "en";
  result.target_language = "de";
  result.full_translation = "Hallo. Welt";
  // Without instances the dump ends after the full translation.
  EXPECT_EQ(result.DebugString(),
            "\nSource language: en, target language: de\n"
            "\nHas period trick: 0\n"
            "\nFull translation: Hallo. Welt\n");
  result.has_period_trick = true;
  // The two new instances have an empty `postprocessor_input`, so each dump ends right after its
  // last label, and the second "Translate Instance" heading follows on that same line.
  result.instances.resize(2);
  result.instances[0].raw_query = "Hello.";
  result.instances[1].raw_query = "World";
  EXPECT_EQ(result.DebugString(),
            "\nSource language: en, target language: de\n"
            "\nHas period trick: 1\n"
            "\nFull translation: Hallo. Welt\n"
            "Translate Instance: \nQuery (raw): Hello.\nTranslation (before postprocess): "
            "Translate Instance: \nQuery (raw): World\nTranslation (before postprocess): ");
}

}  // namespace
}  // namespace base
}  // namespace translator
}  // namespace offline
}  // namespace translating
