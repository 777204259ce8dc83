// The lists of words with their romanizations beside this file, and the
// rule by which a romanization is compared with a list's, for the programs
// that measure romanizers on them.
#ifndef BENCHMARKS_ROMANIZATION_LISTS_H_
#define BENCHMARKS_ROMANIZATION_LISTS_H_

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "absl/strings/str_split.h"

namespace romanization_lists {

[[noreturn]] inline void Fail(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  std::exit(1);
}

struct Entry {
  std::string text;
  std::string romanization;
  std::string kind;
};

// The entries of a list: lines of three tab-separated columns (text,
// romanization, kind); empty lines and lines starting with "#" skipped.
inline std::vector<Entry> ReadList(const char* program, const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail(program, "cannot read " + path);
  std::vector<Entry> entries;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = absl::StrSplit(line, '\t');
    if (f.size() != 3) Fail(program, path + ": not three columns: " + line);
    entries.push_back({f[0], f[1], f[2]});
  }
  return entries;
}

// The text as it is compared: lower-cased, tone marks (U+0300, U+0301,
// U+0304, U+030C) dropped unless `toned` with the diaeresis of ü kept, and
// spaces, hyphens and apostrophes dropped. A romanization is correct when it
// compares equal to the list's.
inline std::string Comparable(const char* program, const std::string& text, bool toned = false) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) Fail(program, "ICU has no normalizers");
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
  s.toLower();
  icu::UnicodeString decomposed = nfd->normalize(s, status);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length(); ++i) {
    const char16_t c = decomposed.charAt(i);
    if (!toned && (c == 0x0300 || c == 0x0301 || c == 0x0304 || c == 0x030C)) continue;
    if (c == u' ' || c == u'-' || c == u'\'' || c == 0x2019) continue;
    kept.append(c);
  }
  std::string out;
  nfc->normalize(kept, status).toUTF8String(out);
  return out;
}

}  // namespace romanization_lists

#endif  // BENCHMARKS_ROMANIZATION_LISTS_H_
