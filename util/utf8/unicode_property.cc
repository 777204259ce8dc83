/*
 * Tells whether a character of UTF-8 text has a property and how many bytes a run of such
 * characters covers. The base class decodes strictly and puts each code point to HoldsFor(int).
 * UTF8StateTableProperty instead walks prebuilt tables byte by byte, falling back to the base
 * class where it has no machine for a scan. EnumeratedUnicodeProperty grows a trie of 256-entry
 * tables from a list of characters, while NegatedProperty and UnionProperty answer by combining
 * the results of other properties.
 */
#include "util/utf8/unicode_property.h"

#include <glog/logging.h>

#include <algorithm>
#include <climits>

#include "absl/strings/escaping.h"

// ---------------------------------------------------------------------------
// UnicodeProperty: strict-decoding defaults

UnicodeProperty::~UnicodeProperty() = default;

bool UnicodeProperty::HoldsFor(const UnicodeText::const_iterator& it) const {
  return HoldsFor(static_cast<int>(*it));
}

bool UnicodeProperty::HoldsFor(
    const UnicodeText::const_reverse_iterator& it) const {
  // The base of a reverse iterator lies one character after the one it refers to, hence the step
  // back before reading.
  UnicodeText::const_iterator base = it.base();
  --base;
  return HoldsFor(static_cast<int>(*base));
}

bool UnicodeProperty::HoldsFor(absl::string_view text) const {
  if (text.empty()) return false;
  char32 cp;
  // A UTF-8 character has at most 4 bytes, and cutting the size before the cast keeps a very long
  // text from overflowing the int.
  const int len = static_cast<int>(std::min<size_t>(text.size(), 4));
  UniLib::DecodeStrict(text.data(), len, &cp);
  return HoldsFor(static_cast<int>(cp));
}

// Returns the length in bytes of the leading run that has the property. Each step is the byte
// count DecodeStrict consumed, so the result falls between characters: if the property holds just
// for 'a', "aab" gives 2.
int UnicodeProperty::Span(const char* text, int len) const {
  int pos = 0;
  while (pos < len) {
    char32 cp;
    const int n = UniLib::DecodeStrict(text + pos, len - pos, &cp);
    if (!HoldsFor(static_cast<int>(cp))) break;
    pos += n;
  }
  return pos;
}

int UnicodeProperty::SpanNot(const char* text, int len) const {
  int pos = 0;
  while (pos < len) {
    char32 cp;
    const int n = UniLib::DecodeStrict(text + pos, len - pos, &cp);
    if (HoldsFor(static_cast<int>(cp))) break;
    pos += n;
  }
  return pos;
}

// Here pos is the end of the part not yet accepted. If the property holds just for 'a', "baa"
// takes pos from 3 to 2 to 1, stops at 'b' and returns 3 - 1 = 2.
int UnicodeProperty::BackSpan(const char* text, int len) const {
  int pos = len;
  while (pos > 0) {
    char32 cp;
    const int n = UniLib::DecodeStrictBackward(text, pos, &cp);
    if (!HoldsFor(static_cast<int>(cp))) break;
    pos -= n;
  }
  return len > 0 ? len - pos : 0;
}

UnicodeText::const_iterator UnicodeProperty::Span(
    const UnicodeText::const_iterator& begin,
    const UnicodeText::const_iterator& end) const {
  const char* p = begin.utf8_data();
  const char* e = end.utf8_data();
  if (p == nullptr) return begin;
  while (p < e) {
    const int n = UniLib::LeadByteLength(static_cast<unsigned char>(*p));
    // A lead byte that announces more bytes than remain before the end stops the walk, so the
    // returned iterator does not pass the end.
    if (e - p < n) break;
    if (!HoldsFor(static_cast<int>(*MakeIteratorAt(p)))) break;
    p += n;
  }
  return MakeIteratorAt(p);
}

UnicodeText::const_iterator UnicodeProperty::SpanNot(
    const UnicodeText::const_iterator& begin,
    const UnicodeText::const_iterator& end) const {
  const char* p = begin.utf8_data();
  const char* e = end.utf8_data();
  if (p == nullptr) return begin;
  while (p < e) {
    const int n = UniLib::LeadByteLength(static_cast<unsigned char>(*p));
    if (e - p < n) break;
    // The one difference from Span above: the walk stops at the first character that has the
    // property.
    if (HoldsFor(static_cast<int>(*MakeIteratorAt(p)))) break;
    p += n;
  }
  return MakeIteratorAt(p);
}

