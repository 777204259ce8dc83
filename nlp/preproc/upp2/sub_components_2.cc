// Sub-components of the universal tokenizer: punctuation sequences, right
// closings, the five symbol separators, time units, markup tags and
// hyphens. None of them returns a single piece that is not fixed: such a
// split is dropped and the token passes.
#include <glog/logging.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "re2/re2.h"
#include "util/logging/user_text.h"

namespace nlp {
namespace universal_preprocessor {

// Referenced by the tokenizer so that linking it keeps these registrations.
extern const int kSubComponentsIILinked;
// The extern declaration above gives this constant external linkage; a namespace-scope const would
// otherwise be local to its own source file.
const int kSubComponentsIILinked = 1;

namespace {

// Length in bytes of the UTF-8 character led by `lead`.
int Utf8Length(unsigned char lead) {
  // A continuation byte, 0x80 to 0xBF, also counts as one byte, so malformed text is walked byte
  // by byte. Lead 0xE2 gives 3.
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// The characters of a UTF-8 text.
std::vector<std::string> Characters(absl::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    // Clamped so that a character cut short at the end of the text yields the bytes that are left.
    const size_t n = std::min<size_t>(Utf8Length(text[i]), text.size() - i);
    out.emplace_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// ---------------------------------------------------- punctuation sequences

class UniversalPreprocPunctSequence : public UniversalPreprocComponent {
 public:
  // Goes inside a character class in Initialize, hence the escapes: a bare "]" would close the
  // class and a bare "-" could form a range.
  static constexpr char kPuncts[] =
      R"(\!\@\#\$\%\^\&\*\(\)\_\-\+\=\[\{\]\}\;\:\'\<\,\.\>\?\/\\\")";

  absl::Status Initialize(absl::string_view /*options*/) override {
    pattern_ = std::make_unique<LazyPattern>(absl::StrCat("([", kPuncts, "]{3,})"));
    return absl::OkStatus();
  }

  // Sets off the first run only, since RE2::Replace changes one match: "a...b...c" becomes "a ...
  // b...c". The symbols of a run need not be equal, so "wow?!?" is cut as well.
  void Tokenize(i18n::languages::Language /*language*/,
                const TokenList& /*tokens*/, TokenPosition current,
                std::vector<Token>* new_tokens) const override {
    const std::string& t = current->text;
    // "://" is itself three symbols of the set, so without this test a URL would be cut after its
    // scheme.
    if (absl::StrContains(t, "://")) {
      VLOG_USER_TEXT << GetShortName() << " skip entry: " << t;
      return;
    }
    std::string rewritten = t;
    if (RE2::Replace(&rewritten, *pattern_, R"( \1 )")) {
      SetPiecesFromText(rewritten, new_tokens);
    }
  }

 private:
  std::unique_ptr<LazyPattern> pattern_;
};

// ---------------------------------------------------------- right closings

class UniversalPreprocRightClosings : public UniversalPreprocComponent {
 public:
  static constexpr char kClosingSymbols[] = ")]}\"'";
  static constexpr int32_t kMinSequenceLength = 50;

  absl::Status Initialize(absl::string_view /*options*/) override {
    // Matches a closing symbol before a space, with one character in front of it. Tokenize appends
    // that space to mark the end of the token; the leading group keeps a lone ")" from matching.
    pattern_ = std::make_unique<LazyPattern>(
        absl::StrCat("(.)([", RE2::QuoteMeta(kClosingSymbols), "] )"));
    return absl::OkStatus();
  }

  // Takes closings off the end: a long run after other text as one fixed piece, a long token of
  // one symbol as single fixed symbols, and otherwise one symbol per call, "end))" giving "end)"
  // and ")".
  void Tokenize(i18n::languages::Language /*language*/,
                const TokenList& /*tokens*/, TokenPosition current,
                std::vector<Token>* new_tokens) const override {
    const std::string& t = current->text;
    if (t.empty() || absl::string_view(kClosingSymbols).find(t.back()) ==
                         absl::string_view::npos) {
      return;
    }
    // Only repeats of the very last byte form the run: "a)]" has a run of 1.
    const char c = t.back();
    const size_t run_start = t.find_last_not_of(c) + 1;  // 0 when all are c
    const size_t run = t.size() - run_start;
    // With 48 closings after "x", 48 + 2 reaches 50 and the run is cut off whole; with 47 the
    // token goes on to the pattern below.
    if (run_start > 0 && static_cast<int64_t>(run) + 2 >= kMinSequenceLength) {
      new_tokens->emplace_back(t.substr(0, run_start), false);
      new_tokens->emplace_back(t.substr(run_start), true);
      VLOG_USER_TEXT << "Split sequence into " << (*new_tokens)[0].text << " "
                     << (*new_tokens)[1].text;
      return;
    }
    // A long token of one closing symbol only would lose one symbol per
    // examination (quadratic in its length); every symbol ends as a token
    // of its own, so cut them all at once.
    if (run_start == 0 && static_cast<int64_t>(run) >= kMinSequenceLength) {
      for (size_t i = 0; i < run; ++i) {
        new_tokens->emplace_back(std::string(1, c), true);
      }
      return;
    }
    std::string rewritten = t + " ";
    if (RE2::Replace(&rewritten, *pattern_, R"(\1 \2)")) {
      SetPiecesFromText(rewritten, new_tokens);
      return;
    }
    VLOG_USER_TEXT << "No match for right closings: " << t;
  }

 private:
  std::unique_ptr<LazyPattern> pattern_;
};

// ------------------------------------------------------- symbol separators

class UniversalPreprocSymbolSeparator : public UniversalPreprocComponent {
 public:
  static constexpr char kDoubleQuotes[] = "\"";
  static constexpr char kBrackets[] = "()[]<>{}";
  static constexpr char kSeparators[] = "!?:;|\\";
  static constexpr char kMiscSymbols[] =
      "/@&^~*+=%#$¢£¥©°±×÷†‡•‥…※₠₡₢₣₤₥₦₧₨₩₪₫€₭₮₯₰₱₲₳₴₵₶₷₸₹℃℉™←↑→↓∙≒≠≦≧⋮⋯■□▲"
      "△▶▷▼▽◀◁◆◇○◎●◯★☆♠♡♢♣♤♥♦♧♩♪♫♬♭♮♮・";
  // U+00B7 is the middle dot that Initialize spells out in its patterns. Both must stay the same
  // character, or the first-byte filter would reject tokens that the patterns could cut.
  static constexpr char kConstrained[] = ",\u00B7";

  // One pattern: every character of the set, as a run of itself, one
  // alternative each.
  static std::unique_ptr<LazyPattern> BuildRegexp(absl::string_view charset) {
    // Equal neighbours stay together and different ones part: with the brackets set "((a))" gives
    // "((", "a" and "))", while "()" gives "(" and ")". A single class with a plus would keep "()"
    // joined.
    std::vector<std::string> alternatives;
    for (const std::string& c : Characters(charset)) {
      alternatives.push_back(absl::StrCat("(", RE2::QuoteMeta(c), "+)"));
    }
    // The outer group is the \1 of the rewrite; the groups of the alternatives are not referred
    // to.
    return std::make_unique<LazyPattern>(absl::StrCat("(", absl::StrJoin(alternatives, "|"), ")"));
  }

  // The distinct lead bytes of the set's characters.
  static std::string GetStringOfFirstBytesOfUTF8(absl::string_view charset) {
    std::set<char> bytes;
    for (const std::string& c : Characters(charset)) bytes.insert(c[0]);
    return std::string(bytes.begin(), bytes.end());
  }

  absl::Status Initialize(absl::string_view options) override {
    // Cleared so that a second call does not add to old patterns. If an option is then rejected,
    // first_bytes_ stays empty and Tokenize passes every token.
    patterns_.clear();
    rewrites_.clear();
    first_bytes_.clear();
    std::string set;
    for (const auto& option : ComponentUtilities::ParseOptions(options, ':')) {
      if (option.first != "set") {
        return absl::InvalidArgumentError(
            absl::StrCat("unknown argument: ", option.first));
      }
      set = option.second;
    }
    absl::string_view charset;
    if (set == "brackets" || set == "separators" || set == "misc") {
      charset = set == "brackets"     ? kBrackets
                : set == "separators" ? kSeparators
                                      : kMiscSymbols;
      patterns_.push_back(BuildRegexp(charset));
      rewrites_.push_back(R"( \1 )");
    } else if (set == "doublequotes") {
      charset = kDoubleQuotes;
      // A quote run between two Hebrew characters stays inside the word. This pattern takes runs
      // without Hebrew before them, the next one runs without Hebrew after them, so a Hebrew word
      // followed by a closing quote is still cut.
      patterns_.push_back(std::make_unique<LazyPattern>(R"((^|[^\p{Hebrew}])(["]+))"));
      rewrites_.push_back(R"(\1 \2 )");
      patterns_.push_back(std::make_unique<LazyPattern>(R"((["]+)([^\p{Hebrew}]|$))"));
      rewrites_.push_back(R"( \1 \2)");
    } else if (set == "constrained") {
      charset = kConstrained;
      // A comma is cut unless digits stand on both sides: "a,b" matches here, "1,a" only the next
      // pattern, "1,000" neither. The middle dot below follows the same scheme with the letter l.
      patterns_.push_back(std::make_unique<LazyPattern>(R"((^|[^\d])([,]+))"));
      rewrites_.push_back(R"(\1 \2 )");
      patterns_.push_back(std::make_unique<LazyPattern>(R"(([,]+)([^\d]|$))"));
      rewrites_.push_back(R"( \1 \2)");
      patterns_.push_back(std::make_unique<LazyPattern>(R"((^|[^lL])([·]+))"));
      rewrites_.push_back(R"(\1 \2 )");
      patterns_.push_back(std::make_unique<LazyPattern>(R"(([·]+)([^lL]|$))"));
      rewrites_.push_back(R"( \1 \2)");
    } else {
      return absl::InvalidArgumentError(
          absl::StrCat("unknown character set: ", set));
    }
    first_bytes_ = GetStringOfFirstBytesOfUTF8(charset);
    if (patterns_.size() != rewrites_.size()) {
      return absl::InvalidArgumentError(absl::StrCat(
          "The number of regular expressions and replacements don't match: ",
          patterns_.size(), " vs ", rewrites_.size()));
    }
    return absl::OkStatus();
  }

  // Stops at the first pattern that changes the token, so "a,b·c" has only its comma cut in one
  // call. Each try starts from the original text, not from the previous result.
  void Tokenize(i18n::languages::Language /*language*/,
                const TokenList& /*tokens*/, TokenPosition current,
                std::vector<Token>* new_tokens) const override {
    const std::string& t = current->text;
    // A cheap filter by lead byte. A hit does not prove that a symbol is present, since other
    // characters share lead bytes; the patterns decide.
    if (t.empty() || first_bytes_.empty() ||
        t.find_first_of(first_bytes_) == std::string::npos) {
      return;
    }
    for (size_t i = 0; i < patterns_.size(); ++i) {
      std::string rewritten = t;
      RE2::GlobalReplace(&rewritten, *patterns_[i], rewrites_[i]);
      // A lone symbol also differs here because of the added spaces; its single unfixed piece is
      // then dropped.
      if (rewritten != t) {
        SetPiecesFromText(rewritten, new_tokens);
        return;
      }
    }
    VLOG_USER_TEXT << "No match for " << GetShortName() << ": " << t;
  }

 private:
  std::vector<std::unique_ptr<LazyPattern>> patterns_;
  std::vector<std::string> rewrites_;
  std::string first_bytes_;
};

// ------------------------------------------------------------------ units

class UniversalPreprocUnits : public UniversalPreprocComponent {
 public:
  absl::Status Initialize(absl::string_view /*options*/) override {
    // Only the start is anchored, so "10pmish" is cut into "10" and "pmish". The marker must be in
    // one case: "Pm" does not match.
    pattern_ = std::make_unique<LazyPattern>(
        R"(^(\d{1,2}(:\d{2}){0,2})(a\.?m\.?|A\.?M\.?|p\.?m\.?|P\.?M\.?))");
    return absl::OkStatus();
  }

