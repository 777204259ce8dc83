// Tests and tables of the universal tokenizer that need no tokenizer state:
//
//   IsValidUrl      an absolute web, FTP or app-link URL, a relative path,
//                   or a host name that becomes a valid URL once "http://"
//                   is put in front; the host must end in a known top-level
//                   domain (the ICANN rules of the Public Suffix List, the
//                   two-letter country codes, four extra domains) or be a
//                   raw dotted numeric address.
//   IsValidAddress  one e-mail address form as a whole: a bare address, a
//                   named address, an angle-bracketed address or a named
//                   group, with bytes 0x7F..0xFF allowed as text wherever
//                   the message format allows text. The grammar matches by
//                   ordered choice without backtracking (see utilities.cc).
//   GetScriptBackMap
//                   the script back-map: code points whose tokenizer
//                   script is the one they had before script extensions,
//                   as sorted, disjoint ranges.
//
// All of them are pure functions of their input; the tables they read are
// built once, on first use, and only read afterwards, so they may run on any
// number of threads at once. Length caps bound the work: 2,048 bytes for a
// URL and 320 for an address.
#ifndef NLP_PREPROC_UPP2_UTILITIES_H_
#define NLP_PREPROC_UPP2_UTILITIES_H_

#include <cstdint>
#include <vector>

#include "absl/strings/string_view.h"
#include "util/utf8/unicode_script.h"

namespace nlp {
namespace universal_preprocessor {

class UPP2Utilities {
 public:
  static bool IsValidUrl(absl::string_view text);
  static bool IsValidAddress(absl::string_view text);

  // Code points first..last (inclusive) have `script`.
  struct ScriptRange {
    int32_t first;
    int32_t last;
    UnicodeScript script;
  };
  // A new list on every call, read from the compiled-in back-map text:
  // ranges sorted by code point, none overlapping another (a table that
  // names a code point twice is a programming error). Some 470 ranges
  // instead of a hash map of 4,500 code points, which was a third of a
  // megabyte of fresh memory at every start.
  static std::vector<ScriptRange> GetScriptBackMap();

  // The steps of the two tests, exposed for their tests.
  static bool IsValidAbsoluteUrlStr(absl::string_view text);
  // A dotted four-part numeric host (no range check); `last_dot` is the
  // position of the host's last '.'.
  static bool IsRawIP(const char* host, int host_length, int last_dot);
  // Length of the prefix of `text` that the address rule of `selector`
  // matches (1 bare address, 2 named address, 3 group, 4 angle address),
  // or -1 when it does not match at the start.
  static int Validate(absl::string_view text, int selector);
  // Whether the lower-case `tld` is a rule of the compiled-in ICANN
  // suffix text (the empty text is).
  static bool IsListedTld(absl::string_view tld);
  // Whether the two letters (either case) are a valid country-code domain.
  static bool IsCountryTld(char first, char second);
};

// True when the `length` bytes at `text` are empty or spaces (0x20) only.
bool EmptyOrSpaceOnly(const char* text, int length);

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UTILITIES_H_
