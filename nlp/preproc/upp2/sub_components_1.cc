// Sub-components of the universal tokenizer: ampersands, contractions,
// dates, emoticons, final punctuation, identity, left openings, long texts,
// numbers and placeholders.
//
// Each one reads only the text t of the current token, which is the
// tokenizer's working text (curly apostrophes, full-width forms and the
// other mapped characters already read as ASCII). Pieces are made from a
// rewritten text in which spaces mark the cuts, so they spell t.
#include <glog/logging.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "nlp/vesk/nlp/languages.h"
#include "re2/re2.h"
#include "util/logging/user_text.h"

namespace nlp {
namespace universal_preprocessor {

// Referenced by the tokenizer so that linking it keeps these registrations.
extern const int kSubComponentsILinked;
const int kSubComponentsILinked = 1;

namespace {

// The contraction list: language, contraction, contraction with one space.
constexpr char kContractionList[] =
    "# Contractions the tokenizer splits.\n"
    "#\n"
    "# Format: three tab-separated fields per line:\n"
    "#   1. the language (a code or an enum name),\n"
    "#   2. the contraction as written,\n"
    "#   3. the contraction with one space inserted where it is split.\n"
    "# The third field without its space must equal the second.\n"
    "# Matching is exact and case-sensitive.\n"
    "# Empty lines and lines starting with '#' are skipped.\n"
    "#\n"
    "ENGLISH\ti'm\ti 'm\n"
    "ENGLISH\tyou're\tyou 're\n"
    "ENGLISH\twe're\twe 're\n"
    "ENGLISH\ti'd\ti 'd\n"
    "ENGLISH\the'd\the 'd\n"
    "ENGLISH\tshe'd\tshe 'd\n"
    "ENGLISH\tthey'd\tthey 'd\n"
    "ENGLISH\twe'd\twe 'd\n"
    "ENGLISH\tyou'd\tyou 'd\n"
    "ENGLISH\ti've\ti 've\n"
    "ENGLISH\tyou've\tyou 've\n"
    "ENGLISH\tcould've\tcould 've\n"
    "ENGLISH\tmight've\tmight 've\n"
    "ENGLISH\tmightn't\tmight n't\n"
    "ENGLISH\tshould've\tshould 've\n"
    "ENGLISH\tthey're\tthey 're\n"
    "ENGLISH\twe've\twe 've\n"
    "ENGLISH\tthey've\tthey 've\n"
    "ENGLISH\twho've\twho 've\n"
    "ENGLISH\ti'll\ti 'll\n"
    "ENGLISH\tyou'll\tyou 'll\n"
    "ENGLISH\the'll\the 'll\n"
    "ENGLISH\tshe'll\tshe 'll\n"
    "ENGLISH\tit'll\tit 'll\n"
    "ENGLISH\twe'll\twe 'll\n"
    "ENGLISH\tthey'll\tthey 'll\n"
    "ENGLISH\twhat'll\twhat 'll\n"
    "ENGLISH\tthat'll\tthat 'll\n"
    "ENGLISH\tthis'll\tthis 'll\n"
    "ENGLISH\twho'll\twho 'll\n"
    "ENGLISH\taren't\tare n't\n"
    "ENGLISH\tarent\tare nt\n"
    "ENGLISH\tcan't\tca n't\n"
    "ENGLISH\tcannot\tcan not\n"
    "ENGLISH\tcouldn't\tcould n't\n"
    "ENGLISH\tdidn't\tdid n't\n"
    "ENGLISH\tdidnt\tdid nt\n"
    "ENGLISH\tdon't\tdo n't\n"
    "ENGLISH\tdont\tdo nt\n"
    "ENGLISH\tdoesn't\tdoes n't\n"
    "ENGLISH\tdoesnt\tdoes nt\n"
    "ENGLISH\thadn't\thad n't\n"
    "ENGLISH\thadnt\thad nt\n"
    "ENGLISH\thasn't\thas n't\n"
    "ENGLISH\thasnt\thas nt\n"
    "ENGLISH\thaven't\thave n't\n"
    "ENGLISH\thavent\thave nt\n"
    "ENGLISH\tisn't\tis n't\n"
    "ENGLISH\tisnt\tis nt\n"
    "ENGLISH\tneedn't\tneed n't\n"
    "ENGLISH\tneednt\tneed nt\n"
    "ENGLISH\tain't\tai n't\n"
    "ENGLISH\taint\tai nt\n"
    "ENGLISH\tshouldn't\tshould n't\n"
    "ENGLISH\tshouldnt\tshould nt\n"
    "ENGLISH\twasn't\twas n't\n"
    "ENGLISH\twasnt\twas nt\n"
    "ENGLISH\tweren't\twere n't\n"
    "ENGLISH\twerent\twere nt\n"
    "ENGLISH\twouldn't\twould n't\n"
    "ENGLISH\twouldnt\twould nt\n"
    "ENGLISH\tmustn't\tmust n't\n"
    "ENGLISH\tmustnt\tmust nt\n"
    "ENGLISH\twould've\twould 've\n"
    "ENGLISH\twon't\two n't\n"
    "ENGLISH\tshan't\tsha n't\n"
    "ENGLISH\tthere'll\tthere 'll\n"
    "ENGLISH\tthere're\tthere 're\n"
    "ENGLISH\twho'd\twho 'd\n"
    "ENGLISH\twho're\twho 're\n"
    "ENGLISH\tit'd\tit 'd\n"
    "ENGLISH\tthere'd\tthere 'd\n"
    "ENGLISH\tthere've\tthere 've\n"
    "ENGLISH\tthat'd\tthat 'd\n";

// ------------------------------------------------------------- ampersand

class UniversalPreprocAmpersand : public UniversalPreprocComponent {
 public:
  absl::Status Initialize(absl::string_view /*options*/) override {
    // One or two capitals on each side of the ampersand. The whole token has to match, so "AT&T"
    // and "R&D" do, while "BBC&A" fails on its three letters.
    pattern_ = std::make_unique<LazyPattern>(R"(([A-Z]){1,2}\&([A-Z]){1,2})");
    return absl::OkStatus();
  }

