/*
 * Turns tag text into canonical LanguageCode values and reports the status of texts and codes. A
 * lookup tries the frozen maps filled at construction, then a result cache, and parses when both
 * miss; CalculateCanonicalized() then writes the canonical text from the parsed parts and records
 * the positions that the code's accessors use. Strict reading answers "und" after a parse error,
 * while lenient reading keeps what was understood if a language was found. A third mode keeps
 * synonyms apart, except for grandfathered tags. The three modes share the result cache under
 * separate keys.
 */
#include "i18n/identifiers/language_code_converter.h"

#include <utility>

#include "absl/flags/flag.h"
#include "absl/strings/ascii.h"
#include "absl/strings/escaping.h"
#include "absl/strings/str_split.h"
#include "glog/logging.h"

// Read once, when a converter is constructed, so a value set after GetSingleton() first runs does
// not resize its cache.
ABSL_FLAG(uint64_t, languagecode_cache_size, 424,
          "Capacity of the language code converter's result cache.");
// Read at each hit and miss, so counting can be switched while the process runs.
ABSL_FLAG(bool, languagecode_cache_counters, false,
          "Count hits and misses of the language code converter's caches.");

namespace i18n_identifiers {
namespace {

// Frequent inputs, answered without parsing. Any list serves: these give
// exactly what the normal path gives. A few are not tags at all.
constexpr char kCommonLanguageCodes[] =
    "en,en-US,en-us,en_US,en-GB,en-gb,en_GB,en-AU,en-CA,en-IN,fr,fr-FR,fr-CA,"
    "es,es-ES,es-MX,es-419,es-US,de,de-DE,de-AT,de-CH,it,it-IT,pt,pt-BR,pt-PT,"
    "pt-br,nl,nl-NL,ru,ru-RU,pl,tr,uk,cs,sk,sl,hr,sr,sr-Latn,sr-Latn-RS,"
    "sr-Cyrl,bs,bg,ro,hu,el,da,sv,nb,no,nn,fi,et,lv,lt,is,ga,cy,mt,sq,mk,ca,"
    "eu,gl,be,be-TARASK,ka,hy,az,kk,ky,uz,tg,tk,mn,ar,fa,ur,ps,ku,iw,he,yi,"
    "hi,bn,pa,gu,mr,ta,te,kn,ml,si,ne,or,as,th,lo,km,my,vi,id,in,ms,fil,tl,"
    "jv,su,ja,ja-JP,ko,ko-KR,zh,zh-CN,zh-TW,zh-HK,zh-Hans,zh-Hant,zh-cn,zh-tw,"
    "zh_CN,zh_TW,zh-Hans-CN,zh-Hant-TW,yue,sw,am,ha,ig,yo,zu,xh,af,so,mg,ny,"
    "sn,st,haw,sm,mi,la,eo,co,fy,lb,gd,ht,hmn,ceb,und,root,x-pirate,"
    "unknown,zz";

constexpr char kRoot[] = "root";

// Input is escaped before logging, since it may hold control or non-ASCII bytes.
std::string Escaped(absl::string_view text) { return absl::CHexEscape(text); }

}  // namespace

// The type is the first byte of the key, so one normalized text can have separate strict, lenient
// and distinguishing results in the same cache.
LanguageCodeConverter::CacheKey::CacheKey(Type type,
                                          absl::string_view normalized) {
  bytes_.reserve(normalized.size() + 1);
  bytes_.push_back(static_cast<char>(type));
  bytes_.append(normalized.data(), normalized.size());
}

// The local static is initialized once even if several threads arrive together, and the object is
// never deleted, so references to it hold until the process ends.
const LanguageCodeConverter& LanguageCodeConverter::GetSingleton() {
  static const LanguageCodeConverter* const converter =
      new LanguageCodeConverter();
  return *converter;
}

LanguageCodeConverter::LanguageCodeConverter()
    : root_(&LanguageCode::ROOT()),
      unknown_(&LanguageCode::UNDEFINED()),
      pseudo_locales_(tag_tables::ParseSetText(tag_tables::kPseudoLocalesText)),
      grandfathered_(tag_tables::ParseMapText(tag_tables::kGrandfatheredText)),
      aliases_(tag_tables::ParseMapText(tag_tables::kLanguageAliasesText)),
      variants_(tag_tables::ParseSetText(tag_tables::kVariantsText)),
      macrolanguages_(
          tag_tables::ParseMacrolanguageText(tag_tables::kMacrolanguagesText)),
      region_converter_(CanonicalRegionConverter::GetSingleton()),
      script_converter_(ScriptCodeConverter::GetSingleton()),
      result_cache_(absl::GetFlag(FLAGS_languagecode_cache_size)) {
  // Built into a local first: parsing may convert the source language of a
  // transform extension through this object, which must then see empty
  // frozen maps rather than half-built ones.
  FrozenCache frozen = CreateFrozenCache();
  frozen_ = std::move(frozen);
}

// Spellings that lead to the same canonical text share one code through pool. The maps hold plain
// pointers and owned keeps the objects alive; these sit on the heap, so moving the FrozenCache
// into frozen_ leaves the pointers valid.
LanguageCodeConverter::FrozenCache LanguageCodeConverter::CreateFrozenCache()
    const {
  absl::flat_hash_map<std::string, const LanguageCode*> pool;
  // Seeded before the loop because emplace() does not replace an existing key: "root", the empty
  // text and "und" keep these codes whatever parsing the list gives.
  pool[kRoot] = root_;
  pool[std::string(root_->ToString())] = root_;
  pool["und"] = unknown_;
  FrozenCache frozen;
  frozen.strict = pool;
  frozen.lenient = pool;
  for (absl::string_view text :
       absl::StrSplit(kCommonLanguageCodes, ',', absl::SkipEmpty())) {
    // One lenient read answers for both maps: the strict one refuses only
    // what the lenient one read with an error.
    bool clean = false;
    std::unique_ptr<LanguageCode> code =
        NormalizeParseCanonicalize(text, FOLD_SYNONYMS, /*strict=*/false, &clean);
    // Texts that yield nothing even leniently are stored as "und", so they too are answered
    // without a parse.
    if (code == nullptr) {
      frozen.strict.emplace(std::string(text), unknown_);
      frozen.lenient.emplace(std::string(text), unknown_);
      continue;
    }
    const std::string canonical(code->ToString());
    auto pooled = pool.find(canonical);
    if (pooled == pool.end()) {
      pooled = pool.emplace(canonical, code.get()).first;
      frozen.owned.push_back(std::move(code));
    }
    // A text read with an error goes into the strict map as "und" and into the lenient map as the
    // code that was salvaged. Its canonical text is not made a strict key here, since that text
    // has not itself been read.
    if (clean) {
      frozen.strict.emplace(canonical, pooled->second);
      frozen.strict.emplace(std::string(text), pooled->second);
    } else {
      frozen.strict.emplace(std::string(text), unknown_);
    }
    frozen.lenient.emplace(canonical, pooled->second);
    frozen.lenient.emplace(std::string(text), pooled->second);
  }
  return frozen;
}

void LanguageCodeConverter::CountHit() const {
  if (absl::GetFlag(FLAGS_languagecode_cache_counters)) ++cache_hits_;
}

void LanguageCodeConverter::CountMiss() const {
  if (absl::GetFlag(FLAGS_languagecode_cache_counters)) ++cache_misses_;
}

std::string LanguageCodeConverter::ToOther(const LanguageCode& code) const {
  VLOG(1) << "ToOther(" << code << ")";
  return std::string(code.ToString());
}

LanguageCode LanguageCodeConverter::FromOther(absl::string_view text) const {
  VLOG(1) << "FromOther(\"" << Escaped(text) << "\")";
  return FromOtherFolded(text, /*strict=*/true);
}

LanguageCode LanguageCodeConverter::TryFromOther(absl::string_view text) const {
  VLOG(1) << "TryFromOther(\"" << Escaped(text) << "\")";
  return FromOtherFolded(text, /*strict=*/false);
}

LanguageCode LanguageCodeConverter::FromOtherGeneral(
    absl::string_view text, SynonymConversion conversion) const {
  VLOG(1) << "FromOtherGeneral(\"" << Escaped(text) << "\", "
          << static_cast<int>(conversion) << ")";
  if (conversion == DISTINGUISH_SYNONYMS) return FromOtherNonFolded(text);
  return FromOtherFolded(text, /*strict=*/true);
}

// The text is looked up as given first, which spares known spellings the cost of normalizing, and
// then in its normalized form. A text that fails normalization answers "und" without being cached.
LanguageCode LanguageCodeConverter::FromOtherFolded(absl::string_view text,
                                                    bool strict) const {
  const auto& frozen = strict ? frozen_.strict : frozen_.lenient;
  auto hit = frozen.find(text);
  if (hit != frozen.end()) {
    CountHit();
    return *hit->second;
  }
  const absl::optional<std::string> normalized =
      NormalizeAndTestLanguageTag(text);
  if (!normalized.has_value()) return *unknown_;
  if (*normalized != text) {
    hit = frozen.find(*normalized);
    if (hit != frozen.end()) {
      CountHit();
      return *hit->second;
    }
  }
  const CacheKey key(
      strict ? CacheKey::kStrictFolding : CacheKey::kLenientFolding,
      *normalized);
  LanguageCode result;
  if (result_cache_.Lookup(key, &result)) {
    CountHit();
    return result;
  }
  CountMiss();
  Extra extra;
  LanguageCode code;
  absl::string_view language;
  const ParsingStatus status =
      InternalParse(*normalized, &extra, &code, &language, FOLD_SYNONYMS);
  // Lenient reading accepts a parse error as long as a language was found.
  // CalculateCanonicalized() can still refuse in either mode, when a position does not fit its
  // packed field.
  if ((status == NO_ERROR || (!strict && !language.empty())) &&
      CalculateCanonicalized(*normalized, extra, &code, language)) {
    result = std::move(code);
  } else {
    result = *unknown_;
  }
  // Refusals are cached as "und" as well, so a bad text is not parsed again while its entry lasts.
  result_cache_.Insert(key, result);
  return result;
}

LanguageCode LanguageCodeConverter::FromOtherNonFolded(
    absl::string_view text) const {
  auto hit = frozen_.strict.find(text);
  // The strict map holds folded answers, so an entry serves here if folding changed nothing:
  // "en-US" qualifies, while "he" does not, its code being "iw". The empty root has language
  // length 0 and is accepted even though its text differs from "root".
  if (hit != frozen_.strict.end() &&
      (hit->second->ToString() == text || hit->second->language_length() == 0)) {
    CountHit();
    return *hit->second;
  }
  const absl::optional<std::string> normalized =
      NormalizeAndTestLanguageTag(text);
  if (!normalized.has_value()) return *unknown_;
  const CacheKey key(CacheKey::kDistinguishing, *normalized);
  LanguageCode result;
  if (result_cache_.Lookup(key, &result)) {
    CountHit();
    return result;
  }
  CountMiss();
  // A tag listed as a whole in grandfathered_ takes the folding path even in this mode; the answer
  // is then kept under this mode's key too.
  if (grandfathered_.contains(*normalized)) {
    result = FromOtherFolded(*normalized, /*strict=*/true);
  } else {
    Extra extra;
    LanguageCode code;
    absl::string_view language;
    const ParsingStatus status = InternalParse(*normalized, &extra, &code,
                                               &language, DISTINGUISH_SYNONYMS);
    if (status == NO_ERROR &&
        CalculateCanonicalized(*normalized, extra, &code, language)) {
      result = std::move(code);
    } else {
      result = *unknown_;
    }
  }
  result_cache_.Insert(key, result);
  return result;
}

std::unique_ptr<LanguageCode> LanguageCodeConverter::NormalizeParseCanonicalize(
    absl::string_view text, SynonymConversion conversion, bool strict) const {
  return NormalizeParseCanonicalize(text, conversion, strict, nullptr);
}

// Does not look in the frozen maps or store its result in the cache; the caller owns the code.
// Null means an empty text, failed normalization, a parse error that strict forbids or that left
// no language, or positions that do not fit.
std::unique_ptr<LanguageCode> LanguageCodeConverter::NormalizeParseCanonicalize(
    absl::string_view text, SynonymConversion conversion, bool strict,
    bool* clean) const {
  // Set first so that each early return reports an unclean read; it turns true when a code is
  // returned and the parse had no error.
  if (clean != nullptr) *clean = false;
  if (text.empty()) return nullptr;
  const absl::optional<std::string> normalized =
      NormalizeAndTestLanguageTag(text);
  if (!normalized.has_value()) return nullptr;
  Extra extra;
  auto code = std::make_unique<LanguageCode>();
  absl::string_view language;
  const ParsingStatus status =
      InternalParse(*normalized, &extra, code.get(), &language, conversion);
  if (status != NO_ERROR && (strict || language.empty())) return nullptr;
  if (!CalculateCanonicalized(*normalized, extra, code.get(), language)) {
    return nullptr;
  }
  if (clean != nullptr) *clean = status == NO_ERROR;
  return code;
}

ConversionStatus LanguageCodeConverter::GetStatusFromOther(
    absl::string_view text) const {
  VLOG(1) << "GetStatusFromOther(\"" << Escaped(text) << "\")";
  return GetStatusFromOtherGeneral(text, FOLD_SYNONYMS);
}

ConversionStatus LanguageCodeConverter::GetStatusFromOtherGeneral(
    absl::string_view text, SynonymConversion conversion) const {
  VLOG(1) << "GetStatusFromOtherGeneral(\"" << Escaped(text) << "\", "
          << static_cast<int>(conversion) << ")";
  const absl::optional<std::string> normalized =
      NormalizeAndTestLanguageTag(text);
  // Tested before converting, because FromOtherGeneral() answers "und" for ill-formed and for
  // unknown texts alike.
  if (!normalized.has_value()) return ILL_FORMED;
  const LanguageCode code = FromOtherGeneral(text, conversion);
  // An input of "und" is a proper tag, so it gets the status of its code. For other texts an "und"
  // result is taken as a refusal, and the parse is repeated without outputs just to learn the
  // reason.
  if (code != *unknown_ || *normalized == "und") return GetStatus(code);
  switch (InternalParse(*normalized, nullptr, nullptr, nullptr, conversion)) {
    case ILLFORMED_LANGUAGE_CODE:
    case ILLEGAL_SUBTAG_LENGTH:
    case ILLEGAL_CHARACTERS:
      return ILL_FORMED;
    // Also reached with NO_ERROR, when the text parsed but CalculateCanonicalized() refused it.
    default:
      return UNKNOWN;
  }
}

ConversionStatus LanguageCodeConverter::GetStatus(
    const LanguageCode& code) const {
  VLOG(1) << "GetStatus(" << code << ")";
  // The region is asked first, so a special region decides the status whatever the language is.
  // After that the language alone counts; script, variants and extensions have no say.
  if (code.region_length() > 0 &&
      region_converter_.GetStatus(code.region_subtag()) == SPECIAL) {
    return SPECIAL;
  }
  const LanguageCode language = code.language_subtag();
  const absl::string_view text = language.ToString();
  if (pseudo_locales_.contains(text)) return SPECIAL;
  if (aliases_.contains(text)) return NON_CANONICAL;
  return CANONICAL;
}

// Builds the whole canonical tag in text, noting positions while appending, and then stores both
// in code. code->script_ must already be set by the parser. Each refusal comes before the first
// write to code, so a false return leaves it as the parser filled it.
bool LanguageCodeConverter::CalculateCanonicalized(
    absl::string_view normalized, const Extra& extra, LanguageCode* code,
    absl::string_view language) const {
  const absl::string_view lang = language.empty() ? normalized : language;
  // The packed fields hold positions below 16.
  if (lang.size() >= 16) return false;
  std::string text(lang);
  size_t parent_end = 0;
  size_t region_offset = 0;
  size_t region_length = 0;

  if (code->script_ != kNoScript) {
    text += '-';
    const absl::string_view script = script_converter_.ToOther(code->script_);
    text.append(script.data(), script.size());
    // parent_end moves forward as core parts are added and ends at the hyphen before the last one.
    // For "zh-Hant-TW" it goes from 2 to 7, with region_offset 8 and region_length 2.
    parent_end = lang.size();
  }
  if (extra.region.has_value()) {
    // text.size() + 1 is where the region will start, and 15 is the last position that the 4-bit
    // region_offset_ can hold.
    if (text.size() + 1 >= 16) return false;
    parent_end = text.size();
    text += '-';
    region_offset = text.size();
    const absl::string_view region = region_converter_.ToOther(*extra.region);
    text.append(region.data(), region.size());
    region_length = region.size();
  }
  std::vector<LanguageCode::StringView> variant_spans;
  for (absl::string_view variant : extra.variants) {
    // The first variant alone sets the parent's end, so parent() drops all variants together:
    // "be-TARASK" has parent_end 2 and a span at offset 3 with length 6. Upper-casing keeps the
    // length, so the span can be measured on variant itself.
    if (variant_spans.empty()) parent_end = text.size();
    text += '-';
    LanguageCode::StringView span;
    span.offset = static_cast<uint32_t>(text.size());
    span.length = static_cast<uint32_t>(variant.size());
    text.append(absl::AsciiStrToUpper(variant));
    variant_spans.push_back(span);
  }
  // Still needed after the checks above: an 8-letter language, a script and a two-letter region
  // end at 8 + 5 + 3 = 16, which a following variant makes the parent's end.
  if (parent_end >= 16) return false;

  const size_t extension_start = text.size();
  // Offsets counted from extension_start stay true when parent() shortens the core in front of the
  // extensions.
  auto relative = [&](size_t position) {
    return static_cast<uint32_t>(position - extension_start);
  };
  auto append_fields =
      [&](const std::map<absl::string_view, absl::string_view>& fields,
          std::vector<LanguageCode::KeyValue>* out) {
        // The map iterates in key order, so the same fields give the same text however the input
        // ordered them. A key without a value leaves value_length at 0.
        for (const auto& field : fields) {
          LanguageCode::KeyValue kv;
          text += '-';
          kv.key_offset = relative(text.size());
          kv.key_length = static_cast<uint32_t>(field.first.size());
          text.append(field.first.data(), field.first.size());
          if (!field.second.empty()) {
            text += '-';
            kv.value_offset = relative(text.size());
            kv.value_length = static_cast<uint32_t>(field.second.size());
            text.append(field.second.data(), field.second.size());
          }
          out->push_back(kv);
        }
      };
  std::vector<LanguageCode::KeyValue> transform_fields;
  std::vector<LanguageCode::KeyValue> option_fields;
  // The source language has no KeyValue entry: it is written ahead of the fields, and the record
  // keeps it as a code of its own.
  if (extra.transform_language.has_value() || !extra.transform_fields.empty()) {
    text += "-t";
    if (extra.transform_language.has_value()) {
      text += '-';
      text.append(extra.transform_language->ToString().data(),
                  extra.transform_language->ToString().size());
    }
    append_fields(extra.transform_fields, &transform_fields);
  }
  if (!extra.options.empty()) {
    text += "-u";
    append_fields(extra.options, &option_fields);
  }
  size_t private_use_offset = 0;
  // Private use is written last, and its offset is taken behind the "-x-". In "de-AT-x-foo" the
  // extensions start at 5 and the offset is 8 - 5 = 3.
  if (!extra.private_use.empty()) {
    text += "-x-";
    private_use_offset = relative(text.size());
    text.append(extra.private_use.data(), extra.private_use.size());
  }

  // Variants and extensions need the record even when the text is short, because the packed fields
  // have no room for their positions: "en-x-foo" has 8 characters and still goes out of line.
  // "zh-Hant-TW", with 10, stays inline.
  const bool out_of_line = !variant_spans.empty() ||
                           text.size() > extension_start ||
                           text.size() > LanguageCode::kMaxInlineLength;
  if (out_of_line) {
    auto record = std::make_unique<LanguageCode::Extra>();
    record->text = text;
    record->extension_start = extension_start;
    record->variant_spans = std::move(variant_spans);
    record->transform_fields = std::move(transform_fields);
    record->option_fields = std::move(option_fields);
    record->private_use_offset = private_use_offset;
    record->private_use_length = extra.private_use.size();
    if (extra.transform_language.has_value()) {
      record->transform_language =
          std::make_unique<LanguageCode>(*extra.transform_language);
    }
    // Frees an Extra the code may already hold before payload_ is overwritten, and leaves script_
    // as the parser set it.
    code->Reset();
    code->payload_.extra = record.release();
    code->has_extra_ = 1;
  } else {
    code->SetText(text);
  }
  // Neither Reset() nor SetText() sets the positions, so they are written here for both branches.
  // The checks above keep the language length, parent end and region offset below 16, so the 4-bit
  // fields hold them in full.
  code->language_length_ = static_cast<uint32_t>(lang.size());
  code->parent_end_ = static_cast<uint32_t>(parent_end);
  code->region_offset_ = static_cast<uint32_t>(region_offset);
  code->region_length_ = static_cast<uint32_t>(region_length);
  return true;
}

}  // namespace i18n_identifiers
