// The binary word segmenter: cuts a run of Chinese, Japanese, Korean or Thai
// text into words. For every character it decides whether a word begins
// there: fixed rules at the start of the text and at break characters
// (spaces, tabs, line feeds, U+3000, ...), which belong to no word; a small
// embedding network over character and character-bigram features
// elsewhere.
//
// SegmenterForTranslate is the translator's segmenter over the compiled-in
// model:
//
//   SegmenterForTranslate segmenter;         // once per process
//   if (!segmenter.is_valid()) ...           // the model did not load
//   std::vector<std::unique_ptr<Token>> words;
//   segmenter.Tokenize(text, &words);        // word(), start(), end()
//
// A segmenter is read-only once built: Tokenize may run on several threads
// at once.

#ifndef NLP_BRELL_COMPONENTS_SEGMENTATION_MOBILE_BINARY_SEGMENTER_H_
#define NLP_BRELL_COMPONENTS_SEGMENTATION_MOBILE_BINARY_SEGMENTER_H_

#include <memory>
#include <string>
#include <vector>

#include "nlp/brell/components/common/mobile/lite_strings.h"
#include "nlp/brell/components/common/mobile/sentence.pb.h"

namespace nlp_brell {
namespace mobile {

class BinarySegmenterImpl;

class SegmenterInterface {
 public:
  virtual ~SegmenterInterface() = default;
  virtual bool is_valid() const = 0;
  // Replaces the content of `tokens` (which must be given) with the words of
  // `text` (UTF-8) in text order: each token's word is the bytes from start
  // to end (inclusive byte offsets into `text`), and the words in order are
  // the text without its break characters. Empty for an invalid segmenter
  // and for text with a NUL byte or a truncated last character.
  virtual void Tokenize(StringPiece text,
                        std::vector<std::unique_ptr<Token>>* tokens) const = 0;
};

class BinarySegmenter : public SegmenterInterface {
 public:
  // How the network decides a character. Both give the same words:
  // kFolded runs the network with its embeddings folded into the first
  // layer (see FoldedEmbeddingNetwork) and checks close decisions with the
  // whole network; when every feature is a "char" or "char-bigram" value
  // at a fixed offset (as in the compiled-in model), it reads the values
  // straight off the characters instead of building a sentence for the
  // feature extractor. kWholeNetwork builds the sentence, extracts the
  // features and runs the whole network for every character (many times
  // slower; the reference for comparisons).
  enum class Evaluation { kFolded, kWholeNetwork };

  // Builds the segmenter over the model provider registered under
  // `model_provider_name`; a model that does not load shows in is_valid().
  explicit BinarySegmenter(const std::string& model_provider_name,
                           Evaluation evaluation = Evaluation::kFolded);
  ~BinarySegmenter() override;

  BinarySegmenter(const BinarySegmenter&) = delete;
  BinarySegmenter& operator=(const BinarySegmenter&) = delete;

  bool is_valid() const override;
  void Tokenize(StringPiece text,
                std::vector<std::unique_ptr<Token>>* tokens) const override;

 private:
  std::unique_ptr<BinarySegmenterImpl> impl_;
};

// The segmenter over the compiled-in model (registered on first use).
class SegmenterForTranslate : public BinarySegmenter {
 public:
  SegmenterForTranslate();
  ~SegmenterForTranslate() override;
};

}  // namespace mobile
}  // namespace nlp_brell

#endif  // NLP_BRELL_COMPONENTS_SEGMENTATION_MOBILE_BINARY_SEGMENTER_H_
