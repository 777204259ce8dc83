// The messages of "translation_model.pb" on the wire: defaults, presence,
// closed enums, oneofs, packed lists and unknown fields.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/io/zero_copy_stream_impl_lite.h"
#include "tolvane/device/mt/embedded/beam_search_params.pb.h"
#include "tolvane/device/mt/embedded/date.pb.h"
#include "tolvane/device/mt/embedded/hybrid_model_params.pb.h"
#include "tolvane/device/mt/embedded/sentence_piece_model_params.pb.h"
#include "tolvane/device/mt/embedded/translation_model_spec.pb.h"
#include "tolvane/device/mt/embedded/wpm_processor_params.pb.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {
namespace {

using ::testing::ElementsAre;
using ops::BeamSearchParams;
using ops::WpmProcessorParams;
using translating::offline::translator::hybrid::DecoderParams;
using translating::offline::translator::hybrid::HybridModelParams;
using translating::offline::translator::hybrid::InferenceParams;

// Writes raw fields, for inputs the generated classes would not write.
class Wire {
 public:
  // A field is its tag and then its value. The tag is the field number shifted left by three, with
  // the wire type in the low bits. Type 0 is a varint, which also carries bools and enums, so
  // Varint(1, 5) gives the bytes 08 05.
  Wire& Varint(int field, uint64_t value) {
    Put(static_cast<uint64_t>(field) << 3);
    Put(value);
    return *this;
  }
  // Wire type 2 puts a byte count before the payload. Strings, nested messages and packed lists
  // share this form, so a nested message is built in its own Wire and passed in through str().
  Wire& Bytes(int field, const std::string& bytes) {
    Put(static_cast<uint64_t>(field) << 3 | 2);
    Put(bytes.size());
    bytes_ += bytes;
    return *this;
  }
  const std::string& str() const { return bytes_; }

