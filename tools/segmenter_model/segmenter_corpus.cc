/*
 * Turns installed message catalogs and manual pages into clean text lines, and marks where words
 * start in a line. ReadSourceLines takes one CorpusSource and reads it with ReadMessageCatalog, or
 * with PackageFiles and ReadManualPage, then keeps the lines that show the language's script. Both
 * readers pass on text that IsValidUtf8 has accepted, which matters because DecodeUtf8 does no
 * checks of its own. A file that can't be read fails the whole source, while text in a bad
 * encoding is left out. IcuWordLabeller works apart from this, on one line at a time.
 */
#include "tools/segmenter_model/segmenter_corpus.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/strings/strip.h"

namespace segmenter_model {
namespace {

absl::StatusOr<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return absl::NotFoundError(absl::StrCat("cannot open ", path));
  std::ostringstream content;
  // Inserting from an empty file sets failbit on `content`, but str() still gives the empty text.
  content << in.rdbuf();
  return content.str();
}

absl::StatusOr<std::string> ReadGzipFile(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    return absl::NotFoundError(absl::StrCat("cannot open ", path));
  }
  std::string content;
  char buffer[65536];
  int n;
  while ((n = gzread(file, buffer, sizeof(buffer))) > 0) content.append(buffer, n);
  // gzread returns 0 at the end and a negative number on error. The result is kept in a flag so
  // that the file is closed on both paths.
  const bool failed = n < 0;
  gzclose(file);
  if (failed) return absl::DataLossError(absl::StrCat("cannot inflate ", path));
  return content;
}

// Reads in the host's byte order and reverses the bytes if `swap` is set. memcpy allows any
// alignment; the caller must make sure that offset + 4 bytes exist.
uint32_t GetU32(const std::string& data, size_t offset, bool swap) {
  uint32_t v;
  std::memcpy(&v, data.data() + offset, 4);
  if (swap) v = __builtin_bswap32(v);
  return v;
}

// Converts `bytes` in `charset` to UTF-8 with ICU's converters.
bool ToUtf8(const std::string& bytes, const std::string& charset,
            std::string* out) {
  // These bytes pass through unchanged, so the caller still has to check that they are valid
  // UTF-8.
  if (absl::EqualsIgnoreCase(charset, "UTF-8") ||
      absl::EqualsIgnoreCase(charset, "ASCII")) {
    *out = bytes;
    return true;
  }
  const icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()),
                                charset.c_str());
  // ICU makes the string bogus when it can't open a converter for the charset.
  if (text.isBogus()) return false;
  // toUTF8String appends, so old content has to go first.
  out->clear();
  text.toUTF8String(*out);
  return true;
}

// The charset named in a catalog header, "UTF-8" when none is.
std::string HeaderCharset(const std::string& header) {
  const size_t at = header.find("charset=");
  if (at == std::string::npos) return "UTF-8";
  // Skips the 8 characters of "charset=" and reads up to white space or ';': "charset=EUC-KR\n"
  // gives "EUC-KR".
  size_t end = at + 8;
  while (end < header.size() && !absl::ascii_isspace(header[end]) &&
         header[end] != ';') {
    ++end;
  }
  return header.substr(at + 8, end - at - 8);
}