  void Tokenize(i18n::languages::Language /*language*/,
                const TokenList& /*tokens*/, TokenPosition current,
                std::vector<Token>* new_tokens) const override {
    const std::string& t = current->text;
    if (!HasAsciiDigit(t)) return;
    std::string rewritten = t;
    // \2 is the repeated colon group, so the marker is \3: "12:05:30PM" becomes "12:05:30 PM".
    if (RE2::Replace(&rewritten, *pattern_, R"(\1 \3)")) {
      TextToTokens(rewritten, new_tokens);
      // Fixes everything in new_tokens, so the vector has to be empty on entry.
      for (Token& piece : *new_tokens) piece.is_fixed = true;
      return;
    }
    VLOG_USER_TEXT << "No match for " << GetShortName() << ": " << t;
  }

 private:
  std::unique_ptr<LazyPattern> pattern_;
};

// ------------------------------------------------------------------- tags

class UniversalPreprocTags : public UniversalPreprocComponent {
 public:
  absl::Status Initialize(absl::string_view /*options*/) override {
    // RE2 reads an escaped angle bracket as the plain character, not as a word boundary. "<>" does
    // not match, nor does a tag with attributes.
    pattern_ = std::make_unique<LazyPattern>(R"((\</?[A-Za-z0-9_\-]+\>))");
    return absl::OkStatus();
  }

