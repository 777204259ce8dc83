// Everything the transliteration API asks about a locale tag: a language
// code, an optional region, an optional source script and an optional "/"
// with a target script (hi, zh-Hant, sr_Latn, ar_latn/deva).
//
// Scripts come in two forms. The standard form always names a script (the
// language's default script from the built-in locale tags when the tag does
// not name one); the minimal form is empty when the script is implied: the
// default script as source, Latin as target, or the native script as the
// target of Latin text. A transliteration tag, which indexes the romanizer
// configuration, is the language with its lower-case minimal source script
// after "_" and its lower-case minimal target script after "/":
//
//   TranslitTag("hi", "", "Latn")       == "hi"      (romanization)
//   TranslitTag("hi", "Latn", "")       == "hi_latn" (Latin into Devanagari)
//   TranslitTag("sd", "", "deva")       == "sd/deva"
//
// A tag that does not match the pattern (upper-case language, pseudo-tags
// such as und_x_xsampa) is taken as a bare language. A language without a
// locale tag has the script "Zzzz" (and an info line asks for an entry,
// except for "und"); the pseudo-tags min_fst_test and und_x_xsampa count as
// Latin. Script comparisons are exact and case-sensitive: "latn" is not
// "Latn".
//
// All functions are static, take no lock and may run on any thread; the
// tables behind them are built once, on first use, and never freed.
#ifndef NLP_PLIMM_TRANSLIT_API_LOCALE_TAG_INFO_H_
#define NLP_PLIMM_TRANSLIT_API_LOCALE_TAG_INFO_H_

#include <optional>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/strings/string_view.h"
#include "re2/re2.h"

namespace translit {
namespace api {

inline constexpr char kScriptLatn[] = "Latn";
inline constexpr char kScriptUndefined[] = "Zzzz";
// Language (with an optional region), source script, target script. "(?i)"
// makes the rest of its group case-insensitive.
inline constexpr char kLocalePat[] =
    "([a-z]{2,3}(?:(?i)[_-][a-z]{2})?)(?:(?i)[_-]([a-z]{4}))?(?:(?i)/([a-z]{4}))?";

namespace impl {

// kLocalePat's full match of an ASCII tag, without the pattern: true with
// the three groups (empty when absent), or false; none for a tag with a
// byte outside ASCII.
std::optional<bool> SplitAsciiTag(absl::string_view tag, std::string* language, std::string* src,
                                  std::string* tgt);

class LocaleTagInfoImpl {
 public:
  LocaleTagInfoImpl();
  LocaleTagInfoImpl(const LocaleTagInfoImpl&) = delete;
  LocaleTagInfoImpl& operator=(const LocaleTagInfoImpl&) = delete;

  std::vector<std::string> TagSplit(absl::string_view tag) const;
  bool IsLocale(absl::string_view tag) const;
  std::string LanguageOnly(absl::string_view tag) const;
  std::string DefaultScript(absl::string_view tag) const;
  std::string NativeScript(absl::string_view tag) const;
  bool LanguageUsesLatin(absl::string_view tag) const;
  std::string MinSrcScript(absl::string_view tag, absl::string_view src_script) const;
  std::string StdSrcScript(absl::string_view tag, absl::string_view src_script) const;
  std::string SrcLangScript(absl::string_view tag, absl::string_view src_script) const;
  std::string StdTgtScript(absl::string_view tag, absl::string_view src_script,
                           absl::string_view tgt_script) const;
  std::string MinTgtScript(absl::string_view tag, absl::string_view src_script,
                           absl::string_view tgt_script) const;
  std::string TranslitTag(absl::string_view tag, absl::string_view src_script,
                          absl::string_view tgt_script) const;
  bool IsRomanize(absl::string_view tag, absl::string_view src_script,
                  absl::string_view tgt_script) const;

 private:
  const RE2 locale_pattern_;
  // Code -> default script, from the built-in locale tags (first row wins).
  absl::flat_hash_map<std::string, std::string> default_scripts_;
  absl::flat_hash_set<std::string> latin_pseudo_tags_;
};

}  // namespace impl

class LocaleTagInfo {
 public:
  LocaleTagInfo() = delete;

  // The process-wide tables, built on first use.
  static const impl::LocaleTagInfoImpl& GetInstance();

  // [language], [language, source script] or [language, source script,
  // target script] (the source script may then be empty), scripts with an
  // upper-case first letter; [tag] when the tag does not match.
  static std::vector<std::string> TagSplit(absl::string_view tag) {
    return GetInstance().TagSplit(tag);
  }
  // Whether the whole tag matches kLocalePat.
  static bool IsLocale(absl::string_view tag) { return GetInstance().IsLocale(tag); }
  // The language (with its region) of a tag that names a script; any other
  // tag unchanged.
  static std::string LanguageOnly(absl::string_view tag) {
    return GetInstance().LanguageOnly(tag);
  }
  // The tag's own source script (empty for language/target), else the
  // language's default script, "Latn" for a Latin pseudo-tag, or "Zzzz".
  static std::string DefaultScript(absl::string_view tag) {
    return GetInstance().DefaultScript(tag);
  }
  // The default script of the tag's language.
  static std::string NativeScript(absl::string_view tag) {
    return GetInstance().NativeScript(tag);
  }
  static bool LanguageUsesLatin(absl::string_view tag) {
    return GetInstance().LanguageUsesLatin(tag);
  }
  // The source script (an explicit one wins over the tag's), empty when it
  // is the language's default.
  static std::string MinSrcScript(absl::string_view tag, absl::string_view src_script) {
    return GetInstance().MinSrcScript(tag, src_script);
  }
  static std::string StdSrcScript(absl::string_view tag, absl::string_view src_script) {
    return GetInstance().StdSrcScript(tag, src_script);
  }
  // The language, then "_" and the lower-case minimal source script when
  // there is one.
  static std::string SrcLangScript(absl::string_view tag, absl::string_view src_script) {
    return GetInstance().SrcLangScript(tag, src_script);
  }
  // An explicit target as given; else the tag's target (or, with an
  // explicit source, its script); else the native script for Latin sources
  // and "Latn" for the others.
  static std::string StdTgtScript(absl::string_view tag, absl::string_view src_script,
                                  absl::string_view tgt_script) {
    return GetInstance().StdTgtScript(tag, src_script, tgt_script);
  }
  static std::string MinTgtScript(absl::string_view tag, absl::string_view src_script,
                                  absl::string_view tgt_script) {
    return GetInstance().MinTgtScript(tag, src_script, tgt_script);
  }
  static std::string TranslitTag(absl::string_view tag, absl::string_view src_script,
                                 absl::string_view tgt_script) {
    return GetInstance().TranslitTag(tag, src_script, tgt_script);
  }
  // Whether the conversion changes the script and writes Latin.
  static bool IsRomanize(absl::string_view tag, absl::string_view src_script,
                         absl::string_view tgt_script) {
    return GetInstance().IsRomanize(tag, src_script, tgt_script);
  }
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLIMM_TRANSLIT_API_LOCALE_TAG_INFO_H_
