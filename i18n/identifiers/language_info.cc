/*
 * Completes language codes with their likely script and region, shortens them again, and derives
 * writing direction, capitalization, density and currency from the result. LanguageInfoImpl does
 * the work on text: it takes a code apart, looks up keys in a sorted table, assembles a tag and
 * has the converter parse it. LanguageInfo keeps the completed and shortened forms of a code in a
 * cache, which also serves its likely-script and likely-region getters. Currency lookups and
 * CreateLanguageCode go straight to LanguageInfoImpl. The table is read by binary search, so its
 * rows must stay in byte order, which CheckLikelySubtagsIntegrity verifies.
 */
#include "i18n/identifiers/language_info.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "glog/logging.h"
#include "i18n/identifiers/named_language_codes.h"
#include "unicode/uscript.h"

namespace i18n_identifiers {

// Rows must ascend strictly by the bytes of the key. "-" sorts before letters and digits, and
// capitals before small letters, so "zh" < "zh-Hant" < "zh-TW" < "zha".
const LikelySubtagsRow g_likely_subtags[] = {
#include "i18n/identifiers/likely_subtags.inc"
};
// Computed here because the header declares the array without a bound, so sizeof does not work on
// it elsewhere.
const size_t g_likely_subtags_size =
    sizeof(g_likely_subtags) / sizeof(g_likely_subtags[0]);

namespace {

// Appends "-" and a subtag.
void AppendTag(std::string* result, absl::string_view subtag) {
  // The text must already start with a language, as a tag cannot begin with "-". An empty subtag
  // would leave two hyphens in a row, so callers test for empty before they append.
  CHECK(result != nullptr && !result->empty());
  CHECK(!subtag.empty());
  result->push_back('-');
  result->append(subtag.data(), subtag.size());
}

// Appends the key/value fields of an extension as the converter writes
// them: "-key-value", or "-key" for a key without a value.
void AppendFields(std::string* result,
                  const std::map<absl::string_view, absl::string_view>& fields) {
  // The map yields its keys in byte order, so equal fields give equal text. {"ca": "gregory",
  // "kn": ""} appends "-ca-gregory-kn".
  for (const auto& field : fields) {
    AppendTag(result, field.first);
    if (!field.second.empty()) AppendTag(result, field.second);
  }
}

// The three subtags of a table value "language-Script-REGION".
struct LikelyParts {
  absl::string_view language;
  absl::string_view script;
  absl::string_view region;
};

// The returned views point into the table's string literal, not into the local vector, so they
// stay valid after the return. "zh-Hant-TW" gives "zh", "Hant" and "TW"; a row with more or fewer
// parts ends the process when a lookup reaches it.
LikelyParts SplitLikely(const char* value) {
  std::vector<absl::string_view> parts = absl::StrSplit(value, '-');
  CHECK_EQ(parts.size(), 3u) << "likely subtags value " << value;
  return {parts[0], parts[1], parts[2]};
}

// Scripts by how many characters a text of them needs for the same content.
constexpr const char* kDenseScripts[] = {
    "Hani", "Hang", "Yiii", "Egyp", "Hans", "Hant",
    "Xsux", "Kore", "Tang", "Hanb", "Jamo",
};
// Density 2, against 3 for the list above. GetScriptDensity enters this list first, so a script
// named in both would count as dense.
constexpr const char* kMediumDensityScripts[] = {
    "Bopo", "Cher", "Ethi", "Hira", "Kana", "Cans", "Vaii", "Jpan", "Nshu",
};

}  // namespace

// ---- LanguageInfoImpl ----

LanguageInfoImpl::LanguageInfoImpl()
    : icu_wrapper_(ICUWrapper::GetSingleton()),
      code_converter_(LanguageCodeConverter::GetSingleton()),
      script_converter_(ScriptCodeConverter::GetSingleton()),
      region_converter_(CanonicalRegionConverter::GetSingleton()) {}

// lower_bound stops at the first row whose key is not less than the one sought. That may be a
// later key or the end of the table, so equality is tested before the value is used.
const char* LanguageInfoImpl::FindLikely(absl::string_view key) {
  const LikelySubtagsRow* end = g_likely_subtags + g_likely_subtags_size;
  const LikelySubtagsRow* found = std::lower_bound(
      g_likely_subtags, end, key,
      [](const LikelySubtagsRow& row, absl::string_view k) {
        return absl::string_view(row.key) < k;
      });
  if (found == end || absl::string_view(found->key) != key) return nullptr;
  return found->value;
}

// Returns a copy, so the text does not depend on the lifetime of the code.
std::string LanguageInfoImpl::LanguageText(const LanguageCode& code) const {
  return std::string(code.language_subtag().ToString());
}

absl::string_view LanguageInfoImpl::ScriptText(const LanguageCode& code) const {
  const ScriptCode script = code.script();
  // An absent script and Zzzz both become empty text, so the callers here need to test only for
  // empty.
  if (script == kScriptUnknown || script == kNoScript) return empty_;
  return script_converter_.ToOther(script);
}

absl::string_view LanguageInfoImpl::RegionText(const LanguageCode& code) const {
  const RegionCode region = code.region_subtag();
  if (region == RegionCode::Unknown()) return empty_;
  return region_converter_.ToOther(region);
}

// The order of the parts follows the syntax of language tags: language, script, region, variants,
// then extensions. An empty script or region is left out unless `likely` supplies it: "zh" and
// "TW" with a `likely` of zh-Hant-TW give "zh-Hant-TW".
std::string LanguageInfoImpl::CreateTagString(
    absl::string_view language, absl::string_view script,
    absl::string_view region, const std::vector<absl::string_view>* variants,
    const LanguageCode& base, const LanguageCode* likely) const {
  CHECK(!language.empty()) << "script: " << script << " region: " << region;
  std::string result(language);
  if (!script.empty()) {
    AppendTag(&result, script);
  } else if (likely != nullptr && !ScriptText(*likely).empty()) {
    AppendTag(&result, ScriptText(*likely));
  }
  if (!region.empty()) {
    AppendTag(&result, region);
  } else if (likely != nullptr && !RegionText(*likely).empty()) {
    AppendTag(&result, RegionText(*likely));
  }
  if (variants != nullptr) {
    for (absl::string_view variant : *variants) AppendTag(&result, variant);
  }
  // The extensions, exactly as the converter writes them.
  const absl::optional<LanguageCode> transform_language =
      base.transform_language();
  const auto transform_fields = base.transform_options();
  // Either part is enough to open the "t" extension. Its language must come before its fields.
  if (transform_language.has_value() || !transform_fields.empty()) {
    AppendTag(&result, "t");
    // A transform language may be present with empty text, which AppendTag would refuse by ending
    // the process.
    if (transform_language.has_value() &&
        !transform_language->ToString().empty()) {
      AppendTag(&result, transform_language->ToString());
    }
    AppendFields(&result, transform_fields);
  }
  const auto options = base.options();
  if (!options.empty()) {
    AppendTag(&result, "u");
    AppendFields(&result, options);
  }
  // Private use must come last: everything after "x" belongs to it, so a later "-u-" would no
  // longer be read as an extension.
  if (!base.private_use().empty()) {
    AppendTag(&result, "x");
    AppendTag(&result, base.private_use());
  }
  return result;
}

absl::optional<LanguageCode> LanguageInfoImpl::Convert(
    const std::string& tag) const {
  LanguageCode code = code_converter_.FromOther(tag);
  // Assembled tags always have a language; "und" alone means refused.
  if (code == LanguageCode::UNDEFINED() && tag != "und") {
    LOG(ERROR) << "Refused assembled language tag \"" << absl::CHexEscape(tag)
               << "\"";
    return absl::nullopt;
  }
  return code;
}

// Tries keys from the most specific to the least: language-script-region, language-script,
// language-region, language. For zh-TW the first two are skipped for lack of a script, and "zh-TW"
// is looked up before "zh", so a row for the region wins over the general one.
absl::optional<LanguageCode> LanguageInfoImpl::AddLikelySubtags(
    const LanguageCode& code) const {
  const std::string language = LanguageText(code);
  if (language.empty()) return absl::nullopt;
  const absl::string_view script = ScriptText(code);
  const absl::string_view region = RegionText(code);

  const char* found = nullptr;
  if (!script.empty() && !region.empty()) {
    found = FindLikely(absl::StrCat(language, "-", script, "-", region));
  }
  if (found == nullptr && !script.empty()) {
    found = FindLikely(absl::StrCat(language, "-", script));
  }
  if (found == nullptr && !region.empty()) {
    found = FindLikely(absl::StrCat(language, "-", region));
  }
  if (found == nullptr) found = FindLikely(language);
  // A language without a matching row gives none, even when the code already has both a script and
  // a region.
  if (found == nullptr) return absl::nullopt;

  // The row keeps the subtags of its key, so the code's own script and
  // region win wherever it has them; only "und" is replaced.
  const LikelyParts likely = SplitLikely(found);
  const std::vector<absl::string_view> variants = code.variants();
  // A less specific row fills only the gaps. If just "sr" (sr-Cyrl-RS) matched for sr-BA, the
  // script would come from the row and the region from the code, giving sr-Cyrl-BA. Variants and
  // extensions are carried over from the code.
  return Convert(CreateTagString(likely.language,
                                 script.empty() ? likely.script : script,
                                 region.empty() ? likely.region : region,
                                 &variants, code, /*likely=*/nullptr));
}

// Works by trial: completes the code, then tests shorter forms until one completes to the same
// text. For zh-Hant-TW, "zh" alone does not lead back to it, while "zh-TW" does and is returned.
absl::optional<LanguageCode> LanguageInfoImpl::MinimizeSubtags(
    const LanguageCode& code) const {
  const absl::optional<LanguageCode> max = AddLikelySubtags(code);
  if (!max.has_value()) return absl::nullopt;
  const std::string language = LanguageText(code);
  const std::vector<absl::string_view> variants = max->variants();

  // Whether language[-script][-region] adds back to `max`.
  auto trial = [&](absl::string_view script,
                   absl::string_view region) -> absl::optional<LanguageCode> {
    // Each candidate carries the variants and extensions of `max`. Without them the text
    // comparison below would fail for every code that has such parts.
    absl::optional<LanguageCode> candidate = Convert(
        CreateTagString(language, script, region, &variants, *max, nullptr));
    if (!candidate.has_value()) return absl::nullopt;
    const absl::optional<LanguageCode> added = AddLikelySubtags(*candidate);
    if (!added.has_value() || added->ToString() != max->ToString()) {
      return absl::nullopt;
    }
    return candidate;
  };

  // The region goes before the script: zh-Hant-TW gives zh-TW.
  absl::optional<LanguageCode> result = trial(empty_, empty_);
  // Without a region of its own the code would only repeat the first trial, so this one is
  // skipped; the same holds for the script below.
  if (!result.has_value() && !RegionText(code).empty()) {
    result = trial(empty_, RegionText(code));
  }
  if (!result.has_value() && !ScriptText(code).empty()) {
    result = trial(ScriptText(code), empty_);
  }
  // No shorter form led back, so both script and region are needed and the full code is the
  // answer.
  if (!result.has_value()) result = max;
  return result;
}

// A region or a "cu" option is enough to settle the currency, so such a code is passed on as it
// is. Otherwise a region is supplied first: "sr" is asked as sr-Cyrl-RS. A code that cannot be
// completed is passed on unchanged.
CurrencyCode LanguageInfoImpl::GetCurrency(
    const LanguageCode& code, absl::optional<absl::Time> time) const {
  if (code.options().count("cu") == 0 && RegionText(code).empty()) {
    const absl::optional<LanguageCode> max = AddLikelySubtags(code);
    if (max.has_value()) return icu_wrapper_.GetCurrency(max->ToString(), time);
  }
  return icu_wrapper_.GetCurrency(code.ToString(), time);
}

LanguageCode LanguageInfoImpl::CreateLanguageCode(
    const absl::optional<LanguageCode>& language,
    absl::optional<ScriptCode> script, absl::optional<RegionCode> region,
    const absl::optional<std::vector<absl::string_view>>& variants,
    const LanguageCode& base) const {
  // A given part wins over the base's part; extensions always come from the base.
  const std::string language_text =
      LanguageText(language.has_value() ? *language : base);
  if (language_text.empty()) {
    LOG(ERROR) << "CreateLanguageCode without a language (base \""
               << absl::CHexEscape(base.ToString()) << "\")";
    return LanguageCode::UNDEFINED();
  }
  absl::string_view script_text = ScriptText(base);
  // kNoScript is a request, not an absent value: it drops the base's script. With base zh-Hant-TW
  // and nothing else given, the assembled text is "zh-TW".
  if (script.has_value()) {
    script_text = *script == kNoScript ? empty_ : script_converter_.ToOther(*script);
  }
  const absl::string_view region_text =
      region.has_value() ? region_converter_.ToOther(*region) : RegionText(base);
  const std::vector<absl::string_view> base_variants = base.variants();
  // An empty variants list that is given removes the base's variants; only an absent one keeps
  // them.
  const std::string tag = CreateTagString(
      language_text, script_text, region_text,
      variants.has_value() ? &*variants : &base_variants, base, nullptr);
  // Calls the converter directly instead of Convert, because this method has no "none" to return:
  // a refused tag comes back as "und".
  return code_converter_.FromOther(tag);
}

// ---- LanguageInfo ----

const LanguageInfo& LanguageInfo::GetSingleton() {
  // Initialization of a function-local static is thread-safe. The object is never deleted, so it
  // stays usable while other statics are destroyed at exit.
  static const LanguageInfo* const info = new LanguageInfo();
  return *info;
}

LanguageInfo::LanguageInfo(size_t cache_capacity)
    : impl_(std::make_unique<LanguageInfoImpl>()), cache_(cache_capacity) {}

// The key is the code's text, and one entry holds both results, so a MinimizeSubtags after an
// AddLikelySubtags of the same code can be answered from the cache. "None" results are stored too,
// which spares codes such as "qaa" a repeated search.
LanguageInfo::Entry LanguageInfo::GetEntryForCode(
    const LanguageCode& code) const {
  const std::string key(code.ToString());
  Entry entry;
  if (cache_.Lookup(key, &entry)) return entry;
  ++cache_misses_;
  // Two threads missing the same code compute equal entries; either may
  // stay in the cache.
  entry.added = impl_->AddLikelySubtags(code);
  // Completes the code again and then once per trial, so a miss costs up to five completions in
  // all.
  entry.minimized = impl_->MinimizeSubtags(code);
  cache_.Insert(key, entry);
  return entry;
}

absl::optional<LanguageCode> LanguageInfo::AddLikelySubtags(
    const LanguageCode& code) const {
  return GetEntryForCode(code).added;
}

absl::optional<LanguageCode> LanguageInfo::MinimizeSubtags(
    const LanguageCode& code) const {
  return GetEntryForCode(code).minimized;
}

// Never returns kNoScript: a missing script ends as the likely one or as kScriptUnknown, so
// callers have one value to test for.
ScriptCode LanguageInfo::GetLikelyScriptCode(const LanguageCode& code) const {
  if (code.script() != kNoScript && code.script() != kScriptUnknown) {
    return code.script();
  }
  const absl::optional<LanguageCode> max = AddLikelySubtags(code);
  if (!max.has_value() || max->script() == kNoScript) return kScriptUnknown;
  return max->script();
}

RegionCode LanguageInfo::GetLikelyRegionCode(const LanguageCode& code) const {
  if (code.region_subtag() != RegionCode::Unknown()) {
    return code.region_subtag();
  }
  const absl::optional<LanguageCode> max = AddLikelySubtags(code);
  if (!max.has_value()) return RegionCode::Unknown();
  return max->region_subtag();
}

bool LanguageInfo::IsRightToLeftScript(ScriptCode script) {
  // Book Pahlavi is named beside ICU's answer, so it counts as right-to-left whatever
  // uscript_isRightToLeft returns for it.
  const UScriptCode icu_script = i18n_utils::UScriptCodeFromScriptCode(script);
  return uscript_isRightToLeft(icu_script) ||
         icu_script == USCRIPT_BOOK_PAHLAVI;
}

bool LanguageInfo::ScriptHasCapitalization(ScriptCode script) {
  return uscript_isCased(i18n_utils::UScriptCodeFromScriptCode(script));
}

bool LanguageInfo::IsRightToLeftLanguage(const LanguageCode& code) const {
  // The script decides, not the language: a code with its own script Arab is right-to-left
  // whatever its language.
  return IsRightToLeftScript(GetLikelyScriptCode(code));
}

bool LanguageInfo::HasCapitalization(const LanguageCode& code) const {
  return ScriptHasCapitalization(GetLikelyScriptCode(code));
}

CurrencyCode LanguageInfo::GetCurrency(const LanguageCode& code) const {
  return impl_->GetCurrency(code, absl::nullopt);
}

LanguageCode LanguageInfo::CreateLanguageCode(
    const absl::optional<LanguageCode>& language,
    absl::optional<ScriptCode> script, absl::optional<RegionCode> region,
    const absl::optional<std::vector<absl::string_view>>& variants,
    const LanguageCode& base) const {
  return impl_->CreateLanguageCode(language, script, region, variants, base);
}

int LanguageInfo::GetScriptDensity(const LanguageCode& code) const {
  // Density by script code, built once from the script texts.
  static const std::vector<uint8_t>* const densities = [] {
    // Scripts in neither list keep the default density 1.
    auto* table = new std::vector<uint8_t>(kNumScriptCodes, 1);
    const ScriptCodeConverter& scripts = ScriptCodeConverter::GetSingleton();
    for (const char* text : kMediumDensityScripts) {
      (*table)[scripts.FromOther(text)] = 2;
    }
    // Should a listed name convert to kScriptUnknown, it would have changed the slot for unknown
    // scripts, so that slot is set back to 1 afterwards.
    for (const char* text : kDenseScripts) (*table)[scripts.FromOther(text)] = 3;
    (*table)[kScriptUnknown] = 1;
    return table;
  }();
  const ScriptCode script = GetLikelyScriptCode(code);
  // A script code beyond the table gets the default 1 instead of an access past the end.
  return script < densities->size() ? (*densities)[script] : 1;
}

ScriptCode LanguageInfo::GetChineseScriptCode(const LanguageCode& code) const {
  if (code.language_subtag().ToString() !=
      language_code::CHINESE().ToString()) {
    return kScriptUnknown;
  }
  // Tests for kNoScript alone, so an explicit Zzzz is returned as it is. A code without a script,
  // such as zh-TW, gets its likely one, Hant.
  if (code.script() != kNoScript) return code.script();
  return GetLikelyScriptCode(code);
}

void LanguageInfo::CheckIntegrity() const { CheckLikelySubtagsIntegrity(); }

void CheckLikelySubtagsIntegrity() {
  // Comparing neighbours is enough, since the order carries over from pair to pair, and the strict
  // "<" also rejects duplicate keys. In an unsorted table FindLikely could miss rows that are
  // there.
  for (size_t i = 1; i < g_likely_subtags_size; ++i) {
    CHECK(absl::string_view(g_likely_subtags[i - 1].key) <
          absl::string_view(g_likely_subtags[i].key))
        << "g_likely_subtags[i - 1] < g_likely_subtags[i] i == " << i;
  }
}

}  // namespace i18n_identifiers
