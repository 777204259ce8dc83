/*
 * Builds thirty named sets of code points, from tables or as unions of other sets, and makes them
 * reachable both by accessor function and by name. Additions from tables, ranges, predicates and
 * other classes all end in AddChar, which fills the ordered set used for enumeration and the base
 * class used for membership tests. A derived class names its parents; AddCharProperty finds them
 * through Lookup, which goes from alias to wrapper to accessor and so builds a parent on demand.
 * Registration has to come before any lookup, and the parent relation must stay free of cycles.
 */
#include "i18n/utils/char_property.h"

#include <glog/logging.h>

#include <cstdio>
#include <memory>
#include <mutex>  // NOLINT: std::call_once

#include "absl/strings/ascii.h"
#include "util/registry/registry.h"
#include "util/utf8/unilib.h"

namespace {

using CharPropertyRegistry = registry::ClassRegistry<CharPropertyWrapper>;

// Where the registrations are recorded as coming from.
constexpr char kRegistrationFile[] = "i18n/utf8/char_properties";
// All thirty classes report this same location. The unit test compares both values, so they are
// not to be adjusted when the code moves.
constexpr int kRegistrationLine = 28;

// The C library's classification in the "C" locale, independent of the
// process's current locale: only ASCII values qualify.
int IsAsciiPunct(int c) {
  // The range test must come before the cast, which keeps only the low eight bits: 0x121 would
  // turn into 0x21 and pass as an exclamation mark.
  return c >= 0 && c < 128 && absl::ascii_ispunct(static_cast<unsigned char>(c));
}
int IsAsciiSpace(int c) {
  return c >= 0 && c < 128 && absl::ascii_isspace(static_cast<unsigned char>(c));
}

// Declared early because Lookup calls it, while its body needs the Register_ functions that the
// macro generates further down.
void RegisterCharProperties();

}  // namespace

// ---------------------------------------------------------------------------
// CharProperty

CharProperty::CharProperty(const char* name, const int* list, int count)
    : name_(name == nullptr ? "" : name) {
  // The name is already set at this point, which matters because a failed check in the list prints
  // it. A null name was replaced by "" so that it can be printed too.
  AddCharSpec(list, count);
}

// `init` receives the object while it is still being constructed, but with its name and empty set
// ready, so it can call the Add functions. A null `init` leaves the class empty.
CharProperty::CharProperty(const char* name, void (*init)(CharProperty*))
    : name_(name == nullptr ? "" : name) {
  if (init != nullptr) init(this);
}

CharProperty::~CharProperty() = default;

// For {-1, 0x41, 0x43, -2, 0x61} the first four ints add 0x41 to 0x43 and move i to 4, then 0x61
// is added alone. A null list or a count of zero or less adds nothing.
void CharProperty::AddCharSpec(const int* list, int count) {
  if (list == nullptr) return;
  int i = 0;
  while (i < count) {
    // The bound comes first so that list[i + 3] is never read past the end. A -1 without its
    // matching -2 falls through to AddChar, whose check rejects it, so a truncated range is not
    // silently accepted.
    if (i + 3 < count && list[i] == -1 && list[i + 3] == -2) {
      const int lower = list[i + 1];
      const int upper = list[i + 2];
      // AddCharRange would treat a reversed range as empty, so a mistyped table entry has to be
      // caught here.
      CHECK(lower <= upper) << ": invalid char range in " << name_ << ": ["
                            << UnicodeToString(lower) << ", "
                            << UnicodeToString(upper) << "]";
      AddCharRange(lower, upper);
      i += 4;
    } else {
      AddChar(list[i]);
      i += 1;
    }
  }
}

// The one place where members enter. Both stores are updated together, so the enumerated members
// and those that HoldsFor reports stay the same.
void CharProperty::AddChar(int c) {
  // Checked before either store is touched. Surrogates such as 0xD800 fail as well as negative
  // values.
  CHECK(UniLib::IsValidCodepoint(c))
      << "Unicode in " << name_ << " out of range: " << UnicodeToString(c);
  // The ordered set serves NextElementAfter and size(), and it ignores duplicates, so overlapping
  // sources do not inflate the count.
  chars_.insert(c);
  AddOneChar(c);
}

