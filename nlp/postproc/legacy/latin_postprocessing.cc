/*
 * Recases and glues text for languages written in Latin letters, in passes over a PreProcText.
 * SelectiveTrueCase and RemoveSuffixes join the words into one string, with spaces between tokens
 * and tabs between units, and give it back through Set; MergeContractions instead marks tokens in
 * place. TitleCase is a separate walk that sorts words into four classes and edits their raw
 * strings. SelectiveTitleCase and MergeCompoundParts do nothing.
 */
#include "nlp/postproc/legacy/latin_postprocessing.h"

#include <set>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "glog/logging.h"
#include "i18n/languages/language_util.h"
#include "i18n/utf8/letter_case.h"
#include "nlp/postproc/internal/char_classes.h"
#include "nlp/postproc/internal/postproc_utilities.h"
#include "nlp/postproc/legacy/unicase.h"
#include "util/logging/user_text.h"

namespace nlp {
namespace legacy_postproc {
namespace {

// The words of one unit's string, split at spaces.
std::vector<std::string> Words(const TextUnit& unit) {
  return absl::StrSplit(unit.GetString(" ", ""), ' ', absl::SkipEmpty());
}

// The most tokens a markup tag is cut into ("<", "a", "href", "=", ...).
constexpr size_t kMaxTagTokens = 12;

// The number of tokens from `k` on that make one markup tag or placeholder
// ("<", "b", ">"; "[", "1", "]"), 0 when they make none.
size_t TagTokens(const std::vector<std::string>& words, size_t k) {
  // The words are glued without spaces, because a tag cut into tokens is recognized as one string,
  // and ends holds where each word stops in it. For "<", "b", ">", "Aviso" the ends are 1, 2, 3
  // and 8; the tag is 3 bytes long, so the result is 3 words. A tag that stops inside a word
  // matches no end and gives 0.
  std::string joined;
  std::vector<size_t> ends;
  for (size_t j = k; j < words.size() && j < k + kMaxTagTokens; ++j) {
    joined += words[j];
    ends.push_back(joined.size());
  }
  const size_t length = PostprocUtilities::LeadingTagLength(joined);
  for (size_t t = 0; length > 0 && t < ends.size(); ++t) {
    if (ends[t] == length) return t + 1;
  }
  return 0;
}

}  // namespace

LatinPostProcessor::LatinPostProcessor(const Language& language)
    : BasePostProcessor(language) {}

LatinPostProcessor::~LatinPostProcessor() = default;

// Rebuilds the text from string_ alone; raw_string_ and the space flags do not go into the joined
// string.
void LatinPostProcessor::RemoveSuffixes(PreProcText* text) const {
  std::vector<std::string> units;
  for (int u = 0; u < text->NUnits(); ++u) {
    const TextUnit* unit = text->GetUnit(u);
    std::vector<absl::string_view> tokens;
    for (int t = 0; t < unit->NTokens(); ++t) {
      tokens.push_back(unit->GetConstToken(t)->string_);
    }
    units.push_back(absl::StrJoin(tokens, " "));
  }
  text->Set(absl::StrJoin(units, "\t"));
}

void LatinPostProcessor::SelectiveTrueCase(absl::string_view source_text,
                                           bool is_partial_sentence,
                                           bool /*is_title_or_headline*/,
                                           PreProcText* text) const {
  VLOG_USER_TEXT << "source_sentence: '" << source_text << "'";
  // A partial sentence, or a source that begins in lower case, gets no capitals.
  const bool true_case = !is_partial_sentence &&
                         !PostprocUtilities::StartsWithLowerCase(source_text);
  const char* locale = i18n::languages::LanguageCode(GetLanguage());

  std::vector<std::string> units;
  for (int u = 0; u < text->NUnits(); ++u) {
    std::vector<std::string> words = Words(*text->GetUnit(u));
    if (words.empty()) {
      // The empty string keeps the unit's place between the tabs.
      units.emplace_back();
      continue;
    }
    VLOG_USER_TEXT << "TrueCase input (" << true_case << "," << true_case << "): '"
                   << absl::StrJoin(words, " ") << "'";
    if (true_case) {
      bool capitalized = false;
      for (size_t k = 0; k < words.size(); ++k) {
        // The sentence's first word comes after the tags that open it
        // ("<b>Aviso</b>").
        if (!capitalized) {
          if (const size_t tag = TagTokens(words, k); tag > 0) {
            k += tag - 1;
            continue;
          }
        }
        std::string& word = words[k];
        // Punctuation does not use up the capital: an opening quote is passed over and the word
        // after it is raised.
        if (!capitalized && !CharClasses::IsPunctuation(word)) {
          VLOG(5) << "Before: " << word;
          unicase::ToTitleFirst(locale, &word);
          VLOG(5) << "After: " << word;
          capitalized = true;
        }
        // A sentence end makes the next word a first word again: hello . world becomes Hello .
        // World.
        if (word == "." || word == "!" || word == "?" ||
            word == kInternalBylineEndToken) {
          capitalized = false;
        }
      }
      VLOG(5) << "After Upper: " << absl::StrJoin(words, " ");
    }
    // Comes after the casing loop, which needs the internal token to see where a byline ends, and
    // runs even when nothing is recased.
    for (std::string& word : words) {
      if (word == kInternalBylineEndToken)
        word = std::string(kTrueBylineEndToken);
    }
    units.push_back(absl::StrJoin(words, " "));
    VLOG_USER_TEXT << "TrueCase output (" << true_case << "," << true_case << "): '"
                   << units.back() << "'";
  }
  text->Set(absl::StrJoin(units, "\t"));
  if (VLOG_USER_TEXT_IS_ON) {
    VLOG_USER_TEXT << "LatinPostProcessor::PostProcess() After SelectiveTrueCase(): "
                   << text->GetRawString(" ", "\n");
  }
}

void LatinPostProcessor::SelectiveTitleCase(absl::string_view, bool, bool,
                                            PreProcText*) const {}

void LatinPostProcessor::MapCharactersInToken(const Language& language,
                                              std::string* text) const {
  // The cedilla letters become comma-below letters in Romanian; elsewhere they stay, as Turkish
  // needs its ş.
  if (language != i18n::languages::ROMANIAN) return;
  *text = absl::StrReplaceAll(*text, {{"\xC5\x9F", "\xC8\x99"},    // ş ș
                                      {"\xC5\x9E", "\xC8\x98"},    // Ş Ș
                                      {"\xC5\xA3", "\xC8\x9B"},    // ţ ț
                                      {"\xC5\xA2", "\xC8\x9A"}});  // Ţ Ț
}

void LatinPostProcessor::MergeCompoundParts(Language, PreProcText*) const {}

void LatinPostProcessor::MergeContractions(Language language,
                                           PreProcText* text) const {
  if (language != i18n::languages::ENGLISH) return;
  // These are the stems left once n't is split off, so can't gives ca, won't gives wo and shan't
  // gives sha. The set is built on first use and kept for the life of the process.
  static const std::set<std::string>* const first_tokens =
      new std::set<std::string>{"might", "are",   "ca",   "could",  "did",
                                "do",    "does",  "had",  "has",    "have",
                                "is",    "need",  "ai",   "should", "was",
                                "were",  "would", "must", "wo",     "sha"};
  for (int u = 0; u < text->NUnits(); ++u) {
    TextUnit* unit = text->GetUnit(u);
    for (int i = 1; i < unit->NTokens(); ++i) {
      if (absl::AsciiStrToLower(unit->GetToken(i)->string_) == "n't" &&
          first_tokens->count(
              absl::AsciiStrToLower(unit->GetToken(i - 1)->string_)) > 0) {
        // The tokens stay two; the flag closes the gap, so do n't reads don't.
        unit->GetToken(i - 1)->no_space_after_ = true;
      }
    }
  }
}

// ------------------------------------------------------------- TitleCase

TitleCase::TitleCase()
    : minor_words_({"a", "an", "the", "and", "or", "nor", "as", "at", "atop",
                    "by", "for", "in", "into", "of", "on", "onto", "to", "unto",
                    "upon"}) {}

bool TitleCase::Process(PreProcText* text) const {
  for (int u = 0; u < text->NUnits(); ++u) ProcessTextUnit(text->GetUnit(u));
  return true;
}

bool TitleCase::ProcessTextUnit(TextUnit* unit) const {
  bool first_word = true;
  ::Token* remembered = nullptr;
  const auto capitalize = [](::Token* token) {
    std::string raw = token->raw_string_;
    UTF8UpperFirstChar(&raw);
    token->SetRawString(raw);
  };
  for (int t = 0; t < unit->NTokens(); ++t) {
    ::Token* token = unit->GetToken(t);
    int token_class = DetermineTokenClass(token->raw_string_);
    // A minor word that opens the unit is treated as a major one: the end gives The End.
    if (token_class == 1 && first_word) token_class = 2;
    switch (token_class) {
      case 1:
        first_word = false;
        remembered = token;
        break;
      case 2:
        capitalize(token);
        first_word = false;
        remembered = nullptr;
        break;
      case 3:
        first_word = false;
        remembered = nullptr;
        break;
      // Tokens without letters change nothing, so after a leading quote the first word is still to
      // come, and a closing full stop does not clear a remembered last word.
      default:
        break;
    }
  }
  // Still set when the unit's last word is a minor one, which is capitalized too: a unit ending in
  // for ends in For.
  if (remembered != nullptr) capitalize(remembered);
  return true;
}

// Returns 0 for no letters, 1 for a minor word, 2 for a word to capitalize and 3 for one with an
// ASCII capital after its first letter. Class 3 keeps its form: in iPhone the P comes after the
// letter i.
int TitleCase::DetermineTokenClass(const std::string& word) const {
  const char* p = word.data();
  const char* const end = p + word.size();
  bool letter_seen = false;
  while (p < end) {
    int length = 0;
    const bool letter = IsNorvaleUTF8Letter(p, end, &length);
    // A zero length would leave p in place and the loop would not end.
    if (length <= 0) break;
    if (letter && letter_seen && IsUpperChar(p, length)) return 3;
    letter_seen |= letter;
    p += length;
  }
  if (!letter_seen) return 0;
  return minor_words_.contains(word) ? 1 : 2;
}

bool TitleCase::IsUpperChar(const char* text, int length) const {
  return length == 1 && text[0] >= 'A' && text[0] <= 'Z';
}

}  // namespace legacy_postproc
}  // namespace nlp

namespace nlp {
REGISTER_NLP_COMPONENT(PostprocComponent, LatinPostprocessor);
}  // namespace nlp