// Lead bytes C0 and C1 are refused because they could only start overlong forms, and F5 and up
// because they lie beyond U+10FFFF. Empty text is valid.
bool IsValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = text[i];
    int length;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Refuses a sequence cut off by the end of the text before its continuation bytes are read.
    if (i + length > text.size()) return false;
    for (int k = 1; k < length; ++k) {
      const unsigned char d = text[i + k];
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Catches what the lead byte can't show: E0 80 80 decodes to 0, below 0x800, so it is
    // overlong. Two-byte forms need no such test, since C2 80 already gives 0x80.
    if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// Removes roff escapes from one text line.
std::string StripEscapes(const std::string& line) {
  std::string out;
  size_t i = 0;
  auto skip_name = [&](size_t at) {
    // A one-character name, "(xx" or "[...]"; returns the position after it.
    if (at >= line.size()) return at;
    // For "\f(CWtext" `at` is the parenthesis, and at + 3 is the "t" of "text". The minimum keeps
    // a name cut short inside the line.
    if (line[at] == '(') return std::min(line.size(), at + 3);
    if (line[at] == '[') {
      const size_t close = line.find(']', at);
      return close == std::string::npos ? line.size() : close + 1;
    }
    return at + 1;
  };
  // Every escape either returns or moves i past at least the backslash and the character after it,
  // so the loop ends.
  while (i < line.size()) {
    const char c = line[i];
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= line.size()) break;
    const char e = line[i + 1];
    switch (e) {
      case '"':  // comment to the end of the line
        return out;
      case 'f':
      case '*':
      case 'n':
      case 'F':
      case 'g':
      case 'k':
      case 'm':
      case 'V':
      case 'Y':
        i = skip_name(i + 2);
        break;
      case '(':
        // A special character such as \(bu becomes a space, so the words on its two sides stay
        // apart.
        out.push_back(' ');
        i = std::min(line.size(), i + 4);
        break;
      case '[': {
        const size_t close = line.find(']', i);
        i = close == std::string::npos ? line.size() : close + 1;
        out.push_back(' ');
        break;
      }
      case 's': {
        i += 2;
        // Takes an optional sign and then digits, so "\s-1GNU\s0" leaves "GNU".
        if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
        while (i < line.size() && absl::ascii_isdigit(line[i])) ++i;
        break;
      }
      case 'h':
      case 'v':
      case 'w':
      case 'l':
      case 'L':
      case 'o':
      case 'b':
      case 'D':
      case 'x':
      case 'H':
      case 'S':
      case 'N':
      case 'Z':
      case 'A':
      case 'B':
      case 'C':
      case 'R':
      case 'X': {
        // Escapes with a quoted argument: drop them.
        i += 2;
        if (i < line.size()) {
          // Whatever character follows the letter is the delimiter, as in \h'2n'. Without a
          // closing one the rest of the line is dropped.
          const char quote = line[i];
          const size_t close = line.find(quote, i + 1);
          i = close == std::string::npos ? line.size() : close + 1;
        }
        break;
      }
      case 'e':
      case '\\':
        out.push_back('\\');
        i += 2;
        break;
      case '-':
        out.push_back('-');
        i += 2;
        break;
      case ' ':
      case '~':
      case '0':
        out.push_back(' ');
        i += 2;
        break;
      default:  // \& \| \^ \c \% \: \/ \, and the rest print nothing
        i += 2;
        break;
    }
  }
  return out;
}

// Roff macros whose arguments are text.
bool IsTextMacro(const std::string& name) {
  // The comparison is exact and case-sensitive. Names not listed, such as TH or PP, make
  // ReadManualPage drop the line with its arguments.
  static const char* const kMacros[] = {"SH", "SS", "B",  "I",  "BR", "BI",
                                        "IB", "IR", "RB", "RI", "SM", "SB"};
  for (const char* macro : kMacros) {
    if (name == macro) return true;
  }
  return false;
}

std::string TrimSpaces(const std::string& text) {
  return std::string(absl::StripAsciiWhitespace(text));
}

}  // namespace

// Expects valid UTF-8, as the length comes from the lead byte alone. Each further byte adds six
// bits: E4 B8 AD goes from 0x4 to 0x138 to 0x4E2D. The bound on i + k stops a cut-off sequence
// from reading past the end.
std::vector<int> DecodeUtf8(const std::string& text) {
  std::vector<int> code_points;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = text[i];
    int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    int cp = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < length && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    code_points.push_back(cp);
    i += length;
  }
  return code_points;
}

