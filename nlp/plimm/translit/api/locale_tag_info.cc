/*
 * Turns a locale tag, with optional explicit scripts, into script names and the transliteration
 * tag. TagSplit is the base: LanguageOnly and DefaultScript read its parts, the source-script
 * methods build on those, the target-script methods on the source ones, and TranslitTag and
 * IsRomanize combine both sides. Each layer splits the tag again, so one call at the top splits it
 * several times. The tables are filled in the constructor and only read afterwards, so the const
 * methods can share one instance.
 */
#include "nlp/plimm/translit/api/locale_tag_info.h"

#include <glog/logging.h>

#include <optional>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "nlp/plimm/translit/api/builtin_files.h"
#include "nlp/plimm/translit/api/locale_tag.pb.h"

namespace translit {
namespace api {
namespace impl {
namespace {

// A copy of `s` whose first byte is upper-cased (ASCII).
std::string Capitalize(std::string s) {
  // Only an ASCII letter changes, so a first byte from a multi-byte character, which the pattern's
  // case folding can let through, stays as it is.
  if (!s.empty()) s[0] = absl::ascii_toupper(static_cast<unsigned char>(s[0]));
  return s;
}

// Whether `n` letters of `tag` start at `at`: lower-case ones only, or of
// either case.
bool LettersAt(absl::string_view tag, size_t at, size_t n, bool either_case) {
  // The length test comes first, so the loop cannot read past the end of the tag.
  if (tag.size() < at + n) return false;
  for (size_t i = at; i < at + n; ++i) {
    const char c = tag[i];
    if (!((c >= 'a' && c <= 'z') || (either_case && c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

}  // namespace

// Tries the readings by nested loops and writes the outputs only on a match. For "sr-Latn/cyrl",
// three letters fail at the "-"; two letters with region "La" reach offset 5, where nothing fits;
// without a region, "Latn" ends at 7 and "/cyrl" at 12, the tag's length, giving "sr", "Latn" and
// "cyrl".
std::optional<bool> SplitAsciiTag(absl::string_view tag, std::string* language, std::string* src,
                                  std::string* tgt) {
  for (char c : tag) {
    // Under case folding the pattern's a-z also takes a few letters outside ASCII, such as the
    // Kelvin sign for "k". The byte comparisons below would miss them, so such a tag is left
    // undecided.
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  }
  const auto separator = [&tag](size_t at) {
    return at < tag.size() && (tag[at] == '_' || tag[at] == '-');
  };
  // The pattern's choices in its order of preference (three letters before
  // two, each optional part present before absent); the first that covers
  // the whole tag is the match.
  for (size_t letters : {3, 2}) {
    if (!LettersAt(tag, 0, letters, false)) continue;
    for (bool region : {true, false}) {
      size_t at = letters;
      if (region) {
        if (!separator(at) || !LettersAt(tag, at + 1, 2, true)) continue;
        at += 3;
      }
      // The region stays in the language, so "zh_TW" comes back whole.
      const size_t language_end = at;
      for (bool source : {true, false}) {
        size_t source_at = at;
        if (source) {
          if (!separator(source_at) || !LettersAt(tag, source_at + 1, 4, true)) continue;
          source_at += 5;
        }
        for (bool target : {true, false}) {
          size_t end = source_at;
          if (target) {
            if (end >= tag.size() || tag[end] != '/' || !LettersAt(tag, end + 1, 4, true)) continue;
            end += 5;
          }
          // A reading that stops short of the end is dropped and the next one tried, as a full
          // match demands.
          if (end != tag.size()) continue;
          *language = std::string(tag.substr(0, language_end));
          *src = source ? std::string(tag.substr(language_end + 1, 4)) : std::string();
          *tgt = target ? std::string(tag.substr(source_at + 1, 4)) : std::string();
          return true;
        }
      }
    }
  }
  return false;
}

LocaleTagInfoImpl::LocaleTagInfoImpl() : locale_pattern_(kLocalePat) {
  CHECK(locale_pattern_.ok()) << locale_pattern_.error();
  // These names do not match the pattern, so TagSplit returns them whole and DefaultScript can
  // look them up as they stand.
  latin_pseudo_tags_ = {"min_fst_test", "und_x_xsampa"};
  const memfile::FileToc* toc = LocaleTagsFileToc();
  LocaleTags locale_tags;
  CHECK(locale_tags.ParseFromArray(toc[0].data, static_cast<int>(toc[0].size)))
      << "locale_tags.ParseFromArray(toc[0].data, toc[0].size)";
  for (const LocaleTag& tag : locale_tags.tags()) {
    // Codes are keyed as spelled, so lookups are case-sensitive.
    default_scripts_.emplace(tag.code(), tag.script());
  }
}

// The result has at least one element, even for an empty tag, and callers read parts[0] without
// checking.
std::vector<std::string> LocaleTagInfoImpl::TagSplit(absl::string_view tag) const {
  std::string language, src, tgt;
  // An ASCII tag is split by hand, the same way (a regular expression with
  // submatches was most of the cost of reading the romanizer configuration);
  // other tags go through the pattern, with its case folding.
  const std::optional<bool> matched = SplitAsciiTag(tag, &language, &src, &tgt);
  if (matched.has_value() ? !*matched
                          : !RE2::FullMatch(re2::StringPiece(tag.data(), tag.size()),
                                            locale_pattern_, &language, &src, &tgt)) {
    return {std::string(tag)};
  }
  src = Capitalize(std::move(src));
  tgt = Capitalize(std::move(tgt));
  // The target is tested first so that it keeps index 2 even without a source: "hi/latn" gives
  // "hi", "", "Latn".
  if (!tgt.empty()) return {language, src, tgt};
  if (!src.empty()) return {language, src};
  return {language};
}

bool LocaleTagInfoImpl::IsLocale(absl::string_view tag) const {
  return RE2::FullMatch(re2::StringPiece(tag.data(), tag.size()), locale_pattern_);
}

std::string LocaleTagInfoImpl::LanguageOnly(absl::string_view tag) const {
  std::vector<std::string> parts = TagSplit(tag);
  return parts.size() >= 2 ? parts[0] : std::string(tag);
}

std::string LocaleTagInfoImpl::DefaultScript(absl::string_view tag) const {
  std::vector<std::string> parts = TagSplit(tag);
  if (parts.size() >= 2) return parts[1];
  const auto it = default_scripts_.find(parts[0]);
  // An entry with an empty script counts as no entry, so a language without a script of its own
  // never yields an empty string here.
  if (it != default_scripts_.end() && !it->second.empty()) return it->second;
  if (latin_pseudo_tags_.contains(parts[0])) return kScriptLatn;
  if (parts[0] != "und") {
    LOG(INFO) << "Consider adding a default script entry for '" << parts[0]
              << "' in //nlp/plimm/translit/api/locale_tag.";
  }
  return kScriptUndefined;
}

// The script is stripped first; otherwise "sr_Latn" would answer with its own "Latn" and not the
// default of "sr".
std::string LocaleTagInfoImpl::NativeScript(absl::string_view tag) const {
  return DefaultScript(LanguageOnly(tag));
}

bool LocaleTagInfoImpl::LanguageUsesLatin(absl::string_view tag) const {
  return DefaultScript(tag) == kScriptLatn;
}

std::string LocaleTagInfoImpl::MinSrcScript(absl::string_view tag,
                                            absl::string_view src_script) const {
  std::string script(src_script);
  std::string language(tag);
  std::vector<std::string> parts = TagSplit(tag);
  // The comparison below needs the bare language, since DefaultScript of the full tag would return
  // the tag's own script and make every such script look implied.
  if (parts.size() > 1) {
    language = parts[0];
    if (src_script.empty()) script = parts[1];
  }
  return script == DefaultScript(language) ? std::string() : script;
}

std::string LocaleTagInfoImpl::StdSrcScript(absl::string_view tag,
                                            absl::string_view src_script) const {
  std::string script = MinSrcScript(tag, src_script);
  // Empty means the language's default, which is filled in here, so the result is not empty.
  return script.empty() ? DefaultScript(LanguageOnly(tag)) : script;
}

std::string LocaleTagInfoImpl::SrcLangScript(absl::string_view tag,
                                             absl::string_view src_script) const {
  std::string result = LanguageOnly(tag);
  const std::string script = MinSrcScript(tag, src_script);
  if (!script.empty()) absl::StrAppend(&result, "_", absl::AsciiStrToLower(script));
  return result;
}

std::string LocaleTagInfoImpl::StdTgtScript(absl::string_view tag, absl::string_view src_script,
                                            absl::string_view tgt_script) const {
  // The caller's spelling is kept, so "latn" stays distinct from "Latn" in later comparisons.
  if (!tgt_script.empty()) return std::string(tgt_script);
  std::vector<std::string> parts = TagSplit(tag);
  // With an explicit source, a tag's script names the target.
  if (parts.size() == 2 && !src_script.empty()) return Capitalize(parts[1]);
  if (parts.size() == 3) return Capitalize(parts[2]);
  // No target is named anywhere: Latin text goes to the native script, which for "en" is Latin
  // again.
  if (StdSrcScript(tag, src_script) == kScriptLatn) return NativeScript(tag);
  return kScriptLatn;
}

std::string LocaleTagInfoImpl::MinTgtScript(absl::string_view tag, absl::string_view src_script,
                                            absl::string_view tgt_script) const {
  std::string script = StdTgtScript(tag, src_script, tgt_script);
  if (script == kScriptLatn) return std::string();
  // Latin back into the native script.
  if (MinSrcScript(tag, src_script) == kScriptLatn && script == NativeScript(tag)) {
    return std::string();
  }
  // Any other target must be spelled out: "ar_latn/deva" keeps "Deva" because the native script of
  // "ar" is "Arab".
  return script;
}

std::string LocaleTagInfoImpl::TranslitTag(absl::string_view tag, absl::string_view src_script,
                                           absl::string_view tgt_script) const {
  std::string result = SrcLangScript(tag, src_script);
  const std::string target = MinTgtScript(tag, src_script, tgt_script);
  if (!target.empty()) absl::StrAppend(&result, "/", absl::AsciiStrToLower(target));
  return result;
}

bool LocaleTagInfoImpl::IsRomanize(absl::string_view tag, absl::string_view src_script,
                                   absl::string_view tgt_script) const {
  const std::string target = StdTgtScript(tag, src_script, tgt_script);
  // Latin to Latin, as for plain "en", is no romanization, so equal scripts are ruled out before
  // the target is looked at.
  if (StdSrcScript(tag, src_script) == target) return false;
  return target == kScriptLatn;
}

}  // namespace impl

const impl::LocaleTagInfoImpl& LocaleTagInfo::GetInstance() {
  // The language runs this initialization once even when threads race to it, and as the object is
  // never destroyed, calls during program exit still find it.
  static const impl::LocaleTagInfoImpl* const instance = new impl::LocaleTagInfoImpl();
  return *instance;
}

}  // namespace api
}  // namespace translit
