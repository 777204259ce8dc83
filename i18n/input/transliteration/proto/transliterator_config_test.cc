/*
 * Pins the wire format and the defaults of the transliterator config messages. The tests compare
 * serialized output byte for byte, so changing a field number, a field type or a default makes
 * them fail. Each test builds its own message, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "i18n/input/transliteration/proto/transliterator_config.pb.h"

namespace i18n_input {
namespace transliteration {
namespace proto {
namespace {

TEST(TransliteratorConfigTest, DefaultsAreReadButNotWritten) {
  HmmDecoderOptions options;
  EXPECT_EQ(options.data_scheme_format(), "binary");
  EXPECT_EQ(options.setting_scheme_format(), "binary");
  EXPECT_EQ(options.int_option(), 4);
  EXPECT_EQ(options.SerializeAsString(), "");

  // Set explicitly, a default value is written.
  options.set_int_option(4);
  // 0x30 is the tag of field 6 as a varint (6 << 3 | 0), and 0x04 is its value.
  EXPECT_EQ(options.SerializeAsString(), std::string("\x30\x04", 2));
}

TEST(TransliteratorConfigTest, AnUnknownTypeIsKeptAsAnUnknownField) {
  // Field 1 "ko", field 3 = 7 (no such type).
  const std::string wire("\x0a\x02ko\x18\x07", 6);
  TransliteratorConfig config;
  ASSERT_TRUE(config.ParseFromString(wire));
  EXPECT_EQ(config.source_language(), "ko");
  EXPECT_FALSE(config.has_transliterator_type());
  EXPECT_EQ(config.transliterator_type(), UNKNOWN);
  EXPECT_EQ(config.SerializeAsString(), wire);
}

TEST(TransliteratorConfigTest, FieldsAreWrittenInNumberOrder) {
  TransliteratorConfig config;
  config.mutable_hmm_decoder_options()->set_model_dir("m");
  config.set_transliterator_type(HMM_DECODER);
  config.set_target_language("en");
  config.set_source_language("zh");
  // The literal is split before "en" because "\x02e" would be read as the single byte 0x2e. Field
  // 4 (0x22, length 3) comes last although it was set first.
  EXPECT_EQ(config.SerializeAsString(), std::string("\x0a\x02zh\x12\x02"
                                                    "en\x18\x01\x22\x03\x0a\x01m",
                                                    15));
  EXPECT_EQ(TransliteratorType_Name(DUAL_DECODER), "DUAL_DECODER");
  EXPECT_FALSE(TransliteratorType_IsValid(4));
}

}  // namespace
}  // namespace proto
}  // namespace transliteration
}  // namespace i18n_input
