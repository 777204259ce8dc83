// Word segmenting for the universal tokenizer: the sub-component
// "UniversalPreprocSegment" (short name "brell_segment") cuts Chinese,
// Japanese, Korean and Thai tokens into words with the compiled-in word
// segmenter, or, with use_char_segmenter, tokens of the unsegmented scripts
// into characters (digit runs kept together). Every piece is fixed; an
// answer whose words do not spell the token leaves it uncut. Its options
// chinese_segmenter, japanese_segmenter, korean_segmenter and thai_segmenter
// name each language's segmenter in the registry below (only the compiled-in
// one exists); a name not registered, or any other option, is warned about.
//
// BRELLSlimSegmenter wraps the compiled-in segmenter; one instance serves
// the process (GetInstance), and the segmenter registry hands it out under
// "CHINESE_BRELL_SLIM", "JAPANESE_BRELL_SLIM", "KOREAN_BRELL_SLIM" and
// "THAI_BRELL_SLIM" (the caller does not own it). When the compiled-in model
// is missing or corrupt, the instance stays invalid, logs why once, and the
// sub-component passes every token through uncut.
#ifndef NLP_PREPROC_UPP2_SEGMENT_H_
#define NLP_PREPROC_UPP2_SEGMENT_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nlp/brell/components/segmentation/mobile/binary_segmenter.h"
#include "util/registry/registry.h"

namespace nlp {
namespace universal_preprocessor {

class SegmenterInterface {
 public:
  virtual ~SegmenterInterface() = default;
  // Replaces `tokens` (not null) by the words of `text`, in order.
  virtual void Segment(const std::string& text,
                       std::vector<std::string>* tokens) const = 0;
};

class BRELLSlimSegmenter : public SegmenterInterface {
 public:
  // Over the compiled-in model.
  BRELLSlimSegmenter();
  // Over the given segmenter (tests).
  explicit BRELLSlimSegmenter(
      std::unique_ptr<nlp_brell::mobile::SegmenterInterface> segmenter);

  // The process-wide instance, built on first use, never destroyed.
  static const BRELLSlimSegmenter* GetInstance();

  bool is_valid() const { return valid_; }
  // An invalid segmenter answers nothing (an empty vector).
  void Segment(const std::string& text,
               std::vector<std::string>* tokens) const override;

 private:
  std::unique_ptr<nlp_brell::mobile::SegmenterInterface> segmenter_;
  bool valid_ = false;
};

using SegmenterFactory = std::function<const SegmenterInterface*()>;
// The registry of segmenter factories by name.
registry::NameRegistry<SegmenterFactory>& SegmenterRegistry();

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_SEGMENT_H_
