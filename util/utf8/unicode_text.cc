/*
 * Keeps UTF-8 bytes in a Repr that either owns a new[] buffer or aliases somebody else's bytes,
 * and hands them out as code points. Checked intake finds the first invalid byte, logs and
 * rewrites the text with ConvertToInterchangeValid, or rejects it with a status; Unsafe intake
 * stores the bytes and leaves only the two ends to RepairEdges. Whatever has to write first turns
 * an alias into an owned copy, so aliased bytes are never modified through the text. Iterators are
 * bare pointers into the buffer, so a call that reallocates, replaces or clears it leaves them
 * dangling.
 */
#include "util/utf8/unicode_text.h"

#include <glog/logging.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "absl/strings/str_cat.h"

namespace {

// Lenient one-character decoder of the sanitiser: returns the byte count of
// a character that decodes (encoded surrogates included), or 0.
int LenientCharLength(const unsigned char* p, int len) {
  if (len <= 0) return 0;
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  // The bounds test comes before the read, so a sequence cut short by len counts as undecodable
  // instead of being read past its end.
  auto cont = [&](int i) { return i < len && (p[i] & 0xC0) == 0x80; };
  if (c >= 0xC0 && c <= 0xDF) {
    if (!cont(1)) return 0;
    const char32 cp = ((c & 0x1F) << 6) | (p[1] & 0x3F);
    // Rejects overlong forms: C0 80 yields 0, below 0x80, so the caller treats both bytes as
    // malformed, one at a time.
    return cp >= 0x80 ? 2 : 0;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const char32 cp =
        ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    // Surrogates pass on purpose: ED A0 80 gives 0xD800 and length 3, so the sanitiser replaces it
    // by one space rather than three.
    return cp >= 0x800 ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF7) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const char32 cp = ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) |
                      ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    // F4 90 80 80 gives 0x110000, which is out of range, so it counts as four malformed bytes.
    return (cp >= 0x10000 && cp <= 0x10FFFF) ? 4 : 0;
  }
  return 0;
}

