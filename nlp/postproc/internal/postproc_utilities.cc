/*
 * Turns annotations on tokens and segments into separators and sentence flags, and tests how short
 * texts begin. SetSeparator writes a separator as an annotation on the left or right token; the
 * UserOutputToken constructor flattens a token's annotations into plain fields, and GetSeparator
 * decides from two such views. A sentence flag is the mere presence of a segment annotation, so
 * setting it adds one and clearing it erases one. StartsWithLowerCase steps over leading tags with
 * LeadingTagLength before it judges a letter.
 */
#include "nlp/postproc/internal/postproc_utilities.h"

#include <cctype>

#include "absl/strings/match.h"
#include "glog/logging.h"
#include "i18n/utf8/encoding_utils.h"
#include "i18n/utf8/letter_case.h"
#include "nlp/postproc/internal/char_classes.h"
#include "nlp/preproc/internal/preproc_utilities.h"

namespace nlp {
namespace {

// Reuses the annotation of this type if the token has one. It then keeps its old labels, so a
// caller that sets a value must clear them first. The token owns the result.
TokenAnnotation* AddTokenAnnotation(Token* token,
                                    TokenAnnotation::AnnotationTypes type) {
  CHECK(token != nullptr) << "token != nullptr";
  const int index = PreprocUtilities::GetTokenAnnotationIndex(*token, type);
  TokenAnnotation* annotation =
      index >= 0 ? token->mutable_annotations(index) : token->add_annotations();
  annotation->set_type(type);
  return annotation;
}

// Later annotations move down by one place, so an index taken before the call no longer fits.
void RemoveTokenAnnotation(Token* token,
                           TokenAnnotation::AnnotationTypes type) {
  CHECK(token != nullptr) << "token != nullptr";
  const int index = PreprocUtilities::GetTokenAnnotationIndex(*token, type);
  if (index < 0) return;
  auto* annotations = token->mutable_annotations();
  annotations->erase(annotations->begin() + index);
}

// Adds nothing when the type is present, so a flag set twice still leaves one entry for
// RemoveSegmentAnnotation to erase.
void AddSegmentAnnotation(Segment* segment,
                          SegmentAnnotation::AnnotationTypes type) {
  CHECK(segment != nullptr) << "segment != nullptr";
  if (PreprocUtilities::GetSegmentAnnotationIndex(*segment, type) >= 0) return;
  segment->add_annotations()->set_type(type);
}

void RemoveSegmentAnnotation(Segment* segment,
                             SegmentAnnotation::AnnotationTypes type) {
  CHECK(segment != nullptr) << "segment != nullptr";
  const int index = PreprocUtilities::GetSegmentAnnotationIndex(*segment, type);
  if (index < 0) return;
  auto* annotations = segment->mutable_annotations();
  annotations->erase(annotations->begin() + index);
}

}  // namespace

UserOutputToken::UserOutputToken(const ::Token* legacy_token,
                                 const Token& token, int index)
    : index(index), output(token.surface()) {
  if (legacy_token != nullptr) {
    legacy_space_before = legacy_token->space_before_;
    legacy_no_space_after = legacy_token->no_space_after_;
    output = legacy_token->raw_string_;
  }
  // Annotations are applied in order: a later rift group or separator overwrites an earlier one.
  for (const TokenAnnotation& annotation : token.annotations()) {
    switch (annotation.type()) {
      case TokenAnnotation::RIFT_GROUPS:
        if (annotation.labels_size() == 0) {
          LOG(WARNING) << "TokenAnnotation::RIFT_GROUP is defined, "
                       << "but no value is specified";
        } else {
          rift_group = annotation.labels(0).position();
        }
        break;
      case TokenAnnotation::POSTPROC_ATTACH_TO_NEXT_TOKEN:
        attach_to_next_token = true;
        break;
      case TokenAnnotation::POSTPROC_HAS_PRECEDING_SPACE:
        has_preceding_space = true;
        // No label means the default separator, which the field already holds; SetSeparator relies
        // on this for a single space.
        if (annotation.labels_size() > 0) {
          separator = annotation.labels(0).text();
        }
        break;
      case TokenAnnotation::POSTPROC_USER_OUTPUT:
        if (annotation.labels_size() == 0) {
          LOG(WARNING) << "TokenAnnotation::POSTPROC_USER_OUTPUT is defined, "
                       << "but no data is specified";
        } else {
          const std::string& text = annotation.labels(0).text();
          // With "x~~POS=TRUNC" the output stays what it was, the legacy raw string or the
          // surface.
          if (!absl::EndsWith(text, "~~POS=TRUNC") &&
              !absl::EndsWith(text, "~~POS=HEADCOMP")) {
            output = text;
          }
        }
        break;
      default:
        break;
    }
  }
}

// Each literal is compared only with strings of its own byte length: " ، " has 1 + 2 + 1 = 4
// bytes, " ， " has 1 + 3 + 1 = 5. A string not matched in the switch still goes on to the class
// tests, which is how "(" is accepted.
bool PostprocUtilities::IsPunctuation(absl::string_view s) {
  switch (s.size()) {
    case 1:
      if (absl::string_view("!,-./:;=?").find(s[0]) !=
          absl::string_view::npos) {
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

// The length is in bytes. A result above 0 is at least 3, so a caller that skips by it moves
// forward.
size_t PostprocUtilities::LeadingTagLength(absl::string_view text) {
  // The longest tag taken for one (attributes included).
  constexpr size_t kMaxTagLength = 200;
  if (text.size() < 3) return 0;
  if (text[0] == '<') {
    const size_t close = text.find('>');
    const bool letter = std::isalpha(static_cast<unsigned char>(text[1])) ||
                        (text[1] == '/' && text.size() > 3 &&
                         std::isalpha(static_cast<unsigned char>(text[2])));
    // A second '<' before the '>' means that the first opens no tag: "<a <b>" gives 0. The npos
    // test must come before the substr, which needs a real position.
    if (!letter || close == absl::string_view::npos || close > kMaxTagLength ||
        text.substr(1, close - 1).find('<') != absl::string_view::npos) {
      return 0;
    }
    return close + 1;
  }
  if (text[0] == '[') {
    size_t i = 1;
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t digits = i;
    // At most nine digits are read; a tenth makes the ']' test below fail. In "[ 12 ]" the digits
    // start at 2 and end at 4, the bracket is at 5 and the result is 6.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) &&
           i - digits < 9) {
      ++i;
    }
    if (i == digits) return 0;
    while (i < text.size() && text[i] == ' ') ++i;
    return i < text.size() && text[i] == ']' ? i + 1 : 0;
  }
  return 0;
}

bool PostprocUtilities::StartsWithLowerCase(absl::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // Must come before the punctuation test: '<' alone would be skipped as punctuation and the "b"
    // of "<b>Warning" taken for the first letter.
    if (const size_t tag = LeadingTagLength(text.substr(i)); tag > 0) {
      i += tag;
      continue;
    }
    const unsigned char b = text[i];
    // A byte from 0x80 up belongs to a non-ASCII character and ends the skipping, so "¿Qué" is
    // judged by its ¿. Digits end it too: "1 apple" gives false.
    if (b >= 0x80 || !(std::isspace(b) || std::ispunct(b))) break;
    ++i;
  }
  if (i == text.size()) return false;
  // The calls below take a C string, and a string_view need not end in a zero byte.
  const std::string rest(text.substr(i));
  if (IsGeorgian(rest.c_str())) return false;
  return UTF8IsFirstCharLower(rest.c_str());
}

std::string PostprocUtilities::GetSeparator(const UserOutputToken& left,
                                            const UserOutputToken& right) {
  // Only a set left group counts: 1 against 2, or 1 against -1, gives a space, while -1 against 5
  // goes on to the rules below.
  if (left.rift_group != -1 && left.rift_group != right.rift_group) {
    return std::string(kDefaultSeparator);
  }
  // Attachment outranks the right token's legacy space but yields to a preceding-space annotation.
  if (left.attach_to_next_token && !right.has_preceding_space) return "";
  if (right.has_preceding_space) {
    return right.separator.empty() ? std::string(kDefaultSeparator)
                                   : right.separator;
  }
  return right.legacy_space_before ? std::string(kDefaultSeparator) : "";
}

std::string PostprocUtilities::GetSeparator(const Token& left,
                                            const Token& right) {
  // Without legacy tokens legacy_space_before stays false, so two tokens with no annotations get
  // an empty separator.
  return GetSeparator(UserOutputToken(nullptr, left, 0),
                      UserOutputToken(nullptr, right, 0));
}

void PostprocUtilities::SetSeparator(absl::string_view separator,
                                     Token* left_token, Token* right_token) {
  CHECK(left_token != nullptr) << "left_token != nullptr";
  CHECK(right_token != nullptr) << "right_token != nullptr";
  // Both old marks go first: if " x " stayed on the right token while the new separator is empty,
  // its preceding space would win over the attachment in GetSeparator.
  RemoveTokenAnnotation(left_token,
                        TokenAnnotation::POSTPROC_ATTACH_TO_NEXT_TOKEN);
  RemoveTokenAnnotation(right_token,
                        TokenAnnotation::POSTPROC_HAS_PRECEDING_SPACE);
  if (separator.empty()) {
    AddTokenAnnotation(left_token,
                       TokenAnnotation::POSTPROC_ATTACH_TO_NEXT_TOKEN);
    return;
  }
  TokenAnnotation* annotation = AddTokenAnnotation(
      right_token, TokenAnnotation::POSTPROC_HAS_PRECEDING_SPACE);
  // UserOutputToken reads label 0 only, so an old label must not stay in front of the new one.
  annotation->clear_labels();
  if (!IsDefaultSeparator(separator)) {
    annotation->add_labels()->set_text(std::string(separator));
  }
}

bool PostprocUtilities::IsPartialSentence(const Segment& segment) {
  return PreprocUtilities::GetSegmentAnnotation(
             segment, SegmentAnnotation::POSTPROC_PARTIAL_SENTENCE) != nullptr;
}

bool PostprocUtilities::IsTitleOrHeadline(const Segment& segment) {
  return PreprocUtilities::GetSegmentAnnotation(
             segment, SegmentAnnotation::POSTPROC_TITLE_OR_HEADLINE) != nullptr;
}

void PostprocUtilities::SetPartialSentence(bool value, Segment* segment) {
  if (value) {
    AddSegmentAnnotation(segment, SegmentAnnotation::POSTPROC_PARTIAL_SENTENCE);
  } else {
    RemoveSegmentAnnotation(segment,
                            SegmentAnnotation::POSTPROC_PARTIAL_SENTENCE);
  }
}

void PostprocUtilities::SetTitleOrHeadline(bool value, Segment* segment) {
  if (value) {
    AddSegmentAnnotation(segment,
                         SegmentAnnotation::POSTPROC_TITLE_OR_HEADLINE);
  } else {
    RemoveSegmentAnnotation(segment,
                            SegmentAnnotation::POSTPROC_TITLE_OR_HEADLINE);
  }
}

}  // namespace nlp
