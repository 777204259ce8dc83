// UnicodeProperty: a set of characters with a code-point test and span
// operations over UTF-8 text and UnicodeText iterators, plus the four
// implementations the engine builds its character classes from:
//   - UTF8StateTableProperty: compiled UTF-8 state machines (constant data);
//   - EnumeratedUnicodeProperty: a byte trie over a list of characters;
//   - NegatedProperty and UnionProperty: combinations of other properties.
//
// The default operations of the base read UTF-8 strictly: each well-formed
// character yields its code point, each maximal ill-formed subpart (or a
// character cut off by the end) yields one U+FFFD, and nothing is read past
// the given length.

#ifndef UTIL_UTF8_UNICODE_PROPERTY_H_
#define UTIL_UTF8_UNICODE_PROPERTY_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "util/utf8/unicode_text.h"
#include "util/utf8/unilib.h"

class UnicodeProperty {
 public:
  virtual ~UnicodeProperty();

  // Whether the code point is in the set.
  virtual bool HoldsFor(int c) const = 0;
  // The code point at the iterator.
  virtual bool HoldsFor(const UnicodeText::const_iterator& it) const;
  // The code point that ends just before the reverse iterator's base.
  virtual bool HoldsFor(const UnicodeText::const_reverse_iterator& it) const;
  // The first character of the text (false for an empty text).
  virtual bool HoldsFor(absl::string_view text) const;

  // Byte length of the leading run of members.
  virtual int Span(const char* text, int len) const;
  // End of the leading run of members between two iterators.
  virtual UnicodeText::const_iterator Span(
      const UnicodeText::const_iterator& begin,
      const UnicodeText::const_iterator& end) const;
  // Byte length of the trailing run of members.
  virtual int BackSpan(const char* text, int len) const;
  // Byte length of the leading run of non-members.
  virtual int SpanNot(const char* text, int len) const;
  // End of the leading run of non-members between two iterators.
  virtual UnicodeText::const_iterator SpanNot(
      const UnicodeText::const_iterator& begin,
      const UnicodeText::const_iterator& end) const;

  // Number of characters of the text that are members.
  int Count(absl::string_view text) const;

 protected:
  UnicodeProperty() = default;
  // The iterator at a byte position (for implementations that measure
  // spans in bytes).
  static UnicodeText::const_iterator MakeIteratorAt(const char* p) {
    return UnicodeText::const_iterator(p);
  }
  UnicodeProperty(const UnicodeProperty&) = default;
  UnicodeProperty& operator=(const UnicodeProperty&) = default;
};

// ---------------------------------------------------------------------------
// Compiled UTF-8 state machines.
//
// A machine is a table of rows of 2^entry_shift (= 256) entries, one entry
// per byte value; row r starts at entry r << entry_shift. Rows are either
// one byte (UTF8StateMachineObj) or two bytes (UTF8StateMachineObj_2) wide.
//
// One character is walked from the start row (at entry offset state0) over
// as many bytes as its first byte announces (1 for 00..BF, 2 for C0..DF,
// 3 for E0..EF, 4 for F0..FF):
//   - for every byte but the last, the entry is the number of the row for
//     the next byte, or an exit value (>= kExitIllegal, resp.
//     kExitIllegal_2), which means the sequence is ill-formed;
//   - the entry of the last byte is the character's result.
// Property machine: the result is 1 for a member and 0 otherwise (0 also
//   for any ill-formed sequence; exit values count as non-members).
// Scan machine (run of members) and scan-not machine (run of non-members):
//   the result is 0 when the character continues the run; kExitReject
//   (kExitReject_2) when the character ends it, kExitIllegal (kExitIllegal_2)
//   when the sequence is ill-formed, which ends the run as well. A character
//   cut off by the end of the text ends the run before it.
// The scan machines treat the three-byte forms of surrogates (ED A0..BF xx)
// as characters that are not members: a scan stops before them, a scan-not
// passes over them. Their property result is 0.
// Tables with these properties are produced by BuildUTF8StateMachine below.
// ---------------------------------------------------------------------------

constexpr int kExitIllegal = 240;
constexpr int kExitReject = 242;
constexpr int kExitIllegal_2 = 0xFFF0;
constexpr int kExitReject_2 = 0xFFF2;

struct UTF8StateMachineObj {
  uint32_t state0;       // entry offset of the start row
  uint32_t total_size;   // number of entries in state_table
  int entry_shift;       // log2 of the row length; always 8
  const uint8_t* state_table;
};

struct UTF8StateMachineObj_2 {
  uint32_t state0;
  uint32_t total_size;
  int entry_shift;
  const uint16_t* state_table;
};

class UTF8StateTableProperty : public UnicodeProperty {
 public:
  // The machines must outlive the property; scan_not may be null, in which
  // case SpanNot falls back to the strict default of the base.
  UTF8StateTableProperty(const UTF8StateMachineObj* property,
                         const UTF8StateMachineObj* scan,
                         const UTF8StateMachineObj* scan_not);
  UTF8StateTableProperty(const UTF8StateMachineObj_2* property,
                         const UTF8StateMachineObj_2* scan,
                         const UTF8StateMachineObj_2* scan_not);
  ~UTF8StateTableProperty() override;

  using UnicodeProperty::HoldsFor;
  using UnicodeProperty::Span;
  using UnicodeProperty::SpanNot;