// Rate limit of the PointToUTF8 warning: at most once every 600 seconds for
// the whole process.
bool ShouldLogPointToWarning() {
  // -1 means that nothing was logged yet, which lets the first call through whatever the clock
  // reads.
  static std::atomic<int64_t> last_logged_s{-1};
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  int64_t last = last_logged_s.load(std::memory_order_relaxed);
  // A failed exchange reloads last. If another thread has just logged, the difference is now small
  // and the loop ends with false; after a spurious failure last is still old and the exchange is
  // tried again. Relaxed order is enough because no other data is published through this value.
  while (last < 0 || now - last >= 600) {
    if (last_logged_s.compare_exchange_weak(last, now,
                                            std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

// The intake warning. Only sizes are logged, never the text itself.
void LogNotInterchangeValid(const char* data, int len) {
  // Has to run before the bytes are sanitised, since the rewrite happens in place and the index of
  // the first invalid byte would be lost.
  LOG(WARNING) << "UTF-8 buffer is not interchange-valid. Buffer size " << len
               << ", first invalid byte index: "
               << UniLib::SpanInterchangeValid(data, len);
}

// Decodes the character at p the way iterators do (lead byte, no
// validation), reading only bytes before `end`.
char32 DecodeAt(const char* p, const char* end) {
  const unsigned char c = static_cast<unsigned char>(*p);
  // Unlike the iterators, this checks that the announced length fits before decoding. The caller
  // must ensure p < end, because the lead byte itself is read unconditionally.
  if (end - p < UniLib::LeadByteLength(c)) return UniLib::kReplacementChar;
  return UniLib::DecodeByLeadByte(p);
}

}  // namespace

// ---------------------------------------------------------------------------
// Repr

void UnicodeText::Repr::reserve(int new_capacity) {
  // Only an owned, existing buffer that is large enough may stay. An alias falls through even if
  // it is big enough, which is what MakeOwned and the appenders rely on to get a writable copy.
  if (ours_ && data_ != nullptr && capacity_ >= new_capacity) return;
  if (ours_ && data_ == nullptr && new_capacity <= 0) return;
  // Growing by half plus 20 keeps repeated appends cheap: capacities run 0, 20, 50, 95 unless the
  // request is larger.
  const int grown = capacity_ * 3 / 2 + 20;
  const int capacity = std::max(new_capacity, grown);
  char* buffer = new char[capacity];
  if (size_ > 0) std::memcpy(buffer, data_, size_);
  // The old buffer is released only after its bytes were copied; for an alias nothing is freed.
  FreeIfOwned();
  data_ = buffer;
  capacity_ = capacity;
  ours_ = true;
}

// Keeps the existing bytes up to the smaller of both sizes. A size of zero or less releases the
// buffer altogether instead of keeping it for reuse.
void UnicodeText::Repr::resize(int new_size) {
  if (new_size <= 0) {
    clear();
    return;
  }
  if (!ours_ || capacity_ < new_size) reserve(new_size);
  // Bytes gained by growing are zeroed, so no uninitialised memory becomes part of the text.
  if (new_size > size_) std::memset(data_ + size_, 0, new_size - size_);
  size_ = new_size;
}

void UnicodeText::Repr::clear() {
  FreeIfOwned();
  data_ = nullptr;
  size_ = capacity_ = 0;
  ours_ = true;
}

// Leaves the text owning its bytes, even if it was an alias before. Null or non-positive input
// empties it.
void UnicodeText::Repr::Copy(const char* data, int size) {
  if (size <= 0 || data == nullptr) {
    clear();
    return;
  }
  // The source may overlap the destination, which memcpy does not allow. The test spans the
  // capacity, not just the size, and covers aliased bytes too.
  if (data_ != nullptr && data >= data_ && data < data_ + capacity_) {
    // Copying a part of our own bytes: go through a temporary.
    std::string tmp(data, size);
    resize(size);
    std::memcpy(data_, tmp.data(), size);
    return;
  }
  resize(size);
  std::memcpy(data_, data, size);
}

// The buffer must come from new[], as FreeIfOwned uses delete[]. A negative size counts as 0 and
// the capacity is raised to at least the size; a null buffer gives empty text.
void UnicodeText::Repr::TakeOwnershipOf(char* data, int size, int capacity) {
  if (data == data_) return;  // already ours (or already aliased)
  FreeIfOwned();
  data_ = data;
  size_ = std::max(0, size);
  capacity_ = std::max(size_, capacity);
  ours_ = true;
  if (data_ == nullptr) size_ = capacity_ = 0;
}

// Stores only the pointer, so the bytes must outlive the text or its next change of content.
// Capacity equals size, as there is no spare room to write into.
void UnicodeText::Repr::PointTo(const char* data, int size) {
  size = std::max(0, size);
  if (ours_ && data_ != nullptr && data >= data_ && data < data_ + capacity_) {
    // Aliasing a part of our own buffer would leave it dangling: keep an
    // owned copy of that part instead.
    Copy(data, size);
    return;
  }
  FreeIfOwned();
  // Dropping const is acceptable only because each writer checks ours_ and copies first; a new
  // mutating method must do the same.
  data_ = const_cast<char*>(data);
  size_ = data == nullptr ? 0 : size;
  capacity_ = size_;
  ours_ = false;
}

void UnicodeText::Repr::append(const char* bytes, int byte_length) {
  if (byte_length <= 0 || bytes == nullptr) return;
  if (!ours_ || capacity_ < size_ + byte_length) {
    if (data_ != nullptr && bytes >= data_ && bytes < data_ + capacity_) {
      // The source lies in the buffer that reserve is about to free, so its offset is remembered
      // and applied to the new buffer. This makes appending a text to itself work.
      const std::ptrdiff_t offset = bytes - data_;
      reserve(size_ + byte_length);
      bytes = data_ + offset;
    } else {
      reserve(size_ + byte_length);
    }
  }
  std::memmove(data_ + size_, bytes, byte_length);
  size_ += byte_length;
}

void UnicodeText::Repr::append(char byte) {
  if (!ours_ || size_ >= capacity_) reserve(size_ + 1);
  data_[size_++] = byte;
}

void UnicodeText::Repr::swap(Repr& other) {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
  std::swap(ours_, other.ours_);
}

std::string UnicodeText::Repr::DebugString() const {
  char buf[160];
  std::snprintf(buf, sizeof(buf), "{Repr %p data=%p size=%d capacity=%d %s}",
                static_cast<const void*>(this),
                static_cast<const void*>(data_), size_, capacity_,
                ours_ ? "Owned" : "Alias");
  return buf;
}

// ---------------------------------------------------------------------------
// Construction and assignment

UnicodeText::UnicodeText(const UnicodeText& src) { Copy(src); }

// repr_ starts empty and owning, so the swap leaves src in exactly that state. An alias is moved
// as an alias, without copying.
UnicodeText::UnicodeText(UnicodeText&& src) noexcept { repr_.swap(src.repr_); }

// Both iterators must belong to the same text. The bytes are copied without a new validity check.
UnicodeText::UnicodeText(const const_iterator& first,
                         const const_iterator& last) {
  CHECK(first <= last) << " Incompatible iterators";
  repr_.Copy(first.it_, static_cast<int>(last.it_ - first.it_));
}

UnicodeText& UnicodeText::operator=(const UnicodeText& src) {
  if (this != &src) Copy(src);
  return *this;
}

UnicodeText& UnicodeText::operator=(UnicodeText&& src) noexcept {
  if (this != &src) {
    // The moved-from text is left empty, not aliasing bytes it no longer
    // controls.
    repr_.clear();
    repr_.swap(src.repr_);
  }
  return *this;
}

UnicodeText& UnicodeText::Copy(const UnicodeText& src) {
  if (this != &src) repr_.Copy(src.repr_.data_, src.repr_.size_);
  return *this;
}

void UnicodeText::clear() { repr_.clear(); }

// Relies on reserve never returning early for an alias, so a copy is made whatever the size.
void UnicodeText::MakeOwned() {
  if (!repr_.ours_) repr_.reserve(repr_.size_);
}

// Guards iteration at both ends: a leading continuation byte would let operator-- run off the
// front, and a lead byte announcing more bytes than remain would let operator++ and decoding run
// off the back. Bytes in the middle are left as they are.
void UnicodeText::RepairEdges() {
  const int len = repr_.size_;
  if (len <= 0) return;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(repr_.data_);
  bool bad = UniLib::IsTrailByte(s[0]);
  // A character has at most four bytes, so a lead byte that is cut off must be among the last
  // three. In "x\xE2\x82" E2 at index 1 announces 3 bytes, and 1 + 3 > 3 marks it as cut.
  for (int i = std::max(0, len - 3); i < len && !bad; ++i) {
    if (s[i] >= 0xC0 && i + UniLib::LeadByteLength(s[i]) > len) bad = true;
  }
  if (!bad) return;
  LOG(WARNING) << "UTF-8 text of " << len
               << " bytes starts or ends inside a character; repaired";
  MakeOwned();
  // The pointer is fetched again because MakeOwned may have moved the bytes to a new buffer.
  char* d = repr_.data_;
  if (UniLib::IsTrailByte(d[0])) d[0] = ' ';
  for (int i = std::max(0, len - 3); i < len; ++i) {
    const unsigned char c = static_cast<unsigned char>(d[i]);
    if (c >= 0xC0 && i + UniLib::LeadByteLength(c) > len) d[i] = ' ';
  }
}

// ---------------------------------------------------------------------------
// Taking bytes from outside

UnicodeText& UnicodeText::CopyUTF8(const char* buffer, int byte_length) {
  // Copying comes first so that the rewrite touches only our own bytes. Sanitising can shorten the
  // text but never lengthens it, so the buffer always suffices.
  repr_.Copy(buffer, byte_length);
  if (!UniLib::IsInterchangeValid(repr_.data_, repr_.size_)) {
    LogNotInterchangeValid(repr_.data_, repr_.size_);
    repr_.size_ = ConvertToInterchangeValid(repr_.data_, repr_.size_);
  }
  return *this;
}

UnicodeText& UnicodeText::UnsafeCopyUTF8(const char* buffer,
                                         int byte_length) {
  repr_.Copy(buffer, byte_length);
  RepairEdges();
  return *this;
}

UnicodeText& UnicodeText::TakeOwnershipOfUTF8(char* buffer, int byte_length,
                                              int byte_capacity) {
  repr_.TakeOwnershipOf(buffer, byte_length, byte_capacity);
  if (!UniLib::IsInterchangeValid(repr_.data_, repr_.size_)) {
    LogNotInterchangeValid(repr_.data_, repr_.size_);
    // Normally does nothing. It matters when the text already aliased this very buffer, because
    // TakeOwnershipOf then returns without taking it over.
    MakeOwned();
    repr_.size_ = ConvertToInterchangeValid(repr_.data_, repr_.size_);
  }
  return *this;
}

UnicodeText& UnicodeText::UnsafeTakeOwnershipOfUTF8(char* buffer,
                                                    int byte_length,
                                                    int byte_capacity) {
  repr_.TakeOwnershipOf(buffer, byte_length, byte_capacity);
  RepairEdges();
  return *this;
}

// Valid bytes are aliased and must outlive their use here; otherwise the text holds a sanitised
// copy and the caller's buffer stays untouched. Use is_owner() to tell which happened.
UnicodeText& UnicodeText::PointToUTF8(const char* buffer, int byte_length) {
  if (byte_length < 0 || buffer == nullptr) byte_length = 0;
  if (UniLib::IsInterchangeValid(buffer, byte_length)) {
    repr_.PointTo(buffer, byte_length);
  } else {
    if (ShouldLogPointToWarning()) LogNotInterchangeValid(buffer, byte_length);
    repr_.Copy(buffer, byte_length);
    repr_.size_ = ConvertToInterchangeValid(repr_.data_, repr_.size_);
  }
  return *this;
}

// Never repairs: on an error the text keeps its former content. Success means aliasing, so the
// viewed bytes must stay alive.
absl::Status UnicodeText::PointToUTF8WithStatus(absl::string_view utf8) {
  // Lengths are held as int, so a larger view is refused before the narrowing cast.
  if (utf8.size() > static_cast<size_t>(INT32_MAX)) {
    return absl::InvalidArgumentError("UTF-8 buffer is too large");
  }
  const int len = static_cast<int>(utf8.size());
  const int valid = UniLib::SpanInterchangeValid(utf8.data(), len);
  if (valid != len) {
    return absl::InvalidArgumentError(absl::StrCat(
        "UTF-8 buffer is not interchange-valid, first invalid byte index: ",
        valid));
  }
  repr_.PointTo(utf8.data(), len);
  return absl::OkStatus();
}

// Stays an alias unless an end needs repair, in which case RepairEdges switches to an owned copy.
UnicodeText& UnicodeText::UnsafePointToUTF8(const char* buffer,
                                            int byte_length) {
  repr_.PointTo(buffer, byte_length);
  RepairEdges();
  return *this;
}

// Aliases the bytes src currently uses, so src must neither be destroyed nor reallocate while this
// text is in use.
UnicodeText& UnicodeText::PointTo(const UnicodeText& src) {
  if (this != &src) repr_.PointTo(src.repr_.data_, src.repr_.size_);
  return *this;
}

UnicodeText& UnicodeText::PointTo(const const_iterator& first,
                                  const const_iterator& last) {
  CHECK(first <= last) << " Incompatible iterators";
  repr_.PointTo(first.it_, static_cast<int>(last.it_ - first.it_));
  return *this;
}

// ---------------------------------------------------------------------------
// Appending

UnicodeText& UnicodeText::append(const UnicodeText& u) {
  repr_.append(u.repr_.data_, u.repr_.size_);
  return *this;
}

UnicodeText& UnicodeText::append(const const_iterator& first,
                                 const const_iterator& last) {
  CHECK(first <= last) << " Incompatible iterators";
  repr_.append(first.it_, static_cast<int>(last.it_ - first.it_));
  return *this;
}

// Repair follows each call, so a character split over two calls is not joined: its lead byte is
// already a space when the rest arrives.
UnicodeText& UnicodeText::UnsafeAppendUTF8(const char* utf8, int len) {
  repr_.append(utf8, len);
  RepairEdges();
  return *this;
}

void UnicodeText::push_back(char32 c) {
  // Shortcut for printable ASCII. DEL (0x7F) is left out because it is not interchange-valid; tab
  // and line feed take the longer path below.
  if (c >= 0x20 && c <= 0x7E) {
    repr_.append(static_cast<char>(c));
    return;
  }
  if (!UniLib::IsInterchangeValid(c)) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "U+%04X", static_cast<unsigned>(c));
    LOG(WARNING) << "Not an interchange-valid Unicode code point: " << buf;
    repr_.append(' ');
    return;
  }
  char bytes[4];
  const int n = UniLib::EncodeUTF8Char(c, bytes);
  repr_.append(bytes, n);
}

// ---------------------------------------------------------------------------
// Reading

int UnicodeText::size() const {
  int count = 0;
  for (int i = 0; i < repr_.size_; ++i) {
    if (!UniLib::IsTrailByte(repr_.data_[i])) ++count;
  }
  return count;
}

UnicodeText::const_iterator UnicodeText::find(const UnicodeText& look,
                                              const_iterator start_pos) const {
  CHECK(start_pos.utf8_data() >= utf8_data());
  CHECK(start_pos.utf8_data() <= utf8_data() + utf8_length());
  return UnsafeFind(look, start_pos);
}

UnicodeText::const_iterator UnicodeText::find(const UnicodeText& look) const {
  return UnsafeFind(look, begin());
}

UnicodeText::const_iterator UnicodeText::UnsafeFind(
    const UnicodeText& look, const_iterator start_pos) const {
  const char* start = start_pos.it_;
  const char* text_end = repr_.data_ + repr_.size_;
  // An empty needle matches at once, before start_pos is checked against the text.
  if (look.repr_.size_ == 0) return start_pos;
  if (start == nullptr || start < repr_.data_ || start > text_end) {
    return end();
  }
  // A plain byte search is enough: in well-formed UTF-8 a lead byte never equals a continuation
  // byte, so a match cannot begin inside a character.
  const absl::string_view haystack(start, text_end - start);
  const absl::string_view needle(look.repr_.data_, look.repr_.size_);
  const size_t pos = haystack.find(needle);
  if (pos == absl::string_view::npos) return end();
  return const_iterator(start + pos);
}

// Looks for the encoded U+FFFD itself. A stray continuation byte, which merely reads as U+FFFD, is
// not found.
bool UnicodeText::HasReplacementChar() const {
  const absl::string_view bytes(repr_.data_, repr_.size_);
  return bytes.find("\xEF\xBF\xBD") != absl::string_view::npos;
}

std::string UnicodeText::UTF8Substring(const const_iterator& first,
                                       const const_iterator& last) {
  CHECK(first <= last) << " Incompatible iterators";
  if (first.it_ == nullptr) return std::string();
  return std::string(first.it_, last.it_ - first.it_);
}

UnicodeText::const_iterator UnicodeText::MakeIterator(const char* p) const {
  CHECK(p != nullptr);
  const char* start = utf8_data();
  const char* end = start + utf8_length();
  CHECK(p >= start);
  CHECK(p <= end);
  // The end position is tested first because there is no byte to read there.
  CHECK(p == end || !UniLib::IsTrailByte(*p));
  return const_iterator(p);
}

std::string UnicodeText::DebugString() const {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "{UnicodeText %p chars=%d repr=",
                static_cast<const void*>(this), size());
  return absl::StrCat(buf, repr_.DebugString(), "}");
}