int UnicodeProperty::Count(absl::string_view text) const {
  const char* p = text.data();
  int len = static_cast<int>(text.size());
  int count = 0;
  while (len > 0) {
    char32 cp;
    const int n = UniLib::DecodeStrict(p, len, &cp);
    // Ill-formed bytes take part too, under the code point DecodeStrict reports for them.
    if (HoldsFor(static_cast<int>(cp))) ++count;
    p += n;
    len -= n;
  }
  return count;
}

// ---------------------------------------------------------------------------
// UTF8StateTableProperty

namespace {

// kWalkDone says only that the entry for the last byte was read; the caller still has to judge its
// value, which may be an exit code. kWalkCutOff means the available bytes ended inside the
// character, and kWalkIllegal that an earlier entry led to no usable row.
enum WalkStatus { kWalkDone, kWalkIllegal, kWalkCutOff };

// Walks one character of the machine. `avail` bounds the bytes read; with
// the unbounded form (INT_MAX) the walk still stops at the first byte the
// table does not accept, so it never passes a terminator.
template <typename Entry>
WalkStatus WalkChar(const Entry* table, uint32_t total, uint32_t state0,
                    int shift, int exit_illegal, const unsigned char* p,
                    int avail, int* length, int* result) {
  const int n = UniLib::LeadByteLength(p[0]);
  *length = n;
  uint32_t row = state0;
  for (int i = 0; i < n; ++i) {
    if (i >= avail) return kWalkCutOff;
    const int e = table[row + p[i]];
    if (i == n - 1) {
      *result = e;
      return kWalkDone;
    }
    // Before the last byte an entry names the next row, so an exit code must be caught here or it
    // would be taken for a row number.
    if (e >= exit_illegal) return kWalkIllegal;
    // Rows hold 256 entries, one per byte value; with a shift of 8, entry 3 leads to the row at
    // offset 768.
    row = static_cast<uint32_t>(e) << shift;
    // The next byte may be as large as 255, so the whole row has to lie inside the table before it
    // is indexed.
    if (row + 256 > total) return kWalkIllegal;
  }
  return kWalkIllegal;  // not reached
}

template <typename Machine>
bool MachineHolds(const Machine& m, int exit_illegal, const char* text,
                  int avail) {
  if (avail <= 0) return false;
  int length, result;
  const WalkStatus status = WalkChar(
      m.state_table, m.total_size, m.state0, m.entry_shift, exit_illegal,
      reinterpret_cast<const unsigned char*>(text), avail, &length, &result);
  // Exit codes are nonzero as well, so a nonzero result alone does not prove the property.
  return status == kWalkDone && result != 0 && result < exit_illegal;
}

// In a scan machine a final entry of 0 means "go on". Anything else, including an ill-formed or
// cut-off character, ends the scan in front of that character, so the length returned covers whole
// characters.
template <typename Machine>
int MachineScan(const Machine& m, int exit_illegal, const char* text,
                int len) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  int pos = 0;
  while (pos < len) {
    int length, result;
    const WalkStatus status =
        WalkChar(m.state_table, m.total_size, m.state0, m.entry_shift,
                 exit_illegal, p + pos, len - pos, &length, &result);
    if (status != kWalkDone || result != 0) break;
    pos += length;
  }
  return pos;
}

template <typename Machine>
void CheckMachine(const Machine* m, const char* what) {
  CHECK(m != nullptr) << what << " machine missing";
  // WalkChar uses 256-entry rows, which fits only a shift of 8.
  CHECK_EQ(m->entry_shift, 8) << what;
  CHECK(m->state_table != nullptr) << what;
  // WalkChar reads the first row without a bounds check, so it is checked once here. The sum is
  // made in 64 bits so that it cannot wrap.
  CHECK_LE(static_cast<uint64_t>(m->state0) + 256, m->total_size) << what;
}

}  // namespace

