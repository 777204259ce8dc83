// LanguageMatcher: finds, among a fixed list of supported language codes,
// the one that best serves a requested code or a weighted list of requested
// codes. ICU's LocaleMatcher measures the language distance; this layer
// converts codes to ICU locales, keeps the supported list and maps ICU's
// answer back to a supported code.
//
// LanguagePriorityList: an ordered list of codes with weights in (0, 1], as
// given by an Accept-Language style text ("da, en-gb;q=0.8, en;q=0.7").
#ifndef I18N_IDENTIFIERS_LANGUAGE_MATCHER_H_
#define I18N_IDENTIFIERS_LANGUAGE_MATCHER_H_

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "absl/types/span.h"
#include "i18n/identifiers/icu_locale_converter.h"
#include "i18n/identifiers/language_code.h"
#include "unicode/localematcher.h"

namespace i18n_identifiers {

struct LanguageWeightPair {
  LanguageWeightPair(LanguageCode code, double weight)
      : code(std::move(code)), weight(weight) {}

  LanguageCode code;
  double weight;

  friend bool operator==(const LanguageWeightPair& a,
                         const LanguageWeightPair& b) {
    return a.code == b.code && a.weight == b.weight;
  }
  friend bool operator!=(const LanguageWeightPair& a,
                         const LanguageWeightPair& b) {
    return !(a == b);
  }
};

using LanguageWeightPairList = std::vector<LanguageWeightPair>;

class LanguagePriorityList {
 public:
  // Removes the entry of an equal code, then appends (code, weight) when
  // 0 < weight <= 1. Any other weight (NaN included) only removes.
  void AddLangAndWeight(const LanguageCode& code, double weight);
  void AddLang(const LanguageCode& code) { AddLangAndWeight(code, 1.0); }
  // AddLang of each code in turn, in time linear in the list and `codes`.
  void AddLangSet(absl::Span<const LanguageCode> codes);
  void AddLangPriorityList(const LanguagePriorityList& other);

  // Reads an Accept-Language style list: pieces separated by ",", each a
  // tag optionally followed by ";q=" and a weight. Names of a few languages
  // ("english") are read as their codes; pieces that do not parse are
  // dropped, an explicit "und" is kept.
  void AddLangListString(absl::string_view text) {
    AddLangListStringGeneral(text, /*strict=*/true);
  }
  // As AddLangListString; a non-strict read keeps what a tag has before an
  // error (the converter's TryFromOther).
  void AddLangListStringGeneral(absl::string_view text, bool strict);

  const LanguageWeightPairList& GetList() const { return list_; }

  // The entries ordered by weight, highest first; equal weights keep their
  // list order.
  LanguageWeightPairList GetSortedList() const;

  // "da, en-GB;q=0.8, en;q=0.7": weights other than 1 in the shortest form
  // that reads back as the same number.
  std::string ToString() const;

 private:
  LanguageWeightPairList list_;
};

std::ostream& operator<<(std::ostream& os, const LanguagePriorityList& list);

class LanguageMatcher {
 public:
  // The settings of a matcher.
  struct Builder {
    Builder() = default;

    // Replaces `supported` with the list's codes, highest weight first,
    // equal weights in list order.
    Builder& SetSupportedLanguagesFromPriorityList(
        const LanguagePriorityList& list);

    // "LanguageMatcher::Builder(supported=[en, fr] default=en only-two-way)"
    std::string ToDebugString() const;

    // The supported codes, in priority order.
    std::vector<LanguageCode> supported;
    // Answered when nothing matches. When unset (and use_default_language
    // holds), the first supported code is the default.
    absl::optional<LanguageCode> default_code;
    // When false, a failed match answers nothing.
    bool use_default_language = true;
    // Prefer a script match over a language match.
    bool favor_script = false;
    // Later requested codes count for less than earlier ones.
    bool demote_per_desired_language = true;
    // 0: one-way and two-way matches; 1: only two-way matches.
    int direction = 0;
    // When both are set, their distance is the largest one accepted.
    absl::optional<LanguageCode> max_distance_desired;
    absl::optional<LanguageCode> max_distance_supported;
  };

  explicit LanguageMatcher(const Builder& builder);
  // Supported codes from the list; the highest-priority one is the default.
  explicit LanguageMatcher(const LanguagePriorityList& supported);

  LanguageMatcher(LanguageMatcher&& other) noexcept;
  LanguageMatcher& operator=(LanguageMatcher&& other) noexcept;
  LanguageMatcher(const LanguageMatcher&) = delete;
  LanguageMatcher& operator=(const LanguageMatcher&) = delete;
  ~LanguageMatcher();

  // The supported code that best serves `code`; the default when nothing is
  // close enough (none when there is no default).
  absl::optional<LanguageCode> GetBestMatchForLang(
      const LanguageCode& code) const;
  absl::optional<LanguageCode> GetBestMatchForLangPriorityList(
      const LanguagePriorityList& list) const;
  absl::optional<LanguageCode> GetBestMatchForLangListString(
      absl::string_view text) const;

  // Index into the supported codes of the best match, -1 when nothing
  // matches (the default is not consulted).
  int GetBestSupportedIndexForLang(const LanguageCode& code) const;

  // Whether `desired` is close enough to `supported` under this matcher's
  // settings.
  bool IsMatch(const LanguageCode& desired,
               const LanguageCode& supported) const;

  // How well `supported` serves `desired`: 1.0 for identical varieties,
  // lower for more distant ones. Uses default matcher settings.
  static double Match(const LanguageCode& desired,
                      const LanguageCode& supported);

  const std::vector<LanguageCode>& supported() const { return supported_; }
  const absl::optional<LanguageCode>& default_code() const {
    return default_code_;
  }

 private:
  // The supported code at ICU's index, or the default for a negative one.
  absl::optional<LanguageCode> AnswerForIndex(int index) const;

  const IcuLocaleConverter* converter_;
  // Null when ICU could not build the matcher (logged); every query then
  // answers as for no match.
  std::unique_ptr<icu::LocaleMatcher> icu_matcher_;
  std::vector<LanguageCode> supported_;
  absl::optional<LanguageCode> default_code_;
};

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_LANGUAGE_MATCHER_H_
