// Named character-property sets: punctuation, symbol, separator, digit and
// katakana classes, each a CharProperty with a fixed name, found by name
// through the CharPropertyWrapper registry.
//
// Each name N has three functions:
//   N_char_property()          the class (built on first use, never freed);
//   is_N(int c)                whether the code point is a member;
//   is_N(const char* s, int n) whether the first character of s[0, n) is a
//                              member; false when the text is empty or not
//                              well-formed UTF-8 as a whole.
// The classes are read-only once built and may be used from any thread.

#ifndef I18N_UTILS_CHAR_PROPERTY_H_
#define I18N_UTILS_CHAR_PROPERTY_H_

#include <string>

#include "absl/container/btree_set.h"
#include "util/utf8/unicode_property.h"

class CharProperty : public EnumeratedUnicodeProperty {
 public:
  // Builds from a code-point list: a sequence of ints read left to right,
  // where the four ints -1, lower, upper, -2 denote the inclusive range
  // lower..upper and every other int is one code point. The name is not
  // copied and must outlive the class.
  CharProperty(const char* name, const int* list, int count);
  // Builds an empty class and calls `init` on it.
  CharProperty(const char* name, void (*init)(CharProperty*));
  ~CharProperty() override;

  CharProperty(const CharProperty&) = delete;
  CharProperty& operator=(const CharProperty&) = delete;

  // Building. Broken arguments (invalid code points, reversed ranges,
  // unknown class names) are programming errors and fail a check.
  void AddCharSpec(const int* list, int count);
  void AddChar(int c);
  // Inclusive; nothing when upper is below lower.
  void AddCharRange(int lower, int upper);
  // Adds every value 0..255 for which the predicate returns non-zero.
  void AddAsciiPredicate(int (*predicate)(int));
  // Adds every member of the named class.
  void AddCharProperty(const char* name);

  // The named class, or null (logging an error) when no class has that
  // name. A null name is read as the empty name.
  static const CharProperty* Lookup(const char* name);

  // For a negative c the smallest member; for a member c the next larger
  // member; -1 when the class is empty, c is the largest member or c is not
  // a member.
  int NextElementAfter(int c) const;

  // "%d" for negative values, "'%c'" for 0..127, "0x%04X" up to 0xFFFF,
  // "0x%X" above.
  static std::string UnicodeToString(int c);

  const char* name() const { return name_; }
  // Number of members.
  int size() const { return static_cast<int>(chars_.size()); }

 private:
  const char* const name_;
  absl::btree_set<int> chars_;
};

// The registrable family: one subclass per name, N + "CharPropertyWrapper",
// whose GetCharProperty returns the class of that name.
class CharPropertyWrapper {
 public:
  virtual ~CharPropertyWrapper();
  // The class; not owned by the wrapper.
  virtual const CharProperty* GetCharProperty() = 0;
};

#define DECLARE_CHAR_PROPERTY(name)          \
  const CharProperty* name##_char_property(); \
  bool is_##name(int c);                      \
  bool is_##name(const char* str, int len);

DECLARE_CHAR_PROPERTY(start_sentence_punc)
DECLARE_CHAR_PROPERTY(end_sentence_punc)
DECLARE_CHAR_PROPERTY(open_expr_punc)
DECLARE_CHAR_PROPERTY(close_expr_punc)
DECLARE_CHAR_PROPERTY(open_quote)
DECLARE_CHAR_PROPERTY(close_quote)
DECLARE_CHAR_PROPERTY(open_punc)
DECLARE_CHAR_PROPERTY(close_punc)
DECLARE_CHAR_PROPERTY(leading_sentence_punc)
DECLARE_CHAR_PROPERTY(trailing_sentence_punc)
DECLARE_CHAR_PROPERTY(currency_symbol)
DECLARE_CHAR_PROPERTY(open_bookquote)
DECLARE_CHAR_PROPERTY(close_bookquote)
DECLARE_CHAR_PROPERTY(noncurrency_token_prefix_symbol)
DECLARE_CHAR_PROPERTY(token_prefix_symbol)
DECLARE_CHAR_PROPERTY(token_suffix_symbol)
DECLARE_CHAR_PROPERTY(subscript_symbol)
DECLARE_CHAR_PROPERTY(superscript_symbol)
DECLARE_CHAR_PROPERTY(connector_punc)
DECLARE_CHAR_PROPERTY(dash_punc)
DECLARE_CHAR_PROPERTY(other_punc)
DECLARE_CHAR_PROPERTY(punctuation)
DECLARE_CHAR_PROPERTY(line_separator)
DECLARE_CHAR_PROPERTY(paragraph_separator)
DECLARE_CHAR_PROPERTY(space_separator)
DECLARE_CHAR_PROPERTY(separator)
DECLARE_CHAR_PROPERTY(digit)
DECLARE_CHAR_PROPERTY(katakana)
DECLARE_CHAR_PROPERTY(directional_formatting_code)
DECLARE_CHAR_PROPERTY(punctuation_or_symbol)

#undef DECLARE_CHAR_PROPERTY

#endif  // I18N_UTILS_CHAR_PROPERTY_H_
