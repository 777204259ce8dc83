// Reading "translation_model.pb" and the rules that turn its parameters
// into batch bounds and decode-step limits.
//
// Everything a package supplies that a runner would otherwise trip over at
// translation time (a bound of 0, no decode length, an empty beam) is
// refused here, when the model loads, with InvalidArgument.
#ifndef TOLVANE_DEVICE_MT_EMBEDDED_TRANSLATION_MODEL_SPEC_UTIL_H_
#define TOLVANE_DEVICE_MT_EMBEDDED_TRANSLATION_MODEL_SPEC_UTIL_H_

#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tolvane/device/mt/embedded/hybrid_model_params.pb.h"
#include "tolvane/device/mt/embedded/translation_model_spec.pb.h"

namespace tolvane {
namespace device {
namespace mt {
namespace embedded {

// The file of a neural model package that holds its TranslationModelSpec.
inline constexpr char kTranslationModelFileName[] = "translation_model.pb";

// The entries of `files` (by file name) that the model's pipeline references
// whose names begin with `prefix` name: the files of one half of a
// runtime-based model.
ResourceMap PipelineFiles(const TranslationModelSpec& spec, absl::string_view prefix,
                          const ResourceMap& files);

// Parses the bytes of "translation_model.pb" and checks them with
// ValidateTranslationModelSpec.
absl::StatusOr<TranslationModelSpec> LoadTranslationModelSpec(absl::string_view bytes);

// OK when the spec can be translated with:
//  - one of model_params and hybrid_model_params is set;
//  - model_params: max_sequence_length and max_batch_size make a valid
//    batch (Batch::ValidateBounds), encoder_params.last_layer is not
//    negative, decoder_params.decode_length_ratio is set and positive,
//    beam_search_params has positive num_rows and beam_size;
//  - hybrid_model_params: after NormalizeInferenceParams every supported
//    batch size and sequence length makes a valid batch with the largest
//    of the other list, decoder_params holds a positive decode length, and
//    its beam_search_params a positive beam_size.
absl::Status ValidateTranslationModelSpec(const TranslationModelSpec& spec);

// Normalizes the inference parameters of a hybrid spec, once, when the
// translator is created: with allow_dynamic_size false and both lists
// empty, batch_size and sequence_length become the lists' only entries;
// both lists are sorted ascending; release_dynamic_tensors is set.
void NormalizeInferenceParams(translating::offline::translator::hybrid::InferenceParams* params);

// Whether normalized parameters leave the sizes to each batch (both lists
// empty).
bool IsDynamicSize(const translating::offline::translator::hybrid::InferenceParams& normalized);

struct BatchBounds {
  int sequence_length_ub = 0;
  int batch_size_ub = 0;
};

// The bounds of a hybrid or transformer batch of `num_sentences` sentences
// whose longest has `longest_sentence` ids, from normalized parameters.
// Dynamic size: the sentence count and the longest length. Otherwise the
// first supported batch size not below the count (when there is none,
// Internal "The number of instances is greater than the maximum batch
// size.", a line feed, "instances size: " and the count, then
// "maximum_batch_size: " and the largest size, with nothing between them)
// and the first supported sequence length not below the longest (the last
// one when all are below: the batch truncates). Bounds that would not make
// a valid batch are InvalidArgument.
absl::StatusOr<BatchBounds> HybridBatchBounds(
    const translating::offline::translator::hybrid::InferenceParams& normalized,
    int num_sentences, int longest_sentence);

// Decode steps of a hybrid or transformer decoder for a batch whose
// sequence-length bound is `sequence_length_ub`: target_seq_len_fixed, or
// the bound x target_seq_len_ratio. InvalidArgument when neither member is
// set, when it is not positive, or when the product exceeds int32.
absl::StatusOr<int> MaxDecodeSteps(
    const translating::offline::translator::hybrid::DecoderParams& params,
    int sequence_length_ub);

// Decode steps of the runtime-based decoder for a batch whose longest
// sequence has `longest_sequence` ids: longest x decode_length_ratio, with
// the same errors.
absl::StatusOr<int> MaxDecodeSteps(const TranslationDecoderParams& params, int longest_sequence);

// The information line written when a model with metadata loads:
// "Loading NMT model: <model_name>, built on <yyyymmdd>".
std::string ModelLoadLogLine(const Metadata& metadata);

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace tolvane

#endif  // TOLVANE_DEVICE_MT_EMBEDDED_TRANSLATION_MODEL_SPEC_UTIL_H_