  void Tokenize(i18n::languages::Language /*language*/,
                const TokenList& /*tokens*/, TokenPosition current,
                std::vector<Token>* new_tokens) const override {
    const std::string& t = current->text;
    if (!absl::StrContains(t, '&')) return;
    if (RE2::FullMatch(t, *pattern_)) {
      // A match cuts nothing: the one piece is the token itself, now marked fixed.
      new_tokens->emplace_back(t, true);
      return;
    }
    VLOG_USER_TEXT << "No match for " << GetShortName() << ": " << t;
  }

 private:
  std::unique_ptr<LazyPattern> pattern_;
};

// ---------------------------------------------------------- contractions

struct ContractionEntry {
  i18n::languages::Language language;
  // Holds exactly one space, checked by LoadContractions; Tokenize takes the cut position from it
  // without testing for npos.
  std::string expanded;
};

class UniversalPreprocContractions : public UniversalPreprocComponent {
 public:
  absl::Status Initialize(absl::string_view options) override {
    bool skip_contraction_list = false;
    for (const auto& option : ComponentUtilities::ParseOptions(options, ':')) {
      if (option.first == "skip_contraction_list") {
        if (!absl::SimpleAtob(option.second, &skip_contraction_list)) {
          return absl::InvalidArgumentError(
              absl::StrCat("Could not parse bool '", option.second, "'"));
        }
      } else {
        return absl::InvalidArgumentError(
            absl::StrCat("unknown argument: '", option.first, "'"));
      }
    }
    // The leading \s ties the match to the start of the padded token, so "l'ami" is cut and
    // "aujourd'hui", whose "d'" lies inside, is not. At least one character has to follow the
    // apostrophe.
    elision_ = std::make_unique<LazyPattern>(R"(\s([dDlL]')([^- ]+))");
    // The part before 's stops at hyphens, but Replace keeps the text outside the match, so
    // "mother-in-law's" still gives just "mother-in-law" and "'s".
    possessive_ = std::make_unique<LazyPattern>(R"(([^- ]+)('[sS]\s))");
    // Emptied first, since loading the list over an earlier one would end in the duplicate error.
    contractions_.clear();
    // The two patterns are already set, so elisions and possessives are still cut with an empty
    // map.
    if (skip_contraction_list) return absl::OkStatus();
    return LoadContractions(kContractionList);
  }

