/*
 * Serializes an id-numbered n-gram model into byte strings in several binary layouts: two LOUDS
 * tries, a dense bigram array, bigram lists per first word, and wrappers that nest finished model
 * bytes in a larger record. Log probabilities become cost codes through CostCode, which shares one
 * quantizer with QuantizedCost. The padded layouts are built front to back in an Image, so the
 * order of the calls on it is the file layout. The writers that take an IdNGramModel put its
 * ready-made word_id_table before or after their own records and return an error status for a
 * model they cannot represent; the wrappers copy their inputs unchanged.
 */
#include "tools/input_engine/lm/lm_writers.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_metadata.pb.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/lib/internal/bit_vector.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace tools::input_engine_lm {
namespace {

using i18n_input::engine::BitVector;
using i18n_input::engine::MemoryChunk;
using i18n_input::engine::MemoryChunkStoragePersister;
using i18n_input::engine::hmm::FlatVector;
using i18n_input::engine::hmm::Quantizer;
using IdGram = std::vector<uint32_t>;

// Little-endian records; every record starts at a multiple of 8.
class Image {
 public:
  void Raw(absl::string_view bytes) { bytes_.append(bytes.data(), bytes.size()); }
  template <typename T>
  void Value(T value) {
    // Copies the value as it lies in memory, so the bytes are little-endian on a little-endian
    // host. No fill is added: consecutive values pack tightly until Pad is called.
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof(T));
  }
  // The fill counts from the start of this image: 13 bytes get 3 more, while 16 get none because
  // of the outer remainder.
  void Pad() { bytes_.append((8 - bytes_.size() % 8) % 8, '\0'); }
  // u32 length, the bytes, fill.
  void String(absl::string_view bytes) {
    // The stored length leaves out the fill: in an empty image, 5 bytes take 4 + 5 + 7 = 16.
    Value<uint32_t>(static_cast<uint32_t>(bytes.size()));
    Raw(bytes);
    Pad();
  }
  // u64 length, the bytes, fill.
  void Block(absl::string_view bytes) {
    // With a 64-bit length the payload itself starts at a multiple of 8 when the block does;
    // String puts its bytes 4 past one.
    Value<uint64_t>(bytes.size());
    Raw(bytes);
    Pad();
  }
  template <typename T>
  void Block(const std::vector<T>& values) {
    // The length counts bytes, not elements: three uint16_t values are stored with length 6.
    Block(absl::string_view(reinterpret_cast<const char*>(values.data()),
                            values.size() * sizeof(T)));
  }
  // A model's Persist output, then fill.
  template <typename T>
  bool Model(const T& model) {
    // The model persists into a temporary chunk first, so a failure leaves the image as it was.
    MemoryChunk chunk;
    MemoryChunkStoragePersister persister(&chunk);
    if (!model.Persist(&persister)) return false;
    if (chunk.GetSize() > 0) Raw(absl::string_view(chunk.GetConstBasePointer(), chunk.GetSize()));
    Pad();
    return true;
  }
  bool FlatVectorRecord(const std::vector<uint32_t>& values) {
    FlatVector<32> vector;
    return vector.Build(values) && Model(vector);
  }
  // The LOUDS bit vector of per-node child counts.
  bool LoudsBits(const std::vector<uint32_t>& child_counts) {
    // A leading "10" stands for a super-root; then each node, in node order, adds a 1 per child
    // and a closing 0. Child counts {2, 1, 0, 0} give 10 110 10 0 0. The counts must therefore
    // follow the breadth-first numbering, or the bits describe another tree.
    BitVector bits;
    bits.push_back(true);
    bits.push_back(false);
    for (uint32_t count : child_counts) {
      for (uint32_t i = 0; i < count; ++i) bits.push_back(true);
      bits.push_back(false);
    }
    return bits.build(true, true) && Model(bits);
  }
  // Labels (or word ids) in the form's record.
  bool Labels(LabelForm form, const std::vector<uint32_t>& values) {
    switch (form) {
      case LabelForm::k8:
        // The narrowing copies drop high bits without notice, so CheckLabels has to accept the
        // form before the labels get here.
        Block(std::vector<uint8_t>(values.begin(), values.end()));
        return true;
      case LabelForm::k16:
        Block(std::vector<uint16_t>(values.begin(), values.end()));
        return true;
      case LabelForm::kCompact:
        return FlatVectorRecord(values);
    }
    return false;
  }
  const std::string& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

const Quantizer& DefaultQuantizer() {
  // Built on first use and never deleted, so it stays usable while other static objects are
  // destroyed at exit.
  static const Quantizer* quantizer = new Quantizer();
  return *quantizer;
}

absl::Status CheckLabels(const IdNGramModel& model, LabelForm form) {
  // kCompact accepts ids up to 0xFFFFFFFF, the full 32-bit range.
  const uint64_t limit = form == LabelForm::k8 ? 0xFF : form == LabelForm::k16 ? 0xFFFF : ~0u;
  if (model.words.empty() || model.max_term_id() > limit) {
    return absl::InvalidArgumentError("the vocabulary does not fit the label form");
  }
  return absl::OkStatus();
}

std::string Metadata(int order, int max_history_node_id, const LoudsOptions& options) {
  i18n_input::engine::hmm::proto::LoudsNGramModelMetadata metadata;
  metadata.set_max_order(order);
  // A negative id means the model has no such field; the reverse writer passes -1.
  if (max_history_node_id >= 0) metadata.set_max_history_node_id(max_history_node_id);
  if (options.use_unk_penalty) metadata.set_use_unk_penalty(true);
  // -14.0f repeats the default in LoudsOptions, and the two must stay equal: a penalty equal to it
  // is left out of the metadata.
  if (options.unk_penalty != -14.0f) metadata.set_unk_penalty(options.unk_penalty);
  return metadata.SerializeAsString();
}

absl::Status Failed(absl::string_view what) {
  return absl::InternalError(absl::StrCat("could not write the ", what));
}

}  // namespace

