// The pipelines of a runtime-based encoder, for tests and benchmarks: an
// embedding pipeline "encoder_embed_ids_0" and recurrent layer pipelines,
// each one executable of target "tflite:cpu:0" over a TensorFlow Lite model
// written with tools/tflite. Their outputs are worked out by hand:
//
//   embedding:  output[0, b] = row ids[0, b] of `embedding` (a GATHER);
//               by default row v is v, 100 v, v, 100 v, ...
//   layer, per direction d (fwd, bak), all of shape [1, B, E]:
//     out_d = S x_d                      x_d the input, E wide on the first
//                                        layer, 2E wide after it, where S
//                                        sums its halves as fwd + 10 bak
//           + s_d                        when `recurrent`: the state, which
//                                        starts at 0 and takes out_d
//           + 1000 (first half of r_d)   when `residual_in`
//           + 500 p_d                    when `padding`: the step's padding
//                                        of each slot, over all E values
//     output_residual_d = 2 x_d, repeated to 2E values on the first layer
//                                        when `residual_out`
//
// Edge names are those the encoder uses ("input_fwd", "output_bak", ...);
// the states are "state_fwd"/"state_bak" in and "next_state_fwd"/
// "next_state_bak" out, joined by state edges.
#ifndef TOOLS_ENCODER_PIPELINES_ENCODER_PIPELINES_H_
#define TOOLS_ENCODER_PIPELINES_ENCODER_PIPELINES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "tolvane/device/mt/embedded/file_handle.h"
#include "tolvane/device/mt/embedded/translation_model_spec.pb.h"
#include "tools/pipeline/pipeline_writer.h"

namespace tools {

struct EncoderTestLayer {
  // The pipeline's name; empty: "encoder_swizzled_birnn_<k>".
  std::string name;
  bool backward = true;
  bool recurrent = true;
  bool residual_in = false;
  bool residual_out = false;
  bool padding = false;

  // Faults, for the encoder's checks of what a model gives it.
  // "input_residual_bak" without "input_residual_fwd".
  bool residual_in_bak_only = false;
  // "output_residual_fwd" without "output_residual_bak".
  bool residual_out_fwd_only = false;
  // "padding_bak" only.
  bool padding_bak_only = false;
  // No "output_fwd" (its tensor is still computed).
  bool drop_output_fwd = false;
};

struct EncoderTestModel {
  // B and E.
  int batch = 2;
  int width = 2;
  int vocab = 8;
  // vocab x width values; empty: the default rows.
  std::vector<float> embedding;
  // Layer k of the encoder; last_layer is layers.size() - 1.
  std::vector<EncoderTestLayer> layers = {EncoderTestLayer()};

  std::string LayerName(int k) const;

  // The TensorFlow Lite models alone.
  std::vector<uint8_t> EmbedModel() const;
  std::vector<uint8_t> LayerModel(int k) const;
  // The pipelines; tests may change edges before writing them.
  Pipeline EmbedPipeline() const;
  Pipeline LayerPipeline(int k) const;

  // max_batch_size B, last_layer, and a reference per pipeline: name
  // "encoder_embed_ids_0" or the layer's, file "<name>.tvp".
  tolvane::device::mt::embedded::TranslationModelSpec Spec() const;
  // The pipeline files by file name.
  tolvane::device::mt::embedded::ResourceMap Files() const;
  absl::Status WriteFiles(absl::string_view directory) const;
};

}  // namespace tools

#endif  // TOOLS_ENCODER_PIPELINES_ENCODER_PIPELINES_H_