// Each value passes the check in AddChar, so a range that crosses the surrogates is fatal: 0xD7FF
// to 0xE000 fails at 0xD800.
void CharProperty::AddCharRange(int lower, int upper) {
  for (int c = lower; c <= upper; ++c) {
    AddChar(c);
    if (c == upper) break;  // no overflow at INT_MAX
  }
}

void CharProperty::AddAsciiPredicate(int (*predicate)(int)) {
  if (predicate == nullptr) return;
  // 0 to 255 are the values an unsigned char can hold, which is what C classification functions
  // accept. A value is added as a code point, not as a byte, so 0xE9 would mean U+00E9.
  for (int c = 0; c < 256; ++c) {
    if (predicate(c) != 0) AddChar(c);
  }
}

// Copies the members as they are now; there is no lasting link to the other class.
void CharProperty::AddCharProperty(const char* name) {
  // This can build the named class on the spot. A class that names itself, directly or through a
  // parent, would re-enter its own static initialisation, which is undefined behaviour.
  const CharProperty* prop = Lookup(name);
  CHECK(prop != nullptr) << ": unknown char property \""
                         << (name == nullptr ? "" : name) << "\" in "
                         << name_;
  // Starting from -1 gives the smallest member. Members are never negative, so a negative result
  // can only mean the end, and an empty class adds nothing.
  for (int c = prop->NextElementAfter(-1); c >= 0;
       c = prop->NextElementAfter(c)) {
    AddChar(c);
  }
}

// Resolves in two steps, from the short name to the wrapper's class name and from there to an
// instance. Each step can fail by itself and logs its own message.
const CharProperty* CharProperty::Lookup(const char* name) {
  // A static initializer in another source file may look up a class before this file's own
  // initializer has run.
  RegisterCharProperties();
  // Building a std::string from a null pointer is undefined, hence the substitution.
  const std::string alias = name == nullptr ? "" : name;
  absl::optional<std::string> class_name =
      CharPropertyRegistry::ResolveAlias(alias);
  if (!class_name.has_value()) {
    LOG(ERROR) << "Unknown CharProperty name: \"" << alias << "\"";
    return nullptr;
  }
  // An alias can be registered without its class, so resolving it does not prove that there is
  // anything to create.
  if (!CharPropertyRegistry::IsRegistered(*class_name)) {
    LOG(ERROR) << "Unknown CharPropertyWrapper subclass: \"" << *class_name
               << "\"";
    return nullptr;
  }
  std::unique_ptr<CharPropertyWrapper> wrapper =
      CharPropertyRegistry::Create(*class_name);
  if (wrapper == nullptr) {
    LOG(ERROR) << "CharPropertyWrapper not found for subclass: \""
               << *class_name << "\"";
    return nullptr;
  }
  // The wrapper is destroyed on return, but for the classes defined here the pointer refers to an
  // object that is never freed, so it stays valid.
  return wrapper->GetCharProperty();
}

int CharProperty::NextElementAfter(int c) const {
  if (chars_.empty()) return -1;
  if (c < 0) return *chars_.begin();
  auto it = chars_.find(c);
  // A non-member ends the walk instead of moving on to the next larger member, so callers should
  // pass back only a value this method returned. In the digit class 0x0039 leads to 0x0660, but
  // 0x0041 gives -1.
  if (it == chars_.end()) return -1;
  ++it;
  return it == chars_.end() ? -1 : *it;
}

std::string CharProperty::UnicodeToString(int c) {
  // The longest output, the smallest int in decimal, takes 11 characters and the terminator.
  char buf[32];
  if (c < 0) {
    snprintf(buf, sizeof(buf), "%d", c);
  } else if (c <= 127) {
    snprintf(buf, sizeof(buf), "'%c'", c);
  } else if (c <= 0xFFFF) {
    snprintf(buf, sizeof(buf), "0x%04X", c);
  } else {
    snprintf(buf, sizeof(buf), "0x%X", c);
  }
  return buf;
}

// Virtual because Lookup destroys the concrete wrappers through a pointer to this base.
CharPropertyWrapper::~CharPropertyWrapper() = default;

// ---------------------------------------------------------------------------
// The classes.

