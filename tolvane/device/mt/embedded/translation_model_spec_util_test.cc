/*
 * Checks how translation model specs are loaded and validated, and how batch bounds, decode step
 * limits and the load log line are worked out from them. Most tests take one of two sample specs,
 * runtime or hybrid, change one thing and compare the result with exact values or error texts. A
 * broken spec goes through the validator directly and then through the loader as bytes, which must
 * give the same text behind a file name. The batch bound tests normalize their InferenceParams
 * first, because the expected sizes are those of the normalized lists.
 */
#include "tolvane/device/mt/embedded/translation_model_spec_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/io/zero_copy_stream_impl_lite.h"
#include "tools/nmt_model/sample_translation_model.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using translating::offline::translator::hybrid::DecoderParams;
using translating::offline::translator::hybrid::InferenceParams;

// The message's bytes with map entries sorted, to compare messages.
std::string Deterministic(const TranslationModelSpec& spec) {
  std::string bytes;
  google::protobuf::io::StringOutputStream stream(&bytes);
  google::protobuf::io::CodedOutputStream out(&stream);
  out.SetSerializationDeterministic(true);
  spec.SerializeToCodedStream(&out);
  // StringOutputStream hands out buffer space ahead of what is written. Trim gives back the unused
  // end, so it must run before bytes is returned, or the string could carry extra bytes and equal
  // messages would differ.
  out.Trim();
  return bytes;
}

TEST(TranslationModelSpecUtilTest, SampleSpecsLoadFromTheirBytes) {
  for (const TranslationModelSpec& sample :
       {tools::SampleRuntimeModelSpec(), tools::SampleHybridModelSpec()}) {
    const absl::StatusOr<TranslationModelSpec> spec =
        LoadTranslationModelSpec(sample.SerializeAsString());
    // ASSERT rather than EXPECT: the next line dereferences spec, which must not happen on an
    // error status.
    ASSERT_TRUE(spec.ok()) << spec.status();
    EXPECT_EQ(Deterministic(*spec), Deterministic(sample));
  }
  // Dereferenced without a check, because the loop above has already loaded these same bytes and
  // would have left the test on failure.
  const TranslationModelSpec runtime = *LoadTranslationModelSpec(
      tools::SampleRuntimeModelSpec().SerializeAsString());
  EXPECT_EQ(runtime.model_params().max_sequence_length(), 64);
  EXPECT_FALSE(runtime.model_params().keep_source_order());
  EXPECT_EQ(runtime.model_params().beam_search_params().coverage_weight(), 0.2f);
  EXPECT_EQ(runtime.pipeline_refs(1).name(), "encoder_swizzled_birnn_0");
}

