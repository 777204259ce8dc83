// i18n_utils::UnicodeSet: an immutable character set with the engine's
// UnicodeProperty interface over a frozen ICU UnicodeSet, and a catalogue of
// named process-wide sets.
//
// Spans run over UTF-8 bytes with ICU's span functions (no conversion to
// UTF-16); an ill-formed sequence is read as U+FFFD. A pattern that ICU
// cannot parse gives an empty set (use ParsePattern to learn why).

#ifndef I18N_UTILS_UNICODE_SET_H_
#define I18N_UTILS_UNICODE_SET_H_

#include <memory>
#include <vector>

#include <unicode/uniset.h>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "util/utf8/unicode_property.h"

namespace i18n_utils {

class UnicodeSet : public UnicodeProperty {
 public:
  // A zero-terminated UTF-16 ICU set pattern, read in place (no copy).
  explicit UnicodeSet(const char16_t* pattern);
  // A UTF-8 ICU set pattern.
  explicit UnicodeSet(absl::string_view pattern);
  // A frozen copy of an ICU set.
  explicit UnicodeSet(const icu::UnicodeSet& set);
  // The members of a compiled property table (the property machine of a
  // UTF8StateTableProperty).
  explicit UnicodeSet(const UTF8StateMachineObj& table);
  explicit UnicodeSet(const UTF8StateMachineObj_2& table);
  ~UnicodeSet() override;

  UnicodeSet(const UnicodeSet&) = delete;
  UnicodeSet& operator=(const UnicodeSet&) = delete;

  // The set of a UTF-8 pattern, or ICU's error as an INVALID_ARGUMENT (or
  // other) status of the "ICU" error space.
  static absl::StatusOr<std::unique_ptr<UnicodeSet>> ParsePattern(
      absl::string_view pattern);

  // The union of the listed properties. Each must be an i18n_utils::UnicodeSet
  // (or derived), exactly a CharProperty or exactly a UTF8StateTableProperty;
  // a null entry or any other class gives an INVALID_ARGUMENT status. An
  // empty list gives an empty set.
  static absl::StatusOr<std::unique_ptr<UnicodeSet>> UnionOf(
      const std::vector<const UnicodeProperty*>& properties);

  using UnicodeProperty::HoldsFor;
  using UnicodeProperty::Span;
  using UnicodeProperty::SpanNot;

  bool HoldsFor(int c) const override;
  // Byte length of the leading run of members (0 for a null text or a
  // length <= 0).
  int Span(const char* text, int len) const override;
  // Byte length of the trailing run of members.
  int BackSpan(const char* text, int len) const override;
  // Byte length of the leading run of non-members.
  int SpanNot(const char* text, int len) const override;

  // The frozen ICU set.
  const icu::UnicodeSet& icu_set() const { return set_; }

 private:
  UnicodeSet() = default;
  void ParseAndFreeze(const icu::UnicodeString& pattern);

  icu::UnicodeSet set_;
};

// Named process-wide sets, built on first use and never freed.
//
// The classes of UnicodeProps (util/utf8/unicode_props.h) as ICU sets:
const UnicodeSet* Whitespace();
const UnicodeSet* HorizWhitespace();
const UnicodeSet* ChineseLetter();
const UnicodeSet* JapaneseLetter();
const UnicodeSet* KoreanLetter();
const UnicodeSet* CJKLetter();
const UnicodeSet* KoreanSyllable();
const UnicodeSet* ThaiLetter();
const UnicodeSet* Letter();
const UnicodeSet* Upper();
const UnicodeSet* Lower();
const UnicodeSet* Title();
// Sets defined by ICU patterns:
// Interchange-valid characters (see UniLib::IsInterchangeValid).
const UnicodeSet* InterchangeValid();
// General category Nd.
const UnicodeSet* Digit();
// Letters, marks and numbers of a script.
const UnicodeSet* CyrillicLetter();
const UnicodeSet* KhmerLetter();
const UnicodeSet* LaoLetter();
const UnicodeSet* MyanmarLetter();
// By script extension: characters used with Arabic.
const UnicodeSet* ArabicLetter();
// With the tsheg marks U+0F0B and U+0F0C.
const UnicodeSet* TibetanLetter();

}  // namespace i18n_utils

#endif  // I18N_UTILS_UNICODE_SET_H_