// The four ints that denote the inclusive range lo..hi in a list.
#define R(lo, hi) -1, lo, hi, -2

namespace {

const int kStartSentencePunc[] = {0x00A1, 0x00BF};

const int kEndSentencePunc[] = {
    0x0021, 0x002E, 0x003F, 0x037E, 0x055C, 0x055E, 0x0589, 0x061F, 0x06D4,
    R(0x0700, 0x0702), R(0x0964, 0x0965), R(0x104A, 0x104B), 0x1362,
    R(0x1367, 0x1368), 0x166E, 0x17D4, 0x1803, 0x1809, R(0x1944, 0x1945),
    0x2026, R(0x203C, 0x203D), R(0x2047, 0x2049), 0x3002, 0xFE52,
    R(0xFE56, 0xFE57), 0xFF01, 0xFF0E, 0xFF1F, 0xFF61};

// Entry by entry this runs parallel to kCloseExprPunc, 36 in each, so an opening form added here
// belongs with a closing form at the same position there.
const int kOpenExprPunc[] = {
    0x0028, 0x003C, 0x005B, 0x007B, 0x207D, 0x208D, 0x27E6, 0x27E8, 0x27EA,
    0x2983, 0x2985, 0x2987, 0x2989, 0x298B, 0x298D, 0x298F, 0x2991, 0x2993,
    0x2995, 0x2997, 0x29D8, 0x29DA, 0x29FC, 0x3008, 0x300A, 0x3010, 0x3014,
    0x3016, 0x3018, 0x301A, 0xFD3E, 0xFE59, 0xFE5B, 0xFF08, 0xFF3B, 0xFF5B};

const int kCloseExprPunc[] = {
    0x0029, 0x003E, 0x005D, 0x007D, 0x207E, 0x208E, 0x27E7, 0x27E9, 0x27EB,
    0x2984, 0x2986, 0x2988, 0x298A, 0x298C, 0x298E, 0x2990, 0x2992, 0x2994,
    0x2996, 0x2998, 0x29D9, 0x29DB, 0x29FD, 0x3009, 0x300B, 0x3011, 0x3015,
    0x3017, 0x3019, 0x301B, 0xFD3F, 0xFE5A, 0xFE5C, 0xFF09, 0xFF3D, 0xFF5D};

// Several marks, such as 0x0022 and 0x0027, are in both quote tables because they can open or
// close. As a result open_punc and close_punc are not disjoint.
const int kOpenQuote[] = {
    0x0022, 0x0027, 0x0060, 0x00AB, 0x00BB, R(0x2018, 0x201F),
    R(0x2039, 0x203A), 0x300C, 0x300E, 0x301D, 0xFE41, 0xFE43, 0xFF02,
    0xFF07, 0xFF62};

const int kCloseQuote[] = {
    0x0022, 0x0027, 0x0060, 0x00AB, 0x00BB, R(0x2018, 0x2019),
    R(0x201C, 0x201D), R(0x2039, 0x203A), 0x300D, 0x300F,
    R(0x301E, 0x301F), 0xFE42, 0xFE44, 0xFF02, 0xFF07, 0xFF63};

const int kCurrencySymbol[] = {
    0x0024, R(0x00A3, 0x00A5), 0x0192, R(0x09F2, 0x09F3), 0x0AF1, 0x0BF9,
    0x0E3F, 0x17DB, R(0x20A0, 0x20B1), 0x2133, 0xFDFC, R(0xFFE0, 0xFFE1),
    R(0xFFE5, 0xFFE6)};

// Both book quotes also occur in the bracket tables, so they reach punctuation from there; no
// derived class names open_bookquote or close_bookquote.
const int kOpenBookquote[] = {0x300A};
const int kCloseBookquote[] = {0x300B};
const int kNoncurrencyTokenPrefixSymbol[] = {0x0023, 0x2116};

const int kTokenSuffixSymbol[] = {
    0x0025, 0x00A2, R(0x00A9, 0x00AA), 0x00AE, 0x00B0, 0x00BA, 0x066A,
    R(0x2020, 0x2021), R(0x2030, 0x2031), 0x2103, 0x2106, 0x2109, 0x2117,
    0x2120, 0x2122, R(0x2125, 0x2126), R(0x212A, 0x212B)};

// The range includes 0x208B, 0x208D and 0x208E, which are also listed as a dash and as brackets.
// Tables may overlap, since unions count a shared member once.
const int kSubscriptSymbol[] = {R(0x2080, 0x208E)};

const int kSuperscriptSymbol[] = {R(0x00B2, 0x00B3), 0x00B9,
                                  R(0x2070, 0x2071), R(0x2074, 0x207F)};

const int kConnectorPunc[] = {0x2040, 0x30FB, 0xFF65};

const int kDashPunc[] = {
    0x002D, 0x007E, 0x058A, 0x05BE, 0x1806, R(0x2010, 0x2015), 0x2053,
    0x207B, 0x208B, 0x2212, 0x301C, 0x3030, R(0xFE31, 0xFE32), 0xFE58,
    0xFE63, 0xFF0D};

const int kOtherPunc[] = {
    0x002C, R(0x003A, 0x003B), 0x00B7, 0x0387, 0x05C3, 0x060C, 0x061B,
    R(0x066B, 0x066C), R(0x0703, 0x070A), 0x070C, R(0x0E5A, 0x0E5B), 0x0F08,
    R(0x0F0D, 0x0F12), 0x1361, R(0x1363, 0x1366), 0x166D, R(0x16EB, 0x16ED),
    R(0x17D5, 0x17D6), 0x17DA, 0x1802, R(0x1804, 0x1805), 0x1808, 0x2016,
    R(0x2032, 0x2034), 0x3001, R(0xFE50, 0xFE51), R(0xFE54, 0xFE55), 0xFE61,
    0xFE68, 0xFF0C, R(0xFF0E, 0xFF0F), R(0xFF1A, 0xFF1B), 0xFF3C, 0xFF64};

const int kLineSeparator[] = {0x2028};
const int kParagraphSeparator[] = {0x2029};

// 0xE5E5 lies in Unicode's private use area, so standard property data will not confirm it. The
// unit test relies on its being here.
const int kSpaceSeparator[] = {0x0020, 0x00A0, 0x1680, 0x180E,
                               R(0x2000, 0x200A), 0x202F, 0x205F, 0x3000,
                               0xE5E5};

const int kDigit[] = {R(0x0030, 0x0039), R(0x0660, 0x0669),
                      R(0x06F0, 0x06F9)};

const int kKatakana[] = {R(0x3099, 0x309C), R(0x30A0, 0x30FF),
                         R(0xFF65, 0xFF9F)};

const int kDirectionalFormattingCode[] = {R(0x200E, 0x200F),
                                          R(0x202A, 0x202E)};

#undef R

// The two parents have no member in common, so the size is their sum: 36 + 23 = 59.
void InitOpenPunc(CharProperty* p) {
  p->AddCharProperty("open_expr_punc");
  p->AddCharProperty("open_quote");
}

void InitClosePunc(CharProperty* p) {
  p->AddCharProperty("close_expr_punc");
  p->AddCharProperty("close_quote");
}

void InitLeadingSentencePunc(CharProperty* p) {
  p->AddCharProperty("open_punc");
  p->AddCharProperty("start_sentence_punc");
}

void InitTrailingSentencePunc(CharProperty* p) {
  p->AddCharProperty("close_punc");
  p->AddCharProperty("end_sentence_punc");
}

void InitTokenPrefixSymbol(CharProperty* p) {
  p->AddCharProperty("currency_symbol");
  p->AddCharProperty("noncurrency_token_prefix_symbol");
}

// The leading and trailing classes already contain open_punc and close_punc, so naming those as
// well changes nothing. The order of the calls does not matter either, as the result is a union.
void InitPunctuation(CharProperty* p) {
  p->AddCharProperty("open_punc");
  p->AddCharProperty("close_punc");
  p->AddCharProperty("leading_sentence_punc");
  p->AddCharProperty("trailing_sentence_punc");
  p->AddCharProperty("connector_punc");
  p->AddCharProperty("dash_punc");
  p->AddCharProperty("other_punc");
  // Supplies ASCII marks that none of the classes above lists, such as 0x0023 and 0x005E.
  p->AddAsciiPredicate(IsAsciiPunct);
}

void InitSeparator(CharProperty* p) {
  p->AddCharProperty("line_separator");
  p->AddCharProperty("paragraph_separator");
  p->AddCharProperty("space_separator");
  // Adds the five controls 0x09 to 0x0D; the space itself is already present. That gives 1 + 1 +
  // 19 + 5 = 26 members.
  p->AddAsciiPredicate(IsAsciiSpace);
}

// The sizes add up to 242 + 15 + 17 + 37 + 22 = 333, but nine members are already in punctuation
// (0x23, 0x24, 0x25, and a dash and two brackets in each of the subscript and superscript ranges),
// which leaves 324.
void InitPunctuationOrSymbol(CharProperty* p) {
  p->AddCharProperty("punctuation");
  p->AddCharProperty("subscript_symbol");
  p->AddCharProperty("superscript_symbol");
  p->AddCharProperty("token_prefix_symbol");
  p->AddCharProperty("token_suffix_symbol");
}

}  // namespace