  void Tokenize(i18n::languages::Language /*language*/,
                const TokenList& /*tokens*/, TokenPosition current,
                std::vector<Token>* new_tokens) const override {
    const std::string& t = current->text;
    // Comes before the apostrophe test because entries such as "cannot" and "dont" have none. The
    // key is matched exactly, so "Don't" is not found, and as neither pattern fits it, it stays
    // whole.
    auto it = contractions_.find(t);
    if (it != contractions_.end()) {
      // The expanded form differs from t by its space alone, so the index of the space is also the
      // cut in t: "ca n't" has it at 2, which gives "ca" and "n't".
      const size_t space = it->second.expanded.find(' ');
      new_tokens->emplace_back(t.substr(0, space), true);
      new_tokens->emplace_back(t.substr(space), true);
      return;
    }
    if (!absl::StrContains(t, '\'')) return;

    bool matched = false;
    std::string elided = " " + t;
    // For "l'ami's" the padded text " l'ami's" turns into "l' ami's", giving the pieces "l'" and
    // "ami's"; the first is then fixed and the second goes on to the possessive step.
    if (RE2::Replace(&elided, *elision_, R"(\1 \2)")) {
      TextToTokens(elided, new_tokens);
      new_tokens->front().is_fixed = true;
      matched = true;
    }
    // Looks at the last piece if the elision cut one off, otherwise at the whole token. The added
    // space is what \s in the pattern matches at the end.
    std::string possessive =
        (new_tokens->empty() ? t : new_tokens->back().text) + " ";
    if (RE2::Replace(&possessive, *possessive_, R"(\1 \2)")) {
      // The last piece is replaced by its own halves: "ami's" goes out and "ami" and "'s" come in,
      // so the pieces still spell "l'ami's".
      if (!new_tokens->empty()) new_tokens->pop_back();
      TextToTokens(possessive, new_tokens);
      new_tokens->back().is_fixed = true;
      matched = true;
    }
    if (!matched) new_tokens->clear();
  }

 private:
  absl::Status LoadContractions(absl::string_view list) {
    for (absl::string_view line : absl::StrSplit(list, '\n')) {
      // The list ends with a newline, so the split yields an empty last line; testing empty()
      // first also keeps line[0] valid.
      if (line.empty() || line[0] == '#') continue;
      const std::vector<std::string> fields = absl::StrSplit(line, '\t');
      if (fields.size() != 3) {
        return absl::InvalidArgumentError(
            absl::StrCat("Expected exactly 3 entries in '", line, "'"));
      }
      i18n::languages::Language language;
      if (!vesk_nlp::Languages::LanguageFromCodeOrName(fields[0], &language)) {
        return absl::InvalidArgumentError(absl::StrCat(
            "Unable to parse language code: '", fields[0], "'"));
      }
      // Guarantees that the two halves put together are the token, which Tokenize relies on when
      // it cuts t by an index found in the expanded form.
      const std::string joined = absl::StrReplaceAll(fields[2], {{" ", ""}});
      if (joined != fields[1]) {
        return absl::InvalidArgumentError(absl::StrCat(
            "The expanded contraction must be identical to the original "
            "aside from the added space: '",
            fields[1], "' != '", joined, "'"));
      }
      const std::vector<absl::string_view> halves =
          absl::StrSplit(fields[2], ' ');
      if (halves.size() != 2) {
        return absl::InvalidArgumentError(absl::StrCat(
            "The expanded contraction can only contain one space: '",
            fields[2], "'"));
      }
      // The key leaves out the language, so one contraction listed for two languages counts as a
      // duplicate.
      if (!contractions_.emplace(fields[1], ContractionEntry{language,
                                                             fields[2]})
               .second) {
        return absl::InvalidArgumentError(
            absl::StrCat("Duplicate entry found: '", line, "'"));
      }
    }
    return absl::OkStatus();
  }

