#include "i18n/utils/unicode_set.h"

#include <climits>
#include <cstdint>
#include <typeinfo>
#include <utility>
#include <vector>

#include <unicode/unistr.h>
#include <unicode/uset.h>

#include "absl/status/status.h"
#include "i18n/utils/char_property.h"
#include "i18n/utils/icu_error_space.h"
#include "i18n/utils/icu_string_conversions.h"
#include "util/utf8/unicode_props.h"

namespace i18n_utils {
namespace {

// Collects ascending code points into maximal ranges of an ICU set.
class RangeCollector {
 public:
  explicit RangeCollector(icu::UnicodeSet* set) : set_(set) {}
  ~RangeCollector() { Flush(); }

  void Add(UChar32 c) {
    if (start_ >= 0 && c == end_ + 1) {
      end_ = c;
      return;
    }
    Flush();
    start_ = end_ = c;
  }

 private:
  void Flush() {
    if (start_ >= 0) set_->add(start_, end_);
    start_ = end_ = -1;
  }

  icu::UnicodeSet* set_;
  UChar32 start_ = -1;
  UChar32 end_ = -1;
};

// Enumerates the members of a compiled property table in code-point order.
// A character is walked as the table's readers walk it: each entry of a byte
// before the last names the row of the next byte (exit values and rows
// outside the table end the walk), and the last byte's entry is the result,
// non-zero for a member. Rows found to hold no member are remembered, per
// number of remaining bytes, and skipped when reached again.
template <typename Machine>
class TableEnumerator {
 public:
  TableEnumerator(const Machine& table, int exit_illegal,
                  RangeCollector* out)
      : table_(table), exit_illegal_(exit_illegal), out_(out) {
    const uint64_t rows = table.total_size >> 8;
    for (auto& dead : dead_) dead.assign(rows, false);
  }

  void Run() {
    if (table_.state_table == nullptr || table_.entry_shift != 8 ||
        static_cast<uint64_t>(table_.state0) + 256 > table_.total_size) {
      return;  // not a usable table: no members
    }
    const uint32_t start = table_.state0;
    for (int b = 0x00; b <= 0x7F; ++b) {
      const int e = table_.state_table[start + b];
      if (e != 0 && e < exit_illegal_) out_->Add(b);
    }
    for (int lead = 0xC2; lead <= 0xDF; ++lead) {
      Lead(lead, 1, lead & 0x1F, 0x80, 0xBF);
    }
    for (int lead = 0xE0; lead <= 0xEF; ++lead) {
      // No surrogates: ED A0..BF encodes U+D800..U+DFFF.
      Lead(lead, 2, lead & 0x0F, lead == 0xE0 ? 0xA0 : 0x80,
           lead == 0xED ? 0x9F : 0xBF);
    }
    for (int lead = 0xF0; lead <= 0xF4; ++lead) {
      Lead(lead, 3, lead & 0x07, lead == 0xF0 ? 0x90 : 0x80,
           lead == 0xF4 ? 0x8F : 0xBF);
    }
  }

 private:
  // Follows the entry `e` to the row of the next byte; false when it leads
  // nowhere.
  bool NextRow(int e, uint32_t* row) const {
    if (e >= exit_illegal_) return false;
    const uint64_t offset = static_cast<uint64_t>(e) << 8;
    if (offset + 256 > table_.total_size) return false;
    *row = static_cast<uint32_t>(offset);
    return true;
  }

  void Lead(int lead, int remaining, UChar32 prefix, int lo, int hi) {
    uint32_t row;
    if (!NextRow(table_.state_table[table_.state0 + lead], &row)) return;
    Row(row, remaining, prefix, lo, hi);
  }

  // Walks continuation bytes lo..hi of `row` with `remaining` bytes left in
  // the character (this one included). Returns whether any member was found.
  bool Row(uint32_t row, int remaining, UChar32 prefix, int lo, int hi) {
    std::vector<bool>& dead = dead_[remaining - 1];
    const uint32_t index = row >> 8;
    const bool full = lo == 0x80 && hi == 0xBF;
    if (full && dead[index]) return false;
    bool found = false;
    for (int b = lo; b <= hi; ++b) {
      const int e = table_.state_table[row + b];
      const UChar32 cp = (prefix << 6) | (b & 0x3F);
      if (remaining == 1) {
        if (e != 0 && e < exit_illegal_) {
          out_->Add(cp);
          found = true;
        }
        continue;
      }
      uint32_t next;
      if (!NextRow(e, &next)) continue;
      if (Row(next, remaining - 1, cp, 0x80, 0xBF)) found = true;
    }
    // Only a row walked in full can be known to hold nothing.
    if (full && !found) dead[index] = true;
    return found;
  }

