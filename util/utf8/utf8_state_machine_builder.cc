// Compiles a set of code points into a UTF-8 state machine (the format is
// described in unicode_property.h).

#include <glog/logging.h>

#include <map>
#include <vector>

#include "util/utf8/unicode_property.h"

namespace {

// Builds the table row by row, 256 entries each. An entry is the number of the next row, an exit
// code, or a final value for the finished character. The builder keeps a reference to the member
// set, which must outlive it and cover U+0000..U+10FFFF.
class MachineBuilder {
 public:
  MachineBuilder(const std::vector<bool>& members, UTF8StateMachineKind kind,
                 bool two_byte)
      : members_(members), kind_(kind) {
    exit_illegal_ = two_byte ? kExitIllegal_2 : kExitIllegal;
    exit_reject_ = two_byte ? kExitReject_2 : kExitReject;
  }

  std::vector<uint16_t> Build() {
    // Reserving number 0 first keeps continuation rows from taking it, as 0 also serves as a final
    // value. The start row is collected in a local because ContRow appends to rows_ and may
    // reallocate it.
    rows_.emplace_back(256, 0);  // row 0: the start row, filled last
    std::vector<uint16_t> start(256, 0);
    for (int b = 0; b < 256; ++b) {
      if (b < 0x80) {
        start[b] = Value(b);
      } else if (b < 0xC0) {
        start[b] = IllFormedFinal();
      } else if (b < 0xC2) {
        start[b] = exit_illegal_;
      } else if (b < 0xE0) {
        start[b] = ContRow(b & 0x1F, 1, 0x80, 0xBF);
      } else if (b < 0xF0) {
        // Only E0 narrows the range here, to exclude overlong forms. ED keeps 80..BF, and Value
        // treats the resulting surrogates as non-members.
        const int lo = b == 0xE0 ? 0xA0 : 0x80;
        start[b] = ContRow(b & 0x0F, 2, lo, 0xBF);
      } else if (b <= 0xF4) {
        const int lo = b == 0xF0 ? 0x90 : 0x80;
        const int hi = b == 0xF4 ? 0x8F : 0xBF;
        start[b] = ContRow(b & 0x07, 3, lo, hi);
      } else {
        start[b] = exit_illegal_;
      }
    }
    rows_[0] = start;
    std::vector<uint16_t> entries;
    entries.reserve(rows_.size() * 256);
    for (const auto& row : rows_) {
      entries.insert(entries.end(), row.begin(), row.end());
    }
    return entries;
  }

 private:
  uint16_t IllFormedFinal() const {
    return kind_ == UTF8StateMachineKind::kProperty ? 0 : exit_illegal_;
  }

  uint16_t Value(char32 cp) const {
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    const bool member = !surrogate && members_[cp];
    switch (kind_) {
      case UTF8StateMachineKind::kProperty:
        return member ? 1 : 0;
      case UTF8StateMachineKind::kScan:
        return member ? 0 : exit_reject_;
      case UTF8StateMachineKind::kScanNot:
        return member ? exit_reject_ : 0;
    }
    return 0;
  }

  // The row for a continuation byte of a character whose bits so far are
  // `prefix`, with `remaining` bytes still to come (this one included).
  // Bytes lo..hi continue the character; all others make it ill-formed.
  uint16_t ContRow(char32 prefix, int remaining, int lo, int hi) {
    // An unexpected last byte takes IllFormedFinal, which is 0 for kProperty; an earlier one exits
    // as illegal for any kind.
    std::vector<uint16_t> row(256,
                              remaining == 1 ? IllFormedFinal() : exit_illegal_);
    for (int b = lo; b <= hi; ++b) {
      // For E4 B8 AD the prefix 4 becomes 0x138, then 0x4E2D, which Value looks up.
      const char32 bits = (prefix << 6) | (b & 0x3F);
      row[b] = remaining == 1 ? Value(bits) : ContRow(bits, remaining - 1,
                                                      0x80, 0xBF);
    }
    return Intern(row);
  }

  // Equal rows share one number, so large uniform stretches of code points cost few rows. Numbers
  // must stay below exit_illegal_, or a row could be read as that exit; the CHECK aborts
  // otherwise.
  uint16_t Intern(const std::vector<uint16_t>& row) {
    auto it = index_.find(row);
    if (it != index_.end()) return it->second;
    const size_t number = rows_.size();
    CHECK_LT(number, static_cast<size_t>(exit_illegal_))
        << "too many rows for the entry width";
    rows_.push_back(row);
    index_.emplace(row, static_cast<uint16_t>(number));
    return static_cast<uint16_t>(number);
  }

  const std::vector<bool>& members_;
  const UTF8StateMachineKind kind_;
  int exit_illegal_;
  int exit_reject_;
  std::vector<std::vector<uint16_t>> rows_;
  std::map<std::vector<uint16_t>, uint16_t> index_;
};

}  // namespace

UTF8StateMachineTable BuildUTF8StateMachine(
    const std::vector<std::pair<char32, char32>>& ranges,
    UTF8StateMachineKind kind, bool two_byte) {
  std::vector<bool> members(0x110000, false);
  for (const auto& range : ranges) {
    // Ranges include both ends and are clipped to the code space; overlapping ones are harmless,
    // and a reversed one adds nothing.
    const char32 lo = std::max<char32>(range.first, 0);
    const char32 hi = std::min<char32>(range.second, 0x10FFFF);
    for (char32 c = lo; c <= hi; ++c) members[c] = true;
  }
  UTF8StateMachineTable table;
  table.two_byte = two_byte;
  table.entries = MachineBuilder(members, kind, two_byte).Build();
  const uint32_t total = static_cast<uint32_t>(table.entries.size());
  if (!two_byte) {
    table.bytes.assign(table.entries.begin(), table.entries.end());
    // Holds a raw pointer into table.bytes, so it is set only once that vector is filled; growing
    // the vector later could invalidate it.
    table.obj = UTF8StateMachineObj{0, total, 8, table.bytes.data()};
  } else {
    table.obj_2 = UTF8StateMachineObj_2{0, total, 8, table.entries.data()};
  }
  return table;
}