  bool HoldsFor(int c) const override;
  bool HoldsFor(const UnicodeText::const_iterator& it) const override;
  // Tests the character at the start of the text; false for an empty text
  // or a character cut off by the end of the view.
  bool HoldsFor(absl::string_view text) const override;
  int Span(const char* text, int len) const override;
  UnicodeText::const_iterator Span(
      const UnicodeText::const_iterator& begin,
      const UnicodeText::const_iterator& end) const override;
  int SpanNot(const char* text, int len) const override;
  UnicodeText::const_iterator SpanNot(
      const UnicodeText::const_iterator& begin,
      const UnicodeText::const_iterator& end) const override;

  // Property machine on the character at `text`. Reads at most the bytes of
  // that character and stops at the first byte that cannot continue it, so
  // zero-terminated text is never over-read.
  bool HasGenericProperty(const char* text) const;
  // Property machine on the character at the start of a view (bounded).
  bool HasGenericProperty(absl::string_view text) const;
  // Byte length of the run accepted by the scan (resp. scan-not) machine.
  int GenericScan(absl::string_view text) const;
  int GenericScanNot(absl::string_view text) const;

  // The machines (null for the form not used).
  const UTF8StateMachineObj* property_machine() const { return prop_; }
  const UTF8StateMachineObj_2* property_machine_2() const { return prop2_; }

 private:
  const UTF8StateMachineObj* prop_ = nullptr;
  const UTF8StateMachineObj* scan_ = nullptr;
  const UTF8StateMachineObj* scan_not_ = nullptr;
  const UTF8StateMachineObj_2* prop2_ = nullptr;
  const UTF8StateMachineObj_2* scan2_ = nullptr;
  const UTF8StateMachineObj_2* scan_not2_ = nullptr;
};

// Kinds of machine BuildUTF8StateMachine compiles.
enum class UTF8StateMachineKind { kProperty, kScan, kScanNot };

// Compiles a machine for the set of code points given as inclusive ranges
// (unsorted and overlapping ranges allowed; surrogates are ignored). The
// result holds the table entries; the start row is row 0. With two_byte
// false the table has one-byte entries and must fit in 240 rows (a failed
// check otherwise); with two_byte true, two-byte entries. Used by the table
// generators and by tests.
struct UTF8StateMachineTable {
  UTF8StateMachineTable() = default;
  UTF8StateMachineTable(UTF8StateMachineTable&&) = default;
  UTF8StateMachineTable& operator=(UTF8StateMachineTable&&) = default;
  UTF8StateMachineTable(const UTF8StateMachineTable&) = delete;
  UTF8StateMachineTable& operator=(const UTF8StateMachineTable&) = delete;

  std::vector<uint16_t> entries;  // one-byte tables hold values < 256
  bool two_byte = false;
  // Views of `entries` in the machine forms (valid while this object lives
  // and is not modified). bytes holds the one-byte copy.
  std::vector<uint8_t> bytes;
  UTF8StateMachineObj obj{};
  UTF8StateMachineObj_2 obj_2{};
};
UTF8StateMachineTable BuildUTF8StateMachine(
    const std::vector<std::pair<char32, char32>>& ranges,
    UTF8StateMachineKind kind, bool two_byte);

// ---------------------------------------------------------------------------

class EnumeratedUnicodeProperty : public UnicodeProperty {
 public:
  EnumeratedUnicodeProperty();
  // Adds each code point in order.
  EnumeratedUnicodeProperty(const char32* codepoints, int count);
  // The characters of a well-formed UTF-8 text are the members.
  explicit EnumeratedUnicodeProperty(absl::string_view codepoints);
  ~EnumeratedUnicodeProperty() override;

  using UnicodeProperty::HoldsFor;

  bool HoldsFor(int c) const override;
  // False for an empty view or one that is not well-formed as a whole;
  // otherwise the trie on its first character.
  bool HoldsFor(absl::string_view text) const override;

  void AddOneChar(int c);
  void AddOneUtf8Char(const char* utf8, int len);
  // Trie walk on the bytes at `utf8` (reads at most four bytes, and stops at
  // the first byte no member continues with).
  bool HoldsForInternal(const char* utf8) const;

 private:
  typedef std::vector<int16_t> Table;  // 256 entries
  std::vector<Table> tables_;
};

class NegatedProperty : public UnicodeProperty {
 public:
  explicit NegatedProperty(const UnicodeProperty& property)
      : property_(property) {}

  using UnicodeProperty::HoldsFor;
  using UnicodeProperty::Span;
  using UnicodeProperty::SpanNot;

  bool HoldsFor(int c) const override;
  int Span(const char* text, int len) const override;
  int SpanNot(const char* text, int len) const override;

 private:
  const UnicodeProperty& property_;
};

class UnionProperty : public UnicodeProperty {
 public:
  UnionProperty(const UnicodeProperty& first, const UnicodeProperty& second)
      : first_(first), second_(second) {}

  using UnicodeProperty::HoldsFor;
  using UnicodeProperty::Span;
  using UnicodeProperty::SpanNot;

  bool HoldsFor(int c) const override;
  int Span(const char* text, int len) const override;
  int BackSpan(const char* text, int len) const override;
  int SpanNot(const char* text, int len) const override;

 private:
  const UnicodeProperty& first_;
  const UnicodeProperty& second_;
};

#endif  // UTIL_UTF8_UNICODE_PROPERTY_H_
