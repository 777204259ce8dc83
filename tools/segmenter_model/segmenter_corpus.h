// The text the project's segmentation model is trained and evaluated on:
// translated message catalogs and manual pages that Debian packages ship
// (the packages are installed by scripts/setup), cut into lines and
// segmented into words by ICU's dictionary word break iterator.

#ifndef TOOLS_SEGMENTER_MODEL_SEGMENTER_CORPUS_H_
#define TOOLS_SEGMENTER_MODEL_SEGMENTER_CORPUS_H_

#include <string>
#include <vector>

#include "absl/status/statusor.h"

namespace segmenter_model {

// One source of text: a message catalog (.mo), or the gzipped manual pages
// that a package installs below a directory (read from the package's file
// list, so that pages of other packages never join the corpus).
struct CorpusSource {
  enum Kind { kMessageCatalog, kManualPages };
  std::string language;  // "zh", "ja", "ko" or "th"
  Kind kind;
  std::string path;      // the catalog, or the directory of the pages
  std::string package;   // the Debian package that ships it
};

// The installed files of a Debian package below `directory` that end in
// `suffix`, sorted.
absl::StatusOr<std::vector<std::string>> PackageFiles(
    const std::string& package, const std::string& directory,
    const std::string& suffix);

// The sources of the checked-in model, in a fixed order.
std::vector<CorpusSource> DefaultCorpusSources();

// The translated texts of a message catalog, converted to UTF-8 from the
// catalog's charset (plural forms separately, the header entry skipped).
absl::StatusOr<std::vector<std::string>> ReadMessageCatalog(
    const std::string& path);

// The text lines of a gzipped roff manual page, with requests, escapes and
// comments removed (the arguments of text macros such as .SH kept).
absl::StatusOr<std::vector<std::string>> ReadManualPage(
    const std::string& path);

// Text lines of one source, split at line breaks, trimmed, only lines with
// at least one character of the language's script.
absl::StatusOr<std::vector<std::string>> ReadSourceLines(
    const CorpusSource& source);

// A line cut into characters (code points, as UTF-8) with the word starts
// that ICU's word break iterator finds: word_start[i] is true when a word
// boundary lies before character i.
struct LabelledLine {
  std::vector<std::string> chars;
  std::vector<bool> word_start;
};

// Segments `line` (valid UTF-8) with ICU's word break iterator for
// `language`.
class IcuWordLabeller {
 public:
  explicit IcuWordLabeller(const std::string& language);
  ~IcuWordLabeller();
  IcuWordLabeller(const IcuWordLabeller&) = delete;
  IcuWordLabeller& operator=(const IcuWordLabeller&) = delete;

  LabelledLine Label(const std::string& line) const;

 private:
  struct Impl;
  Impl* impl_;
};

// Whether a code point belongs to the script of a language ("zh": Han;
// "ja": kana or Han; "ko": Hangul; "th": Thai).
bool InLanguageScript(const std::string& language, int code_point);

// The code points of valid UTF-8 text.
std::vector<int> DecodeUtf8(const std::string& text);
std::string EncodeUtf8(int code_point);

}  // namespace segmenter_model

#endif  // TOOLS_SEGMENTER_MODEL_SEGMENTER_CORPUS_H_
