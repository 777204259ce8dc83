// Japanese text to its reading: the words the tokenizer finds best, each
// with its kana reading, read from a data set whose dictionary is searched
// by written form (ReverseDictionaryCodec). Runs of digits and runs of Latin
// letters are kept whole: no word begins or ends inside one.
//
// Every operation appends to its output and never clears it. Conversions
// are const and may run on several threads at once.
#ifndef I18N_CJK_JA_I18N_IKURO_REVERSE_CONVERTER_JAPANESE_REVERSE_CONVERTER_H_
#define I18N_CJK_JA_I18N_IKURO_REVERSE_CONVERTER_JAPANESE_REVERSE_CONVERTER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/embedded_data_set.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/japanese_tokenizer.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/segmentation_constraint.h"

namespace i18n_ikuro {

// One word of a segmentation.
struct ResultSegment {
  std::string reading;
  std::string surface;
  std::string left_pos;
  std::string right_pos;
  uint16_t lid = 0;
  uint16_t rid = 0;
};

class JapaneseReverseConverterInterface {
 public:
  virtual ~JapaneseReverseConverterInterface() = default;
  // The best reading; true on success.
  virtual bool ReverseConvert(absl::string_view text, std::vector<std::string>* readings) const = 0;
  // Up to n readings, best first (equal strings are not merged).
  virtual bool ReverseConvert(absl::string_view text, int n,
                              std::vector<std::string>* readings) const = 0;
  // Up to n readings with their path costs.
  virtual bool ReverseConvert(absl::string_view text, int n,
                              std::vector<std::pair<std::string, int>>* readings) const = 0;
  // Up to n segmentations into words; false for text that is not UTF-8.
  virtual bool ReverseConvertToSegments(
      absl::string_view text, int n,
      std::vector<std::vector<ResultSegment>>* segmentations) const = 0;
  virtual bool ReverseConvertToSegments(
      absl::string_view text, std::vector<std::vector<ResultSegment>>* segmentations) const = 0;
};

class JapaneseReverseConverterImpl : public JapaneseReverseConverterInterface {
 public:
  // Each constructor builds the tokenizer; when the data set cannot be read
  // the failure is logged, ok() is false and every conversion fails.
  explicit JapaneseReverseConverterImpl(const tokenizer::EmbeddedDataSet& data_set);
  explicit JapaneseReverseConverterImpl(const std::string& filename);
  // A serialized data set, 4-byte aligned, read in place; it must outlive
  // the converter.
  JapaneseReverseConverterImpl(const char* buffer, size_t size);
  ~JapaneseReverseConverterImpl() override;

  bool ok() const { return tokenizer_->ok(); }

  bool ReverseConvert(absl::string_view text, std::vector<std::string>* readings) const override;
  bool ReverseConvert(absl::string_view text, int n,
                      std::vector<std::string>* readings) const override;
  bool ReverseConvert(absl::string_view text, int n,
                      std::vector<std::pair<std::string, int>>* readings) const override;
  bool ReverseConvertToSegments(
      absl::string_view text, int n,
      std::vector<std::vector<ResultSegment>>* segmentations) const override;
  bool ReverseConvertToSegments(
      absl::string_view text,
      std::vector<std::vector<ResultSegment>>* segmentations) const override;

  // A NO_BOUNDARY constraint at the start of every character that continues
  // a run of digits or of Latin letters. False, with the constraints found
  // so far, at the first byte that does not decode.
  static bool CreateConstraintForConsecutiveAlphanumeric(
      absl::string_view text, std::vector<tokenizer::SegmentationConstraint>* constraints);

 private:
  // Calls `visit` with each of up to n paths, best first; false when there
  // is no path at all.
  template <typename Visit>
  bool ForEachPath(absl::string_view text,
                   const std::vector<tokenizer::SegmentationConstraint>& constraints, int n,
                   Visit visit) const;

  std::unique_ptr<tokenizer::JapaneseTokenizer> tokenizer_;
};

}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_REVERSE_CONVERTER_JAPANESE_REVERSE_CONVERTER_H_