uint8_t CostCode(float cost, int max_code) {
  // Codes above max_code are clamped, not rejected: with a limit of 254, a cost that encodes to
  // 255 is stored as 254.
  return static_cast<uint8_t>(std::min(DefaultQuantizer().Encode(cost), max_code));
}

float QuantizedCost(float cost, int max_code) {
  // Goes through CostCode so that the clamp applies here exactly as it does to the stored codes.
  return DefaultQuantizer().Decode(CostCode(cost, max_code));
}

absl::StatusOr<std::string> WriteLoudsNgramModel(const IdNGramModel& model,
                                                 const LoudsOptions& options) {
  if (absl::Status status = CheckLabels(model, options.form); !status.ok()) return status;
  const uint32_t vocabulary = static_cast<uint32_t>(model.words.size());
  // Breadth-first numbering: within one order the lexicographic order of
  // the n-grams is the order of (parent node, label).
  std::map<IdGram, uint32_t> node_of;
  // Node 0 is the root and has no n-gram, hence the null entries. The other pointers refer to keys
  // and values inside model.ngrams, which stays unchanged throughout.
  std::vector<const IdGram*> grams = {nullptr};
  std::vector<const NGramEntry*> entries = {nullptr};
  for (uint32_t w = 0; w < vocabulary; ++w) {
    auto it = model.ngrams.find(IdGram{w});
    if (it == model.ngrams.end()) {
      return absl::InvalidArgumentError(absl::StrCat("word ", w, " has no unigram"));
    }
    // Word w gets node w + 1, which works only if every id has a unigram; a gap would shift all
    // later nodes.
    node_of[it->first] = w + 1;
    grams.push_back(&it->first);
    entries.push_back(&it->second);
  }
  // Nodes up to this id carry a back-off code. For orders 1 and 2 that is the last unigram; for a
  // higher order the loop below moves it to the last n-gram of order - 1. With 4 words and 6
  // bigrams in a trigram model it becomes 10.
  int max_history_node_id = static_cast<int>(vocabulary);
  for (int n = 2; n <= model.order; ++n) {
    for (const auto& [gram, entry] : model.ngrams) {
      if (gram.size() != static_cast<size_t>(n)) continue;
      node_of[gram] = static_cast<uint32_t>(grams.size());
      grams.push_back(&gram);
      entries.push_back(&entry);
    }
    if (n == model.order - 1) max_history_node_id = static_cast<int>(grams.size()) - 1;
  }
  const size_t nodes = grams.size();
  std::vector<uint32_t> labels(nodes, 0), child_counts(nodes, 0), backoff_nodes(nodes, 0);
  std::vector<uint8_t> ngram_codes(nodes, 0), backoff_codes(max_history_node_id + 1, 0);
  child_counts[0] = vocabulary;
  for (size_t node = 1; node < nodes; ++node) {
    const IdGram& gram = *grams[node];
    labels[node] = gram.back();
    ngram_codes[node] = CostCode(-entries[node]->log_prob);
    if (node <= static_cast<size_t>(max_history_node_id)) {
      backoff_codes[node] = CostCode(-entries[node]->backoff);
    }
    // Unigrams hang from the root, whose child count is already set, and their back-off node stays
    // 0, the root.
    if (gram.size() == 1) continue;
    // For (3, 5, 2) the parent is (3, 5) and the back-off node is (5, 2). Both are one word
    // shorter, so they were numbered in an earlier pass if they exist.
    auto parent = node_of.find(IdGram(gram.begin(), gram.end() - 1));
    auto suffix = node_of.find(IdGram(gram.begin() + 1, gram.end()));
    if (parent == node_of.end() || suffix == node_of.end()) {
      return absl::InvalidArgumentError("an n-gram's prefix or suffix is missing");
    }
    ++child_counts[parent->second];
    backoff_nodes[node] = suffix->second;
  }
  Image image;
  image.String(Metadata(model.order, max_history_node_id, options));
  image.Block(ngram_codes);
  image.Block(backoff_codes);
  if (!image.Labels(options.form, labels)) return Failed("labels");
  if (!image.LoudsBits(child_counts)) return Failed("bit vector");
  if (!image.FlatVectorRecord(backoff_nodes)) return Failed("back-off node table");
  // The table goes last without a length of its own; the records before it end on a multiple of 8,
  // so it starts on one.
  image.Raw(model.word_id_table);
  return image.bytes();
}

