/*
 * Stores a language tag as a packed value whose text lives either in a 13-byte inline buffer or in
 * a heap record, with has_extra_ telling which union member is live. Construction, copy and move
 * start from an empty inline payload and then copy or take over the content; Reset() frees the
 * record. The accessors cut subtags out of the stored text by recorded positions. Variant spans
 * count from the start of the text and extension fields from extension_start, which lets parent()
 * drop a core subtag and reuse the field offsets as they are.
 */
#include "i18n/identifiers/language_code.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "absl/strings/str_cat.h"

namespace i18n_identifiers {

// The new buffer is filled before data_ is replaced, so text may be a view of this object's own
// data. The trailing () zeroes the buffer, which supplies the terminating NUL, and length_ counts
// it: "en" gives 3, an empty text 1.
LanguageCode::ImmutableString& LanguageCode::ImmutableString::operator=(
    absl::string_view text) {
  std::unique_ptr<char[]> data(new char[text.size() + 1]());
  if (!text.empty()) std::memcpy(data.get(), text.data(), text.size());
  data_ = std::move(data);
  length_ = text.size() + 1;
  return *this;
}

// The nested transform language is cloned, since its unique_ptr allows one owner. The offsets stay
// valid because the text is copied unchanged.
LanguageCode::Extra::Extra(const Extra& other)
    : text(other.text),
      extension_start(other.extension_start),
      variant_spans(other.variant_spans),
      transform_fields(other.transform_fields),
      option_fields(other.option_fields),
      private_use_offset(other.private_use_offset),
      private_use_length(other.private_use_length),
      transform_language(other.transform_language == nullptr
                             ? nullptr
                             : std::make_unique<LanguageCode>(
                                   *other.transform_language)) {}

// Characters past the twelfth are cut off here, so SetText() sends longer texts to an Extra
// instead. Zeroing all 13 bytes first leaves a NUL behind the text, which ToString() needs to find
// its length.
void LanguageCode::Payload::SetInlineCanonicalized(absl::string_view text) {
  const size_t length = std::min(text.size(), kMaxInlineLength);
  std::memset(canonicalized, 0, sizeof(canonicalized));
  if (length > 0) std::memcpy(canonicalized, text.data(), length);
}

void LanguageCode::Payload::CopyInlineCanonicalized(const Payload& other) {
  std::memcpy(canonicalized, other.canonicalized, sizeof(canonicalized));
}

// has_extra_ must be 0 before SetText() runs, which would otherwise delete whatever pointer the
// raw union bytes spell.
LanguageCode::LanguageCode(absl::string_view text)
    : language_length_(0),
      parent_end_(0),
      script_(kNoScript),
      region_offset_(0),
      region_length_(0),
      has_extra_(0) {
  payload_.SetInlineCanonicalized(absl::string_view());
  SetText(text);
}

LanguageCode::LanguageCode(const LanguageCode& other) : has_extra_(0) {
  payload_.SetInlineCanonicalized(absl::string_view());
  CopyFrom(other);
}

LanguageCode& LanguageCode::operator=(const LanguageCode& other) {
  // Without this check a self-assignment would free the Extra and then copy from it.
  if (this != &other) {
    Reset();
    CopyFrom(other);
  }
  return *this;
}

LanguageCode::LanguageCode(LanguageCode&& other) noexcept : has_extra_(0) {
  payload_.SetInlineCanonicalized(absl::string_view());
  MoveFrom(other);
}

LanguageCode& LanguageCode::operator=(LanguageCode&& other) noexcept {
  if (this != &other) {
    Reset();
    MoveFrom(other);
  }
  return *this;
}

LanguageCode::~LanguageCode() { Reset(); }

// Positions are left alone: CopyFrom() and MoveFrom() overwrite them, and CalculateCanonicalized()
// relies on script_ surviving the call.
void LanguageCode::Reset() {
  if (has_extra_) {
    delete payload_.extra;
    has_extra_ = 0;
  }
  payload_.SetInlineCanonicalized(absl::string_view());
}

void LanguageCode::CopyPositionsFrom(const LanguageCode& other) {
  language_length_ = other.language_length_;
  parent_end_ = other.parent_end_;
  script_ = other.script_;
  region_offset_ = other.region_offset_;
  region_length_ = other.region_length_;
}

void LanguageCode::CopyFrom(const LanguageCode& other) {
  CopyPositionsFrom(other);
  if (other.has_extra_) {
    payload_.extra = new Extra(*other.payload_.extra);
    has_extra_ = 1;
  } else {
    payload_.CopyInlineCanonicalized(other.payload_);
    has_extra_ = 0;
  }
}

// The Extra changes hands by pointer, without an allocation that could throw from the noexcept
// callers. Clearing other.has_extra_ stops two codes from deleting one record; other is then left
// with an empty text but its old positions. An inline source is merely copied and keeps its text.
void LanguageCode::MoveFrom(LanguageCode& other) {
  CopyPositionsFrom(other);
  if (other.has_extra_) {
    payload_.extra = other.payload_.extra;
    has_extra_ = 1;
    other.has_extra_ = 0;
    other.payload_.SetInlineCanonicalized(absl::string_view());
  } else {
    payload_.CopyInlineCanonicalized(other.payload_);
    has_extra_ = 0;
  }
}

void LanguageCode::SetText(absl::string_view text) {
  if (text.size() <= kMaxInlineLength) {
    if (has_extra_) {
      delete payload_.extra;
      has_extra_ = 0;
    }
    payload_.SetInlineCanonicalized(text);
    return;
  }
  // Copy first: `text` may point into the record being replaced.
  auto extra = std::make_unique<Extra>();
  extra->text = text;
  // With no extensions, their start is the end of the text.
  extra->extension_start = text.size();
  if (has_extra_) delete payload_.extra;
  payload_.extra = extra.release();
  has_extra_ = 1;
}

const LanguageCode& LanguageCode::UNDEFINED() {
  static const LanguageCode* const undefined = [] {
    auto* code = new LanguageCode("und");
    // The constructor records no positions, so the length of "und" is set by hand.
    code->language_length_ = 3;
    return code;
  }();
  return *undefined;
}

const LanguageCode& LanguageCode::ROOT() {
  static const LanguageCode* const root = [] {
    return new LanguageCode(absl::string_view());
  }();
  return *root;
}

absl::string_view LanguageCode::ToString() const {
  if (has_extra_) return payload_.extra->text.view();
  return absl::string_view(payload_.canonicalized,
                           strnlen(payload_.canonicalized, kMaxInlineLength));
}

// The language length and script are copied even where the cut drops the script, so the caller
// must fix what no longer applies, as language_subtag() does with script_.
LanguageCode LanguageCode::Prefix(size_t length) const {
  const absl::string_view text = ToString();
  LanguageCode result(text.substr(0, std::min(length, text.size())));
  result.language_length_ = language_length_;
  result.script_ = script_;
  return result;
}

LanguageCode LanguageCode::language_subtag() const {
  // A canonical tag this short is a bare language or the empty root, so it is its own answer. For
  // longer texts, a language length below 2 means that no language was recorded, as in a code
  // built from raw text.
  if (ToString().size() <= 3) return *this;
  if (language_length_ < 2) return UNDEFINED();
  LanguageCode result = Prefix(language_length_);
  result.script_ = kNoScript;
  return result;
}

LanguageCode LanguageCode::written_language() const {
  // A script adds 5 characters, its hyphen and four letters. For "zh-Hant-TW" the length is 2 + 5
  // = 7, which gives "zh-Hant" with parent_end_ 2, the end of "zh".
  const size_t length = language_length_ + (has_script() ? 5 : 0);
  if (ToString().size() == length) return *this;
  if (language_length_ < 2) return UNDEFINED();
  LanguageCode result = Prefix(length);
  result.parent_end_ = has_script() ? language_length_ : 0;
  return result;
}

RegionCode LanguageCode::region_subtag() const {
  const absl::string_view text = ToString();
  // The offset is checked too because positions can outlast the text, as in a code whose Extra was
  // moved away.
  if (region_length_ == 0 || region_offset_ >= text.size()) {
    return RegionCode();
  }
  return RegionCode(text.substr(region_offset_, region_length_));
}

std::vector<absl::string_view> LanguageCode::variants() const {
  std::vector<absl::string_view> result;
  const Extra* e = extra();
  if (e == nullptr) return result;
  const absl::string_view text = e->text.view();
  for (const StringView& span : e->variant_spans) {
    if (span.offset > text.size()) continue;
    result.push_back(text.substr(span.offset, span.length));
  }
  return result;
}

absl::optional<LanguageCode> LanguageCode::transform_language() const {
  const Extra* e = extra();
  if (e == nullptr || e->transform_language == nullptr) return absl::nullopt;
  return *e->transform_language;
}

namespace {

// Turns recorded offsets into views of text, so the map must not outlive the code it came from.
// Offsets beyond the extension part are passed over because substr() would fail on them. A key
// without a value maps to an empty view, and of two equal keys the first is kept.
std::map<absl::string_view, absl::string_view> FieldMap(
    absl::string_view text, size_t extension_start,
    const std::vector<LanguageCode::KeyValue>& fields) {
  std::map<absl::string_view, absl::string_view> result;
  if (extension_start > text.size()) return result;
  const absl::string_view extension = text.substr(extension_start);
  for (const LanguageCode::KeyValue& field : fields) {
    if (field.key_offset > extension.size()) continue;
    absl::string_view value;
    if (field.value_length > 0 && field.value_offset <= extension.size()) {
      value = extension.substr(field.value_offset, field.value_length);
    }
    result.emplace(extension.substr(field.key_offset, field.key_length), value);
  }
  return result;
}

}  // namespace

std::map<absl::string_view, absl::string_view>
LanguageCode::transform_options() const {
  const Extra* e = extra();
  if (e == nullptr) return {};
  return FieldMap(e->text.view(), e->extension_start, e->transform_fields);
}

std::map<absl::string_view, absl::string_view> LanguageCode::options() const {
  const Extra* e = extra();
  if (e == nullptr) return {};
  return FieldMap(e->text.view(), e->extension_start, e->option_fields);
}

absl::string_view LanguageCode::private_use() const {
  const Extra* e = extra();
  if (e == nullptr || e->private_use_length == 0) return absl::string_view();
  const absl::string_view text = e->text.view();
  // The recorded offset counts from extension_start and already skips the "-x-": in "en-x-foo" it
  // is 3, so the private text begins at 2 + 3 = 5.
  const size_t offset = e->extension_start + e->private_use_offset;
  if (offset > text.size()) return absl::string_view();
  return text.substr(offset, e->private_use_length);
}

// parent_end_ says where to cut, and extensions are carried over behind the shortened core.
// Repeated calls drop the variants together, then the region, then the script, and end at the
// root, so the result needs a parent_end_ of its own.
LanguageCode LanguageCode::parent() const {
  if (parent_end_ == 0) return ROOT();
  const absl::string_view text = ToString();
  const absl::string_view prefix =
      text.substr(0, std::min<size_t>(parent_end_, text.size()));
  const Extra* e = extra();
  const bool has_region = region_length_ > 0;
  const bool has_variants = e != nullptr && !e->variant_spans.empty();

  LanguageCode result;
  if (e != nullptr &&
      (!e->transform_fields.empty() || !e->option_fields.empty() ||
       e->private_use_length > 0 || e->transform_language != nullptr)) {
    const size_t extension_start = std::min(e->extension_start, text.size());
    auto parent_extra = std::make_unique<Extra>();
    // For "en-US-u-ca-buddhist" the cut is at 2 and the extensions start at 5, giving
    // "en-u-ca-buddhist" with extension_start 2. The key "ca" sits 3 characters into the extension
    // part before and after, so the fields are copied unchanged. Variant spans are not copied, as
    // the cut falls before the first variant.
    parent_extra->text = absl::StrCat(prefix, text.substr(extension_start));
    parent_extra->extension_start = prefix.size();
    parent_extra->transform_fields = e->transform_fields;
    parent_extra->option_fields = e->option_fields;
    parent_extra->private_use_offset = e->private_use_offset;
    parent_extra->private_use_length = e->private_use_length;
    if (e->transform_language != nullptr) {
      parent_extra->transform_language =
          std::make_unique<LanguageCode>(*e->transform_language);
    }
    result.Reset();
    result.payload_.extra = parent_extra.release();
    result.has_extra_ = 1;
  } else {
    result.SetText(prefix);
  }

  result.language_length_ = language_length_;
  // The script survives if a region or variants stood behind it to be cut, and the region if
  // variants did. So "zh-Hant-TW" keeps its script, while "zh-Hant" loses it.
  const bool keep_script = has_script() && (has_region || has_variants);
  const bool keep_region = has_region && has_variants;
  result.script_ = keep_script ? script_ : kNoScript;
  if (keep_region) {
    result.region_offset_ = region_offset_;
    result.region_length_ = region_length_;
    // The next cut falls before the region's hyphen: "sl-IT-NEDIS" has parent_end_ 5, so its
    // parent "sl-IT" gets 5 - 2 - 1 = 2.
    const int end = static_cast<int>(parent_end_) - region_length_ - 1;
    result.parent_end_ = end > 0 ? end : 0;
  } else if (keep_script) {
    result.parent_end_ = language_length_;
  } else {
    result.parent_end_ = 0;
  }
  return result;
}

// Follows the chain of transform languages in a loop, adding for each record its text with the
// NUL, its vector contents by size rather than capacity, and the record itself. The chain ends at
// a record without a transform language or at a language held inline.
size_t EstimateMemoryOwned(const LanguageCode& code) {
  if (!code.has_extra_) return sizeof(LanguageCode);
  size_t sum = 0;
  const LanguageCode* current = &code;
  while (true) {
    const LanguageCode::Extra* e = current->extra();
    sum += e->text.length();
    sum += e->variant_spans.size() * sizeof(LanguageCode::StringView);
    sum += (e->transform_fields.size() + e->option_fields.size()) *
           sizeof(LanguageCode::KeyValue);
    sum += sizeof(LanguageCode::Extra);
    if (e->transform_language == nullptr) return sum;
    current = e->transform_language.get();
    if (!current->has_extra_) return sum + sizeof(LanguageCode);
  }
}

std::ostream& operator<<(std::ostream& os, const LanguageCode& code) {
  return os << code.ToString();
}

std::ostream& operator<<(std::ostream& os, const LanguageCode* code) {
  // Null is printed as a word, so a pointer can be logged without a check.
  if (code == nullptr) return os << "nullptr";
  return os << *code;
}

}  // namespace i18n_identifiers
