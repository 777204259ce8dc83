// Writes seed inputs for the language-model fuzz target into the directory
// named by the first argument: a small model of every format, written by
// the project's writers, after the byte that picks its reader and before
// eight query bytes.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_metadata.pb.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_params.pb.h"
#include "tools/input_engine/lm/lm_writers.h"
#include "tools/input_engine/lm/ngram_model.h"

using namespace tools::input_engine_lm;  // NOLINT: a small program

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  std::vector<std::vector<std::string>> sentences;
  for (const char* line : {"the cat sat on the mat", "a dog sat", "the dog saw a cat"}) {
    sentences.push_back(absl::StrSplit(line, ' '));
  }
  // The array and bigram writers below are given the order-2 model, the LOUDS writers the order-3
  // one.
  auto model = AssignWordIds(TrainNGramModel(sentences, 3));
  auto bigram_model = AssignWordIds(TrainNGramModel(sentences, 2));
  // First and last class id are equal, so the ids hold a single class, 2. The WordClassMap further
  // down has to describe the same range.
  WordIdOptions class_options;
  class_options.class_ids = true;
  class_options.first_class_id = 2;
  class_options.last_class_id = 2;
  auto class_model = AssignWordIds(TrainNGramModel(sentences, 2), class_options);
  if (!model.ok() || !bigram_model.ok() || !class_model.ok()) return 1;

  // The index of an image is also the selector byte written before it, so it must match the
  // position of its reader in the fuzz target's list of twelve.
  std::vector<std::string> images(12);
  const LabelForm forms[] = {LabelForm::k8, LabelForm::k16, LabelForm::kCompact};
  // Forward images fill slots 0 to 2 and reverse ones 3 to 5, in the same order of label forms.
  // Only the k16 pair, slots 1 and 4, uses the unknown-word penalty.
  for (int i = 0; i < 3; ++i) {
    LoudsOptions options;
    options.form = forms[i];
    options.use_unk_penalty = i == 1;
    auto forward = WriteLoudsNgramModel(*model, options);
    auto reverse = WriteLoudsReverseNgramModel(*model, options);
    if (!forward.ok() || !reverse.ok()) return 1;
    images[i] = *forward;
    images[3 + i] = *reverse;
  }
  auto array = WriteArrayBigramModel(*bigram_model);
  auto bigram = WriteBigramModel(*bigram_model);
  auto class_bigram = WriteBigramModel(*class_model);
  if (!array.ok() || !bigram.ok() || !class_bigram.ok()) return 1;
  images[6] = *array;
  i18n_input::engine::hmm::proto::DoubleLevelLanguageModelParams params;
  params.set_high_level_model_type("CompactLoudsNgramModel");
  params.set_low_level_model_type("BigramModel");
  params.mutable_common_params()->set_use_sentence_start_history(true);
  // Reuses the compact image from slot 2, so the loop above must have run; the two type names in
  // params describe the images in this argument order.
  images[7] = WriteDoubleLevelModel(params.SerializeAsString(), images[2], *bigram);
  images[8] = *bigram;
  images[9] = *class_bigram;
  // The two LOUDS images are wrapped in a header naming their reader, which their standalone seeds
  // lack.
  images[10] = WriteComposedModel(WithTypeNameHeader("Louds8NgramModelReader", images[0]),
                                  {{*bigram, 3, 5, 7}, {WithTypeNameHeader("CompactLoudsNgramModelReader", images[2]), 9, 9, 1}});
  i18n_input::engine::hmm::proto::ClassNGramModelMetadata metadata;
  metadata.set_internal_model_type("ClassBigramModel");
  // Both arrays need one element per word of the class model, whose size sets their length; every
  // word gets offset 0 and code 7.
  WordClassMap map;
  map.first_class_id = 2;
  map.class_count = 1;
  map.class_offsets.assign(class_model->words.size(), 0);
  map.in_class_codes.assign(class_model->words.size(), 7);
  images[11] = WriteClassNGramModel(metadata.SerializeAsString(), map, *class_bigram);

  // The explicit length keeps the zero byte, at which a plain C string would end after three
  // bytes. The fuzz target takes each byte modulo 8: 0 gives the sentence start, 2 the unknown
  // word, 3 an id past the vocabulary, and 5, 6, 7, 0x0d and 0x0e ordinary ids.
  const std::string query("\x05\x06\x07\x00\x02\x03\x0d\x0e", 8);
  for (size_t i = 0; i < images.size(); ++i) {
    std::ofstream out(std::string(argv[1]) + "/model_" + std::to_string(i), std::ios::binary);
    // The cast writes the index as one raw byte, not as digits: model_10 starts with the byte
    // 0x0A.
    out << static_cast<char>(i) << images[i] << query;
    if (!out) return 1;
  }
  return 0;
}