  std::unique_ptr<LazyPattern> elision_;
  std::unique_ptr<LazyPattern> possessive_;
  std::map<std::string, ContractionEntry> contractions_;
};

// ----------------------------------------------------------------- dates

class UniversalPreprocDates : public UniversalPreprocComponent {
 public:
  absl::Status Initialize(absl::string_view /*options*/) override {
    patterns_.clear();
    // The number leads and 年 is followed by Han: "2023年度" becomes "2023" and "年度".
    patterns_.emplace_back(std::make_unique<LazyPattern>(R"((^\d+)(年\p{Han}+.*))"), R"(\1 \2)");
    // Four digits before a 年 with no Han after it: "2023年" gives "2023" and "年", but "2023年10月"
    // fails because 月 is Han.
    patterns_.emplace_back(std::make_unique<LazyPattern>(R"((\D?)(\d{4})(年[^\p{Han}]*$))"),
                           R"(\1 \2 \3)");
    // Needs a non-digit before the month: in "2023年10月" that is 年, so the pieces are "2023年", "10"
    // and "月". A bare "10月" has nothing before its digits and stays whole.
    patterns_.emplace_back(std::make_unique<LazyPattern>(R"((\D+)(\d{1,2})(月[^\p{Han}]*$))"),
                           R"(\1 \2 \3)");
    // Day ranges, with no anchor at the end: "10月3-5日" becomes "10月", "3-5" and "日".
    patterns_.emplace_back(std::make_unique<LazyPattern>(R"((\D?)(\d{1,2}[\-〜]\d{1,2})(日))"),
                           R"(\1 \2 \3)");
    return absl::OkStatus();
  }

  void Tokenize(i18n::languages::Language /*language*/,
                const TokenList& /*tokens*/, TokenPosition current,
                std::vector<Token>* new_tokens) const override {
    const std::string& t = current->text;
    // Each pattern needs a digit, and \d in RE2 is ASCII only.
    if (!HasAsciiDigit(t)) return;
    // The first pattern that matches decides, so the order in patterns_ is their precedence.
    for (const auto& pattern : patterns_) {
      std::string rewritten = t;
      if (RE2::Replace(&rewritten, *pattern.first, pattern.second)) {
        TextToTokens(rewritten, new_tokens);
        return;
      }
    }
    VLOG_USER_TEXT << "No match for " << GetShortName() << ": " << t;
  }

 private:
  std::vector<std::pair<std::unique_ptr<LazyPattern>, std::string>> patterns_;
};

// ------------------------------------------------------------- emoticons

class UniversalPreprocEmoticons : public UniversalPreprocComponent {
 public:
  // No string here is a suffix of another, so at most one can end a token and the order is free.
  // An addition that breaks this would make the order matter.
  static constexpr const char* kEmoticonStrings[] = {
      ":-)", ":-(", ":-p", ":-P", ";-)", ";-(", ";-p",
      ";-P", ";-D", ":)",  ":(",  "(^_^)", "(^_^;)"};

  absl::Status Initialize(absl::string_view /*options*/) override {
    std::set<char> characters;
    for (const char* emoticon : kEmoticonStrings) {
      characters.insert(emoticon, emoticon + strlen(emoticon));
    }
    characters_.assign(characters.begin(), characters.end());
    return absl::OkStatus();
  }

  void Tokenize(i18n::languages::Language /*language*/,
                const TokenList& /*tokens*/, TokenPosition current,
                std::vector<Token>* new_tokens) const override {
    const std::string& t = current->text;
    if (t.empty() || t.find_first_of(characters_) == std::string::npos) {
      return;
    }
    for (const char* emoticon : kEmoticonStrings) {
      if (absl::EndsWith(t, emoticon)) {
        // "great:-)" gives "great" and ":-)". For a token that is the emoticon itself the text
        // before is empty, and the result is one fixed piece.
        TextToTokens(
            absl::StrCat(t.substr(0, t.size() - strlen(emoticon)), " ",
                         emoticon),
            new_tokens);
        new_tokens->back().is_fixed = true;
        return;
      }
    }
  }

