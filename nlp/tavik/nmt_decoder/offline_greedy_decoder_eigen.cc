/*
 * Runs batched greedy search in three layers: raw texts become reversed word lists, word lists
 * become source ids, and the innermost Search drives the graph decoder step by step. That loop
 * feeds each sentence's latest target id back into the decoder and collects output words and
 * attention weights until all sentences end or the step limit is hit. Create has to succeed first,
 * because the searches rely on the vocabularies, the graph decoder and the length factor it has
 * checked.
 */
#include "nlp/tavik/nmt_decoder/offline_greedy_decoder_eigen.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "tolvane/device/mt/embedded/decode_limits.h"

namespace vesk_nmt {

using translating::offline::DecodeOut;

// The vocabulary pointers stay null here, so Create refuses the spec until the caller has filled
// in at least the source vocabulary.
OfflineGreedyDecoderSpec::OfflineGreedyDecoderSpec(const nlp::NMTDecoderOptions& options)
    : decoder_spec(options), max_length_factor(options.max_length_factor()) {}

// The object is filled in stages and handed out only after the last check; an early return
// destroys the partial one. The graph is checked before the vocabularies, so a spec with faults in
// both reports the graph's.
absl::StatusOr<std::unique_ptr<OfflineGreedyDecoderEigen>> OfflineGreedyDecoderEigen::Create(
    const OfflineGreedyDecoderSpec& spec) {
  std::unique_ptr<OfflineGreedyDecoderEigen> greedy(new OfflineGreedyDecoderEigen());
  absl::StatusOr<std::unique_ptr<OfflineGraphDecoderEigen>> decoder =
      OfflineGraphDecoderEigen::Create(spec.decoder_spec);
  if (!decoder.ok()) return decoder.status();
  greedy->decoder_ = *std::move(decoder);

  if (spec.src_vocab_data == nullptr) {
    return InvalidModelError("decoder_spec.src_vocab_data != nullptr");
  }
  if (spec.src_vocab_size == 0) return InvalidModelError("decoder_spec.src_vocab_size > 0");
  absl::StatusOr<std::unique_ptr<Vocab>> src =
      Vocab::Create(absl::string_view(spec.src_vocab_data, spec.src_vocab_size));
  if (!src.ok()) return src.status();
  greedy->src_vocab_ = *std::move(src);
  if (spec.trg_vocab_data != nullptr) {
    absl::StatusOr<std::unique_ptr<Vocab>> trg =
        Vocab::Create(absl::string_view(spec.trg_vocab_data, spec.trg_vocab_size));
    if (!trg.ok()) return trg.status();
    greedy->trg_vocab_ = *std::move(trg);
  } else {
    // A size without data is refused as a contradiction instead of being read as "no target
    // vocabulary".
    if (spec.trg_vocab_size != 0) return InvalidModelError("decoder_spec.trg_vocab_size == 0");
    // Both members then own the same Vocab object, so source and target ids mean the same words.
    greedy->trg_vocab_ = greedy->src_vocab_;
  }
  // Every id a vocabulary gives must name a row of the embeddings: source
  // ids index the source embedding, and target ids (the "<s>" fed to the
  // first step above all) the target embedding.
  const OfflineGraphDecoderSpec& model = spec.decoder_spec;
  // Equality is allowed because ids run from 0 to size - 1: 8 words need rows 0 to 7.
  if (greedy->src_vocab_->size() > model.src_vocab_size) {
    return InvalidModelError(absl::StrCat("source vocabulary of ", greedy->src_vocab_->size(),
                                          " words for ", model.src_vocab_size, " embedding rows"));
  }
  if (greedy->trg_vocab_->size() > model.trg_vocab_size) {
    return InvalidModelError(absl::StrCat("target vocabulary of ", greedy->trg_vocab_->size(),
                                          " words for ", model.trg_vocab_size, " embedding rows"));
  }
  greedy->max_length_factor_ = spec.max_length_factor;
  // Also refuses NaN and infinity.
  if (!(0.0f < greedy->max_length_factor_ && std::isfinite(greedy->max_length_factor_))) {
    return InvalidModelError("0.0 < max_length_factor_");
  }
  return greedy;
}

std::vector<std::string> OfflineGreedyDecoderEigen::ToWords(absl::string_view text) {
  std::vector<std::string> words;
  for (absl::string_view piece : absl::StrSplit(text, ' ')) {
    // Runs of spaces make empty pieces. Trimming serves this test only; a kept piece retains its
    // other whitespace, so "b\n" stays as it is.
    if (absl::StripAsciiWhitespace(piece).empty()) continue;
    words.emplace_back(piece);
  }
  // Dropping a marker already at the end, before the reversal, keeps it from landing in front: "t1
  // t2 </s>" gives "t2", "t1", "</s>". A marker in mid-text stays an ordinary token.
  if (!words.empty() && words.back() == Vocab::kEos) words.pop_back();
  std::reverse(words.begin(), words.end());
  words.emplace_back(Vocab::kEos);
  return words;
}

void OfflineGreedyDecoderEigen::Search(const std::vector<std::string>& texts,
                                       DecodeOuts* decode_outs) const {
  std::vector<std::vector<std::string>> words;
  words.reserve(texts.size());
  for (const std::string& text : texts) words.push_back(ToWords(text));
  Search(words, decode_outs);
}

void OfflineGreedyDecoderEigen::Search(const std::vector<std::vector<std::string>>& words,
                                       DecodeOuts* decode_outs) const {
  CHECK(decode_outs != nullptr) << "decode_outs";
  // Clearing comes before the empty-input return, so a call without inputs still releases old
  // records.
  decode_outs->clear();
  if (words.empty()) return;
  std::vector<Sentence> sentences(words.size());
  int32_t max_src_len = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    // ToWords never gives an empty list: it always ends with "</s>".
    CHECK(!words[i].empty()) << "a token list holds at least the end marker";
    // The words are kept beside their ids because an unknown prediction is later replaced by the
    // source text itself.
    sentences[i].src_words = words[i];
    sentences[i].src_ids = src_vocab_->WordsToIds(sentences[i].src_words);
    max_src_len = std::max(max_src_len, static_cast<int32_t>(sentences[i].src_ids.size()));
  }
  Search(&sentences, max_src_len, decode_outs);
}

