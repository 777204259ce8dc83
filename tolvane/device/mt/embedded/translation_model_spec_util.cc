/*
 * Parses and checks a translation model's spec, then derives batch bounds and decode-step limits
 * from its parameters. Loading parses first and validates second, and validation branches on which
 * member of the model oneof is set. The hybrid rules work on normalized inference parameters:
 * validation normalizes a copy, so a caller must normalize its own before asking for batch bounds.
 * Validation and translation share the same decode-step functions, the first with a length of 1,
 * the second with the batch's length.
 */
#include "tolvane/device/mt/embedded/translation_model_spec_util.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "tolvane/device/mt/embedded/batch.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {
namespace {

namespace hybrid = translating::offline::translator::hybrid;

// `status` with its message prefixed by `where` and ": ".
absl::Status Prefixed(absl::string_view where, const absl::Status& status) {
  // OK passes through unchanged; an error keeps its code. Prefixes nest from the inside out, so a
  // bad layer reads "translation_model.pb: model_params: encoder_params.last_layer must not be
  // negative, got -1".
  if (status.ok()) return status;
  return absl::Status(status.code(), absl::StrCat(where, ": ", status.message()));
}

// The decode steps `ratio` x `length`, or the fixed count; the member is
// named in errors.
absl::StatusOr<int> Steps(absl::string_view member, int64_t value, int64_t length) {
  if (value <= 0) {
    return absl::InvalidArgumentError(absl::StrCat(member, " must be positive, got ", value));
  }
  // The product is formed in 64 bits so that one past int32 is refused and not wrapped: 2 x 30
  // gives 60 steps, while 70000 x 70000 is an error. A length of 0 gives 0 steps.
  const int64_t steps = value * length;
  if (steps > std::numeric_limits<int32_t>::max()) {
    return absl::InvalidArgumentError(absl::StrCat(member, " gives too many decode steps: ", value,
                                                   " x ", length));
  }
  return static_cast<int>(steps);
}

// Shared by both kinds of model. An unset beam_size reads as 0 and is refused too.
absl::Status ValidateBeamSize(const ops::BeamSearchParams& params) {
  if (params.beam_size() <= 0) {
    return absl::InvalidArgumentError(
        absl::StrCat("beam_search_params.beam_size must be positive, got ", params.beam_size()));
  }
  return absl::OkStatus();
}

absl::Status ValidateModelParams(const TranslationModelParams& params) {
  absl::Status status = Batch::ValidateBounds(params.max_sequence_length(), params.max_batch_size());
  if (!status.ok()) return status;
  if (params.encoder_params().last_layer() < 0) {
    return absl::InvalidArgumentError(
        absl::StrCat("encoder_params.last_layer must not be negative, got ",
                     params.encoder_params().last_layer()));
  }
  // No batch exists yet, so a length of 1 stands for it. This finds a missing or non-positive
  // ratio; whether the product fits is checked again with the real length.
  status = MaxDecodeSteps(params.decoder_params(), 1).status();
  if (!status.ok()) return status;
  if (params.beam_search_params().num_rows() <= 0) {
    return absl::InvalidArgumentError(
        absl::StrCat("beam_search_params.num_rows must be positive, got ",
                     params.beam_search_params().num_rows()));
  }
  return ValidateBeamSize(params.beam_search_params());
}

absl::Status ValidateHybridModelParams(const hybrid::HybridModelParams& params) {
  // Works on a copy because the spec is const. Normalizing first turns a fixed size into one-entry
  // lists and sorts them, so the checks below need just one form; the spec itself stays as it was
  // parsed.
  hybrid::InferenceParams inference = params.inference_params();
  NormalizeInferenceParams(&inference);
  if (!IsDynamicSize(inference)) {
    const auto& batch_sizes = inference.supported_batch_sizes();
    const auto& lengths = inference.supported_sequence_lengths();
    // Normalizing fills the lists when both are empty, so one given without the other still
    // arrives here, even if allow_dynamic_size is true.
    if (batch_sizes.empty() || lengths.empty()) {
      return absl::InvalidArgumentError(
          "inference_params: supported_batch_sizes and supported_sequence_lengths must both be "
          "given, or neither");
    }
    // Sorted: the first entries are the smallest, the last the largest.
    absl::Status status = Batch::ValidateBounds(lengths[0], batch_sizes[0]);
    // With lengths {32, 64} and batch sizes {4, 8}, the two calls check 32 with 4 and 64 with 8.
    // This relies on the pairs in between passing whenever both ends pass. The second call is
    // skipped after a failure, so the first error is the one returned.
    if (status.ok()) status = Batch::ValidateBounds(lengths[lengths.size() - 1],
                                                    batch_sizes[batch_sizes.size() - 1]);
    if (!status.ok()) return Prefixed("inference_params", status);
  }
  absl::Status status = MaxDecodeSteps(params.decoder_params(), 1).status();
  if (!status.ok()) return status;
  return ValidateBeamSize(params.decoder_params().beam_search_params());
}

}  // namespace