 private:
  std::string characters_;
};

// ------------------------------------------------------ final punctuation

class UniversalPreprocFinalPunct : public UniversalPreprocComponent {
 public:
  static constexpr char kPuncts[] = "!,;:.?";

  absl::Status Initialize(absl::string_view /*options*/) override {
    std::string quoted;
    for (const char* p = kPuncts; *p != '\0'; ++p) {
      quoted += '\\';
      quoted += *p;
    }
    // A full stop after a character that is no mark, then one closing !, ? or comma. It is tried
    // before final_: "etc.," gives "etc." and ",", where final_ would match both marks and give
    // "etc" and ".,".
    abbreviation_ =
        std::make_unique<LazyPattern>(absl::StrCat("([^", quoted, R"(]\.)([\!\?\,])$)"));
    // One or two marks after a character that is none: "Hi!!" gives "Hi" and "!!". Three marks, as
    // in "Wait...", do not match, nor does a token made of marks alone.
    final_ = std::make_unique<LazyPattern>(absl::StrCat("([^", quoted, "])([", quoted, "]{1,2}$)"));
    return absl::OkStatus();
  }

  void Tokenize(i18n::languages::Language /*language*/,
                const TokenList& /*tokens*/, TokenPosition current,
                std::vector<Token>* new_tokens) const override {
    const std::string& t = current->text;
    if (t.empty() ||
        absl::string_view(kPuncts).find(t.back()) == absl::string_view::npos) {
      return;
    }
    for (const LazyPattern* pattern : {abbreviation_.get(), final_.get()}) {
      std::string rewritten = t;
      if (RE2::Replace(&rewritten, *pattern, R"(\1 \2)")) {
        TextToTokens(rewritten, new_tokens);
        // Working tokens hold no spaces, so a match gives two halves.
        if (new_tokens->size() != 2) {
          LOG(ERROR) << GetShortName() << " split a token of " << t.size()
                     << " bytes into " << new_tokens->size() << " pieces";
          new_tokens->clear();
          return;
        }
        // Only the marks are fixed; the word before them is not.
        new_tokens->back().is_fixed = true;
        return;
      }
    }
    VLOG_USER_TEXT << "No final punct match for: " << t;
  }

 private:
  std::unique_ptr<LazyPattern> abbreviation_;
  std::unique_ptr<LazyPattern> final_;
};

// -------------------------------------------------------------- identity

class UniversalPreprocIdentity : public UniversalPreprocComponent {
 public:
  // Adding no piece leaves the token as it is.
  void Tokenize(i18n::languages::Language /*language*/,
                const TokenList& /*tokens*/, TokenPosition /*current*/,
                std::vector<Token>* /*new_tokens*/) const override {}
};

// --------------------------------------------------------- left openings

class UniversalPreprocLeftOpenings : public UniversalPreprocComponent {
 public:
  // ( [ { " ' ` and the UTF-8 forms of U+00A1 and U+00BF.
  static constexpr char kOpeningSymbols[] = "([{\"'`\xC2\xA1\xC2\xBF";
  static constexpr size_t kMinSequenceLength = 50;

  absl::Status Initialize(absl::string_view /*options*/) override {
    // Both patterns begin with a space, and tokens hold none of their own, so the padding ties
    // them to the start of the token. "(room" becomes "(" and "room".
    opening_ = std::make_unique<LazyPattern>(R"(( [\(\[\{\"\'\`¡¿])(.))");
    // A two-digit year keeps its apostrophe when no word character or apostrophe follows: "'90,"
    // gives "'90" and ",", but "'90s" falls through to opening_ and gives "'" and "90s".
    year_ = std::make_unique<LazyPattern>(R"( ('\d{2})([^\w']))");
    return absl::OkStatus();
  }