absl::StatusOr<std::string> WriteLoudsReverseNgramModel(const IdNGramModel& model,
                                                        const LoudsOptions& options) {
  if (absl::Status status = CheckLabels(model, options.form); !status.ok()) return status;
  if (model.order < 2) return absl::InvalidArgumentError("the reverse model needs order 2 or more");
  // Contexts: every stored n-gram below the top order; a context's parent is
  // the context without its oldest word, its label that oldest word.
  std::map<IdGram, uint32_t> node_of = {{IdGram{}, 0}};
  std::vector<const IdGram*> contexts = {nullptr};
  static const IdGram kEmpty;
  contexts[0] = &kEmpty;
  // Shorter contexts come first, since each level looks up its parents among the nodes of the
  // level before.
  for (int depth = 1; depth < model.order; ++depth) {
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, const IdGram*>> level;
    for (const auto& [gram, entry] : model.ngrams) {
      if (gram.size() != static_cast<size_t>(depth)) continue;
      auto parent = node_of.find(IdGram(gram.begin() + 1, gram.end()));
      if (parent == node_of.end()) return absl::InvalidArgumentError("a context's suffix is missing");
      level.push_back({{parent->second, gram.front()}, &gram});
    }
    // The map's order does not serve here, because the parent is set by the later words. If all
    // unigrams exist, (1, 7) has key (8, 1) and (2, 3) has key (4, 2), so (2, 3) comes first. Keys
    // are unique within a level, so the pointers never decide the order.
    std::sort(level.begin(), level.end());
    for (const auto& [key, gram] : level) {
      node_of[*gram] = static_cast<uint32_t>(contexts.size());
      contexts.push_back(gram);
    }
  }
  const size_t nodes = contexts.size();
  std::vector<std::vector<std::pair<uint32_t, uint8_t>>> successors(nodes);
  for (const auto& [gram, entry] : model.ngrams) {
    // A unigram has the empty context and lands in the root's list. Top-order n-grams appear only
    // in these lists and get no node.
    auto context = node_of.find(IdGram(gram.begin(), gram.end() - 1));
    if (context == node_of.end()) return absl::InvalidArgumentError("an n-gram's context is missing");
    successors[context->second].push_back({gram.back(), CostCode(-entry.log_prob)});
  }
  std::vector<uint32_t> labels(nodes, 0), child_counts(nodes, 0), successor_counts(nodes, 0);
  std::vector<uint8_t> backoff_codes(nodes, 0), score_codes;
  std::vector<uint32_t> last_words;
  for (size_t node = 0; node < nodes; ++node) {
    const IdGram& context = *contexts[node];
    if (!context.empty()) {
      labels[node] = context.front();
      // Both at() calls find their key: the first loop numbered the suffix of every context, and
      // the contexts are themselves keys of model.ngrams.
      ++child_counts[node_of.at(IdGram(context.begin() + 1, context.end()))];
      backoff_codes[node] = CostCode(-model.ngrams.at(context).backoff);
    }
    std::sort(successors[node].begin(), successors[node].end());
    // The lists are joined end to end, and these counts alone tell them apart: counts {3, 0, 2}
    // put node 2's words at positions 3 and 4. last_words and score_codes must stay parallel.
    successor_counts[node] = static_cast<uint32_t>(successors[node].size());
    for (const auto& [word, code] : successors[node]) {
      last_words.push_back(word);
      score_codes.push_back(code);
    }
  }
  Image image;
  image.String(Metadata(model.order, -1, options));
  image.Block(backoff_codes);
  if (!image.FlatVectorRecord(successor_counts)) return Failed("index number vector");
  if (!image.Labels(options.form, last_words)) return Failed("last word index array");
  image.Block(score_codes);
  if (!image.Labels(options.form, labels)) return Failed("labels");
  if (!image.LoudsBits(child_counts)) return Failed("bit vector");
  image.Raw(model.word_id_table);
  return image.bytes();
}

