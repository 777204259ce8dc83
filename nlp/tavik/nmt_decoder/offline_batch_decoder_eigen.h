// The first-generation neural decoder of a package: sorts the sentences of
// a request into length buckets, cuts every bucket into batches and decodes
// each batch greedily, in the calling thread or on a pool. Grouping
// sentences of similar length keeps the padding inside a batch small.
//
// Buckets, for a token list of n tokens (end marker included) and
// x = n / min_length: bucket 0 when x < 1, else floor(ln(x) /
// log_length_factor) + 1, at most num_buckets - 1. A bucket opens a new
// batch when its last one holds exactly sentences_per_batch sentences (0 or
// less: one batch per bucket).
//
// The decoder is immutable after Create and keeps nothing between calls;
// with a pool the batches of one call run at once, each writing only its own
// output slots.
#ifndef NLP_TAVIK_NMT_DECODER_OFFLINE_BATCH_DECODER_EIGEN_H_
#define NLP_TAVIK_NMT_DECODER_OFFLINE_BATCH_DECODER_EIGEN_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/tavik/nmt_decoder/nmt_decoder_options.pb.h"
#include "nlp/tavik/nmt_decoder/offline_greedy_decoder_eigen.h"
#include "util/thread/thread_pool.h"

namespace vesk_nmt {

struct OfflineBatchDecoderSpec {
  OfflineBatchDecoderSpec() = default;
  // Copies fields 4-12; the graph data and vocabularies stay empty.
  explicit OfflineBatchDecoderSpec(const nlp::NMTDecoderOptions& options);

  OfflineGreedyDecoderSpec greedy_decoder_spec;
  int32_t num_buckets = 0;
  int32_t min_length = 0;
  float log_length_factor = 0;
  int32_t sentences_per_batch = 0;
};

class OfflineBatchDecoderEigen {
 public:
  // The most buckets a package may ask for (one list of batches each per
  // call).
  static constexpr int32_t kMaxNumBuckets = 1024;

  struct Batch {
    // Token lists as ToWords makes them.
    std::vector<std::vector<std::string>> inputs;
    // The caller's index of every input.
    std::vector<int32_t> out_indices;
  };

  // InvalidArgument for bucketing settings out of range (num_buckets in
  // 1 .. kMaxNumBuckets, min_length > 1, log_length_factor > 0) or a model
  // the greedy decoder refuses.
  static absl::StatusOr<std::unique_ptr<OfflineBatchDecoderEigen>> Create(
      const OfflineBatchDecoderSpec& spec);

  // One record per sentence, at the sentence's index. `pool` may be null.
  void Decode(const std::vector<std::string>& sentences, util::ThreadPool* pool,
              DecodeOuts* outputs) const;
  void GenerateBatches(const std::vector<std::string>& sentences,
                       std::vector<std::vector<Batch>>* batches, int32_t* num_batches) const;
  void DoOneBatch(const Batch& batch_info, DecodeOuts* outputs) const;
  int32_t CalculateBatchIdx(int32_t length) const;

  const OfflineGreedyDecoderEigen& greedy_decoder() const { return *decoder_; }

 private:
  OfflineBatchDecoderEigen() = default;

  std::unique_ptr<OfflineGreedyDecoderEigen> decoder_;
  int32_t num_buckets_ = 0;
  int32_t min_length_ = 0;
  float log_length_factor_ = 0;
  int32_t sentences_per_batch_ = 0;
};

// The decoder of a package: its parsed options, its graph data and its
// vocabulary files (`trg_vocab` empty when the source vocabulary serves both
// sides). The bytes are read in place and must outlive the decoder.
absl::StatusOr<std::unique_ptr<OfflineBatchDecoderEigen>> CreateOfflineBatchDecoder(
    const nlp::NMTDecoderOptions& options, absl::string_view graph_data,
    absl::string_view src_vocab, absl::string_view trg_vocab);

}  // namespace vesk_nmt

#endif  // NLP_TAVIK_NMT_DECODER_OFFLINE_BATCH_DECODER_EIGEN_H_
