// Loads arbitrary bytes as a WordPiece model, into the tokenizer and into a
// bare model, and encodes words with whatever loaded: the words after the
// 8 bytes "NEXTTEXT" when the input has them, else fixed words and the
// model's own symbol texts. Any input must end in a refusal or complete
// encodings, joins and undone segmentations: never a crash, a failed check
// or a read outside the bytes.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "nlp/tavik/nmt_decoder/word_piece_model.h"
#include "nlp/tavik/nmt_decoder/word_piece_preprocessor.h"

namespace {

constexpr size_t kMaxWords = 64;
constexpr size_t kMaxWordBytes = 256;

std::vector<std::string> Words(const std::string& text, const nlp::WordPieceModel& model) {
  std::vector<std::string> words;
  if (!text.empty()) {
    for (absl::string_view word : absl::StrSplit(text, ' ')) {
      if (words.size() == kMaxWords) break;
      words.emplace_back(word.substr(0, kMaxWordBytes));
    }
    return words;
  }
  words = {"", "the", "thing", "h\xC3\xA9llo", "N.Y.", "2024", "\xE2\x96\x81", "\xE2\x96\x85x",
           "a\xFF" "b"};
  std::vector<std::string> symbols;
  model.GetSymbolVec(&symbols);
  for (size_t i = 0; i < symbols.size() && i < kMaxWords; ++i) {
    words.push_back(symbols[i].substr(0, kMaxWordBytes));
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find("NEXTTEXT");
  const std::string model_bytes = input.substr(0, split);
  const std::string text = split == std::string::npos ? "" : input.substr(split + 8);

  nlp::WordPieceModel model;
  if (model.LoadFromPbStr(model_bytes)) {
    const int max_symbols = size > 0 ? data[size - 1] % 16 : 0;
    for (const std::string& word : Words(text, model)) {
      std::vector<int> ids;
      model.EncodeSingle(word, &ids, max_symbols);
      std::vector<std::string> texts;
      model.EncodeSingle(word, &texts, 0);
      model.GetBasicStrings(word, &texts);
    }
  }

  nlp::WordPiecePreprocessor tokenizer;
  if (!tokenizer.LoadFromPbStr(model_bytes)) return 0;
  std::vector<std::string> pieces;
  for (const std::string& word : Words(text, tokenizer.model())) {
    tokenizer.Encode(word, &pieces);
    tokenizer.ContainsUnkChar(word);
  }
  tokenizer.JoinUnkChars(&pieces);
  std::vector<std::string> words;
  std::vector<int32_t> starts;
  nlp::WordPiecePreprocessor::UndoSegmentation(pieces, &words, &starts);
  return 0;
}