absl::StatusOr<std::string> WriteArrayBigramModel(const IdNGramModel& model) {
  constexpr int kMaxCode = 254;  // 255 marks an absent entry
  const uint64_t v = model.words.size();
  // The tables take v * v + 2 * v bytes, held to 2^31, so 46339 words is the largest vocabulary
  // accepted.
  if (v == 0 || v * (v + 2) > (uint64_t{1} << 31)) {
    return absl::InvalidArgumentError("the vocabulary is too large for a dense bigram model");
  }
  // Three tables in a row: v * v bigrams by first word, v unigrams, v back-offs. With v = 3,
  // bigram (1, 2) is at 5, the unigram of word 2 at 11 and its back-off at 14. Entries never
  // written keep 255.
  std::string tables(v * v + 2 * v, '\xFF');
  for (const auto& [gram, entry] : model.ngrams) {
    if (gram.size() == 1) {
      tables[v * v + gram[0]] = static_cast<char>(CostCode(-entry.log_prob, kMaxCode));
      tables[v * v + v + gram[0]] = static_cast<char>(CostCode(-entry.backoff, kMaxCode));
    } else if (gram.size() == 2) {
      tables[gram[0] * v + gram[1]] = static_cast<char>(CostCode(-entry.log_prob, kMaxCode));
    }
  }
  return model.word_id_table + tables;
}

absl::StatusOr<std::string> WriteBigramModel(const IdNGramModel& model) {
  const uint32_t n = static_cast<uint32_t>(model.words.size());
  std::vector<std::vector<std::pair<uint32_t, uint8_t>>> bigrams(n);
  std::vector<uint8_t> unigram_codes(n, 255), backoff_codes(n, 0);
  for (const auto& [gram, entry] : model.ngrams) {
    if (gram.size() == 1) {
      unigram_codes[gram[0]] = CostCode(-entry.log_prob);
      backoff_codes[gram[0]] = CostCode(-entry.backoff);
    } else if (gram.size() == 2) {
      // Second words are stored in 16 bits below, so a larger id is refused here rather than cut.
      if (gram[1] > 0xFFFF) return absl::InvalidArgumentError("a second word is above 65535");
      // The map visits n-grams in id order, so each list is already ascending by second word, as a
      // binary search needs.
      bigrams[gram[0]].push_back({gram[1], CostCode(-entry.log_prob)});
    }
  }
  Image data;
  data.Value<uint32_t>(n);
  uint32_t total = 0;
  // Stores the running end of each list: sizes 2, 0, 3 give 2, 2, 5. A list starts where the one
  // before it ends, the first at 0.
  for (const auto& list : bigrams) data.Value<uint32_t>(total += static_cast<uint32_t>(list.size()));
  // Together with the count, the ends and the code arrays, these two bytes put the 16-bit words at
  // 6 + 6n, an even offset in this block.
  data.Value<uint8_t>(255);  // default unigram index
  data.Value<uint8_t>(0);    // default back-off index
  data.Raw(absl::string_view(reinterpret_cast<const char*>(unigram_codes.data()), n));
  data.Raw(absl::string_view(reinterpret_cast<const char*>(backoff_codes.data()), n));
  for (const auto& list : bigrams) {
    for (const auto& [word, code] : list) data.Value<uint16_t>(static_cast<uint16_t>(word));
  }
  for (const auto& list : bigrams) {
    for (const auto& [word, code] : list) data.Value<uint8_t>(code);
  }
  data.Pad();
  data.Value<uint64_t>(0x62696772616dULL);
  return model.word_id_table + data.bytes();
}

