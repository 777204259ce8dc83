/*
 * Maps the case of UTF-8 text with ICU's CaseMap. The public functions pass Map a lambda that
 * makes one CaseMap call, and Map supplies the input piece, the sink and the error code, so the
 * length check and the fallback to the input live in one place. A failure is logged by the
 * ErrorCode destructor when Map returns.
 */
#include "nlp/postproc/legacy/unicase.h"

#include <cstdint>
#include <limits>

#include "glog/logging.h"
#include "unicode/bytestream.h"
#include "unicode/casemap.h"
#include "unicode/stringoptions.h"

namespace unicase {
namespace {

// One case mapping through a byte sink; the input when ICU fails or
// cannot take a text that long.
template <typename Mapping>
std::string Map(absl::string_view text, Mapping mapping) {
  // icu::StringPiece gets an int32_t length below, so a longer text must leave here before its
  // size is narrowed.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    LOG(ERROR) << "Case mapping skipped: text of " << text.size() << " bytes";
    return std::string(text);
  }
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  ErrorCode error;
  mapping(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
          sink, error);
  // Returns the input rather than `out`, which may already hold part of a result.
  if (error.isFailure()) return std::string(text);
  return out;
}

}  // namespace

ErrorCode::~ErrorCode() {
  if (isFailure()) LOG(ERROR) << "Case mapping failed: " << errorName();
}

std::string ToLower(absl::string_view locale, absl::string_view text) {
  // ICU wants a null-terminated locale ID, which a string_view does not promise, hence the copy.
  const std::string locale_id(locale);
  return Map(text, [&](icu::StringPiece in, icu::ByteSink& sink,
                       ErrorCode& error) {
    icu::CaseMap::utf8ToLower(locale_id.c_str(), 0, in, sink, nullptr, error);
  });
}

std::string ToUpper(absl::string_view locale, absl::string_view text) {
  const std::string locale_id(locale);
  return Map(text, [&](icu::StringPiece in, icu::ByteSink& sink,
                       ErrorCode& error) {
    icu::CaseMap::utf8ToUpper(locale_id.c_str(), 0, in, sink, nullptr, error);
  });
}

std::string ToTitleFirst(absl::string_view locale, absl::string_view text) {
  const std::string locale_id(locale);
  return Map(text, [&](icu::StringPiece in, icu::ByteSink& sink,
                       ErrorCode& error) {
    icu::CaseMap::utf8ToTitle(
        locale_id.c_str(), U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_LOWERCASE,
        nullptr, in, sink, nullptr, error);
  });
}

void ToTitleFirst(absl::string_view locale, std::string* text) {
  *text = ToTitleFirst(locale, *text);
}

// Folding takes no locale: "I" becomes "i" whatever the language, and "ß" becomes "ss".
std::string Fold(absl::string_view text) {
  return Map(
      text, [](icu::StringPiece in, icu::ByteSink& sink, ErrorCode& error) {
        icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, in, sink, nullptr, error);
      });
}

}  // namespace unicase
