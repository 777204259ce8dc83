// The word segmenter's network parameters, read in place from one block of
// bytes (all integers little-endian u32, weights 32-bit floats unless said):
//
//   rows of embedding spaces 0 and 1, then their columns   4 x u32
//   space 0 row scales (16-bit floats), then its weights   rows0 x 2, rows0 x cols0 bytes
//   space 1 row scales, then its weights                  rows1 x 2, rows1 x cols1 bytes
//   zero bytes up to a multiple of 4
//   rows of hidden layers 0 and 1, then their columns      4 x u32
//   hidden layer 0 and 1 weights
//   rows of the two hidden biases, then their columns      4 x u32
//   hidden biases 0 and 1
//   softmax rows, columns; softmax weights
//   softmax bias rows, columns; softmax bias
//   feature slots of spaces 0 and 1                        2 x u32
//   task settings length                                   u32
//   task settings (a serialized TaskSpec)
//
// Embeddings are UINT8 with one 16-bit scale per row; hidden and output
// layers are floats. Every size and offset is checked against the block and
// against each other when the parameters are built: a block that does not
// hold together makes the parameters invalid (is_valid() false), never a
// read outside it.

#ifndef NLP_BRELL_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTER_PARAMS_H_
#define NLP_BRELL_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTER_PARAMS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "nlp/brell/components/common/mobile/embedding_network_params.h"
#include "nlp/brell/components/common/mobile/task_spec.pb.h"

namespace nlp_brell {
namespace mobile {

class SegmenterParams : public EmbeddingNetworkParamsWithSpec {
 public:
  // The block is read in place when it is 4-byte aligned (and must then
  // outlive the parameters); otherwise it is copied.
  explicit SegmenterParams(absl::string_view block);

  bool is_valid() const override { return valid_; }
  // Why the block was refused; empty when valid.
  const std::string& error() const { return error_; }

  int embeddings_size() const override { return valid_ ? 2 : 0; }
  int embeddings_num_rows(int i) const override;
  int embeddings_num_cols(int i) const override;
  const void* embeddings_weights(int i) const override;
  QuantizationType embeddings_quant_type(int i) const override;
  const uint16_t* embeddings_quant_scales(int i) const override;

  int hidden_size() const override { return valid_ ? 2 : 0; }
  int hidden_num_rows(int i) const override;
  int hidden_num_cols(int i) const override;
  const void* hidden_weights(int i) const override;

  int hidden_bias_size() const override { return valid_ ? 2 : 0; }
  int hidden_bias_num_rows(int i) const override;
  int hidden_bias_num_cols(int i) const override;
  const void* hidden_bias_weights(int i) const override;

  int softmax_size() const override { return valid_ ? 1 : 0; }
  int softmax_num_rows(int i) const override;
  int softmax_num_cols(int i) const override;
  const void* softmax_weights(int i) const override;

  int softmax_bias_size() const override { return valid_ ? 1 : 0; }
  int softmax_bias_num_rows(int i) const override;
  int softmax_bias_num_cols(int i) const override;
  const void* softmax_bias_weights(int i) const override;

  int embedding_num_features_size() const override { return valid_ ? 2 : 0; }
  int embedding_num_features(int i) const override;

  bool has_is_precomputed() const override { return false; }
  bool is_precomputed() const override { return false; }

  // The block's task settings, or null when it does not parse.
  const TaskSpec* GetTaskSpec() const override;

 private:
  struct Embedding {
    int rows = 0;
    int cols = 0;
    const uint16_t* scales = nullptr;
    const uint8_t* weights = nullptr;
  };
  struct Dense {
    int rows = 0;
    int cols = 0;
    const float* values = nullptr;
  };

  bool Load(absl::string_view block);

  std::vector<uint32_t> copy_;  // the block, when it was not aligned
  Embedding embeddings_[2];
  Dense hidden_[2];
  Dense hidden_bias_[2];
  Dense softmax_;
  Dense softmax_bias_;
  int num_features_[2] = {0, 0};
  TaskSpec task_spec_;
  bool has_task_spec_ = false;
  bool valid_ = false;
  std::string error_;
};

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTER_PARAMS_H_