bool operator==(const UnicodeText& lhs, const UnicodeText& rhs) {
  if (&lhs == &rhs) return true;
  if (lhs.repr_.size_ != rhs.repr_.size_) return false;
  // Empty texts may hold null pointers, which must not reach memcmp.
  if (lhs.repr_.size_ == 0) return true;
  return std::memcmp(lhs.repr_.data_, rhs.repr_.data_, lhs.repr_.size_) == 0;
}

// Works in place because out never overtakes in: each replacement consumes at least one byte and
// writes one. "a\xED\xA0\x80" followed by "b" shrinks from 5 bytes to 3, with b moved from index 4
// to 2.
int UnicodeText::ConvertToInterchangeValid(char* buffer, int len) {
  if (len <= 0 || buffer == nullptr) return 0;
  const unsigned char* src = reinterpret_cast<const unsigned char*>(buffer);
  int in = 0;
  int out = 0;
  while (in < len) {
    const int valid = UniLib::SpanInterchangeValid(buffer + in, len - in);
    if (valid > 0) {
      std::memmove(buffer + out, buffer + in, valid);
      in += valid;
      out += valid;
    }
    if (in >= len) break;
    // The span stopped here, so this character is disallowed or malformed. A decodable one is
    // skipped whole; otherwise a single byte is skipped and scanning resumes at the next.
    const int n = LenientCharLength(src + in, len - in);
    in += n > 0 ? n : 1;
    buffer[out++] = ' ';
  }
  return out;
}