// The class of each name is a function-local static (thread-safe one-time
// initialisation); derived classes build the classes they name first.
#define DEFINE_CHAR_PROPERTY_FUNCTIONS(name, ...)                      \
  const CharProperty* name##_char_property() {                        \
    static const CharProperty* const property =                       \
        new CharProperty(#name, __VA_ARGS__);                          \
    return property;                                                   \
  }                                                                    \
  bool is_##name(int c) { return name##_char_property()->HoldsFor(c); } \
  bool is_##name(const char* str, int len) {                          \
    if (str == nullptr || len <= 0) return false;                      \
    return name##_char_property()->HoldsFor(                           \
        absl::string_view(str, static_cast<size_t>(len)));             \
  }                                                                    \
  namespace {                                                          \
  class name##CharPropertyWrapper : public CharPropertyWrapper {      \
   public:                                                             \
    const CharProperty* GetCharProperty() override {                  \
      return name##_char_property();                                   \
    }                                                                  \
  };                                                                   \
  void Register_##name() {                                             \
    CharPropertyRegistry::Register(                                    \
        #name "CharPropertyWrapper",                                   \
        [] {                                                           \
          return std::unique_ptr<CharPropertyWrapper>(                 \
              new name##CharPropertyWrapper);                          \
        },                                                             \
        kRegistrationFile, kRegistrationLine);                         \
    CharPropertyRegistry::RegisterAlias(#name,                         \
                                        #name "CharPropertyWrapper",   \
                                        kRegistrationFile,             \
                                        kRegistrationLine);            \
  }                                                                    \
  }  // namespace