// Each sentence needs at least one source word, since the alignment code indexes n - 1, and one id
// per word. Target ids and done flags are reset here; on return trg_ids holds "<s>" and the
// emitted ids.
void OfflineGreedyDecoderEigen::Search(std::vector<Sentence>* sentences, int32_t max_src_len,
                                       DecodeOuts* decode_outs) const {
  CHECK(decode_outs != nullptr) << "decode_outs";
  const int32_t num_sentences = static_cast<int32_t>(sentences->size());
  decode_outs->clear();
  decode_outs->resize(num_sentences);
  if (num_sentences == 0) return;

  // In single precision, truncated; the float is bounded before it becomes
  // an integer.
  const float steps = max_length_factor_ * static_cast<float>(max_src_len);
  int32_t max_steps =
      steps < static_cast<float>(kMaxSteps) ? static_cast<int32_t>(steps) : kMaxSteps;
  if (max_steps <= 10) max_steps = 10;
  // The bound comes after the minimum of 10 and can lower a large request: factor 255 with 4 ids
  // asks for 1020 steps and gets 18.
  max_steps = tolvane::device::mt::embedded::DecodeStepBound(max_steps, max_src_len);

  std::vector<std::vector<int32_t>> srcs(num_sentences);
  for (int32_t j = 0; j < num_sentences; ++j) {
    Sentence& sentence = (*sentences)[j];
    sentence.trg_ids.clear();
    sentence.trg_ids.reserve(max_steps);
    // The start id gives the first step something to feed. It is not copied to output_tokens, so
    // trg_ids stays one entry longer.
    sentence.trg_ids.push_back(trg_vocab_->bos_id());
    sentence.done = false;
    auto out = std::make_unique<DecodeOut>();
    out->output_tokens.reserve(max_steps);
    out->alignment_prob.resize(sentence.src_words.size());
    for (std::vector<float>& row : out->alignment_prob) row.reserve(max_steps);
    (*decode_outs)[j] = std::move(out);
    srcs[j] = sentence.src_ids;
  }

  const OfflineGraphDecoderSpec& model = decoder_->spec();
  OfflineGraphDecoderEigen::State state(max_src_len, num_sentences, model.num_nodes,
                                        model.num_lstms, model.trg_vocab_size);
  decoder_->Init(srcs, &state);

  int32_t active = num_sentences;
  std::vector<int32_t> last(num_sentences);
  // Counting from 1 charges "<s>" to the limit: 10 steps allow at most 9 predictions.
  for (int32_t step = 1; step < max_steps; ++step) {
    VLOG(1) << "Steps = " << step;
    // Finished sentences stay in the batch and repeat their last id, so row j keeps belonging to
    // sentence j; their predictions are skipped below.
    for (int32_t j = 0; j < num_sentences; ++j) last[j] = (*sentences)[j].trg_ids.back();
    decoder_->Predict(last, &state);
    CHECK(state.predict_prob_argmax.size() == static_cast<size_t>(num_sentences))
        << "state.predict_prob_argmax.size() == num_sentences";
    CHECK(state.atten_prob_argmax.size() == static_cast<size_t>(num_sentences))
        << "state.atten_prob_argmax.size() == num_sentences";
    for (int32_t j = 0; j < num_sentences; ++j) {
      Sentence& sentence = (*sentences)[j];
      if (sentence.done) continue;
      const int32_t w = state.predict_prob_argmax[j];
      // The end marker leaves no trace in the ids, tokens or alignment rows; only the flag and the
      // count record it.
      if (w == trg_vocab_->eos_id()) {
        sentence.done = true;
        --active;
        continue;
      }
      sentence.trg_ids.push_back(w);
      DecodeOut& out = *(*decode_outs)[j];
      const size_t n = sentence.src_words.size();
      // The attention position refers to the reversed list, the same order as src_words, so it
      // needs no conversion. A negative value would turn into a huge one and fail the range test
      // below.
      const size_t src_pos = static_cast<size_t>(state.atten_prob_argmax[j]);
      if (trg_vocab_->IsUnknownId(w) && src_pos < n) {
        // Copy the source token the model attended to most.
        out.output_tokens.push_back(sentence.src_words[src_pos]);
      } else {
        // A peak outside the sentence only comes from a model whose
        // attention does not compute (scores beyond the float range); the
        // word is then output as it is.
        out.output_tokens.push_back(trg_vocab_->IdToWord(w));
      }
      // Alignment rows in reading order: position n - 2 - k of the reversed
      // list is token k; the end marker stays last.
      const auto probs = state.atten_probs.row(j);
      // With n = 4, rows 0, 1 and 2 take positions 2, 1 and 0. Writing the condition as k + 1 < n
      // skips the loop when only the end marker exists. Every row grows by one per emitted token,
      // which keeps rows and output_tokens equally long.
      for (size_t k = 0; k + 1 < n; ++k) out.alignment_prob[k].push_back(probs(n - 2 - k));
      out.alignment_prob[n - 1].push_back(probs(n - 1));
    }
    if (active == 0) break;
  }
  // A sentence whose end marker arrives on the very last allowed step still counts as finished.
  for (int32_t j = 0; j < num_sentences; ++j) {
    (*decode_outs)[j]->unfinished = !(*sentences)[j].done;
  }
}

}  // namespace vesk_nmt
