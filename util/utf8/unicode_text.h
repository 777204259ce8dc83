// UnicodeText: UTF-8 text that owns or aliases its bytes and is read by
// code point.
//
// Every operation that takes bytes from outside checks that they are
// interchange-valid UTF-8 (well-formed, and no C0/C1 controls other than
// tab, LF, FF and CR, no surrogates, no non-characters). Offending bytes are
// replaced by spaces (one space per disallowed but well-formed character,
// one per byte of malformed UTF-8). Operations named Unsafe... skip that
// check for callers that already hold valid text; they still repair a
// character cut off at either end of the text so that iteration never
// leaves the buffer.

#ifndef UTIL_UTF8_UNICODE_TEXT_H_
#define UTIL_UTF8_UNICODE_TEXT_H_

#include <cstddef>
#include <iterator>
#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "util/utf8/unilib.h"

class UnicodeText {
 public:
  class const_iterator {
   public:
    typedef std::bidirectional_iterator_tag iterator_category;
    typedef char32 value_type;
    typedef std::ptrdiff_t difference_type;
    typedef void pointer;
    typedef char32 reference;  // dereferencing yields a value

    const_iterator() : it_(nullptr) {}
    const_iterator(const const_iterator& other) = default;
    const_iterator& operator=(const const_iterator& other) = default;

    // The code point at this position, decoded from the lead byte without
    // validation (UniLib::DecodeByLeadByte): a stray continuation byte reads
    // as U+FFFD. Every way of filling a text leaves no character cut off at
    // its end, so this never reads past it.
    char32 operator*() const { return UniLib::DecodeByLeadByte(it_); }

    // Advances by the length the lead byte announces (1 for a stray
    // continuation byte).
    const_iterator& operator++() {
      it_ += UniLib::LeadByteLength(static_cast<unsigned char>(*it_));
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator result(*this);
      ++*this;
      return result;
    }
    // Steps back one byte and then over continuation bytes.
    const_iterator& operator--();
    const_iterator operator--(int) {
      const_iterator result(*this);
      --*this;
      return result;
    }

    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.it_ == b.it_;
    }
    friend bool operator!=(const const_iterator& a, const const_iterator& b) {
      return a.it_ != b.it_;
    }
    friend bool operator<(const const_iterator& a, const const_iterator& b) {
      return a.it_ < b.it_;
    }
    friend bool operator<=(const const_iterator& a, const const_iterator& b) {
      return a.it_ <= b.it_;
    }
    friend bool operator>(const const_iterator& a, const const_iterator& b) {
      return a.it_ > b.it_;
    }
    friend bool operator>=(const const_iterator& a, const const_iterator& b) {
      return a.it_ >= b.it_;
    }

    // Copies the 1 to 4 bytes of the code point into buf; returns the count.
    int get_utf8(char* buf) const;
    std::string get_utf8_string() const;
    int utf8_length() const;
    const char* utf8_data() const { return it_; }
    std::string DebugString() const;

   private:
    friend class UnicodeText;
    friend class UnicodeProperty;
    friend int distance(const const_iterator& first,
                        const const_iterator& last);
    explicit const_iterator(const char* it) : it_(it) {}