 private:
  // Base-128 varint, low seven bits first, with the top bit set on a byte that has another after
  // it. 2024 is 15 x 128 + 104, so it becomes E8 (104 with the top bit) and 0F. A value of 0 skips
  // the loop and still takes one byte.
  void Put(uint64_t value) {
    for (; value >= 0x80; value >>= 7) bytes_ += static_cast<char>(value | 0x80);
    bytes_ += static_cast<char>(value);
  }
  std::string bytes_;
};

// Checks the getters of fields that were not set, and that Clear brings back a non-zero default
// instead of zeroing the field.
TEST(ModelMessagesTest, DefaultsAreWhatTheReadersExpectAndClearRestoresThem) {
  BeamSearchParams beam;
  EXPECT_EQ(beam.coverage_weight(), 0.2f);
  EXPECT_EQ(beam.length_penalty_exponent(), 0.2f);
  EXPECT_EQ(beam.num_rows(), 0);
  EXPECT_EQ(beam.beam_size(), 0);
  EXPECT_EQ(beam.prune_margin(), 0.0f);
  EXPECT_EQ(beam.second_eos_id(), 0);
  EXPECT_FALSE(beam.has_coverage_weight());
  beam.set_coverage_weight(0.5f);
  beam.set_length_penalty_exponent(1.0f);
  beam.Clear();
  EXPECT_EQ(beam.coverage_weight(), 0.2f);
  EXPECT_EQ(beam.length_penalty_exponent(), 0.2f);

  TranslationModelParams params;
  EXPECT_EQ(params.max_batch_size(), 1);
  EXPECT_EQ(params.max_sequence_length(), 0);
  EXPECT_FALSE(params.keep_source_order());
  // An explicit 0 counts as set: the getter must return it and not fall back to the default of 1.
  params.set_max_batch_size(0);
  EXPECT_TRUE(params.has_max_batch_size());
  EXPECT_EQ(params.max_batch_size(), 0);
  params.Clear();
  EXPECT_EQ(params.max_batch_size(), 1);

  InferenceParams inference;
  EXPECT_EQ(inference.num_threads(), 1);
  EXPECT_EQ(inference.batch_size(), 1);
  EXPECT_EQ(inference.sequence_length(), 0);
  EXPECT_TRUE(inference.allow_dynamic_size());
  EXPECT_FALSE(inference.release_dynamic_tensors());
  inference.set_num_threads(4);
  inference.set_batch_size(8);
  inference.set_allow_dynamic_size(false);
  inference.Clear();
  EXPECT_EQ(inference.num_threads(), 1);
  EXPECT_EQ(inference.batch_size(), 1);
  EXPECT_TRUE(inference.allow_dynamic_size());
}

TEST(ModelMessagesTest, TheModelOneofKeepsTheLastMemberOnTheWireAndInMerges) {
  // Field 4 and then field 6: only the hybrid parameters remain.
  TranslationModelSpec spec;
  // Parsing field 6 switches the oneof and discards what field 4 had filled in. Field 9 inside it
  // is read back as transformer() below.
  ASSERT_TRUE(spec.ParseFromString(Wire()
                                       .Bytes(4, Wire().Varint(5, 64).str())
                                       .Bytes(6, Wire().Varint(9, 1).str())
                                       .str()));
  EXPECT_FALSE(spec.has_model_params());
  ASSERT_TRUE(spec.has_hybrid_model_params());
  EXPECT_TRUE(spec.hybrid_model_params().transformer());

  // Merging a member into a spec that holds the other one replaces it; the
  // same member merges field by field.
  TranslationModelSpec runtime;
  runtime.mutable_model_params()->set_max_sequence_length(64);
  runtime.MergeFrom(spec);
  EXPECT_EQ(runtime.model_oneof_case(), TranslationModelSpec::kHybridModelParams);
  TranslationModelSpec single_graph;
  single_graph.mutable_hybrid_model_params()->set_single_graph(true);
  // single_graph leaves transformer unset, and a merge copies only fields that are present, so the
  // transformer flag merged before stays true.
  runtime.MergeFrom(single_graph);
  EXPECT_TRUE(runtime.hybrid_model_params().transformer());
  EXPECT_TRUE(runtime.hybrid_model_params().single_graph());

  // set_allocated_model_params hands the heap object to runtime, which then deletes it; the test
  // must not. The call also replaces the hybrid member held until now.
  auto* params = new TranslationModelParams;
  params->set_max_batch_size(2);
  runtime.set_allocated_model_params(params);
  EXPECT_EQ(runtime.model_oneof_case(), TranslationModelSpec::kModelParams);
  runtime.clear_model_oneof();
  EXPECT_EQ(runtime.model_oneof_case(), TranslationModelSpec::MODEL_ONEOF_NOT_SET);
}

TEST(ModelMessagesTest, UnknownFieldsAndEnumValuesAreKeptAndWrittenAfterTheKnownOnes) {
  // Field 3 of the spec is unknown; it is written back after field 7.
  const std::string field3 = Wire().Bytes(3, "kept").str();
  const std::string field7 = Wire().Bytes(7, Wire().Bytes(3, "m").str()).str();
  TranslationModelSpec spec;
  ASSERT_TRUE(spec.ParseFromString(field3 + field7));
  EXPECT_EQ(spec.metadata().model_name(), "m");
  EXPECT_EQ(spec.SerializeAsString(), field7 + field3);

  // A model type of 5 is not stored; it stays among the unknown fields.
  Metadata metadata;
  const std::string type5 = Wire().Varint(1, 5).str();
  // An undeclared value does not fail the parse. The field reads as unset, and its bytes survive
  // for the next writer.
  ASSERT_TRUE(metadata.ParseFromString(type5));
  EXPECT_FALSE(metadata.has_model_type());
  EXPECT_EQ(metadata.model_type(), Metadata::MODEL_TYPE_UNSPECIFIED);
  EXPECT_EQ(metadata.SerializeAsString(), type5);

  // Normalization steps 1, 2, 0: the 2 is not a step and is kept apart.
  WpmProcessorParams wpm;
  const std::string steps = Wire().Varint(3, 1).Varint(3, 2).Varint(3, 0).str();
  ASSERT_TRUE(wpm.ParseFromString(steps));
  // The known steps keep their relative order, 1 then 0, while the 2 moves to the end of the
  // output. A round trip therefore does not reproduce the input bytes here.
  EXPECT_THAT(wpm.normalization_steps(),
              ElementsAre(WpmProcessorParams::LOWERCASE, WpmProcessorParams::NONE));
  EXPECT_EQ(wpm.SerializeAsString(), Wire().Varint(3, 1).Varint(3, 0).Varint(3, 2).str());
  // The packed form parses too; the steps are written one per tag.
  WpmProcessorParams packed;
  // The length of 2 is given because the payload ends in a zero byte, at which a string built from
  // the bare literal would stop, losing the NONE step.
  ASSERT_TRUE(packed.ParseFromString(Wire().Bytes(3, std::string("\x01\x00", 2)).str()));
  EXPECT_THAT(packed.normalization_steps(),
              ElementsAre(WpmProcessorParams::LOWERCASE, WpmProcessorParams::NONE));
  EXPECT_EQ(packed.SerializeAsString(), Wire().Varint(3, 1).Varint(3, 0).str());
}

TEST(ModelMessagesTest, SupportedSizesAreWrittenPackedAndReadInBothForms) {
  InferenceParams params;
  params.add_supported_batch_sizes(4);
  params.add_supported_batch_sizes(8);
  // One tag and one length cover both sizes: 3A 02 04 08. Parsers have to accept both forms, so
  // the other list is fed with a tag per value.
  EXPECT_EQ(params.SerializeAsString(), Wire().Bytes(7, "\x04\x08").str());
  InferenceParams unpacked;
  ASSERT_TRUE(unpacked.ParseFromString(Wire().Varint(8, 32).Varint(8, 64).str()));
  EXPECT_THAT(unpacked.supported_sequence_lengths(), ElementsAre(32, 64));
}

TEST(ModelMessagesTest, DateWritesOnlyNonZeroFieldsAndMethodFilesSortInDeterministicOutput) {
  norvale::type::Date date;
  date.set_year(2024);
  // The month is set to 0 explicitly, yet it is not written, so a reader cannot tell it from an
  // unset month. The bytes are 08 E8 0F for the year and 18 05 for the day.
  date.set_month(0);
  date.set_day(5);
  EXPECT_EQ(date.SerializeAsString(), Wire().Varint(1, 2024).Varint(3, 5).str());

  HybridModelParams params;
  (*params.mutable_method_files())["encoder_0"] = "e.tflite";
  (*params.mutable_method_files())["decoder_step_0"] = "s.tflite";
  (*params.mutable_method_files())["decoder_init_0"] = "i.tflite";
  std::string bytes;
  {
    // The block ends before bytes is read, because the coded stream writes through a buffer and
    // settles the string's final length when it is destroyed.
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream out(&stream);
    // Map iteration order is unspecified, so comparing bytes needs deterministic mode, which sorts
    // the entries by key. The insertion order above differs from the sorted one.
    out.SetSerializationDeterministic(true);
    params.SerializeToCodedStream(&out);
  }
  // A map goes out as a repeated nested message, one per entry, with the key in field 1 and the
  // value in field 2.
  const auto entry = [](const std::string& key, const std::string& value) {
    return Wire().Bytes(5, Wire().Bytes(1, key).Bytes(2, value).str()).str();
  };
  EXPECT_EQ(bytes, entry("decoder_init_0", "i.tflite") + entry("decoder_step_0", "s.tflite") +
                       entry("encoder_0", "e.tflite"));
}

TEST(ModelMessagesTest, TokenizerAndDecodeLengthOneofsHoldOneMember) {
  HybridModelParams params;
  params.mutable_source_wpm_params()->set_model_file("wpm.pb");
  // Touching the second member through its mutable accessor is enough to drop the first one, file
  // name included.
  params.mutable_source_spm_params()->set_model_file("spm.model");
  EXPECT_EQ(params.source_tokenizer_params_case(), HybridModelParams::kSourceSpmParams);
  EXPECT_FALSE(params.has_source_wpm_params());
  EXPECT_EQ(params.source_wpm_params().model_file(), "");
  params.clear_source_tokenizer_params();
  EXPECT_EQ(params.source_tokenizer_params_case(),
            HybridModelParams::SOURCE_TOKENIZER_PARAMS_NOT_SET);

  DecoderParams decoder;
  decoder.set_target_seq_len_ratio(2);
  decoder.set_target_seq_len_fixed(30);
  EXPECT_FALSE(decoder.has_target_seq_len_ratio());
  EXPECT_EQ(decoder.target_seq_len_fixed(), 30);

  InferenceParams inference;
  inference.mutable_coreml_params()->set_value_1(1);
  // Message members follow the same rule as the scalar ones above: the last one touched is the one
  // held.
  inference.mutable_quillon_params()->set_value_2(2);
  EXPECT_EQ(inference.delegate_case(), InferenceParams::kQuillonParams);
}

TEST(ModelMessagesTest, EnumNamesAndValues) {
  EXPECT_EQ(Metadata::ModelType_Name(Metadata::PREMIUM), "PREMIUM");
  EXPECT_EQ(Metadata_ModelArchitecture_Name(Metadata::HYBRIDV2), "HYBRIDV2");
  EXPECT_EQ(Metadata_ModelType_Name(static_cast<Metadata::ModelType>(5)), "");
  EXPECT_TRUE(Metadata_ModelArchitecture_IsValid(2));
  EXPECT_FALSE(Metadata_ModelType_IsValid(3));
  Metadata::ModelArchitecture architecture;
  EXPECT_TRUE(Metadata_ModelArchitecture_Parse("HYBRID", &architecture));
  EXPECT_EQ(architecture, Metadata::HYBRID);
  EXPECT_FALSE(Metadata_ModelArchitecture_Parse("TRANSFORMER", &architecture));
  WpmProcessorParams::NormalizationStep step;
  EXPECT_TRUE(ops::WpmProcessorParams_NormalizationStep_Parse("LOWERCASE", &step));
  EXPECT_EQ(step, WpmProcessorParams::LOWERCASE);
  // 2 is the same undeclared step that the parser set aside in the unknown-field test.
  EXPECT_FALSE(ops::WpmProcessorParams_NormalizationStep_IsValid(2));
  EXPECT_EQ(ops::WpmProcessorParams_NormalizationStep_Name(WpmProcessorParams::NONE), "NONE");
  translating::offline::prepostprocessor::SentencePieceModelParams spm;
  EXPECT_FALSE(spm.has_model_file());
}

}  // namespace
}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane
