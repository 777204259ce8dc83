/*
 * Turns language preferences into an ordered list and picks the supported code that serves them
 * best. Preference text is split into code and weight pairs, sorted by weight and handed to ICU as
 * a sequence of locales; ICU answers with an index into the supported codes, which is mapped back
 * to a code or to the default. The matcher does its setup once in its constructor, and its queries
 * leave that state unchanged. ICU failures are logged and then treated as no match.
 */
#include "i18n/identifiers/language_matcher.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "glog/logging.h"
#include "i18n/identifiers/language_code_converter.h"
#include "re2/re2.h"
#include "unicode/locid.h"
#include "unicode/utypes.h"

namespace i18n_identifiers {
namespace {

// The shortest decimal text that reads back as the same double.
std::string ShortestDouble(double value) {
  // Room for the longest "%.17g" output: sign, 17 digits, point, a five-character exponent and the
  // terminator take 25 bytes.
  char buffer[32];
  // Seventeen significant digits are enough to identify any IEEE double, so the loop ends with a
  // faithful text. For 0.85, one digit does not read back as the same value but "0.85" does, so it
  // stops at precision 2.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof(buffer), "%.*g", precision, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  return buffer;
}

std::string CodeOrNull(const absl::optional<LanguageCode>& code) {
  return code.has_value() ? std::string(code->ToString()) : "null";
}

// The index of the supported locale that `matcher` picks for `desired` (a
// locale, or an iterator over the desired locales); -1 for none, when there
// is no matcher or when ICU fails (logged).
template <typename Desired>
int BestSupportedIndex(const icu::LocaleMatcher* matcher, Desired&& desired) {
  if (matcher == nullptr) return -1;
  UErrorCode status = U_ZERO_ERROR;
  // Forwarding keeps the argument's kind, so one template reaches both ICU overloads: a temporary
  // Locale selects the single-locale one, and an iterator passed by reference selects the one that
  // walks a list.
  const icu::LocaleMatcher::Result result =
      matcher->getBestMatchResult(std::forward<Desired>(desired), status);
  if (U_FAILURE(status)) {
    LOG(ERROR) << "ICU locale matching failed: " << u_errorName(status);
    return -1;
  }
  // ICU itself reports -1 when nothing is close enough, even if it has a default locale, so the
  // callers see one value for every kind of miss.
  return result.getSupportedIndex();
}

// Names that some clients send instead of codes.
const absl::flat_hash_map<std::string, std::string>& HackMap() {
  // Built once on first use and never destroyed, so it stays usable during program shutdown. Keys
  // must be lower case, because the lookup is made with lowered text.
  static const auto* const map =
      new absl::flat_hash_map<std::string, std::string>{
          {"french", "fr"},
          {"english", "en"},
          {"deutsch", "de"},
          {"italian", "it"},
      };
  return *map;
}

// Hands ICU the locales of a priority list in order, converting each code
// only when ICU reaches it.
class PriorityListLocaleIterator : public icu::Locale::Iterator {
 public:
  // Only references are kept, so the list and the converter must outlive the iterator.
  PriorityListLocaleIterator(const LanguageWeightPairList& entries,
                             const IcuLocaleConverter& converter)
      : entries_(entries), converter_(converter) {}

  // Must be true before next() is called, since next() indexes the list without a check of its
  // own.
  UBool hasNext() const override { return next_ < entries_.size(); }

  const icu::Locale& next() override {
    // Earlier locales stay where they are: ICU may still refer to them.
    locales_.push_back(converter_.ToOther(entries_[next_++].code));
    return locales_.back();
  }

 private:
  const LanguageWeightPairList& entries_;
  const IcuLocaleConverter& converter_;
  size_t next_ = 0;
  // A deque, because push_back leaves references to its existing elements valid, whereas a growing
  // vector would move them.
  std::deque<icu::Locale> locales_;
};

}  // namespace

// ---- LanguagePriorityList ----

void LanguagePriorityList::AddLangAndWeight(const LanguageCode& code,
                                            double weight) {
  // Erasing comes before the weight test, so a zero weight works as a removal: "da, en, da;q=0"
  // leaves only "en". It also means that adding a code again moves it to the end with its new
  // weight.
  list_.erase(std::remove_if(list_.begin(), list_.end(),
                             [&code](const LanguageWeightPair& pair) {
                               return pair.code == code;
                             }),
              list_.end());
  // Written so that NaN fails the test.
  if (weight > 0.0 && weight <= 1.0) list_.emplace_back(code, weight);
}

void LanguagePriorityList::AddLangSet(absl::Span<const LanguageCode> codes) {
  // As AddLang of each code in turn, in linear time: an entry is kept only at
  // the last place its code takes in the list followed by `codes`.
  LanguageWeightPairList all = std::move(list_);
  // Gives the moved-from list a known empty state before entries are appended to it again.
  list_.clear();
  all.reserve(all.size() + codes.size());
  for (const LanguageCode& code : codes) all.emplace_back(code, 1.0);
  std::vector<bool> keep(all.size());
  {
    // The keys are views of the codes' text, not copies. The enclosing block ends the map before
    // the loop below starts moving entries out of `all`.
    absl::flat_hash_map<absl::string_view, size_t> last;
    last.reserve(all.size());
    // Later positions overwrite earlier ones. With "da, en" in the list and "fr, da" added, `last`
    // becomes da = 3, en = 1, fr = 2; position 0 is dropped and the result is "en, fr, da". The
    // surviving "da" is the new one with weight 1, while "en" keeps its old weight.
    for (size_t i = 0; i < all.size(); ++i) last[all[i].code.ToString()] = i;
    for (size_t i = 0; i < all.size(); ++i) keep[i] = last[all[i].code.ToString()] == i;
  }
  for (size_t i = 0; i < all.size(); ++i) {
    if (keep[i]) list_.push_back(std::move(all[i]));
  }
}

void LanguagePriorityList::AddLangPriorityList(
    const LanguagePriorityList& other) {
  // A copy, so that adding a list to itself is well defined.
  const LanguageWeightPairList entries = other.list_;
  // Entries go in by list order, not by weight. A code present in both lists ends up at its place
  // in `other`, with the weight it has there.
  for (const LanguageWeightPair& pair : entries) {
    AddLangAndWeight(pair.code, pair.weight);
  }
}

void LanguagePriorityList::AddLangListStringGeneral(absl::string_view text,
                                                    bool strict) {
  // The tag may not contain spaces or semicolons, while spaces around ";", "q" and "=" are
  // accepted: " en-gb ; q = 0.8 " yields "en-gb" and "0.8". The weight is any run of non-space
  // text, and SimpleAtod decides whether it is a number.
  static const RE2* const kWeighted =
      new RE2("\\s*([^\\s;]+)\\s*;\\s*q\\s*=\\s*(\\S+)\\s*");
  const LanguageCodeConverter& converter =
      LanguageCodeConverter::GetSingleton();
  for (absl::string_view piece : absl::StrSplit(text, ',')) {
    std::string language;
    std::string weight_text;
    double weight = 1.0;
    if (RE2::FullMatch(re2::StringPiece(piece.data(), piece.size()), *kWeighted,
                       &language, &weight_text) &&
        absl::SimpleAtod(weight_text, &weight)) {
      // The weight was read.
    } else {
      // Reached for a plain tag and also when the weight is not a number. In "en;q=high" the
      // pattern matches but the number does not, so the whole piece replaces the captured tag.
      language = std::string(absl::StripAsciiWhitespace(piece));
      // A failed SimpleAtod leaves its output unspecified, so the weight is set again.
      weight = 1.0;
    }
    // Skips the empty pieces that come from empty text, doubled commas or a trailing comma.
    if (language.empty()) continue;
    // Must precede the name lookup, so that "English" finds the key "english".
    absl::AsciiStrToLower(&language);
    const auto hack = HackMap().find(language);
    if (hack != HackMap().end()) language = hack->second;
    const LanguageCode code = strict ? converter.FromOther(language)
                                     : converter.TryFromOther(language);
    // UNDEFINED stands both for a failed conversion and for a real "und", so the text is needed to
    // tell them apart.
    if (code == LanguageCode::UNDEFINED() && language != "und") continue;
    // A weight such as "2" or "nan" gets this far as a number; it is not stored, but still removes
    // an earlier entry of the same code.
    AddLangAndWeight(code, weight);
  }
}

LanguageWeightPairList LanguagePriorityList::GetSortedList() const {
  LanguageWeightPairList sorted = list_;
  // The sort has to be stable, because list order decides between equal weights: "da, en-GB;q=0.8,
  // fr" becomes da, fr, en-GB. NaN would break the comparison, but AddLangAndWeight does not let
  // it into the list.
  std::stable_sort(
      sorted.begin(), sorted.end(),
      [](const LanguageWeightPair& a, const LanguageWeightPair& b) {
        return a.weight > b.weight;
      });
  return sorted;
}

std::string LanguagePriorityList::ToString() const {
  return absl::StrJoin(
      list_, ", ", [](std::string* out, const LanguageWeightPair& pair) {
        out->append(pair.code.ToString().data(), pair.code.ToString().size());
        // Weight 1 is what the reader assumes when no "q" is given, so it can be left out.
        if (pair.weight != 1.0) {
          out->append(";q=");
          out->append(ShortestDouble(pair.weight));
        }
      });
}

std::ostream& operator<<(std::ostream& os, const LanguagePriorityList& list) {
  return os << list.ToString();
}

// ---- LanguageMatcher::Builder ----

LanguageMatcher::Builder&
LanguageMatcher::Builder::SetSupportedLanguagesFromPriorityList(
    const LanguagePriorityList& list) {
  supported.clear();
  // The weights are used only for ordering and are then dropped; position is all the matcher
  // learns about priority.
  for (const LanguageWeightPair& pair : list.GetSortedList()) {
    supported.push_back(pair.code);
  }
  return *this;
}

std::string LanguageMatcher::Builder::ToDebugString() const {
  std::string result = "LanguageMatcher::Builder(supported=[";
  result.append(absl::StrJoin(
      supported, ", ", [](std::string* out, const LanguageCode& code) {
        out->append(code.ToString().data(), code.ToString().size());
      }));
  result.append("]");
  if (default_code.has_value()) {
    result.append(" default=");
    result.append(std::string(default_code->ToString()));
  }
  if (direction == 1) result.append(" only-two-way");
  result.append(")");
  return result;
}

// ---- LanguageMatcher ----

LanguageMatcher::LanguageMatcher(const Builder& builder)
    : converter_(&IcuLocaleConverter::GetSingleton()),
      supported_(builder.supported),
      default_code_(builder.default_code) {
  VLOG(1) << "LanguageMatcher(" << builder.ToDebugString() << ")";
  icu::LocaleMatcher::Builder icu_builder;
  // Locales are added in the order of supported_, without skipping any, so that an index from ICU
  // is also an index into supported_. AnswerForIndex depends on this.
  for (const LanguageCode& code : supported_) {
    icu_builder.addSupportedLocale(converter_->ToOther(code));
  }
  if (!builder.use_default_language) {
    icu_builder.setNoDefaultLocale();
    // A failed match answers nothing, whatever default was given.
    default_code_.reset();
  } else if (default_code_.has_value()) {
    const icu::Locale locale = converter_->ToOther(*default_code_);
    icu_builder.setDefaultLocale(&locale);
  } else if (!supported_.empty()) {
    // With no supported codes the default stays unset, and a failed match then answers nothing.
    default_code_ = supported_.front();
  }
  if (builder.favor_script) icu_builder.setFavorSubtag(ULOCMATCH_FAVOR_SCRIPT);
  if (!builder.demote_per_desired_language) {
    icu_builder.setDemotionPerDesiredLocale(ULOCMATCH_DEMOTION_NONE);
  }
  icu_builder.setDirection(builder.direction == 1
                               ? ULOCMATCH_DIRECTION_ONLY_TWO_WAY
                               : ULOCMATCH_DIRECTION_WITH_ONE_WAY);
  // ICU takes the limit as the distance between two sample locales, so one of them alone sets no
  // limit and is ignored.
  if (builder.max_distance_desired.has_value() &&
      builder.max_distance_supported.has_value()) {
    icu_builder.setMaxDistance(
        converter_->ToOther(*builder.max_distance_desired),
        converter_->ToOther(*builder.max_distance_supported));
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::LocaleMatcher matcher = icu_builder.build(status);
  if (U_FAILURE(status)) {
    LOG(ERROR) << "Cannot build the ICU locale matcher: "
               << u_errorName(status);
    // The object remains usable with a null icu_matcher_: best-match queries give the default,
    // index queries -1 and IsMatch false.
    return;
  }
  icu_matcher_ = std::make_unique<icu::LocaleMatcher>(std::move(matcher));
}

LanguageMatcher::LanguageMatcher(const LanguagePriorityList& supported)
    : LanguageMatcher(
          Builder().SetSupportedLanguagesFromPriorityList(supported)) {}

LanguageMatcher::LanguageMatcher(LanguageMatcher&& other) noexcept = default;
LanguageMatcher& LanguageMatcher::operator=(LanguageMatcher&& other) noexcept =
    default;
LanguageMatcher::~LanguageMatcher() = default;

absl::optional<LanguageCode> LanguageMatcher::AnswerForIndex(int index) const {
  // Catches the -1 used for every kind of miss, and also keeps an index beyond the list from
  // reading past its end.
  if (index < 0 || static_cast<size_t>(index) >= supported_.size()) {
    return default_code_;
  }
  return supported_[index];
}

absl::optional<LanguageCode> LanguageMatcher::GetBestMatchForLang(
    const LanguageCode& code) const {
  const int index =
      BestSupportedIndex(icu_matcher_.get(), converter_->ToOther(code));
  absl::optional<LanguageCode> answer = AnswerForIndex(index);
  VLOG(1) << "GetBestMatchForLang(" << code << ") = " << CodeOrNull(answer);
  return answer;
}

absl::optional<LanguageCode> LanguageMatcher::GetBestMatchForLangPriorityList(
    const LanguagePriorityList& list) const {
  int index = -1;
  // ICU receives no weights, only this order. Codes weighted 0.9 and 0.1 therefore count the same
  // as codes weighted 0.9 and 0.8.
  const LanguageWeightPairList entries = list.GetSortedList();
  // An empty list skips ICU and goes straight to the default.
  if (!entries.empty()) {
    PriorityListLocaleIterator locales(entries, *converter_);
    index = BestSupportedIndex(icu_matcher_.get(), locales);
  }
  absl::optional<LanguageCode> answer = AnswerForIndex(index);
  VLOG(1) << "GetBestMatchForLangPriorityList(" << list
          << ") = " << CodeOrNull(answer);
  return answer;
}

absl::optional<LanguageCode> LanguageMatcher::GetBestMatchForLangListString(
    absl::string_view text) const {
  LanguagePriorityList list;
  // The strict reading is used. If no piece yields a code, the list stays empty and the default is
  // answered.
  list.AddLangListString(text);
  return GetBestMatchForLangPriorityList(list);
}

int LanguageMatcher::GetBestSupportedIndexForLang(
    const LanguageCode& code) const {
  const int index =
      BestSupportedIndex(icu_matcher_.get(), converter_->ToOther(code));
  VLOG(1) << "GetBestSupportedIndexForLang(" << code << ") = " << index;
  return index;
}

bool LanguageMatcher::IsMatch(const LanguageCode& desired,
                              const LanguageCode& supported) const {
  if (icu_matcher_ == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  // Compares just the two given codes; `supported` is not looked up in supported_.
  const bool match = icu_matcher_->isMatch(
      converter_->ToOther(desired), converter_->ToOther(supported), status);
  if (U_FAILURE(status)) {
    LOG(ERROR) << "ICU locale matching failed: " << u_errorName(status);
    return false;
  }
  return match;
}

double LanguageMatcher::Match(const LanguageCode& desired,
                              const LanguageCode& supported) {
  // One matcher with ICU's default settings and no supported locales.
  static const icu::LocaleMatcher* const matcher = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto* built =
        new icu::LocaleMatcher(icu::LocaleMatcher::Builder().build(status));
    if (U_FAILURE(status)) {
      LOG(ERROR) << "Cannot build the ICU locale matcher: "
                 << u_errorName(status);
      delete built;
      // The cast gives both returns of the lambda the same type, which return type deduction
      // requires.
      return static_cast<icu::LocaleMatcher*>(nullptr);
    }
    return built;
  }();
  double score = 0.0;
  if (matcher != nullptr) {
    const IcuLocaleConverter& converter = IcuLocaleConverter::GetSingleton();
    UErrorCode status = U_ZERO_ERROR;
    // The order of the arguments matters, since some ICU matching rules hold in one direction
    // only.
    score = matcher->internalMatch(converter.ToOther(desired),
                                   converter.ToOther(supported), status);
    if (U_FAILURE(status)) {
      LOG(ERROR) << "ICU locale matching failed: " << u_errorName(status);
      // Discards whatever ICU returned along with the error, so a failure scores as no match at
      // all.
      score = 0.0;
    }
  }
  VLOG(1) << "Match(" << desired << ", " << supported << ") = " << score;
  return score;
}

}  // namespace i18n_identifiers
