/*
 * Decodes many sentences by grouping those of similar length into batches for one shared greedy
 * decoder, on a thread pool if one is given. Decode hands a lone sentence straight to the search;
 * otherwise it sorts the sentences into length buckets, and each batch remembers the input
 * positions of its sentences. Results are written back to those positions, so the output order
 * matches the input whatever order the batches finish in. The bucket arithmetic relies on the
 * limits checked when the decoder is created.
 */
#include "nlp/tavik/nmt_decoder/offline_batch_decoder_eigen.h"

#include <glog/logging.h>

#include <cmath>
#include <utility>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "util/thread/blocking_counter.h"

namespace vesk_nmt {

OfflineBatchDecoderSpec::OfflineBatchDecoderSpec(const nlp::NMTDecoderOptions& options)
    : greedy_decoder_spec(options),
      num_buckets(options.num_buckets()),
      min_length(options.min_length()),
      log_length_factor(options.log_length_factor()),
      sentences_per_batch(options.sentences_per_batch()) {}

absl::StatusOr<std::unique_ptr<OfflineBatchDecoderEigen>> OfflineBatchDecoderEigen::Create(
    const OfflineBatchDecoderSpec& spec) {
  // At least one bucket is needed because the last index is num_buckets - 1; the upper bound
  // limits the vector made for each call.
  if (spec.num_buckets <= 0) return InvalidModelError("spec_.num_buckets > 0");
  if (spec.num_buckets > kMaxNumBuckets) {
    return InvalidModelError(absl::StrCat("spec_.num_buckets <= ", kMaxNumBuckets));
  }
  // The length is later divided by this value.
  if (spec.min_length <= 1) return InvalidModelError("spec_.min_length > 1");
  // Also refuses NaN.
  if (!(spec.log_length_factor > 0.0f)) return InvalidModelError("spec_.log_length_factor > 0.0");

  std::unique_ptr<OfflineBatchDecoderEigen> batch(new OfflineBatchDecoderEigen());
  absl::StatusOr<std::unique_ptr<OfflineGreedyDecoderEigen>> decoder =
      OfflineGreedyDecoderEigen::Create(spec.greedy_decoder_spec);
  if (!decoder.ok()) return decoder.status();
  batch->decoder_ = *std::move(decoder);
  batch->num_buckets_ = spec.num_buckets;
  batch->min_length_ = spec.min_length;
  batch->log_length_factor_ = spec.log_length_factor;
  batch->sentences_per_batch_ = spec.sentences_per_batch;
  return batch;
}

// Buckets grow geometrically. With min_length 8, factor 0.5 and 4 buckets, length 7 gives 0,
// length 8 gives floor(0) + 1 = 1, and length 20 gives floor(0.92 / 0.5) + 1 = 2. Length 100 would
// give 6 and is held at the last bucket, 3.
int32_t OfflineBatchDecoderEigen::CalculateBatchIdx(int32_t length) const {
  const float x = static_cast<float>(length) / static_cast<float>(min_length_);
  if (x < 1.0f) return 0;
  // Capped while still a float, so a huge quotient never becomes an int.
  const float bucket = std::floor(std::log(x) / log_length_factor_) + 1.0f;
  const int32_t last = num_buckets_ - 1;
  return bucket < static_cast<float>(last) ? static_cast<int32_t>(bucket) : last;
}

void OfflineBatchDecoderEigen::GenerateBatches(const std::vector<std::string>& sentences,
                                               std::vector<std::vector<Batch>>* batches,
                                               int32_t* num_batches) const {
  CHECK(batches != nullptr) << "batches";
  CHECK(num_batches != nullptr) << "num_batches";
  batches->clear();
  batches->resize(num_buckets_);
  *num_batches = 0;
  for (size_t i = 0; i < sentences.size(); ++i) {
    std::vector<std::string> words = OfflineGreedyDecoderEigen::ToWords(sentences[i]);
    std::vector<Batch>& bucket = (*batches)[CalculateBatchIdx(static_cast<int32_t>(words.size()))];
    // Only the last batch of a bucket is open. With a limit of 2, five sentences of one bucket
    // make batches of 2, 2 and 1. A limit of zero or less never equals the size of a non-empty
    // batch, so the bucket keeps a single one.
    if (bucket.empty() ||
        static_cast<int64_t>(bucket.back().inputs.size()) == sentences_per_batch_) {
      bucket.emplace_back();
      ++*num_batches;
    }
    bucket.back().inputs.push_back(std::move(words));
    bucket.back().out_indices.push_back(static_cast<int32_t>(i));
  }
}

// May run on several threads at once: each input index belongs to exactly one batch, so the calls
// write different elements.
void OfflineBatchDecoderEigen::DoOneBatch(const Batch& batch_info, DecodeOuts* outputs) const {
  DecodeOuts decode_outs;
  decoder_->Search(batch_info.inputs, &decode_outs);
  CHECK(batch_info.inputs.size() == decode_outs.size())
      << "batch_info.inputs.size() == decode_outs.size()";
  for (size_t i = 0; i < decode_outs.size(); ++i) {
    // A negative index would become a huge size_t and fail the check below.
    const size_t out_idx = static_cast<size_t>(batch_info.out_indices[i]);
    CHECK(out_idx < outputs->size()) << "out_idx < outputs->size()";
    (*outputs)[out_idx] = std::move(decode_outs[i]);
  }
}

void OfflineBatchDecoderEigen::Decode(const std::vector<std::string>& sentences,
                                      util::ThreadPool* pool, DecodeOuts* outputs) const {
  CHECK(outputs != nullptr) << "outputs";
  outputs->clear();
  if (sentences.empty()) return;
  if (sentences.size() == 1) {
    VLOG(1) << "Translating single input.";
    DecodeOuts decode_outs;
    decoder_->Search(sentences, &decode_outs);
    CHECK(decode_outs.size() == 1) << "decode_outs.size() == 1";
    outputs->push_back(std::move(decode_outs[0]));
    return;
  }

  std::vector<std::vector<Batch>> batches;
  int32_t num_batches = 0;
  GenerateBatches(sentences, &batches, &num_batches);
  // Must come before any batch runs, since results are stored by index.
  outputs->resize(sentences.size());
  // Expects one decrement per scheduled batch, and none without a pool.
  util::BlockingCounter counter(pool != nullptr ? num_batches : 0);
  for (size_t bucket = 0; bucket < batches.size(); ++bucket) {
    for (const Batch& batch : batches[bucket]) {
      VLOG(1) << "Batch translating " << batch.inputs.size() << " sentences in bucket " << bucket;
      if (pool == nullptr) {
        DoOneBatch(batch, outputs);
      } else {
        pool->Schedule([this, &batch, outputs, &counter] {
          DoOneBatch(batch, outputs);
          counter.DecrementCount();
        });
      }
    }
  }
  // Keeps batches and counter alive until the last task is done, as the tasks hold references to
  // both.
  if (pool != nullptr) counter.Wait();
}

absl::StatusOr<std::unique_ptr<OfflineBatchDecoderEigen>> CreateOfflineBatchDecoder(
    const nlp::NMTDecoderOptions& options, absl::string_view graph_data,
    absl::string_view src_vocab, absl::string_view trg_vocab) {
  OfflineBatchDecoderSpec spec(options);
  OfflineGreedyDecoderSpec& greedy = spec.greedy_decoder_spec;
  // The spec takes raw pointers, not copies, so the caller's buffers must stay valid at least
  // while Create runs.
  greedy.decoder_spec.graph_data = reinterpret_cast<const uint8_t*>(graph_data.data());
  greedy.decoder_spec.graph_data_size = graph_data.size();
  greedy.src_vocab_data = src_vocab.data();
  greedy.src_vocab_size = src_vocab.size();
  // An empty target vocabulary leaves the target fields at their defaults.
  if (!trg_vocab.empty()) {
    greedy.trg_vocab_data = trg_vocab.data();
    greedy.trg_vocab_size = trg_vocab.size();
  }
  return OfflineBatchDecoderEigen::Create(spec);
}

}  // namespace vesk_nmt