std::string WriteDoubleLevelModel(absl::string_view params, absl::string_view high_model,
                                  absl::string_view low_model) {
  Image image;
  image.String(params);
  image.Block(high_model);
  image.Block(low_model);
  return image.bytes();
}

std::string WithTypeNameHeader(absl::string_view type_name, absl::string_view model) {
  Image image;
  // The name record is filled to a multiple of 8, so the model behind it starts aligned.
  image.String(type_name);
  image.Raw(model);
  image.Pad();
  return image.bytes();
}

std::string WriteComposedModel(absl::string_view main_model,
                               const std::vector<AncillaryModel>& ancillary) {
  // Header: u32 count, main (offset, size), then 20-byte ancillary records.
  uint64_t offset = 12 + 20 * ancillary.size();
  // The header is rounded up as Pad will do it: two ancillary models make 52 bytes, so the main
  // model starts at 56.
  offset += (8 - offset % 8) % 8;
  Image header;
  header.Value<uint32_t>(static_cast<uint32_t>(ancillary.size()));
  // Hands out the next offset and moves past the padded size: a 13-byte model at 56 puts the next
  // at 72. The calls must follow the order in which the bytes are appended below, or the records
  // point at the wrong models.
  auto place = [&offset](absl::string_view bytes) {
    const uint64_t at = offset;
    offset += bytes.size() + (8 - bytes.size() % 8) % 8;
    return static_cast<uint32_t>(at);
  };
  header.Value<uint32_t>(place(main_model));
  header.Value<uint32_t>(static_cast<uint32_t>(main_model.size()));
  for (const AncillaryModel& model : ancillary) {
    header.Value<uint32_t>(place(model.bytes));
    header.Value<uint32_t>(static_cast<uint32_t>(model.bytes.size()));
    header.Value<uint32_t>(model.first_word_id);
    header.Value<uint32_t>(model.last_word_id);
    header.Value<uint32_t>(model.class_word_id);
  }
  header.Pad();
  header.Raw(main_model);
  header.Pad();
  for (const AncillaryModel& model : ancillary) {
    header.Raw(model.bytes);
    header.Pad();
  }
  return header.bytes();
}

std::string WriteClassNGramModel(absl::string_view metadata, const WordClassMap& map,
                                 absl::string_view internal_model) {
  Image image;
  image.String(metadata);
  // class_offsets has one entry per word id 0..T, so it must hold at least one, and T is its size
  // minus one.
  const size_t words = map.class_offsets.size();
  image.Value<uint32_t>(static_cast<uint32_t>(words - 1));
  image.Value<uint32_t>(map.first_class_id);
  image.Value<uint32_t>(map.class_count);
  for (int16_t offset : map.class_offsets) image.Value<int16_t>(offset);
  for (size_t w = 0; w < words; ++w) {
    // Words beyond the end of in_class_codes get code 0, which keeps this array as long as the
    // offsets.
    image.Value<uint8_t>(w < map.in_class_codes.size() ? map.in_class_codes[w] : 0);
  }
  image.Pad();
  image.Raw(internal_model);
  return image.bytes();
}

}  // namespace tools::input_engine_lm
