// LanguageCodeConverter: reads language tag texts (BCP 47, with "_" and the
// legacy @key=value form accepted) and turns them into canonical
// LanguageCode values, and reports the status of tags and codes.
#ifndef I18N_IDENTIFIERS_LANGUAGE_CODE_CONVERTER_H_
#define I18N_IDENTIFIERS_LANGUAGE_CODE_CONVERTER_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/flags/declare.h"
#include "absl/hash/hash.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "i18n/identifiers/bucketed_lru_cache.h"
#include "i18n/identifiers/code_converter.h"
#include "i18n/identifiers/language_code.h"
#include "i18n/identifiers/language_tag_tables.h"
#include "i18n/identifiers/region_code.h"
#include "i18n/identifiers/script_code.h"

ABSL_DECLARE_FLAG(uint64_t, languagecode_cache_size);
ABSL_DECLARE_FLAG(bool, languagecode_cache_counters);

namespace i18n_identifiers {

enum SynonymConversion {
  FOLD_SYNONYMS = 0,         // apply the language alias table
  DISTINGUISH_SYNONYMS = 1,  // keep synonyms apart
};

class LanguageCodeConverter : public CodeConverter<LanguageCode, std::string> {
 public:
  enum ParsingStatus {
    NO_ERROR = 0,
    ILLFORMED_LANGUAGE_CODE = 1,  // not of the form of a tag
    INVALID_LANGUAGE_CODE = 2,    // a subtag is unknown or out of place
    ILLEGAL_SUBTAG_LENGTH = 3,    // a subtag is empty or too long
    ILLEGAL_SUBTAG = 4,           // a subtag length allowed nowhere there
    ILLEGAL_CHARACTERS = 5,       // not an ASCII letter or digit
    PARSING_STATUS_COUNT = 6,
  };

  // What a parse found besides the language and the script. Texts are views
  // into the normalized input (or into the converter's tables), which must
  // outlive this.
  struct Extra {
    absl::optional<RegionCode> region;
    std::vector<absl::string_view> variants;
    std::map<absl::string_view, absl::string_view> transform_fields;
    std::map<absl::string_view, absl::string_view> options;
    absl::string_view private_use;
    absl::optional<LanguageCode> transform_language;
  };

  // Key of the result cache: the conversion mode and the normalized text.
  class CacheKey {
   public:
    enum Type : char {
      kStrictFolding = '1',
      kLenientFolding = '2',
      kDistinguishing = '3',
    };
    CacheKey() = default;
    CacheKey(Type type, absl::string_view normalized);
    const std::string& bytes() const { return bytes_; }
    friend bool operator==(const CacheKey& a, const CacheKey& b) {
      return a.bytes_ == b.bytes_;
    }
    struct Hasher {
      size_t operator()(const CacheKey& key) const {
        return absl::Hash<std::string>()(key.bytes_);
      }
    };

   private:
    std::string bytes_;
  };

  // Precomputed results of frequent inputs, one map per folding mode. The
  // maps point at the converter's root and unknown codes and at the codes
  // `owned` keeps; those live on the heap, so moving the cache keeps the
  // pointers valid.
  struct FrozenCache {
    absl::flat_hash_map<std::string, const LanguageCode*> strict;
    absl::flat_hash_map<std::string, const LanguageCode*> lenient;
    std::vector<std::unique_ptr<const LanguageCode>> owned;
  };

  // The process-wide converter, built on first use and never destroyed.
  static const LanguageCodeConverter& GetSingleton();

  LanguageCodeConverter();
  LanguageCodeConverter(const LanguageCodeConverter&) = delete;
  LanguageCodeConverter& operator=(const LanguageCodeConverter&) = delete;

  // The canonical text of a code.
  std::string ToOther(const LanguageCode& code) const override;
  // Strict folding conversion: the canonical code, or "und" when refused.
  LanguageCode FromOther(absl::string_view text) const override;
  ConversionStatus GetStatusFromOther(absl::string_view text) const override;
  ConversionStatus GetStatus(const LanguageCode& code) const override;
  LanguageCode GetUnknown() const override { return *unknown_; }
  ~LanguageCodeConverter() override = default;

  virtual LanguageCode FromOtherGeneral(absl::string_view text,
                                        SynonymConversion conversion) const;
  // Lenient folding conversion: a tag that fails after its language keeps
  // what was read before the error.
  virtual LanguageCode TryFromOther(absl::string_view text) const;
  virtual ConversionStatus GetStatusFromOtherGeneral(
      absl::string_view text, SynonymConversion conversion) const;

  LanguageCode FromOtherFolded(absl::string_view text, bool strict) const;
  LanguageCode FromOtherNonFolded(absl::string_view text) const;

  uint64_t GetNumCacheHits() const { return cache_hits_.load(); }
  uint64_t GetNumCacheMisses() const { return cache_misses_.load(); }

