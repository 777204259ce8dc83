/*
 * Refines the spacing of the CJK pass by switching on further flags, without adding, removing or
 * rewriting tokens. The constructor fills three fixed word sets and, for two languages, selects a
 * punctuation table. Finish then walks each unit once and asks SpaceOffset, SpaceBefore and
 * SpaceAfter about the current and the previous token. The sets are const after construction, so
 * concurrent calls can share one object.
 */
#include "nlp/postproc/legacy/thai_postprocessing.h"

#include "absl/strings/match.h"
#include "glog/logging.h"
#include "nlp/postproc/internal/ascii_utf8_utils.h"
#include "util/logging/user_text.h"

namespace nlp {
namespace legacy_postproc {

// Entries are compared byte for byte with a whole token, so a word counts only if the tokeniser
// delivers it as one token.
ThaiPostProcessor::ThaiPostProcessor(const Language& language)
    : CJKPostProcessor(language, /*attach_ascii_runs=*/false),
      space_offset_words_({
          "\xE0\xB9\x86",  // ๆ U+0E46 Thai repetition mark
          "\xE0\xBB\x86",  // ໆ U+0EC6 Lao repetition mark
          "\xE1\x9F\x97",  // ៗ U+17D7 Khmer repetition mark
          "\xE0\xB8\xAF\xE0\xB8\xA5\xE0\xB8\xAF",  // ฯลฯ
          "\xE0\xB8\xAF\xE0\xBA\xA5\xE0\xB8\xAF",  // U+0E2F U+0EA5 U+0E2F
          "\xE1\x9F\x94\xE1\x9E\x94\xE1\x9F\x94",  // ។ប។
          "\xE0\xB8\xAF\xE0\xB8\x9E\xE0\xB8\x93\xE0\xB8\xAF",  // ฯพณฯ
          "\xE0\xB8\x93",                                      // ณ
          "\xE0\xB8\x98",                                      // ธ
          "\xE0\xB8\x9A\xE0\xB8\xA3\xE0\xB8\xB4\xE0\xB8\xA9\xE0\xB8\xB1"
          "\xE0\xB8\x97",  // บริษัท
          "\xE0\xB8\x88\xE0\xB8\xB3\xE0\xB8\x81\xE0\xB8\xB1\xE0\xB8\x94",  // จำกัด
          "\xE0\xB9\x84\xE0\xB8\x94\xE0\xB9\x89\xE0\xB9\x81\xE0\xB8\x81"
          "\xE0\xB9\x88",  // ได้แก่
          // The Khmer abbreviation for et cetera (U+17D4 U+179B U+17D4),
          // written without the space that token texts never hold.
          "\xE1\x9F\x94\xE1\x9E\x9B\xE1\x9F\x94",
      }),
      space_before_words_({
          "\xE0\xB9\x81\xE0\xB8\x95\xE0\xB9\x88",  // แต่
      }),
      space_after_words_({
          "\xE0\xB8\xAF",  // ฯ U+0E2F
          "\xE0\xBA\xAF",  // ຯ U+0EAF
          "\xE1\x9F\x94",  // ។ U+17D4
          "\xE1\x81\x8B",  // ။ U+104B
          "\xE1\x81\x8A",  // ၊ U+104A
      }) {
  // Thai and Lao keep whatever the base constructor left in the table pointer. With the Burmese
  // table, "." comes out as "။".
  if (language == i18n::languages::BURMESE) {
    unicode_map_ = ASCIIUTF8Utils::BurmeseAsciiToUTF8Map();
  } else if (language == i18n::languages::KHMER) {
    unicode_map_ = ASCIIUTF8Utils::KhmerAsciiToUTF8Map();
  }
}

ThaiPostProcessor::~ThaiPostProcessor() = default;

bool ThaiPostProcessor::SpaceOffset(absl::string_view text) const {
  // The length is in bytes: "Dr." qualifies but a lone "." does not, so a sentence's full stop is
  // not pushed away from its word. The size test also keeps back() from being called on an empty
  // text.
  return (text.size() >= 2 && text.back() == '.') ||
         space_offset_words_.count(std::string(text)) > 0;
}

bool ThaiPostProcessor::SpaceBefore(absl::string_view text) const {
  return space_before_words_.count(std::string(text)) > 0;
}

bool ThaiPostProcessor::SpaceAfter(absl::string_view text) const {
  // Matching the whole token keeps "ฯ", which takes a space only after it, apart from "ฯลฯ", which
  // is in the other set and takes one on both sides.
  return space_after_words_.count(std::string(text)) > 0;
}

bool ThaiPostProcessor::Finish(PreProcText* text) const {
  // The check avoids rendering the whole text when the message would be discarded.
  if (VLOG_USER_TEXT_IS_ON) {
    VLOG_USER_TEXT << "ThaiPostProcessor, After CJK postproc: '"
                   << text->GetString(" ", "\n") << "'";
  }
  const bool zero_width_spaces = language_ == i18n::languages::KHMER ||
                                 language_ == i18n::languages::LAOTHIAN;
  for (int u = 0; u < text->NUnits(); ++u) {
    TextUnit* unit = text->GetUnit(u);
    ::Token* previous = nullptr;
    // Starts afresh in each unit, so no rule reaches across a unit boundary and a unit's first
    // token never gets a zero-width space.
    std::string previous_text;
    for (int i = 0; i < unit->NTokens(); ++i) {
      ::Token* token = unit->GetToken(i);
      // The space after a word is stored as the space before its successor. For the tokens A, ๆ,
      // B, the mark gets its own space when it is current, and B gets one on the next step, giving
      // "A ๆ B".
      if (previous != nullptr && SpaceOffset(previous_text)) {
        previous->space_before_ = true;
        token->space_before_ = true;
      }
      if (SpaceOffset(token->string_)) token->space_before_ = true;
      if (SpaceBefore(token->string_)) token->space_before_ = true;
      if (previous != nullptr) {
        if (SpaceAfter(previous_text)) token->space_before_ = true;
        // Must follow all the rules that set a space, including those of the earlier pass. Moved
        // up, it could give a token both a zero-width and a real space.
        if (zero_width_spaces && !token->space_before_) {
          token->zwsp_before_ = true;
        }
      }
      previous = token;
      previous_text = token->string_;
    }
  }
  return true;
}

}  // namespace legacy_postproc
}  // namespace nlp

namespace nlp {
// The registered name has to equal the string in the selector's routing table; otherwise creating
// the component for these languages fails its CHECK. It names the component class, spelled with a
// small p, not the rule set ThaiPostProcessor.
REGISTER_NLP_COMPONENT(PostprocComponent, ThaiPostprocessor);
}  // namespace nlp