// Expands to two arguments, which pass through the macro's variadic part and select the list
// constructor; a lone function name selects the other. The sizeof division is right only for a
// real array, not for a pointer.
#define LIST(array) array, static_cast<int>(sizeof(array) / sizeof(array[0]))

// A new class needs a line here, a declaration in the header and a Register_ call below. The order
// of these lines does not affect building, because parents are found by name at run time.
DEFINE_CHAR_PROPERTY_FUNCTIONS(start_sentence_punc, LIST(kStartSentencePunc))
DEFINE_CHAR_PROPERTY_FUNCTIONS(end_sentence_punc, LIST(kEndSentencePunc))
DEFINE_CHAR_PROPERTY_FUNCTIONS(open_expr_punc, LIST(kOpenExprPunc))
DEFINE_CHAR_PROPERTY_FUNCTIONS(close_expr_punc, LIST(kCloseExprPunc))
DEFINE_CHAR_PROPERTY_FUNCTIONS(open_quote, LIST(kOpenQuote))
DEFINE_CHAR_PROPERTY_FUNCTIONS(close_quote, LIST(kCloseQuote))
DEFINE_CHAR_PROPERTY_FUNCTIONS(open_punc, InitOpenPunc)
DEFINE_CHAR_PROPERTY_FUNCTIONS(close_punc, InitClosePunc)
DEFINE_CHAR_PROPERTY_FUNCTIONS(leading_sentence_punc, InitLeadingSentencePunc)
DEFINE_CHAR_PROPERTY_FUNCTIONS(trailing_sentence_punc,
                               InitTrailingSentencePunc)
