// A language pair's phrase-based decoder options in memory, parsed from a
// package's decoder-options segment:
//
//   <decimal byte length>:<serialized tavik::DecoderOptions>
//
// (only the first ":" separates; the message bytes may hold more). The
// engine parses the segment when a package loads, checks the options with
// CheckDecoderOptions, sets `lm` to the package's language model (when it
// has one) and builds its decoders from them.
#ifndef NLP_TAVIK_DECODER_DECODER_OPTIONS_H_
#define NLP_TAVIK_DECODER_DECODER_OPTIONS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/language.pb.h"
#include "nlp/tavik/decoder/decoder_options.pb.h"

class OfflineLMApproxMap;

// The number of values the language-model feature scores, and so the
// number of language-model weights a mode must list when the decoder
// scores with a language model.
inline constexpr int kLanguageModelValueSize = 3;

// The settings of one process mode.
struct DecoderModeOptions {
  float pt_weight = 0;
  std::vector<float> lm_weight;
  float monotone_weight = 0;
  int32_t ngram_order = 0;
  uint32_t jump_width = 0;
  uint32_t beamsize_cardinality = 0;
  uint32_t beamsize_coverage = 0;
  std::string preproc_todo;
  bool mode_flag = false;
};

struct DecoderOptions {
  DecoderOptions() = default;
  // Empty options, then ParseFromString(text); `*ok` receives its result.
  DecoderOptions(absl::string_view text, bool* ok);

  // Fills the options from the segment text; true on success. On failure
  // (a length that is not a decimal number, is negative or exceeds the
  // bytes after the colon, or bytes that are not the message) logs why at
  // information level and leaves the options unchanged.
  bool ParseFromString(absl::string_view text);

  i18n::languages::Language src_lang = i18n::languages::UNKNOWN_LANGUAGE;
  i18n::languages::Language trg_lang = i18n::languages::UNKNOWN_LANGUAGE;
  // The package's language model, shared with the engine and every
  // decoder built from these options; null without one. Parsing never sets
  // it.
  std::shared_ptr<const OfflineLMApproxMap> lm;
  // One entry per mode in the message. Several entries of one mode: the
  // last one's settings, and the language-model weights of all of them in
  // order.
  std::map<tavik::ProcessMode, DecoderModeOptions> modes;
};

// Whether decoders can be built from `options` and translate with the
// language model `lm` (null for none) without stopping: both languages are
// values of the language enum, the TEXT mode exists, its jump width and
// beam sizes fit the search (jump width at most 2147483647, beams 1 to
// 2147483647), its weights are finite numbers, and with a model the model
// is loaded and numbers its words with "Thumbprint" fingerprints, and the
// mode's n-gram order is 1 to the model's order and it lists
// kLanguageModelValueSize language-model weights. The message names the
// first setting refused.
absl::Status CheckDecoderOptions(const DecoderOptions& options, const OfflineLMApproxMap* lm);

// Text dumps for verbose logs.
std::ostream& operator<<(std::ostream& out, const DecoderModeOptions& options);
std::ostream& operator<<(std::ostream& out, const DecoderOptions& options);

#endif  // NLP_TAVIK_DECODER_DECODER_OPTIONS_H_