    const char* it_;
  };

  typedef std::reverse_iterator<const_iterator> const_reverse_iterator;
  typedef const_iterator iterator;

  UnicodeText() = default;
  UnicodeText(const UnicodeText& src);
  UnicodeText(UnicodeText&& src) noexcept;
  // Copies the bytes between two iterators of one text.
  UnicodeText(const const_iterator& first, const const_iterator& last);
  ~UnicodeText() = default;

  UnicodeText& operator=(const UnicodeText& src);
  UnicodeText& operator=(UnicodeText&& src) noexcept;
  UnicodeText& Copy(const UnicodeText& src);

  // Taking bytes from outside. The checked forms warn and sanitise.
  UnicodeText& CopyUTF8(const char* utf8_buffer, int byte_length);
  UnicodeText& UnsafeCopyUTF8(const char* utf8_buffer, int byte_length);
  // Adopts a buffer allocated with new[]; the text will delete[] it.
  UnicodeText& TakeOwnershipOfUTF8(char* utf8_buffer, int byte_length,
                                   int byte_capacity);
  UnicodeText& UnsafeTakeOwnershipOfUTF8(char* utf8_buffer, int byte_length,
                                         int byte_capacity);
  UnicodeText& PointToUTF8(const char* utf8_buffer, int byte_length);
  absl::Status PointToUTF8WithStatus(absl::string_view utf8);
  UnicodeText& UnsafePointToUTF8(const char* utf8_buffer, int byte_length);
  UnicodeText& PointTo(const UnicodeText& src);
  UnicodeText& PointTo(const const_iterator& first,
                       const const_iterator& last);

  // Appending.
  UnicodeText& append(const UnicodeText& u);
  UnicodeText& append(const const_iterator& first,
                      const const_iterator& last);
  UnicodeText& UnsafeAppendUTF8(const char* utf8, int len);
  // Appends a code point; one that is not interchange-valid is logged and
  // appended as a space.
  void push_back(char32 codepoint);

  void clear();
  // Makes room for at least `byte_capacity` bytes (always leaves the text
  // owning its buffer).
  void reserve(int byte_capacity) { repr_.reserve(byte_capacity); }

  // Reading.
  const_iterator begin() const { return const_iterator(repr_.data_); }
  const_iterator end() const {
    return const_iterator(repr_.data_ + repr_.size_);
  }
  const_reverse_iterator rbegin() const {
    return const_reverse_iterator(end());
  }
  const_reverse_iterator rend() const {
    return const_reverse_iterator(begin());
  }

  // Number of code points.
  int size() const;
  bool empty() const { return repr_.size_ == 0; }
  const char* utf8_data() const { return repr_.data_; }
  int utf8_length() const { return repr_.size_; }
  // Capacity of the buffer and whether the text owns it.
  int utf8_capacity() const { return repr_.capacity_; }
  bool is_owner() const { return repr_.ours_; }

  const_iterator find(const UnicodeText& look, const_iterator start_pos) const;
  const_iterator find(const UnicodeText& look) const;
  const_iterator UnsafeFind(const UnicodeText& look,
                            const_iterator start_pos) const;

  bool HasReplacementChar() const;

  static std::string UTF8Substring(const const_iterator& first,
                                   const const_iterator& last);

  // The iterator at byte position p, which must lie inside the text on a
  // character boundary.
  const_iterator MakeIterator(const char* p) const;

  std::string DebugString() const;

  friend bool operator==(const UnicodeText& lhs, const UnicodeText& rhs);
  friend bool operator!=(const UnicodeText& lhs, const UnicodeText& rhs) {
    return !(lhs == rhs);
  }

  // Replaces, in place, everything that is not interchange-valid by spaces
  // and returns the new length (never longer than `len`).
  static int ConvertToInterchangeValid(char* buffer, int len);

 private:
  class Repr {
   public:
    Repr() = default;
    ~Repr() { FreeIfOwned(); }
    Repr(const Repr&) = delete;
    Repr& operator=(const Repr&) = delete;

    void reserve(int new_capacity);
    void resize(int size);
    void clear();
    void Copy(const char* data, int size);
    void TakeOwnershipOf(char* data, int size, int capacity);
    void PointTo(const char* data, int size);
    void append(const char* bytes, int byte_length);
    void append(char byte);
    void swap(Repr& other);
    std::string DebugString() const;

    char* data_ = nullptr;
    int size_ = 0;
    int capacity_ = 0;
    bool ours_ = true;

   private:
    void FreeIfOwned() {
      if (ours_ && data_ != nullptr) delete[] data_;
    }
  };

  // Replaces a character cut off at either end of the bytes by spaces, for
  // text stored without the interchange check.
  void RepairEdges();
  // Turns an alias into an owned copy.
  void MakeOwned();

  Repr repr_;
};

// Number of code points between two iterators (0 unless first < last).
int distance(const UnicodeText::const_iterator& first,
             const UnicodeText::const_iterator& last);

// Each code point as upper-case hexadecimal followed by a blank ("%X ").
std::string CodepointString(const UnicodeText& t);

// Builds a text from UTF-32; code points that are not interchange-valid
// become spaces silently.
UnicodeText UTF32ToUnicodeText(const std::u32string& utf32);
std::u32string UnicodeTextToUTF32(const UnicodeText& text);

#endif  // UTIL_UTF8_UNICODE_TEXT_H_