// The reverse of DecodeUtf8 for one code point, which must be in Unicode's range: 0xAC00 becomes
// EA B0 80.
std::string EncodeUtf8(int cp) {
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

// Common punctuation such as U+3002 is in none of these ranges, so it can't qualify a line by
// itself. An unknown language matches nothing.
bool InLanguageScript(const std::string& language, int cp) {
  const bool han = (cp >= 0x4E00 && cp <= 0x9FFF) ||
                   (cp >= 0x3400 && cp <= 0x4DBF) ||
                   (cp >= 0xF900 && cp <= 0xFAFF);
  if (language == "zh") return han;
  if (language == "ja") return han || (cp >= 0x3041 && cp <= 0x30FF);
  if (language == "ko") return cp >= 0xAC00 && cp <= 0xD7A3;
  if (language == "th") return cp >= 0x0E01 && cp <= 0x0E5B;
  return false;
}

std::vector<CorpusSource> DefaultCorpusSources() {
  std::vector<CorpusSource> sources;
  // Each pair is the catalog's file name without ".mo" and the package that ships it; the two can
  // differ, as with glib20 and libglib2.0-data.
  auto catalogs = [&](const std::string& language, const std::string& locale,
                      const std::vector<std::pair<std::string, std::string>>&
                          domains) {
    for (const auto& domain : domains) {
      sources.push_back({language, CorpusSource::kMessageCatalog,
                         "/usr/share/locale/" + locale + "/LC_MESSAGES/" +
                             domain.first + ".mo",
                         domain.second});
    }
  };
  const std::vector<std::pair<std::string, std::string>> kCommon = {
      {"coreutils", "coreutils"}, {"dpkg", "dpkg"}, {"glib20", "libglib2.0-data"}};
  sources.push_back({"zh", CorpusSource::kManualPages, "/usr/share/man/zh_CN",
                     "manpages-zh"});
  sources.push_back({"zh", CorpusSource::kManualPages, "/usr/share/man/zh_TW",
                     "manpages-zh"});
  catalogs("zh", "zh_CN", kCommon);
  catalogs("zh", "zh_TW", kCommon);
  sources.push_back({"ja", CorpusSource::kManualPages, "/usr/share/man/ja",
                     "manpages-ja"});
  catalogs("ja", "ja", kCommon);
  catalogs("ko", "ko", {{"coreutils", "coreutils"},
                        {"bash", "bash"},
                        {"grep", "grep"},
                        {"findutils", "findutils"},
                        {"dpkg", "dpkg"},
                        {"glib20", "libglib2.0-data"},
                        {"apt", "apt"},
                        {"libapt-pkg6.0", "libapt-pkg6.0"}});
  catalogs("th", "th", {{"dpkg", "dpkg"},
                        {"glib20", "libglib2.0-data"},
                        {"apt", "apt"},
                        {"libapt-pkg6.0", "libapt-pkg6.0"},
                        {"iso_3166-1", "iso-codes"},
                        {"iso_3166-2", "iso-codes"},
                        {"iso_639-3", "iso-codes"},
                        {"iso_4217", "iso-codes"},
                        {"iso_15924", "iso-codes"}});
  return sources;
}

absl::StatusOr<std::vector<std::string>> PackageFiles(
    const std::string& package, const std::string& directory,
    const std::string& suffix) {
  absl::StatusOr<std::string> list =
      ReadFile("/var/lib/dpkg/info/" + package + ".list");
  if (!list.ok()) {
    return absl::NotFoundError(
        absl::StrCat("package ", package, " is not installed"));
  }
  std::vector<std::string> files;
  for (absl::string_view line : absl::StrSplit(*list, '\n')) {
    // The added slash keeps out sibling directories: "/usr/share/man/ja" must not match
    // "/usr/share/man/ja_JP/".
    if (absl::StartsWith(line, directory + "/") &&
        absl::EndsWith(line, suffix)) {
      files.emplace_back(line);
    }
  }
  // Sorting makes the order of the corpus independent of the order in the package's list.
  std::sort(files.begin(), files.end());
  return files;
}

absl::StatusOr<std::vector<std::string>> ReadMessageCatalog(
    const std::string& path) {
  absl::StatusOr<std::string> data = ReadFile(path);
  if (!data.ok()) return data.status();
  // The fixed header is seven 32-bit words, so this check covers the reads at offsets 0 to 16
  // below.
  if (data->size() < 28) return absl::DataLossError(path + ": too short");
  // Read in host order first: if the magic shows up with its bytes reversed, so are all other
  // numbers in the file.
  const uint32_t magic = GetU32(*data, 0, false);
  bool swap;
  if (magic == 0x950412de) {
    swap = false;
  } else if (magic == 0xde120495) {
    swap = true;
  } else {
    return absl::DataLossError(path + ": not a message catalog");
  }
  const uint32_t count = GetU32(*data, 8, swap);
  const uint32_t originals = GetU32(*data, 12, swap);
  const uint32_t translations = GetU32(*data, 16, swap);
  auto entry = [&](uint32_t table, uint32_t index,
                   std::string* out) -> bool {
    // A table entry is 8 bytes, a length and then an offset: entry 3 of a table at 28 lies at 52.
    // The sums are done in 64 bits because large 32-bit values from the file could wrap and pass
    // the bounds checks.
    const uint64_t at = static_cast<uint64_t>(table) + 8ull * index;
    if (at + 8 > data->size()) return false;
    const uint32_t length = GetU32(*data, at, swap);
    const uint32_t offset = GetU32(*data, at + 4, swap);
    if (static_cast<uint64_t>(offset) + length > data->size()) return false;
    *out = data->substr(offset, length);
    return true;
  };
  std::string charset = "UTF-8";
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < count; ++i) {
    std::string original, translation;
    if (!entry(originals, i, &original) ||
        !entry(translations, i, &translation)) {
      return absl::DataLossError(path + ": entry out of range");
    }
    // The entry with an empty original is the header. Catalogs are sorted by original, so it comes
    // first and sets the charset before other texts are converted.
    if (original.empty()) {
      charset = HeaderCharset(translation);
      continue;
    }
    std::string utf8;
    // A translation that can't be converted is skipped alone; the rest of the catalog is still
    // used.
    if (!ToUtf8(translation, charset, &utf8) || !IsValidUtf8(utf8)) continue;
    // Plural forms are stored in one entry, separated by NUL bytes.
    for (absl::string_view form : absl::StrSplit(utf8, '\0')) {
      if (!form.empty()) texts.emplace_back(form);
    }
  }
  return texts;
}

