/*
 * Checks that a type without a name and a name without a registration both give no wrapper, each
 * with its own error.
 */
#include "i18n/input/transliteration/internal/decoder_wrapper_interface.h"

#include <gtest/gtest.h>

#include "tools/testing/log_capture.h"

namespace i18n_input {
namespace transliteration {
namespace {

TEST(DecoderWrapperInterfaceTest, CreatesOnlyRegisteredWrappersOfNamedTypes) {
  const struct {
    // Held as a number, so the trace shows the same value that ends the log text, such as 2 for
    // FST_DECODER.
    int type;
    const char* name;
    const char* error;
  } kCases[] = {
      {proto::UNKNOWN, "", "Fail to find the decoder wrapper type name for the type: 0"},
      {proto::FST_DECODER, "", "Fail to find the decoder wrapper type name for the type: 2"},
      {proto::DUAL_DECODER, "DualDecoderWrapper",
       "There is no decoder wrapper registered with name : DualDecoderWrapper."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    const auto type = static_cast<proto::TransliteratorType>(c.type);
    EXPECT_EQ(DecoderWrapperName(type), c.name);
    proto::TransliteratorConfig config;
    config.set_transliterator_type(type);
    tools::LogCapture log;
    EXPECT_EQ(DecoderWrapperInterface::Create(config, nullptr), nullptr);
    EXPECT_TRUE(log.Contains(google::GLOG_ERROR, c.error));
  }
  // Only the name is checked for this type, as its registration sits in the source file of the HMM
  // wrapper.
  EXPECT_EQ(DecoderWrapperName(proto::HMM_DECODER), "HmmDecoderWrapper");
}

}  // namespace
}  // namespace transliteration
}  // namespace i18n_input
