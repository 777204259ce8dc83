// The phrase-based decoder as the merged dictionary's sentence paths use
// it: the candidates they hand a decoder and the entries they get back, the
// decoder interface, and the pre- and postprocessing around it.
//
// Header-only: the dictionary, this folder's decoder and the tests' stand-ins
// share it without linking one another.
//
// A decoder is reached through PhraseBasedDecoder: its source language and
// preprocessing to-do (from its options and mode options) and Decode2. The
// pre- and postprocessing around it, which need no decoder object, are
// reached through DecoderTextProcessing. The dictionary's engine state owns
// one of each kind.
#ifndef NLP_TAVIK_DECODER_PHRASE_BASED_DECODER_H_
#define NLP_TAVIK_DECODER_PHRASE_BASED_DECODER_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/language.pb.h"

namespace nlp {
class ExtendedPreprocessor;
}  // namespace nlp

namespace translating {
namespace native_app {
namespace mergeddict {

// One candidate translation of a source phrase: target words separated by
// single spaces, and the decoder's cost.
struct DecoderTargetAndCost {
  std::string target;
  float cost = 0.0f;
};

// Target texts byte-wise as unsigned bytes (a proper prefix first), then
// lower cost first. Candidates with equal text and cost are equal, so a set
// keeps one of them.
struct CompareTandC {
  bool operator()(const DecoderTargetAndCost& a, const DecoderTargetAndCost& b) const {
    // std::string compares through memcmp: unsigned bytes, prefix first.
    const int order = a.target.compare(b.target);
    if (order != 0) return order < 0;
    return a.cost < b.cost;
  }
};

using DecoderTargetSet = std::set<DecoderTargetAndCost, CompareTandC>;
// Source phrase (dictionary spellings of its words joined with single
// spaces) to its candidates.
using PhraseTable = std::map<std::string, DecoderTargetSet>;

// One piece of a decoded sentence: the source words it covers and its
// target text.
struct TranslationEntry {
  uint16_t src_start = 0;
  uint16_t src_length = 0;
  std::string target;
};

// The decoder's input: (word index, word text) in sentence order. The texts
// are views into strings the caller keeps alive for the call.
using DecoderInput = std::vector<std::pair<int, absl::string_view>>;

// A phrase-based decoder as the sentence paths use it. One decoder serves
// one sentence at a time; the paths never call one decoder from two threads
// at once.
class PhraseBasedDecoder {
 public:
  virtual ~PhraseBasedDecoder() = default;

  // The source language of the decoder's options.
  virtual i18n::languages::Language GetSourceLanguage() const = 0;
  // The preprocessing to-do of the decoder's mode options (":"-separated
  // component short names).
  virtual std::string GetPreprocTodo() const = 0;

  // Chooses and orders the phrases of `phrases` for `input`. With an empty
  // table or `pass_through` set, every input word comes back as its own
  // entry; words without candidates pass through as identity phrases.
  virtual std::vector<TranslationEntry> Decode2(const DecoderInput& input,
                                                const PhraseTable& phrases,
                                                bool pass_through) const = 0;
};

// Pre- and postprocessing around the decoder. Both may be called from
// several threads at once.
class DecoderTextProcessing {
 public:
  virtual ~DecoderTextProcessing() = default;

  // The text preprocessed with `preprocessor` (which may be null when the
  // implementation does not need one) by the to-do for `language`, as
  // tokens separated by single spaces.
  virtual absl::StatusOr<std::string> Preprocess(const nlp::ExtendedPreprocessor* preprocessor,
                                                 i18n::languages::Language language,
                                                 absl::string_view todo,
                                                 absl::string_view text) const = 0;
  // The translation postprocessed for the target language, with its source
  // as context.
  virtual absl::StatusOr<std::string> Postprocess(i18n::languages::Language target_language,
                                                  absl::string_view source,
                                                  absl::string_view translation) const = 0;
};

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // NLP_TAVIK_DECODER_PHRASE_BASED_DECODER_H_