absl::StatusOr<std::vector<std::string>> ReadManualPage(
    const std::string& path) {
  absl::StatusOr<std::string> page = ReadGzipFile(path);
  if (!page.ok()) return page.status();
  // A page in another encoding counts as empty, not as an error, so ReadSourceLines goes on to the
  // next page.
  if (!IsValidUtf8(*page)) return std::vector<std::string>();
  std::vector<std::string> lines;
  for (absl::string_view raw : absl::StrSplit(*page, '\n')) {
    std::string line(raw);
    if (line.empty()) continue;
    if (line[0] == '.' || line[0] == '\'') {
      // A request: keep the arguments of text macros only.
      size_t name_end = 1;
      // For `.SH "NAME"` the name is "SH" and the text left is "NAME". A comment line starting
      // with .\" has the name \" and is dropped as no text macro.
      while (name_end < line.size() && !absl::ascii_isspace(line[name_end])) {
        ++name_end;
      }
      if (!IsTextMacro(line.substr(1, name_end - 1))) continue;
      line = line.substr(name_end);
      line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
    }
    // Trimming comes after the escapes because some of them turn into spaces: "\(bu item" becomes
    // "item".
    line = TrimSpaces(StripEscapes(line));
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

absl::StatusOr<std::vector<std::string>> ReadSourceLines(
    const CorpusSource& source) {
  std::vector<std::string> texts;
  if (source.kind == CorpusSource::kMessageCatalog) {
    absl::StatusOr<std::vector<std::string>> catalog =
        ReadMessageCatalog(source.path);
    if (!catalog.ok()) return catalog.status();
    texts = std::move(*catalog);
  } else {
    absl::StatusOr<std::vector<std::string>> pages =
        PackageFiles(source.package, source.path, ".gz");
    if (!pages.ok()) return pages.status();
    for (const std::string& page : *pages) {
      absl::StatusOr<std::vector<std::string>> lines = ReadManualPage(page);
      if (!lines.ok()) return lines.status();
      texts.insert(texts.end(), lines->begin(), lines->end());
    }
  }
  std::vector<std::string> lines;
  for (const std::string& text : texts) {
    // Catalog texts can hold several lines, so they are split here; lines from manual pages pass
    // through whole.
    for (absl::string_view piece : absl::StrSplit(text, '\n')) {
      std::string line = TrimSpaces(std::string(piece));
      // Tabs and other control characters would be break characters or
      // noise; keep plain lines.
      for (char& c : line) {
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
        // overwritten with spaces.
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
      }
      bool in_script = false;
      for (int cp : DecodeUtf8(line)) {
        if (InLanguageScript(source.language, cp)) {
          in_script = true;
          break;
        }
      }
      // One character of the script is enough, so lines mixed with Latin words stay in.
      if (in_script) lines.push_back(line);
    }
  }
  return lines;
}

struct IcuWordLabeller::Impl {
  std::unique_ptr<icu::BreakIterator> iterator;
};

IcuWordLabeller::IcuWordLabeller(const std::string& language)
    : impl_(new Impl) {
  UErrorCode status = U_ZERO_ERROR;
  impl_->iterator.reset(icu::BreakIterator::createWordInstance(
      icu::Locale(language.c_str()), status));
  // ICU's warnings, such as falling back to a default locale, don't count as failures. After a
  // real failure the null iterator makes Label report no word starts.
  if (U_FAILURE(status)) impl_->iterator.reset();
}

IcuWordLabeller::~IcuWordLabeller() { delete impl_; }

// The line must be valid UTF-8 so that the offsets counted here agree with ICU's. Though const,
// the method changes the shared iterator, so calls on one object must not overlap.
LabelledLine IcuWordLabeller::Label(const std::string& line) const {
  LabelledLine labelled;
  const std::vector<int> code_points = DecodeUtf8(line);
  for (int cp : code_points) labelled.chars.push_back(EncodeUtf8(cp));
  labelled.word_start.assign(code_points.size(), false);
  if (impl_->iterator == nullptr || code_points.empty()) return labelled;
  // UTF-16 offset of each code point.
  std::vector<int32_t> utf16_to_index;
  // Code points above 0xFFFF take two UTF-16 units, and the second gets -1: "a", U+1F600, "b"
  // gives 0, 1, -1, 2, so offset 3 is character 2.
  for (size_t i = 0; i < code_points.size(); ++i) {
    utf16_to_index.push_back(static_cast<int32_t>(i));
    if (code_points[i] > 0xFFFF) utf16_to_index.push_back(-1);
  }
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(line);
  // The iterator keeps a reference to `text`, which must therefore live until the loop is done.
  impl_->iterator->setText(text);
  for (int32_t b = impl_->iterator->first(); b != icu::BreakIterator::DONE;
       b = impl_->iterator->next()) {
    // The last boundary is the end of the text, one past the map, and has no character after it.
    // The first is 0, so a non-empty line starts with a word start. Spaces get boundaries too: "a
    // b" is marked at all three characters.
    if (b < static_cast<int32_t>(utf16_to_index.size()) &&
        utf16_to_index[b] >= 0) {
      labelled.word_start[utf16_to_index[b]] = true;
    }
  }
  return labelled;
}

}  // namespace segmenter_model