// This constructor sets the first family of machines and the next one the second; the methods
// choose between them by testing pointers for null. The scan-not machine is optional.
UTF8StateTableProperty::UTF8StateTableProperty(
    const UTF8StateMachineObj* property, const UTF8StateMachineObj* scan,
    const UTF8StateMachineObj* scan_not)
    : prop_(property), scan_(scan), scan_not_(scan_not) {
  CheckMachine(property, "property");
  CheckMachine(scan, "scan");
  if (scan_not != nullptr) CheckMachine(scan_not, "scan-not");
}

UTF8StateTableProperty::UTF8StateTableProperty(
    const UTF8StateMachineObj_2* property, const UTF8StateMachineObj_2* scan,
    const UTF8StateMachineObj_2* scan_not)
    : prop2_(property), scan2_(scan), scan_not2_(scan_not) {
  CheckMachine(property, "property");
  CheckMachine(scan, "scan");
  if (scan_not != nullptr) CheckMachine(scan_not, "scan-not");
}

UTF8StateTableProperty::~UTF8StateTableProperty() = default;

bool UTF8StateTableProperty::HasGenericProperty(const char* text) const {
  if (text == nullptr) return false;
  if (prop_ != nullptr) return MachineHolds(*prop_, kExitIllegal, text, INT_MAX);
  return MachineHolds(*prop2_, kExitIllegal_2, text, INT_MAX);
}

bool UTF8StateTableProperty::HasGenericProperty(absl::string_view text) const {
  // An empty text gives length 0, which MachineHolds answers with false before reading a byte.
  const int len = static_cast<int>(std::min<size_t>(text.size(), 4));
  if (prop_ != nullptr) return MachineHolds(*prop_, kExitIllegal, text.data(), len);
  return MachineHolds(*prop2_, kExitIllegal_2, text.data(), len);
}

int UTF8StateTableProperty::GenericScan(absl::string_view text) const {
  // The scan counts in int, so of a longer text just the first INT_MAX bytes are scanned.
  const int len = static_cast<int>(
      std::min<size_t>(text.size(), static_cast<size_t>(INT_MAX)));
  if (scan_ != nullptr) return MachineScan(*scan_, kExitIllegal, text.data(), len);
  return MachineScan(*scan2_, kExitIllegal_2, text.data(), len);
}

int UTF8StateTableProperty::GenericScanNot(absl::string_view text) const {
  const int len = static_cast<int>(
      std::min<size_t>(text.size(), static_cast<size_t>(INT_MAX)));
  if (scan_not_ != nullptr) {
    return MachineScan(*scan_not_, kExitIllegal, text.data(), len);
  }
  if (scan_not2_ != nullptr) {
    return MachineScan(*scan_not2_, kExitIllegal_2, text.data(), len);
  }
  // With no scan-not machine, the base class decodes and asks HoldsFor(int), which ends in the
  // property machine. The qualified name matters: the override of SpanNot calls this method, so a
  // virtual call would recurse without end.
  return UnicodeProperty::SpanNot(text.data(), len);
}

bool UTF8StateTableProperty::HoldsFor(int c) const {
  char buf[4];
  int n = UniLib::EncodeUTF8Char(c, buf);
  // A value that has no encoding is judged as the replacement character, so the property of U+FFFD
  // decides.
  if (n == 0) n = UniLib::EncodeUTF8Char(UniLib::kReplacementChar, buf);
  return HasGenericProperty(absl::string_view(buf, n));
}

bool UTF8StateTableProperty::HoldsFor(
    const UnicodeText::const_iterator& it) const {
  // The iterator gives no length, so this uses the unbounded form, which reads no further than the
  // lead byte announces.
  return HasGenericProperty(it.utf8_data());
}

bool UTF8StateTableProperty::HoldsFor(absl::string_view text) const {
  return HasGenericProperty(text);
}

int UTF8StateTableProperty::Span(const char* text, int len) const {
  if (text == nullptr || len <= 0) return 0;
  return GenericScan(absl::string_view(text, len));
}

UnicodeText::const_iterator UTF8StateTableProperty::Span(
    const UnicodeText::const_iterator& begin,
    const UnicodeText::const_iterator& end) const {
  const char* p = begin.utf8_data();
  const char* e = end.utf8_data();
  if (p == nullptr || e <= p) return begin;
  // The scan stops only between characters, so the offset is a valid position for an iterator.
  return MakeIteratorAt(p + GenericScan(absl::string_view(p, e - p)));
}