  const Machine& table_;
  const int exit_illegal_;
  RangeCollector* out_;
  std::vector<bool> dead_[3];
};

void AddTableMembers(const UTF8StateMachineObj& table, icu::UnicodeSet* set) {
  RangeCollector out(set);
  TableEnumerator<UTF8StateMachineObj>(table, kExitIllegal, &out).Run();
}

void AddTableMembers(const UTF8StateMachineObj_2& table,
                     icu::UnicodeSet* set) {
  RangeCollector out(set);
  TableEnumerator<UTF8StateMachineObj_2>(table, kExitIllegal_2, &out).Run();
}

int32_t ClampedLength(int len) { return len < 0 ? 0 : len; }

}  // namespace

UnicodeSet::UnicodeSet(const char16_t* pattern) {
  if (pattern == nullptr) {
    set_.freeze();
    return;
  }
  // Read-only alias of the zero-terminated pattern.
  ParseAndFreeze(icu::UnicodeString(true, pattern, -1));
}

UnicodeSet::UnicodeSet(absl::string_view pattern) {
  ParseAndFreeze(UnicodeStringFromStringPiece(pattern));
}

UnicodeSet::UnicodeSet(const icu::UnicodeSet& set) : set_(set) {
  // A frozen source yields a frozen copy; freezing again does nothing.
  set_.freeze();
}

UnicodeSet::UnicodeSet(const UTF8StateMachineObj& table) {
  AddTableMembers(table, &set_);
  set_.freeze();
}

UnicodeSet::UnicodeSet(const UTF8StateMachineObj_2& table) {
  AddTableMembers(table, &set_);
  set_.freeze();
}

UnicodeSet::~UnicodeSet() = default;

void UnicodeSet::ParseAndFreeze(const icu::UnicodeString& pattern) {
  UErrorCode error = U_ZERO_ERROR;
  set_.applyPattern(pattern, error);
  if (U_FAILURE(error)) set_.clear();
  set_.freeze();
}

absl::StatusOr<std::unique_ptr<UnicodeSet>> UnicodeSet::ParsePattern(
    absl::string_view pattern) {
  UErrorCode error = U_ZERO_ERROR;
  icu::UnicodeSet set(UnicodeStringFromStringPiece(pattern), error);
  if (U_FAILURE(error)) {
    return StatusFromUErrorCode(error, "Invalid Unicode set pattern");
  }
  return std::unique_ptr<UnicodeSet>(new UnicodeSet(set));
}

absl::StatusOr<std::unique_ptr<UnicodeSet>> UnicodeSet::UnionOf(
    const std::vector<const UnicodeProperty*>& properties) {
  icu::UnicodeSet all;
  for (const UnicodeProperty* property : properties) {
    if (property == nullptr) {
      return absl::InvalidArgumentError("null property not allowed");
    }
    if (const auto* set = dynamic_cast<const UnicodeSet*>(property)) {
      all.addAll(set->set_);
    } else if (typeid(*property) == typeid(CharProperty)) {
      const auto* chars = static_cast<const CharProperty*>(property);
      RangeCollector out(&all);
      for (int c = chars->NextElementAfter(-1); c >= 0;
           c = chars->NextElementAfter(c)) {
        out.Add(c);
      }
    } else if (typeid(*property) == typeid(UTF8StateTableProperty)) {
      const auto* table = static_cast<const UTF8StateTableProperty*>(property);
      if (table->property_machine() != nullptr) {
        AddTableMembers(*table->property_machine(), &all);
      } else if (table->property_machine_2() != nullptr) {
        AddTableMembers(*table->property_machine_2(), &all);
      }
    } else {
      return absl::InvalidArgumentError("unsupported UnicodeProperty subclass");
    }
  }
  return std::unique_ptr<UnicodeSet>(new UnicodeSet(all));
}

bool UnicodeSet::HoldsFor(int c) const { return set_.contains(c); }

int UnicodeSet::Span(const char* text, int len) const {
  if (text == nullptr || len <= 0) return 0;
  return set_.spanUTF8(text, ClampedLength(len), USET_SPAN_SIMPLE);
}

int UnicodeSet::BackSpan(const char* text, int len) const {
  if (text == nullptr || len <= 0) return 0;
  return len - set_.spanBackUTF8(text, ClampedLength(len), USET_SPAN_SIMPLE);
}

int UnicodeSet::SpanNot(const char* text, int len) const {
  if (text == nullptr || len <= 0) return 0;
  return set_.spanUTF8(text, ClampedLength(len), USET_SPAN_NOT_CONTAINED);
}

// ---------------------------------------------------------------------------
// Named sets.

#define DEFINE_TABLE_SET(name, machine)                              \
  const UnicodeSet* name() {                                         \
    static const UnicodeSet* const set =                             \
        new UnicodeSet(*UnicodeProps::name().machine());             \
    return set;                                                      \
  }

DEFINE_TABLE_SET(Whitespace, property_machine)
DEFINE_TABLE_SET(HorizWhitespace, property_machine)
DEFINE_TABLE_SET(ChineseLetter, property_machine)
DEFINE_TABLE_SET(JapaneseLetter, property_machine)
DEFINE_TABLE_SET(KoreanLetter, property_machine)
DEFINE_TABLE_SET(CJKLetter, property_machine)
DEFINE_TABLE_SET(KoreanSyllable, property_machine)
DEFINE_TABLE_SET(ThaiLetter, property_machine)
DEFINE_TABLE_SET(Letter, property_machine_2)
DEFINE_TABLE_SET(Upper, property_machine)
DEFINE_TABLE_SET(Lower, property_machine)
DEFINE_TABLE_SET(Title, property_machine)

#undef DEFINE_TABLE_SET

namespace {

// The patterns, as ICU reads them (ICU escapes, not C++ ones).
constexpr char16_t kInterchangeValidPattern[] =
    uR"([[^\x00-\x1F\x7F\x80-\x9F\uD800-\uDFFF\uFDD0-\uFDEF\uFFFE-\uFFFF)"
    uR"(\U0001FFFE-\U0001FFFF\U0002FFFE-\U0002FFFF\U0003FFFE-\U0003FFFF)"
    uR"(\U0004FFFE-\U0004FFFF\U0005FFFE-\U0005FFFF\U0006FFFE-\U0006FFFF)"
    uR"(\U0007FFFE-\U0007FFFF\U0008FFFE-\U0008FFFF\U0009FFFE-\U0009FFFF)"
    uR"(\U000AFFFE-\U000AFFFF\U000BFFFE-\U000BFFFF\U000CFFFE-\U000CFFFF)"
    uR"(\U000DFFFE-\U000DFFFF\U000EFFFE-\U000EFFFF\U000FFFFE-\U000FFFFF)"
    uR"(\U0010FFFE-\U0010FFFF][\t\f\n\r]])";
constexpr char16_t kDigitPattern[] = u"[:Nd:]";
constexpr char16_t kCyrillicLetterPattern[] = u"[[:Cyrl:]&[[:L:][:M:][:N:]]]";
constexpr char16_t kKhmerLetterPattern[] = u"[[:Khmer:]&[[:L:][:M:][:N:]]]";
constexpr char16_t kLaoLetterPattern[] = u"[[:Lao:]&[[:L:][:M:][:N:]]]";
constexpr char16_t kMyanmarLetterPattern[] =
    u"[[:Myanmar:]&[[:L:][:M:][:N:]]]";
constexpr char16_t kArabicLetterPattern[] =
    u"[[:scx=arab:]&[[:L:][:M:][:N:]]]";
// The last bracket holds U+0F0B and U+0F0C.
constexpr char16_t kTibetanLetterPattern[] =
    u"[[:Tibetan:]&[[:L:][:M:][:N:]][\u0F0B\u0F0C]]";

}  // namespace

#define DEFINE_PATTERN_SET(name)                                          \
  const UnicodeSet* name() {                                              \
    static const UnicodeSet* const set = new UnicodeSet(k##name##Pattern); \
    return set;                                                           \
  }

DEFINE_PATTERN_SET(InterchangeValid)
DEFINE_PATTERN_SET(Digit)
DEFINE_PATTERN_SET(CyrillicLetter)
DEFINE_PATTERN_SET(KhmerLetter)
DEFINE_PATTERN_SET(LaoLetter)
DEFINE_PATTERN_SET(MyanmarLetter)
DEFINE_PATTERN_SET(ArabicLetter)
DEFINE_PATTERN_SET(TibetanLetter)

#undef DEFINE_PATTERN_SET

}  // namespace i18n_utils
