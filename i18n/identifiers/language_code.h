// LanguageCode: one language tag in the engine's canonical form.
#ifndef I18N_IDENTIFIERS_LANGUAGE_CODE_H_
#define I18N_IDENTIFIERS_LANGUAGE_CODE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "i18n/identifiers/region_code.h"
#include "i18n/identifiers/script_code.h"

namespace i18n_identifiers {

class LanguageCodeConverter;

// A canonical language tag. Tags of up to 12 characters without variants or
// extensions ("en", "zh-Hant-TW", "und-Latn-419") live inside the value;
// other tags own an out-of-line Extra record. The positions of the
// language, script and region subtags are recorded by the converter that
// builds the code, so the accessors never parse text.
//
// Only LanguageCodeConverter builds structured codes; constructing from a
// text stores it verbatim with no positions.
class LanguageCode {
 public:
  // A span of the text: absolute offset and length.
  struct StringView {
    uint32_t offset = 0;
    uint32_t length = 0;
  };
  // A key/value field of an extension; offsets are relative to the start of
  // the extension part. A value length of 0 means the key has no value.
  struct KeyValue {
    uint32_t key_offset = 0;
    uint32_t key_length = 0;
    uint32_t value_offset = 0;
    uint32_t value_length = 0;
  };

  // An owned, immutable NUL-terminated text; length() counts the NUL.
  class ImmutableString {
   public:
    ImmutableString() = default;
    ImmutableString(const ImmutableString& other) { *this = other.view(); }
    ImmutableString& operator=(const ImmutableString& other) {
      if (this != &other) *this = other.view();
      return *this;
    }
    ImmutableString& operator=(absl::string_view text);

    absl::string_view view() const {
      return length_ == 0 ? absl::string_view()
                          : absl::string_view(data_.get(), length_ - 1);
    }
    size_t length() const { return length_; }

   private:
    size_t length_ = 0;
    std::unique_ptr<char[]> data_;
  };

  // The out-of-line part of a code with variants or extensions.
  struct Extra {
    Extra() = default;
    Extra(const Extra& other);
    Extra& operator=(const Extra&) = delete;

    ImmutableString text;
    size_t extension_start = 0;
    std::vector<StringView> variant_spans;
    std::vector<KeyValue> transform_fields;
    std::vector<KeyValue> option_fields;
    size_t private_use_offset = 0;
    size_t private_use_length = 0;
    std::unique_ptr<LanguageCode> transform_language;
  };

  // Largest text held inline.
  static constexpr size_t kMaxInlineLength = 12;

  // An empty (root) code.
  LanguageCode() : LanguageCode(absl::string_view()) {}
  // Stores `text` verbatim, without parsing: no language, script or region
  // positions. A text longer than kMaxInlineLength is kept out of line.
  explicit LanguageCode(absl::string_view text);

  LanguageCode(const LanguageCode& other);
  LanguageCode& operator=(const LanguageCode& other);
  LanguageCode(LanguageCode&& other) noexcept;
  LanguageCode& operator=(LanguageCode&& other) noexcept;
  ~LanguageCode();

  // "und" and the empty root tag.
  static const LanguageCode& UNDEFINED();
  static const LanguageCode& ROOT();

  // The canonical text; valid while this code lives.
  absl::string_view ToString() const;

  // The language subtag alone ("zh" for "zh-Hant-TW").
  LanguageCode language_subtag() const;
  // Language plus script ("zh-Hant" for "zh-Hant-TW", "zh" for "zh-TW").
  LanguageCode written_language() const;
  // The region, or "ZZ" when there is none.
  RegionCode region_subtag() const;
  // The variant subtags in text order.
  std::vector<absl::string_view> variants() const;
  // The source language of a "-t-" extension.
  absl::optional<LanguageCode> transform_language() const;
  // The fields of the "-t-" and "-u-" extensions, keyed by key.
  std::map<absl::string_view, absl::string_view> transform_options() const;
  std::map<absl::string_view, absl::string_view> options() const;
  // The text after "-x-", or empty.
  absl::string_view private_use() const;
  // The tag without its last core subtag; the root tag for a bare language.
  LanguageCode parent() const;

  // Recorded positions.
  int language_length() const { return language_length_; }
  int parent_end() const { return parent_end_; }
  ScriptCode script() const { return script_; }
  bool has_script() const { return script_ != kNoScript; }
  int region_offset() const { return region_offset_; }
  int region_length() const { return region_length_; }
  bool has_extra() const { return has_extra_; }

  friend bool operator==(const LanguageCode& a, const LanguageCode& b) {
    return a.ToString() == b.ToString();
  }
  friend bool operator!=(const LanguageCode& a, const LanguageCode& b) {
    return !(a == b);
  }

 private:
  friend class LanguageCodeConverter;
  friend size_t EstimateMemoryOwned(const LanguageCode& code);

  union Payload {
    char canonicalized[kMaxInlineLength + 1];
    Extra* extra;

    // Copies `text` (at most kMaxInlineLength characters) and terminates it.
    void SetInlineCanonicalized(absl::string_view text);
    void CopyInlineCanonicalized(const Payload& other);
  };

  // Replaces the text: inline when it fits, else in a fresh Extra with no
  // variants or extensions. Positions are left as they are.
  void SetText(absl::string_view text);
  // Frees the Extra, if any, and leaves an empty inline text.
  void Reset();
  // Copies the language length, parent end, script and region positions.
  void CopyPositionsFrom(const LanguageCode& other);
  // Copy and move of the whole code, its text or Extra included; `this`
  // holds no Extra beforehand.
  void CopyFrom(const LanguageCode& other);
  void MoveFrom(LanguageCode& other);
  const Extra* extra() const { return has_extra_ ? payload_.extra : nullptr; }
  Extra* mutable_extra() { return has_extra_ ? payload_.extra : nullptr; }
  // An inline code of the first `length` characters with the given language
  // length and script and no other positions.
  LanguageCode Prefix(size_t length) const;

  Payload payload_;
  uint32_t language_length_ : 4;
  uint32_t parent_end_ : 4;
  uint32_t script_ : 8;
  uint32_t region_offset_ : 4;
  uint32_t region_length_ : 3;
  uint32_t has_extra_ : 1;
};

// An estimate of the heap bytes a code owns (the size of one LanguageCode
// for an inline code).
size_t EstimateMemoryOwned(const LanguageCode& code);

std::ostream& operator<<(std::ostream& os, const LanguageCode& code);
std::ostream& operator<<(std::ostream& os, const LanguageCode* code);

// An ordered list of codes.
class LanguageCodeList : public std::vector<LanguageCode> {
 public:
  using std::vector<LanguageCode>::vector;
};

}  // namespace i18n_identifiers

#endif  // I18N_IDENTIFIERS_LANGUAGE_CODE_H_