int UTF8StateTableProperty::SpanNot(const char* text, int len) const {
  if (text == nullptr || len <= 0) return 0;
  return GenericScanNot(absl::string_view(text, len));
}

UnicodeText::const_iterator UTF8StateTableProperty::SpanNot(
    const UnicodeText::const_iterator& begin,
    const UnicodeText::const_iterator& end) const {
  // Without a scan-not machine the base class's iterator walk takes over, calling the iterator
  // form of HoldsFor for each character.
  if (scan_not_ == nullptr && scan_not2_ == nullptr) {
    return UnicodeProperty::SpanNot(begin, end);
  }
  const char* p = begin.utf8_data();
  const char* e = end.utf8_data();
  if (p == nullptr || e <= p) return begin;
  return MakeIteratorAt(p + GenericScanNot(absl::string_view(p, e - p)));
}

// ---------------------------------------------------------------------------
// EnumeratedUnicodeProperty

EnumeratedUnicodeProperty::EnumeratedUnicodeProperty() {
  tables_.reserve(10);
  // Table 0 is the root, indexed by a character's first byte. An entry of 0 means no member, -1
  // ends a member, and a positive entry is the index of the table for the next byte. Adding C3 A9
  // to an empty set puts 1 in tables_[0][0xC3] and -1 in tables_[1][0xA9]. Nothing links back to
  // the root, which leaves 0 free to mean "absent".
  tables_.emplace_back(256, 0);
}

EnumeratedUnicodeProperty::EnumeratedUnicodeProperty(const char32* codepoints,
                                                     int count)
    : EnumeratedUnicodeProperty() {
  for (int i = 0; i < count; ++i) AddOneChar(codepoints[i]);
}

EnumeratedUnicodeProperty::EnumeratedUnicodeProperty(
    absl::string_view codepoints)
    : EnumeratedUnicodeProperty() {
  if (!UniLib::IsStructurallyValid(codepoints)) {
    LOG(ERROR) << "Character list of " << codepoints.size()
               << " bytes is not well-formed UTF-8; ill-formed bytes skipped";
  }
  const char* p = codepoints.data();
  int len = static_cast<int>(codepoints.size());
  while (len > 0) {
    char32 cp;
    const int n = UniLib::DecodeStrict(p, len, &cp);
    // Ill-formed input also decodes to the replacement character, so that value counts as a real
    // list member only when its own three bytes stand in the text.
    const bool well_formed =
        cp != UniLib::kReplacementChar ||
        (n == 3 && absl::string_view(p, 3) == "\xEF\xBF\xBD");
    if (well_formed) AddOneUtf8Char(p, n);
    p += n;
    len -= n;
  }
}

EnumeratedUnicodeProperty::~EnumeratedUnicodeProperty() = default;

void EnumeratedUnicodeProperty::AddOneChar(int c) {
  char buf[4];
  const bool is_error = !UniLib::IsValidCodepoint(c);
  if (is_error) {
    LOG(ERROR) << "Not a Unicode scalar value, not added: " << c;
    return;
  }
  const int n = UniLib::EncodeUTF8Char(c, buf);
  AddOneUtf8Char(buf, n);
}