  // Normalizes, parses and assembles a new code; null when the text is
  // refused (or, when not strict, when not even its language was read).
  std::unique_ptr<LanguageCode> NormalizeParseCanonicalize(
      absl::string_view text, SynonymConversion conversion, bool strict) const;

  // Parsing. A null output stores nothing, so a status can be asked for
  // without building anything.

  // Lower-cases, reads "_" as "-" and "," as ";"; absent when a character
  // other than letters, digits, "-", ";", "=" and "@" appears.
  static absl::optional<std::string> NormalizeAndTestLanguageTag(
      absl::string_view text);
  ParsingStatus InternalParse(absl::string_view normalized, Extra* extra,
                              LanguageCode* code, absl::string_view* language,
                              SynonymConversion conversion) const;
  ParsingStatus ParseBaseLocale(absl::string_view base, Extra* extra,
                                LanguageCode* code,
                                absl::string_view* language,
                                SynonymConversion conversion,
                                bool has_extensions) const;
  // Each starts at the first subtag after its singleton and returns the
  // position of the next singleton, or nothing when the text is used up or
  // an error was stored in `status`.
  absl::optional<size_t> ParseTransforms(absl::string_view text, size_t start,
                                         Extra* extra, ParsingStatus& status,
                                         SynonymConversion conversion) const;
  absl::optional<size_t> ParseOptions(absl::string_view text, size_t start,
                                      Extra* extra,
                                      ParsingStatus& status) const;
  absl::optional<size_t> ParsePrivateUse(absl::string_view text, size_t start,
                                         Extra* extra,
                                         ParsingStatus& status) const;
  // 0 when every keyword of "key=value;key=value" was accepted, else 1.
  int ParseOldCldrSyntaxExtensions(absl::string_view text, Extra* extra) const;

  static ParsingStatus GetSubtagStatus(absl::string_view subtag);
  // Walks the "-"-separated subtags of a text, from a position on, knowing
  // where each lies in the text. Every part of the parse reads through one.
  class SubtagCursor;
  static bool IsValidLanguageSubtag(absl::string_view subtag);
  static bool IsAllowedKeyValuePair(const tag_tables::MacrolanguageMap& map,
                                    absl::string_view key,
                                    absl::string_view value);

  // Fills `code` from a parse result. False when the result cannot be laid
  // out (it never happens for what the parser accepts).
  bool CalculateCanonicalized(absl::string_view normalized, const Extra& extra,
                              LanguageCode* code,
                              absl::string_view language) const;

 private:
  using ResultCache =
      BucketedLruCache<CacheKey, LanguageCode, CacheKey::Hasher>;

  // The steps of ParseBaseLocale.
  // The language subtag, or the extended language subtag that names a
  // language of it. A subtag after them that cannot stand anywhere is left
  // in `deferred`, reported once an alias has been applied.
  ParsingStatus ParseLanguageSubtags(SubtagCursor& cursor,
                                     absl::string_view* lang,
                                     ParsingStatus* deferred) const;
  // With synonyms folded, a language that has an alias becomes its target,
  // whose script and region go to `code` and `extra`; `language` receives
  // the language. Without an alias `language` receives `lang` only when
  // `store_language`: otherwise the whole text read is the language.
  ParsingStatus ApplyLanguageAlias(absl::string_view lang,
                                   bool store_language, Extra* extra,
                                   LanguageCode* code,
                                   absl::string_view* language,
                                   SynonymConversion conversion) const;
  // The script, region and variant subtags that follow the language.
  ParsingStatus ParseScriptRegionAndVariants(SubtagCursor& cursor,
                                             Extra* extra,
                                             LanguageCode* code) const;
  // The source language of a transform extension.
  ParsingStatus ParseTransformSource(absl::string_view source, Extra* extra,
                                     SynonymConversion conversion) const;

  // As the public form; `clean` (when given) tells whether the text was
  // read without error, so that a strict read gives the same code.
  std::unique_ptr<LanguageCode> NormalizeParseCanonicalize(
      absl::string_view text, SynonymConversion conversion, bool strict,
      bool* clean) const;
  FrozenCache CreateFrozenCache() const;
  void CountHit() const;
  void CountMiss() const;

  const LanguageCode* root_;
  const LanguageCode* unknown_;
  const tag_tables::StringSet pseudo_locales_;
  const tag_tables::StringMap grandfathered_;
  const tag_tables::StringMap aliases_;
  const tag_tables::StringSet variants_;
  const tag_tables::MacrolanguageMap macrolanguages_;
  const CanonicalRegionConverter& region_converter_;
  const ScriptCodeConverter& script_converter_;
  FrozenCache frozen_;
  mutable ResultCache result_cache_;
  mutable std::atomic<uint64_t> cache_hits_{0};
  mutable std::atomic<uint64_t> cache_misses_{0};
};

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_LANGUAGE_CODE_CONVERTER_H_
