// The Japanese tokenizer: segments a text into words, each with its reading
// and part-of-speech data, from one tokenizer data set (dataset_reader.h).
//
// For a text it builds a lattice of candidate words: dictionary words found
// by prefix lookups, katakana runs, unknown characters, numbers written in
// kanji and, for spans whose reading the caller fixes, words spelling that
// reading. A forward Viterbi pass gives every node its best cost from the
// sentence start; BestPathIterator then lists the paths best first.
//
// Texts are UTF-8 of at most kMaxInputByteLength bytes. After a successful
// Init the tokenizer is read-only and may serve several threads at once;
// each parse builds its own lattice. The data it was built over (the
// caller's buffer or data set) must outlive it.
#ifndef I18N_CJK_JA_I18N_IKURO_TOKENIZER_JAPANESE_TOKENIZER_H_
#define I18N_CJK_JA_I18N_IKURO_TOKENIZER_JAPANESE_TOKENIZER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_ikuro/dictionary/system/codec_interface.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/embedded_data_set.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/node.h"
#include "i18n/cjk/ja/i18n_ikuro/tokenizer/segmentation_constraint.h"

namespace i18n_ikuro {
namespace tokenizer {

class BestPathIterator;

// The longest text the tokenizer accepts, in bytes.
inline constexpr int kMaxInputByteLength = 2048;

class JapaneseTokenizer {
 public:
  class Impl;
  using Codec = dictionary::SystemDictionaryCodecInterface;

  // Without data: Init before use.
  JapaneseTokenizer();
  // Each constructor takes over `codec` and initialises from its source; a
  // failure is logged and leaves a tokenizer that parses nothing (ok() is
  // false).
  JapaneseTokenizer(const EmbeddedDataSet& data_set, std::unique_ptr<Codec> codec);
  // `buffer` holds a serialized data set, 4-byte aligned, read in place.
  JapaneseTokenizer(const char* buffer, size_t size, std::unique_ptr<Codec> codec);
  // The data set file is mapped.
  JapaneseTokenizer(const std::string& filename, std::unique_ptr<Codec> codec);
  virtual ~JapaneseTokenizer();
  JapaneseTokenizer(const JapaneseTokenizer&) = delete;
  JapaneseTokenizer& operator=(const JapaneseTokenizer&) = delete;

  // Replace the whole implementation; false (and ok() false) on failure.
  bool Init(const EmbeddedDataSet& data_set, std::unique_ptr<Codec> codec);
  bool Init(const char* buffer, size_t size, std::unique_ptr<Codec> codec);
  bool Init(const std::string& filename, std::unique_ptr<Codec> codec);

  // Whether the tokenizer has data to parse with.
  bool ok() const { return impl_ != nullptr; }

  // The best path as output words; false for an empty or too long text or
  // a tokenizer without data.
  bool Parse(absl::string_view text, const std::vector<SegmentationConstraint>& constraints,
             std::vector<Node>* nodes) const;
  // An iterator on the best path, or null (see Parse).
  std::unique_ptr<BestPathIterator> ParseNBest(
      absl::string_view text, const std::vector<SegmentationConstraint>& constraints) const;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tokenizer
}  // namespace i18n_ikuro

#endif  // I18N_CJK_JA_I18N_IKURO_TOKENIZER_JAPANESE_TOKENIZER_H_
