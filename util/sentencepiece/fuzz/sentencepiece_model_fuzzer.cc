// Reads arbitrary bytes as a SentencePiece model ("spm.model" of a neural
// model package) and, when it loads, encodes fixed texts and texts taken
// from the input (so that normalizer rules and pieces of the model are hit),
// samples, and decodes what it encoded: any input must end in a refusal or
// in complete results, never in a crash, an escaping exception or a read
// outside the bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/sentencepiece/sentencepiece_model.h"

namespace {

void Run(const util::SentencePieceModel& model, std::string_view text) {
  std::vector<util::SentencePieceModel::Piece> pieces;
  std::string error;
  if (!model.Encode(text, &pieces, &error)) return;
  std::vector<int> ids;
  for (const util::SentencePieceModel::Piece& piece : pieces) ids.push_back(piece.id);
  model.Decode(ids, &pieces, &error);
  if (model.type() == util::SentencePieceModel::Type::kUnigram ||
      model.type() == util::SentencePieceModel::Type::kBpe) {
    model.SampleEncode(text, -1, 0.5f, &pieces, &error);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::unique_ptr<util::SentencePieceModel> model = util::SentencePieceModel::Load(bytes, &error);
  if (model == nullptr) return 0;
  model->SetEncodeExtraOptions("bos:eos", &error);
  static const std::string kRunOfA(64, 'a');
  for (const std::string_view text :
       {std::string_view("the old cat sat on the mat"),
        std::string_view("  Aaaa\tCA ca\xEF\xBD\x83 "), std::string_view(kRunOfA),
        std::string_view("\xff\x80 \0 x", 6)}) {
    Run(*model, text);
  }
  // The input's last bytes as text: parts of the model's own pieces and
  // normalizer rules.
  Run(*model, bytes.substr(size > 48 ? size - 48 : 0));
  return 0;
}