  void Tokenize(i18n::languages::Language /*language*/,
                const TokenList& /*tokens*/, TokenPosition current,
                std::vector<Token>* new_tokens) const override {
    const std::string& t = current->text;
    if (!absl::StrContains(t, '<') || !absl::StrContains(t, '>')) return;
    std::string tag;
    if (!RE2::PartialMatch(t, *pattern_, &tag)) return;
    // The first occurrence of this text is where the pattern matched, because an earlier copy
    // would itself have matched first.
    const size_t at = t.find(tag);
    const std::string prefix = t.substr(0, at);
    // An empty prefix makes no piece, so the tag is then at index 0 and otherwise at 1. This
    // counts on a prefix without whitespace.
    TextToTokens(absl::StrCat(prefix, " ", tag, " ", t.substr(at + tag.size())),
                 new_tokens);
    (*new_tokens)[prefix.empty() ? 0 : 1].is_fixed = true;
  }

 private:
  std::unique_ptr<LazyPattern> pattern_;
};

// ---------------------------------------------------------------- hyphens

class UniversalPreprocUPP1HyphenSplitter : public UniversalPreprocComponent {
 public:
  // Puts spaces around hyphen runs inside the token, except between digits: "1-2-a" gives "1-2",
  // "-" and "a".
  void Tokenize(i18n::languages::Language /*language*/,
                const TokenList& /*tokens*/, TokenPosition current,
                std::vector<Token>* new_tokens) const override {
    const std::string& t = current->text;
    if (!absl::StrContains(t, '-') ||
        t.find_first_not_of('-') == std::string::npos) {
      return;
    }
    std::string rewritten;
    bool split = false;
    for (size_t i = 0; i < t.size();) {
      if (t[i] != '-') {
        rewritten += t[i++];
        continue;
      }
      const size_t end = std::min(t.find_first_not_of('-', i), t.size());
      const absl::string_view run(t.data() + i, end - i);
      // Evaluated first, so that the digit test reads t[i - 1] and t[end] only when both exist.
      const bool at_edge = i == 0 || end == t.size();
      const bool between_digits = !at_edge && absl::ascii_isdigit(t[i - 1]) &&
                                  absl::ascii_isdigit(t[end]);
      if (at_edge || between_digits) {
        absl::StrAppend(&rewritten, run);
      } else {
        absl::StrAppend(&rewritten, " ", run, " ");
        split = true;
      }
      i = end;
    }
    if (!split) {
      VLOG_USER_TEXT << "No match for hyphens: " << t;
      return;
    }
    SetPiecesFromText(rewritten, new_tokens);
  }
};

}  // namespace

// A component spec begins with the type name registered here, as in
// "UniversalPreprocSymbolSeparator/s1:set=dashes", so renaming a class breaks the specs that name
// it.
REGISTER_NLP_COMPONENT(UniversalPreprocComponent,
                       UniversalPreprocPunctSequence);
REGISTER_NLP_COMPONENT(UniversalPreprocComponent,
                       UniversalPreprocRightClosings);
REGISTER_NLP_COMPONENT(UniversalPreprocComponent,
                       UniversalPreprocSymbolSeparator);
REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocUnits);
REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocTags);
REGISTER_NLP_COMPONENT(UniversalPreprocComponent,
                       UniversalPreprocUPP1HyphenSplitter);

}  // namespace universal_preprocessor
}  // namespace nlp
