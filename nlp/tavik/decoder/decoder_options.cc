/*
 * Turns a length-prefixed serialized message into decoder settings per mode, checks them against
 * the language model in use, and prints them. Parsing tests only the framing and the message
 * format and stores values as they come, so CheckDecoderOptions has to pass before a search relies
 * on them. That check looks at the languages and the TEXT mode alone, and returns the first
 * condition that fails.
 */
#include "nlp/tavik/decoder/decoder_options.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "nlp/common/word_id_map.h"
#include "nlp/prodlm/offline_lm_approx_map.h"

namespace {

// Upper limit for the jump width and the beam sizes, so that they still fit a signed 32-bit
// integer.
constexpr uint32_t kIntMax = std::numeric_limits<int32_t>::max();

// Needed because the parser casts whatever number the message holds to the enumeration.
// NUM_LANGUAGES itself is refused.
bool IsLanguage(i18n::languages::Language language) {
  return language >= 0 && language < i18n::languages::NUM_LANGUAGES;
}

}  // namespace

DecoderOptions::DecoderOptions(absl::string_view text, bool* ok) {
  *ok = ParseFromString(text);
}

// Reads "<length>:<message bytes>". With "5:abcdefg" the message is the five bytes "abcde" and
// "fg" is ignored; "9:abc" is refused because 9 exceeds the 3 bytes present. Members are assigned
// only after the whole message has parsed, so a failure leaves the object as it was.
bool DecoderOptions::ParseFromString(absl::string_view text) {
  // Without a colon the whole text is taken as the length and the rest is empty, so a length above
  // 0 is refused below.
  const size_t colon = text.find(':');
  const absl::string_view length_part = text.substr(0, colon);
  const absl::string_view rest =
      colon == absl::string_view::npos ? absl::string_view() : text.substr(colon + 1);
  int32_t length = 0;
  if (!absl::SimpleAtoi(length_part, &length)) {
    LOG(INFO) << "Could not parse number from '" << length_part << "'";
    return false;
  }
  if (length < 0 || static_cast<size_t>(length) > rest.size()) {
    LOG(INFO) << "Decoder options of " << length << " bytes do not fit the " << rest.size()
              << " bytes after the colon.";
    return false;
  }
  tavik::DecoderOptions message;
  if (!message.ParseFromArray(rest.data(), length)) {
    LOG(INFO) << "Could not parse proto buffer.";
    return false;
  }
  src_lang = static_cast<i18n::languages::Language>(message.src_lang());
  trg_lang = static_cast<i18n::languages::Language>(message.trg_lang());
  for (const tavik::DecoderModeOptions& entry : message.mode_options()) {
    // The record is created on the first entry for a mode. A second entry for that mode overwrites
    // the scalar settings but appends its language-model weights to those already there, and the
    // check later counts the joined list.
    DecoderModeOptions& mode = modes[entry.mode()];
    mode.pt_weight = entry.pt_weight();
    mode.monotone_weight = entry.monotone_weight();
    mode.ngram_order = entry.ngram_order();
    mode.jump_width = entry.jump_width();
    mode.beamsize_cardinality = entry.beamsize_cardinality();
    mode.beamsize_coverage = entry.beamsize_coverage();
    mode.preproc_todo = entry.preproc_todo();
    mode.mode_flag = entry.mode_flag();
    mode.lm_weight.insert(mode.lm_weight.end(), entry.lm_weight().begin(),
                          entry.lm_weight().end());
  }
  return true;
}