ResourceMap PipelineFiles(const TranslationModelSpec& spec, absl::string_view prefix,
                          const ResourceMap& files) {
  ResourceMap kept;
  for (const auto& ref : spec.pipeline_refs()) {
    if (!absl::StartsWith(ref.name(), prefix)) continue;
    // A referenced file that is missing from the map is left out without an error. Two references
    // to one file add a single entry, since insert ignores a key that is already there.
    auto it = files.find(ref.file());
    if (it != files.end()) kept.insert(*it);
  }
  return kept;
}

absl::StatusOr<TranslationModelSpec> LoadTranslationModelSpec(absl::string_view bytes) {
  TranslationModelSpec spec;
  // ParseFromArray takes an int, so the size is tested before the cast; the order of the two
  // conditions matters.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
      !spec.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    return absl::InvalidArgumentError(
        absl::StrCat("Failed to parse ", kTranslationModelFileName, " (", bytes.size(), " bytes)"));
  }
  absl::Status status = ValidateTranslationModelSpec(spec);
  if (!status.ok()) return Prefixed(kTranslationModelFileName, status);
  return spec;
}

absl::Status ValidateTranslationModelSpec(const TranslationModelSpec& spec) {
  switch (spec.model_oneof_case()) {
    case TranslationModelSpec::kModelParams:
      return Prefixed("model_params", ValidateModelParams(spec.model_params()));
    case TranslationModelSpec::kHybridModelParams:
      return Prefixed("hybrid_model_params", ValidateHybridModelParams(spec.hybrid_model_params()));
    case TranslationModelSpec::MODEL_ONEOF_NOT_SET:
      break;
  }
  return absl::InvalidArgumentError("One of model_params or hybrid_model_params should be set.");
}

void NormalizeInferenceParams(hybrid::InferenceParams* params) {
  // Lists that are given win over batch_size and sequence_length, which are then not read. A
  // second call changes nothing more, as the lists are then filled or dynamic size is allowed.
  if (!params->allow_dynamic_size() && params->supported_batch_sizes().empty() &&
      params->supported_sequence_lengths().empty()) {
    params->add_supported_batch_sizes(params->batch_size());
    params->add_supported_sequence_lengths(params->sequence_length());
  }
  // HybridBatchBounds takes the first entry that fits, which is the smallest fit only in ascending
  // order. Validation reads the ends of the lists as minimum and maximum.
  std::sort(params->mutable_supported_batch_sizes()->begin(),
            params->mutable_supported_batch_sizes()->end());
  std::sort(params->mutable_supported_sequence_lengths()->begin(),
            params->mutable_supported_sequence_lengths()->end());
  params->set_release_dynamic_tensors(true);
}