DEFINE_CHAR_PROPERTY_FUNCTIONS(currency_symbol, LIST(kCurrencySymbol))
DEFINE_CHAR_PROPERTY_FUNCTIONS(open_bookquote, LIST(kOpenBookquote))
DEFINE_CHAR_PROPERTY_FUNCTIONS(close_bookquote, LIST(kCloseBookquote))
DEFINE_CHAR_PROPERTY_FUNCTIONS(noncurrency_token_prefix_symbol,
                               LIST(kNoncurrencyTokenPrefixSymbol))
DEFINE_CHAR_PROPERTY_FUNCTIONS(token_prefix_symbol, InitTokenPrefixSymbol)
DEFINE_CHAR_PROPERTY_FUNCTIONS(token_suffix_symbol, LIST(kTokenSuffixSymbol))
DEFINE_CHAR_PROPERTY_FUNCTIONS(subscript_symbol, LIST(kSubscriptSymbol))
DEFINE_CHAR_PROPERTY_FUNCTIONS(superscript_symbol, LIST(kSuperscriptSymbol))
DEFINE_CHAR_PROPERTY_FUNCTIONS(connector_punc, LIST(kConnectorPunc))
DEFINE_CHAR_PROPERTY_FUNCTIONS(dash_punc, LIST(kDashPunc))
DEFINE_CHAR_PROPERTY_FUNCTIONS(other_punc, LIST(kOtherPunc))
DEFINE_CHAR_PROPERTY_FUNCTIONS(punctuation, InitPunctuation)
DEFINE_CHAR_PROPERTY_FUNCTIONS(line_separator, LIST(kLineSeparator))
DEFINE_CHAR_PROPERTY_FUNCTIONS(paragraph_separator, LIST(kParagraphSeparator))
DEFINE_CHAR_PROPERTY_FUNCTIONS(space_separator, LIST(kSpaceSeparator))
DEFINE_CHAR_PROPERTY_FUNCTIONS(separator, InitSeparator)
DEFINE_CHAR_PROPERTY_FUNCTIONS(digit, LIST(kDigit))
DEFINE_CHAR_PROPERTY_FUNCTIONS(katakana, LIST(kKatakana))
DEFINE_CHAR_PROPERTY_FUNCTIONS(directional_formatting_code,
                               LIST(kDirectionalFormattingCode))
DEFINE_CHAR_PROPERTY_FUNCTIONS(punctuation_or_symbol, InitPunctuationOrSymbol)

#undef LIST
#undef DEFINE_CHAR_PROPERTY_FUNCTIONS

namespace {

// Registers the 30 classes in the order of their definitions, once: from a
// static initializer at start-up, or from the first lookup when that comes
// earlier (another static initializer).
void RegisterCharProperties() {
  static std::once_flag once;
  // Threads that arrive during the first call wait until it is finished, so nobody sees a partly
  // filled registry.
  std::call_once(once, [] {
    // These calls record only a factory and an alias and build no class. That keeps them from
    // reaching Lookup, which would enter the same call_once again and hang.
    Register_start_sentence_punc();
    Register_end_sentence_punc();
    Register_open_expr_punc();
    Register_close_expr_punc();
    Register_open_quote();
    Register_close_quote();
    Register_open_punc();
    Register_close_punc();
    Register_leading_sentence_punc();
    Register_trailing_sentence_punc();
    Register_currency_symbol();
    Register_open_bookquote();
    Register_close_bookquote();
    Register_noncurrency_token_prefix_symbol();
    Register_token_prefix_symbol();
    Register_token_suffix_symbol();
    Register_subscript_symbol();
    Register_superscript_symbol();
    Register_connector_punc();
    Register_dash_punc();
    Register_other_punc();
    Register_punctuation();
    Register_line_separator();
    Register_paragraph_separator();
    Register_space_separator();
    Register_separator();
    Register_digit();
    Register_katakana();
    Register_directional_formatting_code();
    Register_punctuation_or_symbol();
  });
}

// Fills the registry at start-up even if Lookup is never called, for code that queries the
// registry directly.
const bool kCharPropertiesRegistered = [] {
  RegisterCharProperties();
  return true;
}();

}  // namespace
