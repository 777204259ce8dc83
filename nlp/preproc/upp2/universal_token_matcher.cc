/*
 * Turns a token list into buckets keyed by a hash of the normalized token, and answers a lookup by
 * normalizing and hashing the text the same way. Language and case are compared only inside the
 * bucket found. Loading also records the longest normalized key, which lookups use as a length
 * limit, so the two must change together.
 */
#include "nlp/preproc/upp2/universal_token_matcher.h"

#include <glog/logging.h>

#include <algorithm>
#include <set>

#include "absl/strings/numbers.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "nlp/components/component_utilities.h"
#include "nlp/vesk/nlp/languages.h"
#include "utf8_normalization/normalize_utf8.h"
#include "util/hash/hash.h"

namespace {

#include "nlp/preproc/upp2/token_matcher_list.inc"

uint64_t Fingerprint(absl::string_view text) {
  return FingerprintInterleavedImplementation(text.data(), text.size());
}

}  // namespace

absl::string_view UniversalTokenMatcher::DefaultList() {
  return kUniversalTokenMatcherList;
}

void UniversalTokenMatcher::LoadFromString(absl::string_view list) {
  entries_.clear();
  longest_key_ = 0;
  for (absl::string_view line : absl::StrSplit(list, '\n')) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<absl::string_view> v =
        absl::StrSplit(line, absl::ByAnyChar(" \t"), absl::SkipEmpty());
    // Guards the reads of v[0] and v[1] below; a third field is optional.
    CHECK(v.size() >= 2) << "Could not parse '" << line << "'";
    i18n::languages::Language lang;
    CHECK(vesk_nlp::Languages::LanguageFromCodeOrName(v[0], &lang))
        << "Could not parse '" << v[0] << "'";
    bool is_case_sensitive = false;
    if (v.size() >= 3) {
      for (const auto& option :
           nlp::ComponentUtilities::ParseOptions(v[2], ':')) {
        if (option.first != "is_case_sensitive") {
          LOG(FATAL) << "Unknown option: " << option.first;
        }
        CHECK(absl::SimpleAtob(option.second, &is_case_sensitive))
            << "strings::safe_strtob(value, &is_case_sensitive)";
      }
    }
    const std::string key = NormalizeUTF8::NormalizeForMatch(v[1]);
    longest_key_ = std::max(longest_key_, static_cast<int32_t>(key.size()));
    // Tokens that normalize alike, or are listed for several languages, share a bucket, so entries
    // are added and never overwritten.
    entries_[Fingerprint(key)].push_back(
        Entry{lang, std::string(v[1]), is_case_sensitive});
  }
}

// The limit is five times the longest key in bytes: with a longest key of 10, a text of 51 bytes
// is refused. In an empty matcher it is 0, so every text but the empty one stops there.
bool UniversalTokenMatcher::HasLanguageToken(
    i18n::languages::Language language, absl::string_view text) const {
  // Sentences and URLs are turned away before any normalization.
  if (text.size() > 5 * static_cast<size_t>(longest_key_)) return false;
  auto it = entries_.find(Fingerprint(NormalizeUTF8::NormalizeForMatch(text)));
  if (it == entries_.end()) return false;
  for (const Entry& entry : it->second) {
    if (language != i18n::languages::UNKNOWN_LANGUAGE &&
        entry.language != language) {
      continue;
    }
    if (!entry.is_case_sensitive || entry.token == text) return true;
  }
  return false;
}

uint64_t UniversalTokenMatcher::GetFingerprint(
    i18n::languages::Language language) const {
  // The sorted set removes duplicates and hides the map's iteration order, which may differ
  // between runs.
  std::set<std::string> lines;
  for (const auto& bucket : entries_) {
    for (const Entry& entry : bucket.second) {
      if (language != i18n::languages::UNKNOWN_LANGUAGE &&
          entry.language != language) {
        continue;
      }
      // A tab can't occur in a token, since it separates fields in the list, so token and flag
      // can't run together.
      lines.insert(entry.token + "\t" + (entry.is_case_sensitive ? "1" : "0"));
    }
  }
  if (lines.empty()) return 0;
  return Fingerprint(absl::StrJoin(lines, "\n"));
}
