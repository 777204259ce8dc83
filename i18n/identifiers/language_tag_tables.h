// Compiled-in data of the language tag parser: pseudo-locales,
// grandfathered tags, language aliases, registered variants,
// macrolanguages, valid language subtags and the legacy keyword map.
#ifndef I18N_IDENTIFIERS_LANGUAGE_TAG_TABLES_H_
#define I18N_IDENTIFIERS_LANGUAGE_TAG_TABLES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"

namespace i18n_identifiers {
namespace tag_tables {

extern const char kPseudoLocalesText[];
extern const char kGrandfatheredText[];
extern const char kLanguageAliasesText[];
extern const char kVariantsText[];
extern const char kMacrolanguagesText[];

using StringSet = absl::flat_hash_set<std::string>;
using StringMap = absl::flat_hash_map<std::string, std::string>;
using MacrolanguageMap = absl::flat_hash_map<std::string, StringSet>;

// Items of a set text, split at any run of ",", " " and line breaks.
StringSet ParseSetText(absl::string_view text);
// Items key:value, split at the first ":"; an earlier key wins.
StringMap ParseMapText(absl::string_view text);
// Groups split at ";", each group a set text whose first item is the key.
MacrolanguageMap ParseMacrolanguageText(absl::string_view text);

// Bits of the valid lower-case two- and three-letter language subtags.
inline constexpr int kLanguageSubtagBits = 18240;
extern const uint64_t kLanguageSubtagBitset[kLanguageSubtagBits / 64];
// Index of a two- or three-letter lower-case subtag, or -1.
int LanguageSubtagIndex(absl::string_view subtag);

struct Bcp47TypeAlias {
  const char* legacy_type;
  const char* bcp47_type;  // empty: the keyword means true
};

// One legacy keyword (@key=value) and the BCP 47 key it becomes.
struct Bcp47KeywordEntry {
  const char* legacy_key;
  const char* bcp47_key;
  absl::Span<const char* const> types;           // sorted
  absl::Span<const Bcp47TypeAlias> type_aliases;  // sorted by legacy type
};

// The keyword map, sorted by legacy key.
absl::Span<const Bcp47KeywordEntry> Bcp47KeywordMap();
// The entry of a legacy key (exact match), or null.
const Bcp47KeywordEntry* FindBcp47Keyword(absl::string_view legacy_key);
// Whether `type` is one of the entry's allowed types.
bool IsAllowedBcp47Type(const Bcp47KeywordEntry& entry, absl::string_view type);
// The replacement of a legacy type, or null when the type has no alias.
const Bcp47TypeAlias* FindBcp47TypeAlias(const Bcp47KeywordEntry& entry,
                                         absl::string_view legacy_type);

}  // namespace tag_tables
}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_LANGUAGE_TAG_TABLES_H_