// ---------------------------------------------------------------------------
// Iterator

UnicodeText::const_iterator& UnicodeText::const_iterator::operator--() {
  // There is no lower bound: the iterator must not be at the beginning, and the scan needs a byte
  // that is not a continuation byte to stop at.
  --it_;
  while (UniLib::IsTrailByte(*it_)) --it_;
  return *this;
}

// Writes no terminating NUL; buf needs room for the whole character.
int UnicodeText::const_iterator::get_utf8(char* buf) const {
  const int n = utf8_length();
  std::memcpy(buf, it_, n);
  return n;
}

std::string UnicodeText::const_iterator::get_utf8_string() const {
  return std::string(it_, utf8_length());
}

int UnicodeText::const_iterator::utf8_length() const {
  const unsigned char c = static_cast<unsigned char>(*it_);
  if (c < 0x80) return 1;
  if (c < 0xC0) return 1;  // stray continuation byte: stands alone
  return UniLib::LeadByteLength(c);
}

std::string UnicodeText::const_iterator::DebugString() const {
  char buf[48];
  std::snprintf(buf, sizeof(buf), "{iter %p}", static_cast<const void*>(it_));
  return buf;
}

// ---------------------------------------------------------------------------
// Free functions

int distance(const UnicodeText::const_iterator& first,
             const UnicodeText::const_iterator& last) {
  int n = 0;
  const char* p = first.it_;
  const char* end = last.it_;
  // Steps like operator++, so a stray continuation byte counts as one. The less-than test also
  // ends the walk if a step passes the end.
  while (p < end) {
    p += UniLib::LeadByteLength(static_cast<unsigned char>(*p));
    ++n;
  }
  return n;
}