void EnumeratedUnicodeProperty::AddOneUtf8Char(const char* utf8, int len) {
  // Only single well-formed characters are accepted; they can never be a
  // prefix or an extension of another member.
  char32 cp;
  // The decode has to consume exactly len bytes: "ab" is refused because just 1 of its 2 bytes is
  // used.
  if (utf8 == nullptr || len <= 0 || len > 4 ||
      UniLib::DecodeStrict(utf8, len, &cp) != len ||
      !UniLib::IsStructurallyValid(absl::string_view(utf8, len))) {
    LOG(ERROR) << "Not one well-formed UTF-8 character (" << len
               << " bytes), not added";
    return;
  }
  int t = 0;
  for (int i = 0; i < len; ++i) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    const int m = tables_[t][b];
    if (i == len - 1) {
      // An entry of -1 passes this check, so adding a character twice is accepted and changes
      // nothing.
      CHECK(m <= 0) << " : " << i + 1 << "-byte UTF-8 sequence ("
                    << absl::CHexEscape(absl::string_view(utf8, len))
                    << ") is prefix of previously-seen UTF-8 sequence(s)";
      tables_[t][b] = -1;
      return;
    }
    CHECK(m != -1) << " : UTF-8 sequence is extension of previously-seen "
                   << i + 1 << "-byte UTF-8 sequence ("
                   << absl::CHexEscape(absl::string_view(utf8, len)) << ")";
    if (m > 0) {
      t = m;
    } else {
      // Links are stored as int16_t, whose largest value is 32767, and the index of the new table
      // equals the current size.
      CHECK_LT(tables_.size(), 32767u);
      const int next = static_cast<int>(tables_.size());
      // Growing the vector can move its tables, so the link is written afterwards, through
      // tables_[t] looked up again.
      tables_.emplace_back(256, 0);
      tables_[t][b] = static_cast<int16_t>(next);
      t = next;
    }
  }
}

bool EnumeratedUnicodeProperty::HoldsForInternal(const char* utf8) const {
  if (utf8 == nullptr) return false;
  int t = 0;
  // Members that share a lead byte have the same length, so a well-formed character is settled by
  // its last byte at the latest. Bytes after it are not read, which lets callers pass a buffer
  // with no terminator.
  for (int i = 0; i < 4; ++i) {
    const int e = tables_[t][static_cast<unsigned char>(utf8[i])];
    if (e == -1) return true;
    if (e == 0) return false;
    t = e;
  }
  return false;
}

bool EnumeratedUnicodeProperty::HoldsFor(int c) const {
  // An invalid value is not a member even when U+FFFD is, unlike in UTF8StateTableProperty, which
  // substitutes that character.
  if (!UniLib::IsValidCodepoint(c)) return false;
  char buf[4];
  UniLib::EncodeUTF8Char(c, buf);
  return HoldsForInternal(buf);
}

bool EnumeratedUnicodeProperty::HoldsFor(absl::string_view text) const {
  // HoldsForInternal takes no length and depends on a complete first character to know where to
  // stop, so the text is validated before the call.
  if (text.empty() || !UniLib::IsStructurallyValid(text)) return false;
  return HoldsForInternal(text.data());
}

// ---------------------------------------------------------------------------
// NegatedProperty and UnionProperty

bool NegatedProperty::HoldsFor(int c) const { return !property_.HoldsFor(c); }

// The run where the negation holds is the run where the inner property does not, so swapping the
// two calls keeps any table scan the inner property has.
int NegatedProperty::Span(const char* text, int len) const {
  return property_.SpanNot(text, len);
}

int NegatedProperty::SpanNot(const char* text, int len) const {
  return property_.Span(text, len);
}

bool UnionProperty::HoldsFor(int c) const {
  return first_.HoldsFor(c) || second_.HoldsFor(c);
}

// Lets the two properties take turns until neither advances. With letters 'a' in the first and
// digits in the second, "a1a!" goes to 2 in the first round and 3 in the second; the third adds
// nothing and 3 is returned.
int UnionProperty::Span(const char* text, int len) const {
  int pos = 0;
  while (pos < len) {
    const int a = first_.Span(text + pos, len - pos);
    pos += a;
    const int b = second_.Span(text + pos, len - pos);
    pos += b;
    if (a == 0 && b == 0) break;
  }
  return pos;
}

// Works like Span from the other end: text stays fixed while rest, the end handed to both
// properties, moves towards the front.
int UnionProperty::BackSpan(const char* text, int len) const {
  int rest = len;
  while (rest > 0) {
    const int a = first_.BackSpan(text, rest);
    rest -= a;
    const int b = second_.BackSpan(text, rest);
    rest -= b;
    if (a == 0 && b == 0) break;
  }
  return len > 0 ? len - rest : 0;
}

// The second property needs to search only the n bytes free of the first, so the nearer stop wins.
// With 'a' in the first and digits in the second, "xy1a" gives n = 3 and then 2.
int UnionProperty::SpanNot(const char* text, int len) const {
  const int n = first_.SpanNot(text, len);
  return second_.SpanNot(text, n);
}