  void Tokenize(i18n::languages::Language /*language*/,
                const TokenList& /*tokens*/, TokenPosition current,
                std::vector<Token>* new_tokens) const override {
    const std::string& t = current->text;
    // Compares one byte, so "«" (C2 AB) gets through along with "¡" (C2 A1); the patterns, which
    // work on whole characters, then reject it.
    if (t.empty() ||
        absl::string_view(kOpeningSymbols).find(t[0]) ==
            absl::string_view::npos) {
      return;
    }
    // Length of the run of the first byte. In valid UTF-8 a symbol of two bytes stops it at 1, so
    // only ASCII symbols reach the limit.
    const size_t p = t.find_first_not_of(t[0]);
    // Sixty "(" before "x)" give a fixed piece of 60 bytes and the piece "x)", which is not fixed.
    // A shorter run goes on to the pattern, which takes off one symbol per call.
    if (p != std::string::npos && p >= kMinSequenceLength) {
      new_tokens->emplace_back(t.substr(0, p), true);
      new_tokens->emplace_back(t.substr(p), false);
      VLOG_USER_TEXT << "Split sequence into " << DebugString(*new_tokens);
      return;
    }
    // A long token made of one ASCII opening symbol only would otherwise
    // lose one symbol per examination (quadratic in its length); every
    // symbol ends as a token of its own, so cut them all at once.
    if (p == std::string::npos && t.size() >= kMinSequenceLength &&
        static_cast<unsigned char>(t[0]) < 0x80) {
      for (char c : t) new_tokens->emplace_back(std::string(1, c), true);
      return;
    }
    // The trailing space gives the patterns a character to match after the symbol or the year, so
    // "'90" alone is recognised and returned as one fixed piece.
    std::string padded = absl::StrCat(" ", t, " ");
    // Has to run before opening_, which would cut the apostrophe off the digits.
    if (RE2::Replace(&padded, *year_, R"(\1 \2)")) {
      TextToTokens(padded, new_tokens);
      new_tokens->front().is_fixed = true;
      return;
    }
    if (RE2::Replace(&padded, *opening_, R"(\1 \2)")) {
      TextToTokens(padded, new_tokens);
      return;
    }
    VLOG_USER_TEXT << "No match for left openings: " << t;
  }

 private:
  std::unique_ptr<LazyPattern> opening_;
  std::unique_ptr<LazyPattern> year_;
};

// ------------------------------------------------------------- long text

class UniversalPreprocLongText : public UniversalPreprocComponent {
 public:
  absl::Status Initialize(absl::string_view options) override {
    // Back to the default, so that a limit from an earlier call does not outlive it.
    max_len_ = 5000;
    for (const auto& option : ComponentUtilities::ParseOptions(options, ':')) {
      if (option.first == "max_len") {
        if (!absl::SimpleAtoi(option.second, &max_len_)) {
          return absl::InvalidArgumentError(absl::StrCat(
              "Could not parse integer value '", option.second, "'"));
        }
      } else {
        return absl::InvalidArgumentError(
            absl::StrCat("Unknown option: '", option.first, "'"));
      }
    }
    return absl::OkStatus();
  }

  void Tokenize(i18n::languages::Language /*language*/,
                const TokenList& /*tokens*/, TokenPosition current,
                std::vector<Token>* new_tokens) const override {
    // The length is in bytes and the limit itself still passes: by default 5000 bytes are left
    // alone and 5001 become one fixed piece. The signed cast matters for a negative max_len, which
    // then marks every token; compared as unsigned it would be huge and mark none.
    if (static_cast<int64_t>(current->text.size()) > max_len_) {
      new_tokens->emplace_back(current->text, true);
    }
  }

 private:
  int32_t max_len_ = 5000;
};

// --------------------------------------------------------------- numbers

class UniversalPreprocNumbers : public UniversalPreprocComponent {
 public:
  // Goes inside a character class, next to \s. Latin, Greek, Cyrillic and Han are not in it, so
  // digits touching their letters do not match.
  static constexpr char kNonWesternCharacters[] =
      R"(\p{Arabic}\p{Armenian}\p{Georgian}\p{Hebrew}\p{Bengali}\p{Tamil})"
      R"(\p{Telugu}\p{Kannada}\p{Gujarati}\p{Malayalam}\p{Gurmukhi})"
      R"(\p{Devanagari}\p{Sinhala}\p{Khmer}\p{Thai}\p{Tibetan}\p{Oriya})"
      R"(\p{Myanmar}\p{Lao}\p{Ethiopic}\p{Cherokee}\p{Canadian_Aboriginal})";

