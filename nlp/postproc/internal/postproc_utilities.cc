#include "nlp/postproc/internal/postproc_utilities.h"

#include <cctype>

#include "i18n/utf8/encoding_utils.h"
#include "i18n/utf8/letter_case.h"
#include "nlp/postproc/internal/char_classes.h"

namespace nlp {

bool PostprocUtilities::IsPunctuation(absl::string_view s) {
  switch (s.size()) {
    case 1:
      if (absl::string_view("!,-./:;=?").find(s[0]) != absl::string_view::npos) {
        return true;
      }
      break;
    case 2:
      if (s == "\xD8\x8C") return true;  // U+060C
      break;
    case 3:
      if (s == " - " || s == " , " || s == " ; " ||
          s == "\xEF\xBC\x8C" ||  // U+FF0C
          s == "\xE3\x80\x81" ||  // U+3001
          s == "\xEF\xBC\x81" ||  // U+FF01
          s == "\xEF\xBC\x9F" ||  // U+FF1F
          s == "\xE3\x80\x82") {  // U+3002
        return true;
      }
      break;
    case 4:
      if (s == " \xD8\x8C ") return true;
      break;
    case 5:
      if (s == " \xEF\xBC\x8C " || s == " \xE3\x80\x81 ") return true;
      break;
    default:
      break;
  }
  return CharClasses::IsOpenQuote(s) || CharClasses::IsCloseQuote(s) ||
         CharClasses::IsStartSentencePunctuation(s) ||
         CharClasses::IsEndSentencePunctuation(s) ||
         CharClasses::IsOpenExpressionPunctuation(s) ||
         CharClasses::IsCloseExpressionPunctuation(s) ||
         CharClasses::IsOpenPunctuation(s) ||
         CharClasses::IsClosePunctuation(s) ||
         CharClasses::IsLeadingSentencePunctuation(s) ||
         CharClasses::IsTrailingSentencePunctuation(s);
}

bool PostprocUtilities::IsGeorgian(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  char32 c;
  EncodingUtils::DecodeUTF8Char(text, &c);
  return (c >= 0x10A0 && c <= 0x10FF) || (c >= 0x2D00 && c <= 0x2D2F);
}

bool PostprocUtilities::StartsWithLowerCase(absl::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = text[i];
    if (b >= 0x80 || !(std::isspace(b) || std::ispunct(b))) break;
    ++i;
  }
  if (i == text.size()) return false;
  const std::string rest(text.substr(i));
  if (IsGeorgian(rest.c_str())) return false;
  return UTF8IsFirstCharLower(rest.c_str());
}

}  // namespace nlp