std::string CodepointString(const UnicodeText& t) {
  std::string result;
  const char* p = t.utf8_data();
  const char* end = p + t.utf8_length();
  char buf[16];
  while (p < end) {
    std::snprintf(buf, sizeof(buf), "%X ",
                  static_cast<unsigned>(DecodeAt(p, end)));
    result += buf;
    p += UniLib::LeadByteLength(static_cast<unsigned char>(*p));
  }
  return result;
}

UnicodeText UTF32ToUnicodeText(const std::u32string& utf32) {
  UnicodeText text;
  for (const char32_t c : utf32) {
    const char32 cp = static_cast<char32>(c);
    // Substituting the space here keeps push_back from logging a warning for each bad code point.
    text.push_back(UniLib::IsInterchangeValid(cp) ? cp : 0x20);
  }
  return text;
}

// Does no validation: the values are whatever the lead bytes decode to, so unchecked text can
// yield surrogates or values above 0x10FFFF.
std::u32string UnicodeTextToUTF32(const UnicodeText& text) {
  std::u32string result;
  const char* p = text.utf8_data();
  const char* end = p + text.utf8_length();
  while (p < end) {
    result.push_back(static_cast<char32_t>(DecodeAt(p, end)));
    p += UniLib::LeadByteLength(static_cast<unsigned char>(*p));
  }
  return result;
}