  absl::Status Initialize(absl::string_view /*options*/) override {
    // Group 3 is the repeated part inside the number, such as ",234", so the character after the
    // number is group 4 and the replacement skips \3.
    pattern_ = std::make_unique<LazyPattern>(absl::StrCat("([", kNonWesternCharacters, R"(\s]))",
                                    R"(([\+\-]?\.?\d+([,\.]\d+)*\+?))", "([",
                                    kNonWesternCharacters, R"(\s]))"));
    return absl::OkStatus();
  }

  void Tokenize(i18n::languages::Language /*language*/,
                const TokenList& /*tokens*/, TokenPosition current,
                std::vector<Token>* new_tokens) const override {
    const std::string& t = current->text;
    if (!HasAsciiDigit(t)) return;
    // Lets \s stand in for a neighbour at either end of the token: "50บาท" gives "50" and "บาท".
    std::string padded = absl::StrCat(" ", t, " ");
    // Replaces the first match only: "ราคา50บาท" becomes "ราคา", "50" and "บาท", while "12kg" does
    // not match because k is in no listed script.
    if (RE2::Replace(&padded, *pattern_, R"(\1 \2 \4)")) {
      TextToTokens(padded, new_tokens);
      return;
    }
    VLOG_USER_TEXT << "No match for " << GetShortName() << ": " << padded;
  }

 private:
  std::unique_ptr<LazyPattern> pattern_;
};

// ----------------------------------------------------------- placeholder

class UniversalPreprocPlaceholder : public UniversalPreprocComponent {
 public:
  absl::Status Initialize(absl::string_view /*options*/) override {
    // The first .* is greedy, so the last placeholder is the one cut out: "a{1}b{2}" gives "a{1}b"
    // and "{2}".
    pattern_ = std::make_unique<LazyPattern>(R"((.*)(\{/?\d+/?\})(.*))");
    whole_ = std::make_unique<LazyPattern>(R"(^(\{/?\d+/?\})$)");
    return absl::OkStatus();
  }

  void Tokenize(i18n::languages::Language /*language*/,
                const TokenList& /*tokens*/, TokenPosition current,
                std::vector<Token>* new_tokens) const override {
    const std::string& t = current->text;
    const size_t open = t.find('{');
    if (open == std::string::npos || t.find('}', open) == std::string::npos) {
      return;
    }
    std::string rewritten = t;
    if (!RE2::Replace(&rewritten, *pattern_, R"(\1 \2 \3)")) return;
    TextToTokens(rewritten, new_tokens);
    for (Token& piece : *new_tokens) {
      // Tests each piece, not only the middle one: "{1}{2}" is cut into "{1}" and "{2}", and the
      // left part is a placeholder too. In "a{1}b" only "{1}" is fixed.
      if (RE2::FullMatch(piece.text, *whole_)) piece.is_fixed = true;
    }
  }

 private:
  std::unique_ptr<LazyPattern> pattern_;
  std::unique_ptr<LazyPattern> whole_;
};

}  // namespace

// The classes above sit in an unnamed namespace, so other files reach them through these
// registrations and not by type.
REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocAmpersand);
REGISTER_NLP_COMPONENT(UniversalPreprocComponent,
                       UniversalPreprocContractions);
REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocDates);
REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocEmoticons);
REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocFinalPunct);
REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocIdentity);
REGISTER_NLP_COMPONENT(UniversalPreprocComponent,
                       UniversalPreprocLeftOpenings);
REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocLongText);
REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocNumbers);
REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocPlaceholder);

}  // namespace universal_preprocessor
}  // namespace nlp