// A null `lm` means decoding without a language model: the n-gram order and the language-model
// weights are then not checked.
absl::Status CheckDecoderOptions(const DecoderOptions& options, const OfflineLMApproxMap* lm) {
  if (!IsLanguage(options.src_lang) || !IsLanguage(options.trg_lang)) {
    return absl::InvalidArgumentError(absl::StrCat("Languages ", options.src_lang, " and ",
                                                   options.trg_lang, " are not both languages."));
  }
  const auto text = options.modes.find(tavik::TEXT);
  if (text == options.modes.end()) {
    return absl::InvalidArgumentError("The options have no settings for the TEXT mode.");
  }
  const DecoderModeOptions& mode = text->second;
  // A jump width of 0 passes, whereas a beam size of 0 is refused below.
  if (mode.jump_width > kIntMax) {
    return absl::InvalidArgumentError(absl::StrCat("Jump width ", mode.jump_width, " is too large."));
  }
  if (mode.beamsize_cardinality < 1 || mode.beamsize_cardinality > kIntMax ||
      mode.beamsize_coverage < 1 || mode.beamsize_coverage > kIntMax) {
    return absl::InvalidArgumentError(absl::StrCat("Beam sizes ", mode.beamsize_cardinality, " and ",
                                                   mode.beamsize_coverage,
                                                   " are not both 1 to 2147483647."));
  }
  // A weight that is not a finite number makes every score undefined, and
  // the search then keeps no hypothesis.
  if (!std::isfinite(mode.pt_weight) || !std::isfinite(mode.monotone_weight)) {
    return absl::InvalidArgumentError("The feature weights are not all finite numbers.");
  }
  if (lm != nullptr) {
    // Tested before the metadata and the order are read, since a refused image gives no guarantee
    // about either.
    if (!lm->is_loaded()) {
      return absl::FailedPreconditionError("The language model is not loaded.");
    }
    // Word ids are fingerprints of the words, so a model built with another function would number
    // the same words differently and lookups would miss or hit unrelated n-grams.
    if (lm->GetVocabFingerprintingName() != kThumbprintFunctionName) {
      return absl::InvalidArgumentError(
          absl::StrCat("The language model's word ids are not \"", kThumbprintFunctionName,
                       "\" fingerprints."));
    }
    // LookupWithBackoff answers no window longer than the model's order: for a model of order 3,
    // settings of 1 to 3 pass and 4 is refused.
    if (mode.ngram_order < 1 || static_cast<uint32_t>(mode.ngram_order) > lm->max_order()) {
      return absl::InvalidArgumentError(absl::StrCat("N-gram order ", mode.ngram_order,
                                                     " is not 1 to the model's order ",
                                                     lm->max_order(), "."));
    }
    if (mode.lm_weight.size() != kLanguageModelValueSize) {
      return absl::InvalidArgumentError(absl::StrCat("The language model needs ",
                                                     kLanguageModelValueSize, " weights, not ",
                                                     mode.lm_weight.size(), "."));
    }
    if (!std::all_of(mode.lm_weight.begin(), mode.lm_weight.end(),
                     [](float w) { return std::isfinite(w); })) {
      return absl::InvalidArgumentError("The language-model weights are not all finite numbers.");
    }
  }
  return absl::OkStatus();
}

std::ostream& operator<<(std::ostream& out, const DecoderModeOptions& options) {
  out << "pt_weight: " << options.pt_weight << "\n";
  // The weights end in a space, not a newline, so the monotone weight follows on their line:
  // weights 0.5 and 2 print as "lm_weight: 0.5 lm_weight: 2 monotone_weight: ...".
  for (float weight : options.lm_weight) out << "lm_weight: " << weight << " ";
  out << "monotone_weight: " << options.monotone_weight << "\n";
  out << "jump_width: " << options.jump_width << "\n";
  out << "beamsize_cardinality: " << options.beamsize_cardinality << "\n";
  out << "beamsize_coverage: " << options.beamsize_coverage << "\n";
  out << "preproc_todo: " << options.preproc_todo << "\n";
  return out;
}

std::ostream& operator<<(std::ostream& out, const DecoderOptions& options) {
  out << "src_lang: " << options.src_lang << "\n";
  out << "trg_lang: " << options.trg_lang << "\n";
  for (const auto& [mode, mode_options] : options.modes) {
    // SPEECH is the fallback name, printed for whatever mode is neither CAMERA nor TEXT.
    out << "Mode: " << (mode == tavik::CAMERA ? "CAMERA" : mode == tavik::TEXT ? "TEXT" : "SPEECH")
        << "\n"
        << mode_options;
  }
  return out;
}