bool IsDynamicSize(const hybrid::InferenceParams& normalized) {
  return normalized.supported_batch_sizes().empty() &&
         normalized.supported_sequence_lengths().empty();
}

// With batch sizes {1, 4, 8} and lengths {16, 32}, three sentences of at most 20 ids get 4 rows by
// 32 ids. A longest sentence of 40 ids also gets 32, but nine sentences are an error, as rows
// cannot be cut short.
absl::StatusOr<BatchBounds> HybridBatchBounds(const hybrid::InferenceParams& normalized,
                                              int num_sentences, int longest_sentence) {
  BatchBounds bounds;
  if (IsDynamicSize(normalized)) {
    bounds.sequence_length_ub = longest_sentence;
    bounds.batch_size_ub = num_sentences;
  } else {
    const auto& batch_sizes = normalized.supported_batch_sizes();
    const auto batch_size =
        std::find_if(batch_sizes.begin(), batch_sizes.end(),
                     [num_sentences](int32_t size) { return size >= num_sentences; });
    if (batch_size == batch_sizes.end()) {
      return absl::InternalError(absl::StrCat(
          "The number of instances is greater than the maximum batch size.\ninstances size: ",
          num_sentences, "maximum_batch_size: ", batch_sizes.empty() ? 0 : *batch_sizes.rbegin()));
    }
    bounds.batch_size_ub = *batch_size;
    const auto& lengths = normalized.supported_sequence_lengths();
    // Reached when batch sizes are given without lengths. The fallback to the last length below
    // would read from an empty list.
    if (lengths.empty()) {
      return absl::InvalidArgumentError("inference_params: no supported_sequence_lengths");
    }
    const auto length = std::find_if(lengths.begin(), lengths.end(), [longest_sentence](int32_t l) {
      return l >= longest_sentence;
    });
    bounds.sequence_length_ub = length == lengths.end() ? *lengths.rbegin() : *length;
  }
  // For dynamic sizes this is the first check of the bounds, since they come straight from the
  // batch.
  absl::Status status = Batch::ValidateBounds(bounds.sequence_length_ub, bounds.batch_size_ub);
  if (!status.ok()) return status;
  return bounds;
}

absl::StatusOr<int> MaxDecodeSteps(const hybrid::DecoderParams& params, int sequence_length_ub) {
  switch (params.target_seq_len_param_case()) {
    case hybrid::DecoderParams::kTargetSeqLenFixed:
      // A fixed count does not depend on the batch, so it goes through the same checks with a
      // length of 1.
      return Steps("decoder_params.target_seq_len_fixed", params.target_seq_len_fixed(), 1);
    case hybrid::DecoderParams::kTargetSeqLenRatio:
      return Steps("decoder_params.target_seq_len_ratio", params.target_seq_len_ratio(),
                   sequence_length_ub);
    case hybrid::DecoderParams::TARGET_SEQ_LEN_PARAM_NOT_SET:
      break;
  }
  return absl::InvalidArgumentError(
      "decoder_params has no decode length: neither target_seq_len_ratio nor "
      "target_seq_len_fixed is set");
}

absl::StatusOr<int> MaxDecodeSteps(const TranslationDecoderParams& params, int longest_sequence) {
  if (!params.has_decode_length_ratio()) {
    return absl::InvalidArgumentError(
        "decoder_params has no decode length: decode_length_ratio is not set");
  }
  return Steps("decoder_params.decode_length_ratio", params.decode_length_ratio(),
               longest_sequence);
}

std::string ModelLoadLogLine(const Metadata& metadata) {
  const norvale::type::Date& date = metadata.build_date();
  // Zero padding keeps the date at eight digits for years up to 9999. Unset parts print as zeros:
  // year 2024 and day 5 without a month give 20240005.
  return absl::StrFormat("Loading NMT model: %s, built on %04d%02d%02d", metadata.model_name(),
                         date.year(), date.month(), date.day());
}

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane
