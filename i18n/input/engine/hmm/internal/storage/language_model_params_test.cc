/*
 * Pins down the behaviour of the language-model parameter messages that stored models depend on.
 * The first test covers defaults and field presence in memory and after parsing. The second checks
 * exact serialized bytes, unknown fields, encoded size and merging, so a changed field number,
 * type or default shows up here.
 */
#include <gtest/gtest.h>

#include <string>

#include "i18n/input/engine/hmm/internal/storage/language_model_metadata.pb.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_params.pb.h"

namespace i18n_input::engine::hmm::proto {
namespace {

TEST(LanguageModelParamsTest, DefaultsAndPresence) {
  DoubleLevelLanguageModelParams params;
  EXPECT_EQ(params.high_level_history_bits(), 32);
  EXPECT_EQ(params.low_level_history_bits(), 32);
  // Reading an unset sub-message yields its default instance, so no presence check is needed
  // first.
  EXPECT_FALSE(params.common_params().use_sentence_start_history());
  // A parsed 0 stays 0 and is present.
  DoubleLevelLanguageModelParams zero;
  // The explicit length matters: without it the string would end at the zero byte, leaving a tag
  // with no value.
  ASSERT_TRUE(zero.ParseFromString(std::string("\x20\x00", 2)));
  EXPECT_TRUE(zero.has_high_level_history_bits());
  EXPECT_EQ(zero.high_level_history_bits(), 0);
  // Clear drops presence as well as the value, so the getter falls back to 32, not 0.
  zero.Clear();
  EXPECT_EQ(zero.high_level_history_bits(), 32);

  CommonLanguageModelParams absent;
  CommonLanguageModelParams present_zero;
  // Setting a field to 0 still writes it, so the two messages serialize differently although both
  // getters could return the same number.
  present_zero.set_word_id_bits(0);
  EXPECT_FALSE(absent.has_word_id_bits());
  EXPECT_TRUE(present_zero.has_word_id_bits());
  EXPECT_NE(absent.SerializeAsString(), present_zero.SerializeAsString());

  LoudsNGramModelMetadata metadata;
  EXPECT_EQ(metadata.unk_penalty(), -14.0f);
  EXPECT_FALSE(metadata.use_unk_penalty());
}

TEST(LanguageModelParamsTest, FieldOrderAndUnknownFieldsSurvive) {
  PhoneticMappingsData data;
  // Set out of field order on purpose: the output follows field numbers, not the order of these
  // calls.
  data.set_flag_3(true);
  data.set_param_1(5);
  data.add_mappings()->set_from_text("a");
  data.add_mappings()->set_to_text("b");
  // Field 1, both mappings, field 3.
  EXPECT_EQ(data.SerializeAsString(), std::string("\x08\x05\x12\x03\x0a\x01" "a"
                                                  "\x12\x03\x12\x01" "b" "\x18\x01", 14));
  PhoneticMappingsData_Mapping mapping;
  EXPECT_TRUE(mapping.from_text().empty());
  // Field 9 (varint 7) is not defined: written back after the known fields.
  CommonLanguageModelParams common;
  ASSERT_TRUE(common.ParseFromString(std::string("\x48\x07\x10\x0c", 4)));
  EXPECT_EQ(common.word_id_bits(), 12);
  EXPECT_EQ(common.SerializeAsString(), std::string("\x10\x0c\x48\x07", 4));
  // A negative int32 takes ten bytes.
  NGramModelParams negative;
  negative.set_int_param_3(-1);
  // One byte of tag plus the ten of the value.
  EXPECT_EQ(negative.ByteSizeLong(), 11u);
  // Merging appends repeated elements and merges sub-messages.
  ComposedNGramModelParams a;
  a.add_ancillary_model_params()->set_int_param_4(1);
  a.mutable_common_params()->set_param_1(3);
  ComposedNGramModelParams b;
  b.add_ancillary_model_params()->set_int_param_4(2);
  b.mutable_common_params()->set_word_id_bits(9);
  // Only fields set in b overwrite those in a: param_1 keeps its 3, word_id_bits becomes 9, and
  // the lists of one element each make two.
  a.MergeFrom(b);
  EXPECT_EQ(a.ancillary_model_params_size(), 2);
  EXPECT_EQ(a.common_params().param_1(), 3);
  EXPECT_EQ(a.common_params().word_id_bits(), 9);
  TrigramModelParams trigram;
  EXPECT_FALSE(trigram.has_common_params());
}

}  // namespace
}  // namespace i18n_input::engine::hmm::proto