TEST(TranslationModelSpecUtilTest, SpecsThatCannotTranslateAreRefusedAtLoad) {
  using Edit = std::function<void(TranslationModelSpec*)>;
  // Each row spoils one thing in a sample, and message is the validator's full text, so rewording
  // an error means changing it here too. In the huge batch row, 1073741824 sequences of 64 ids
  // make 2^36 positions, more than 32 bits can hold; with length 64 the limit of 4194304 positions
  // is reached at a batch of 65536.
  const struct {
    const char* name;
    // A function rather than a spec, so that each row starts from a fresh sample and edits do not
    // pile up.
    TranslationModelSpec (*sample)();
    Edit edit;
    std::string message;
  } kCases[] = {
      {"no model", tools::SampleRuntimeModelSpec,
       [](TranslationModelSpec* s) { s->clear_model_oneof(); },
       "One of model_params or hybrid_model_params should be set."},
      {"no sequence length", tools::SampleRuntimeModelSpec,
       [](TranslationModelSpec* s) { s->mutable_model_params()->clear_max_sequence_length(); },
       "model_params: The sequence length bound must be positive, got 0"},
      {"batch size 0", tools::SampleRuntimeModelSpec,
       [](TranslationModelSpec* s) { s->mutable_model_params()->set_max_batch_size(0); },
       "model_params: The batch size bound must be positive, got 0"},
      {"negative batch size", tools::SampleRuntimeModelSpec,
       [](TranslationModelSpec* s) { s->mutable_model_params()->set_max_batch_size(-4); },
       "model_params: The batch size bound must be positive, got -4"},
      {"huge batch", tools::SampleRuntimeModelSpec,
       [](TranslationModelSpec* s) { s->mutable_model_params()->set_max_batch_size(1 << 30); },
       "model_params: A batch of 1073741824 sequences of length 64 exceeds 4194304 id positions"},
      {"negative last layer", tools::SampleRuntimeModelSpec,
       [](TranslationModelSpec* s) {
         // Only a negative value is refused here; the message does not ask for a positive one, as
         // those for the sizes do.
         s->mutable_model_params()->mutable_encoder_params()->set_last_layer(-1);
       },
       "model_params: encoder_params.last_layer must not be negative, got -1"},
      {"no decode length", tools::SampleRuntimeModelSpec,
       [](TranslationModelSpec* s) { s->mutable_model_params()->clear_decoder_params(); },
       "model_params: decoder_params has no decode length: decode_length_ratio is not set"},
      {"decode length 0", tools::SampleRuntimeModelSpec,
       [](TranslationModelSpec* s) {
         // An explicit 0 gets a different message from the cleared decoder_params in the row
         // above, so the check has to look at whether the field is present and not just at its
         // value.
         s->mutable_model_params()->mutable_decoder_params()->set_decode_length_ratio(0);
       },
       "model_params: decoder_params.decode_length_ratio must be positive, got 0"},
      {"no rows", tools::SampleRuntimeModelSpec,
       [](TranslationModelSpec* s) {
         // Clearing this one field and clearing all of beam_search_params, as the next row does,
         // give the same message: an absent message reads as its defaults, and num_rows is
         // reported before beam_size.
         s->mutable_model_params()->mutable_beam_search_params()->clear_num_rows();
       },
       "model_params: beam_search_params.num_rows must be positive, got 0"},
      {"no beam", tools::SampleRuntimeModelSpec,
       [](TranslationModelSpec* s) { s->mutable_model_params()->clear_beam_search_params(); },
       "model_params: beam_search_params.num_rows must be positive, got 0"},
      {"beam size 0", tools::SampleRuntimeModelSpec,
       [](TranslationModelSpec* s) {
         // num_rows keeps the sample's value, so the check gets past it and reports beam_size.
         s->mutable_model_params()->mutable_beam_search_params()->set_beam_size(0);
       },
       "model_params: beam_search_params.beam_size must be positive, got 0"},
      {"hybrid without decode length", tools::SampleHybridModelSpec,
       [](TranslationModelSpec* s) {
         s->mutable_hybrid_model_params()->mutable_decoder_params()
             ->clear_target_seq_len_param();
       },
       "hybrid_model_params: decoder_params has no decode length: neither "
       "target_seq_len_ratio nor target_seq_len_fixed is set"},
      {"hybrid fixed length 0", tools::SampleHybridModelSpec,
       [](TranslationModelSpec* s) {
         // Setting one member of the length choice drops the other, so the error is about the
         // fixed length and not about a missing one.
         s->mutable_hybrid_model_params()->mutable_decoder_params()->set_target_seq_len_fixed(0);
       },
       "hybrid_model_params: decoder_params.target_seq_len_fixed must be positive, got 0"},
      {"hybrid batch size 0", tools::SampleHybridModelSpec,
       [](TranslationModelSpec* s) {
         // The 0 joins the sizes the sample already has, 1, 4 and 8. The largest is still 8, so a
         // check of the largest size alone would let this spec through.
         s->mutable_hybrid_model_params()->mutable_inference_params()->add_supported_batch_sizes(0);
       },
       "hybrid_model_params: inference_params: The batch size bound must be positive, got 0"},
      {"hybrid with one list", tools::SampleHybridModelSpec,
       [](TranslationModelSpec* s) {
         s->mutable_hybrid_model_params()->mutable_inference_params()
             ->clear_supported_sequence_lengths();
       },
       "hybrid_model_params: inference_params: supported_batch_sizes and "
       "supported_sequence_lengths must both be given, or neither"},
      // Fixed size from batch_size and sequence_length, the latter unset.
      {"hybrid fixed size without length", tools::SampleHybridModelSpec,
       [](TranslationModelSpec* s) {
         InferenceParams* p = s->mutable_hybrid_model_params()->mutable_inference_params();
         // Removes the sample's size lists. They take precedence over batch_size and
         // sequence_length, as the normalization test below shows, and would hide the missing
         // length.
         p->Clear();
         // Needed for the error: with nothing set the params count as dynamic, and a dynamic spec
         // is valid without bounds.
         p->set_allow_dynamic_size(false);
       },
       "hybrid_model_params: inference_params: The sequence length bound must be positive, "
       "got 0"},
      {"hybrid beam size 0", tools::SampleHybridModelSpec,
       [](TranslationModelSpec* s) {
         // The same edit on the runtime sample reports num_rows; for a hybrid model beam_size is
         // what gets reported.
         s->mutable_hybrid_model_params()->mutable_decoder_params()->clear_beam_search_params();
       },
       "hybrid_model_params: beam_search_params.beam_size must be positive, got 0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TranslationModelSpec spec = c.sample();
    c.edit(&spec);
    const absl::Status status = ValidateTranslationModelSpec(spec);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
    EXPECT_EQ(status.message(), c.message);
    // The same defect must also be caught on the way in from bytes, where the loader puts the file
    // name in front of the validator's text.
    const absl::StatusOr<TranslationModelSpec> loaded =
        LoadTranslationModelSpec(spec.SerializeAsString());
    EXPECT_EQ(loaded.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_EQ(loaded.status().message(), "translation_model.pb: " + c.message);
  }
  // Dynamic size leaves the bounds to each batch.
  TranslationModelSpec dynamic = tools::SampleHybridModelSpec();
  dynamic.mutable_hybrid_model_params()->clear_inference_params();
  EXPECT_TRUE(ValidateTranslationModelSpec(dynamic).ok());
}

TEST(TranslationModelSpecUtilTest, TruncatedAndCorruptedBytesAreClearErrors) {
  const std::string bytes = tools::SampleRuntimeModelSpec().SerializeAsString();
  int refused = 0;
  // Tries every proper prefix, the empty one included. A spec with no model set is invalid, so an
  // empty prefix is refused even though protobuf can parse zero bytes.
  for (size_t length = 0; length < bytes.size(); ++length) {
    const absl::StatusOr<TranslationModelSpec> spec =
        LoadTranslationModelSpec(absl::string_view(bytes).substr(0, length));
    if (spec.ok()) continue;  // cut between two complete fields of a valid spec
    EXPECT_EQ(spec.status().code(), absl::StatusCode::kInvalidArgument);
    ++refused;
  }
  // Guards against the continue above hiding a loader that accepts everything: more than half of
  // the prefixes must have been refused.
  EXPECT_GT(refused, static_cast<int>(bytes.size()) / 2);
  // Every byte has its continuation bit set, so the first varint never ends and parsing itself
  // fails, before validation. The message gives the input's size.
  const absl::StatusOr<TranslationModelSpec> garbage = LoadTranslationModelSpec("\xff\xff\xff");
  EXPECT_EQ(garbage.status().message(), "Failed to parse translation_model.pb (3 bytes)");
}

TEST(TranslationModelSpecUtilTest, NormalizedInferenceParams) {
  // Expected lists and dynamic flag after normalization. A fixed size turns into lists of one
  // entry, {4} and {50}, so code that picks a bound has only lists to look at.
  const struct {
    const char* name;
    std::function<void(InferenceParams*)> set;
    std::vector<int> batch_sizes;
    std::vector<int> lengths;
    bool dynamic;
  } kCases[] = {
      {"nothing set", [](InferenceParams*) {}, {}, {}, true},
      {"fixed size",
       [](InferenceParams* p) {
         p->set_allow_dynamic_size(false);
         p->set_batch_size(4);
         p->set_sequence_length(50);
       },
       {4},
       {50},
       false},
      {"lists are sorted",
       [](InferenceParams* p) {
         // Given out of order on purpose: picking the first size that fits gives the smallest one
         // only if the list is sorted.
         for (int size : {8, 1, 4}) p->add_supported_batch_sizes(size);
         for (int length : {64, 32}) p->add_supported_sequence_lengths(length);
         p->set_allow_dynamic_size(false);
         // Must have no effect, since lists are given: 99 may not show up among the batch sizes.
         p->set_batch_size(99);
       },
       {1, 4, 8},
       {32, 64},
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    InferenceParams params;
    c.set(&params);
    NormalizeInferenceParams(&params);
    EXPECT_EQ(std::vector<int>(params.supported_batch_sizes().begin(),
                               params.supported_batch_sizes().end()),
              c.batch_sizes);
    EXPECT_EQ(std::vector<int>(params.supported_sequence_lengths().begin(),
                               params.supported_sequence_lengths().end()),
              c.lengths);
    // Presence is checked as well as the value, because normalization has to write the field; no
    // row sets it beforehand.
    EXPECT_TRUE(params.has_release_dynamic_tensors());
    EXPECT_TRUE(params.release_dynamic_tensors());
    EXPECT_EQ(IsDynamicSize(params), c.dynamic);
  }
}

TEST(TranslationModelSpecUtilTest, HybridBatchBoundsPickTheFirstSupportedSizeThatFits) {
  InferenceParams params = tools::SampleHybridModelSpec().hybrid_model_params().inference_params();
  NormalizeInferenceParams(&params);  // batch sizes [1, 4, 8], lengths [32, 64, 128]
  // The two bounds are picked independently. For {4, 33}, 4 sentences fit the batch size 4
  // exactly, while length 33 is over 32 and moves up to 64.
  const struct {
    int sentences;
    int longest;
    int batch_size_ub;
    int sequence_length_ub;
  } kCases[] = {
      {1, 1, 1, 32}, {3, 32, 4, 32}, {4, 33, 4, 64}, {8, 128, 8, 128},
      // Longer than every supported length: the batch truncates.
      {5, 500, 8, 128},
  };
  for (const auto& c : kCases) {
    const absl::StatusOr<BatchBounds> bounds = HybridBatchBounds(params, c.sentences, c.longest);
    ASSERT_TRUE(bounds.ok()) << bounds.status();
    EXPECT_EQ(bounds->batch_size_ub, c.batch_size_ub) << c.sentences;
    EXPECT_EQ(bounds->sequence_length_ub, c.sequence_length_ub) << c.longest;
  }
  // Unlike a sentence that is too long, a surplus sentence cannot be cut off: 9 sentences against
  // a largest batch size of 8 is an error.
  const absl::StatusOr<BatchBounds> too_many = HybridBatchBounds(params, 9, 10);
  EXPECT_EQ(too_many.status().code(), absl::StatusCode::kInternal);
  EXPECT_EQ(too_many.status().message(),
            "The number of instances is greater than the maximum batch size.\n"
            "instances size: 9maximum_batch_size: 8");

  InferenceParams dynamic;
  NormalizeInferenceParams(&dynamic);
  // Without lists there is nothing to round up to, so the bounds are the batch's own numbers, 3
  // and 17.
  const absl::StatusOr<BatchBounds> bounds = HybridBatchBounds(dynamic, 3, 17);
  ASSERT_TRUE(bounds.ok());
  EXPECT_EQ(bounds->batch_size_ub, 3);
  EXPECT_EQ(bounds->sequence_length_ub, 17);
  // An empty group gives no batch instead of a failed check.
  EXPECT_EQ(HybridBatchBounds(dynamic, 0, 0).status().code(),
            absl::StatusCode::kInvalidArgument);
}

TEST(TranslationModelSpecUtilTest, DecodeStepsNeedALengthMember) {
  DecoderParams hybrid;
  EXPECT_THAT(std::string(MaxDecodeSteps(hybrid, 26).status().message()), HasSubstr("no decode length"));
  hybrid.set_target_seq_len_ratio(2);
  // The ratio is multiplied by the source length: 2 * 26 = 52.
  EXPECT_EQ(*MaxDecodeSteps(hybrid, 26), 52);
  // Replaces the ratio, after which the source length of 26 no longer matters.
  hybrid.set_target_seq_len_fixed(30);
  EXPECT_EQ(*MaxDecodeSteps(hybrid, 26), 30);
  // Replaces the fixed length again. 2^20 * 2^12 is 2^32, which would wrap to 0 in 32 bits, so the
  // product has to be checked before it is narrowed.
  hybrid.set_target_seq_len_ratio(1 << 20);
  EXPECT_THAT(std::string(MaxDecodeSteps(hybrid, 1 << 12).status().message()),
              HasSubstr("too many decode steps"));

  TranslationDecoderParams runtime;
  EXPECT_THAT(std::string(MaxDecodeSteps(runtime, 10).status().message()), HasSubstr("no decode length"));
  runtime.set_decode_length_ratio(3);
  EXPECT_EQ(*MaxDecodeSteps(runtime, 10), 30);
  // The field is set, so this is refused for its value and not as a missing length.
  runtime.set_decode_length_ratio(-1);
  EXPECT_EQ(MaxDecodeSteps(runtime, 10).status().code(), absl::StatusCode::kInvalidArgument);
}

TEST(TranslationModelSpecUtilTest, ModelLoadLogLine) {
  Metadata metadata = tools::SampleRuntimeModelSpec().metadata();
  EXPECT_EQ(ModelLoadLogLine(metadata), "Loading NMT model: de_en_sample, built on 20240105");
  // A missing build date prints as eight zeros, which keeps the line in the same shape.
  metadata.clear_build_date();
  EXPECT_EQ(ModelLoadLogLine(metadata), "Loading NMT model: de_en_sample, built on 00000000");
}

}  // namespace
}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane
