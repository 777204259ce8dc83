// UniversalTokenMatcher: the list of tokens the universal tokenizer keeps
// whole (abbreviations with their full stop, initials, month and weekday
// abbreviations, emoticons, composed symbols), and whether a text is on it.
//
// List text: lines separated by line feeds; empty lines and lines starting
// with '#' are skipped; every other line holds, separated by runs of spaces
// and tabs, a language (a name or code the decoder's language table knows),
// the token and optionally "is_case_sensitive=<bool>". Entries are keyed by
// the fingerprint of their match-normalized text; a case-insensitive entry
// matches every text with the same match normalization, a case-sensitive one
// only its own bytes ("Mr." matches, "mr." and "MR." do not).
//
// A matcher is loaded once and only read afterwards: any number of threads
// may query it at once. A malformed list line stops the process (the list is
// compiled in).
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_TOKEN_MATCHER_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_TOKEN_MATCHER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/language.pb.h"

class UniversalTokenMatcher {
 public:
  struct Entry {
    i18n::languages::Language language;
    std::string token;  // as listed, not normalized
    bool is_case_sensitive = false;
  };

  // The compiled-in list text.
  static absl::string_view DefaultList();

  UniversalTokenMatcher() = default;
  explicit UniversalTokenMatcher(absl::string_view list) {
    LoadFromString(list);
  }

  // Replaces the entries by those of `list`.
  void LoadFromString(absl::string_view list);

  bool HasToken(absl::string_view text) const {
    return HasLanguageToken(i18n::languages::UNKNOWN_LANGUAGE, text);
  }
  // UNKNOWN_LANGUAGE matches entries of every language.
  bool HasLanguageToken(i18n::languages::Language language,
                        absl::string_view text) const;

  // A fingerprint of the entries of `language` (all for UNKNOWN_LANGUAGE)
  // that does not depend on their order; 0 without entries.
  uint64_t GetFingerprint(
      i18n::languages::Language language =
          i18n::languages::UNKNOWN_LANGUAGE) const;

 private:
  absl::flat_hash_map<uint64_t, std::vector<Entry>> entries_;
  int32_t longest_key_ = 0;
};

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_TOKEN_MATCHER_H_
