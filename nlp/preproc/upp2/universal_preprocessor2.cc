/*
 * Tokenizes text on a normalized working copy and reports the tokens as bytes of the original.
 * Each input token is normalized together with a table of offsets, cut at tags, spaces and script
 * changes, and then worked through as a list: a token that passes a fixed-token test is kept,
 * another is offered to the to-do's sub-components in order, and the pieces go back into the list
 * to be tested again. A work budget bounds that loop. At the end the table turns working offsets
 * into input offsets. Calls share the cached to-do, which a mutex guards.
 */
#include "nlp/preproc/upp2/universal_preprocessor2.h"

#include <glog/logging.h>

#include <algorithm>
#include <atomic>
#include <iterator>

#include "absl/flags/flag.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "i18n/utf8/encoding_utils.h"
#include "i18n/utf8/letter_case.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/upp2/malayalam_chillu.h"
#include "nlp/preproc/upp2/script_rules.h"
#include "nlp/preproc/upp2/utilities.h"
#include "re2/re2.h"
#include "util/utf8/unicode_props.h"
#include "util/utf8/unilib.h"
#include "utf8_normalization/normalize_utf8.h"
#include "util/logging/user_text.h"

// The order is a priority: the first sub-component that returns pieces wins the token, so moving a
// name changes the results. Empty items, such as the one after the last colon, are skipped.
ABSL_FLAG(std::string, universal_preproc_todo,
          "long:left:finalpunct:emoticons:right:punctseq:symboldquot:"
          "symbolbrack:units:num:symbolsep:symbolmisc:symbolcons:contractions:"
          "dates:segment:",
          "The universal tokenizer's default to-do.");

namespace nlp {
namespace universal_preprocessor {

// Defined beside the sub-components' registrations; referencing them keeps
// those objects (and so the registrations) in every program that links the
// tokenizer.
extern const int kSubComponentsILinked;
extern const int kSubComponentsIILinked;
extern const int kSegmentLinked;

namespace {

using i18n::languages::Language;

// Meant for use inside a bracketed character class, hence the bare list of classes without
// brackets of its own.
constexpr char kScriptList[] =
    R"(\p{Latin}\p{Cyrillic}\p{Greek}\p{Arabic}\p{Armenian}\p{Georgian})"
    R"(\p{Hebrew}\p{Bengali}\p{Tamil}\p{Telugu}\p{Kannada}\p{Gujarati})"
    R"(\p{Malayalam}\p{Gurmukhi}\p{Devanagari}\p{Sinhala}\p{Khmer}\p{Thai})"
    R"(\p{Tibetan}\p{Oriya}\p{Myanmar}\p{Lao}\p{Ethiopic}\p{Cherokee})"
    R"(\p{Canadian_Aboriginal})";

// A work budget of kWorkFactor times the working text's length, plus
// kWorkSlack bytes: ordinary tokens are offered a few times each, and a
// token of up to about ninety bytes may even be peeled one byte at a time.
constexpr int64_t kWorkFactor = 8;
// For example, 90 bytes peeled one at a time cost about 90 + 89 + ... + 1 = 4095 offered bytes,
// within 8 * 90 + 4096 = 4816.
constexpr int64_t kWorkSlack = 4096;

// Summed over all instances and threads of the process. Relaxed order is enough, since no other
// data is published through it.
std::atomic<int64_t> offered_bytes{0};

// Copies nothing, so the bytes must outlive the returned piece.
re2::StringPiece Piece(absl::string_view text) {
  return re2::StringPiece(text.data(), text.size());
}

// UTF-8 length of a code point value; 0 outside 0..U+10FFFF.
int Utf8Length(int32_t c) {
  if (c < 0) return 0;
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  if (c <= 0x10FFFF) return 4;
  return 0;
}

// Whether the working text reads `c` as a space.
bool ReadsAsSpace(int32_t c) {
  // The explicit ranges stop before U+200C and U+200D, the joiners that shape letters in some
  // scripts, while the zero-width space U+200B does separate words.
  return UnicodeProps::IsWhitespace(c) || (c >= 0x2000 && c <= 0x200B) ||
         c == 0x200E || c == 0x200F || c == 0x205F || c == 0xFEFF ||
         !UniLib::IsInterchangeValid(c);
}

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// The result is a view into the caller's bytes and lives no longer than they do.
absl::string_view TrimAsciiSpace(absl::string_view text) {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool EmptyOrAsciiSpace(absl::string_view text) {
  return TrimAsciiSpace(text).empty();
}

std::string ListDebugString(const TokenList& tokens) {
  return absl::StrJoin(tokens, " ", [](std::string* out, const Token& token) {
    absl::StrAppend(out, DebugString(token));
  });
}

// The code points of a text, each with its byte length in the text; an
// ill-formed byte is U+FFFD of length 1.
void DecodeWithLengths(absl::string_view text, std::vector<int32_t>* chars,
                       std::vector<int>* lengths) {
  chars->clear();
  lengths->clear();
  // At most one code point a byte: no growing while decoding.
  chars->reserve(text.size());
  lengths->reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32 c = 0;
    int n = EncodingUtils::DecodeUTF8Char(
        text.data() + i, static_cast<int>(text.size() - i), &c);
    // Advancing by at least one byte ends the loop on any input and keeps the lengths adding up to
    // the text's size, on which the callers' offsets rest.
    if (n <= 0) n = 1;
    chars->push_back(c);
    lengths->push_back(n);
    i += n;
  }
}

}  // namespace

// The abbreviation pattern takes one or more groups of up to four letters or digits with a period,
// then one or two letters with a final period. "U.S.A." and "Ph.D." match, "etc." does not,
// because it has no group before its last one.
UniversalPreprocessor2::UniversalPreprocessor2(const UPP2Options& /*options*/)
    : abbreviation_pattern_(absl::StrCat("-?([[:alnum:]", kScriptList, "]{1,4}\\.-?)+[[:alpha:]",
                                         kScriptList, "]{1,2}\\.")) {
  CHECK(kSubComponentsILinked + kSubComponentsIILinked + kSegmentLinked == 3);
  token_matcher_.LoadFromString(UniversalTokenMatcher::DefaultList());

  // A probe of the script lookup: script separation treats Common as "no script", so a wrong
  // answer here would spoil its cuts. It is only logged, and construction goes on.
  const UnicodeScript script0 = GetUnicodeScript(0);
  if (script0 != UScript_Common) {
    LOG(ERROR) << "During initialization, GetUnicodeScript(0) returned "
               << static_cast<int>(script0) << " instead of " << 0;
  }

  // The set sorts the specs, so components are created in the order of their text. That has no
  // effect on tokenizing, where the to-do alone sets the order.
  std::set<std::string> specs =
      ComponentUtilities::GetComponentSpecs(kUniversalPreprocComponents);
  CHECK(specs.insert(kUniversalPreprocBrellSlimSegmenter).second)
      << "duplicate value: " << kUniversalPreprocBrellSlimSegmenter;
  factory_ = std::make_unique<UniversalPreprocComponentFactory>();
  for (const std::string& spec : specs) factory_->CreateComponent(spec);

  // Lower case is required here, because IsTag lowers the candidate's name before looking it up.
  tag_names_ = {"a", "br"};
  FillNormalizationMap();
}

UniversalPreprocessor2::~UniversalPreprocessor2() = default;

const UniversalPreprocessor2* UniversalPreprocessor2::GetSingleton() {
  // Made by the first caller, with the language's guarantee that concurrent callers wait for it,
  // and never deleted, so it stays usable while other statics are destroyed at exit.
  static const UniversalPreprocessor2* const kInstance =
      new UniversalPreprocessor2;
  return kInstance;
}

// ------------------------------------------------------------- tokenizing

absl::Status UniversalPreprocessor2::SafeTokenize(
    Language language_hint, absl::string_view todo,
    const std::vector<Token>& input_text,
    std::vector<Token>* tokenized_text) const {
  // The output is cleared before the input is read, so the two must not be the same vector.
  tokenized_text->clear();
  if (input_text.empty()) return absl::OkStatus();

  Language language = language_hint;
  if (language == i18n::languages::UNKNOWN_LANGUAGE) {
    std::string all;
    // The language is detected once over all input tokens together, so kana in one of them makes
    // the whole call Japanese.
    for (const Token& token : input_text) all += token.text;
    language = DetectTextLanguage(all);
  }
  absl::StatusOr<std::vector<const UniversalPreprocComponent*>> operations =
      GetOperations(todo);
  // The to-do is resolved before any token is worked on, so an unknown name leaves the output
  // empty rather than half filled.
  if (!operations.ok()) return operations.status();

  for (const Token& input : input_text) {
    if (input.text.empty()) continue;
    std::pair<std::string, std::vector<int32_t>> normalized =
        NormalizeCharacters(language, input.text);
    const std::string& working = normalized.first;
    TokenList tokens;
    // From here to UnNormalizeCharacters, offsets count bytes of the working text from 0; the
    // input token's own begin is added only at the end.
    tokens.emplace_back(working, input.is_fixed, 0,
                        static_cast<int32_t>(working.size()));
    // The order matters. Tags come first because a tag may contain spaces, and being fixed it is
    // passed over by the next two steps. Spaces go before scripts because the script step marks
    // its cuts with spaces and relies on finding none in the token.
    GetTagSeparatedTokens(&tokens);
    GetWhitespaceSeparatedTokens(&tokens);
    GetScriptSeparatedTokens(&tokens);
    VLOG(1) << "Script separated tokens: " << tokens.size();
    VLOG_USER_TEXT << "Script separated tokens: " << ListDebugString(tokens);

    // Each input token has a budget of its own, so a costly one does not use up the allowance of
    // the next.
    const int64_t budget = WorkBudget(working.size());
    int64_t work = 0;
    auto it = tokens.begin();
    while (it != tokens.end()) {
      // Runs on every visit, since pieces put in by a split have not been tested yet and may now
      // match a rule that the longer token did not.
      GetFixedTokenAnnotation(tokens, it);
      if (it->is_fixed) {
        VLOG_USER_TEXT << "Skip token: " << it->text;
        ++it;
        continue;
      }
      // A visit is charged once, however many sub-components look at the token.
      work += static_cast<int64_t>(it->text.size());
      offered_bytes.fetch_add(static_cast<int64_t>(it->text.size()),
                              std::memory_order_relaxed);
      // Since work only grows, this holds for every later unfixed token too: each is kept whole,
      // and the loop just walks to the end of the list. No text is lost, it is only cut less
      // finely.
      if (work > budget) {
        LOG_FIRST_N(WARNING, 10)
            << "Tokenization work budget of " << budget
            << " bytes exhausted; keeping the remaining tokens of a "
            << working.size() << "-byte input as they are";
        it->is_fixed = true;
        ++it;
        continue;
      }
      std::vector<Token> new_tokens;
      const UniversalPreprocComponent* used = nullptr;
      for (const UniversalPreprocComponent* operation : *operations) {
        operation->Tokenize(language, tokens, it, &new_tokens);
        // Pieces end the search, so later sub-components see these bytes only if a piece that is
        // not fixed comes round again.
        if (!new_tokens.empty()) {
          used = operation;
          break;
        }
      }
      // Nobody cut the token, so it is final in this form, although its flag stays false in the
      // output.
      if (used == nullptr) {
        ++it;
        continue;
      }
      VLOG(1) << used->GetShortName() << " tokenized " << it->text.size()
              << " bytes into " << new_tokens.size() << " tokens";
      VLOG_USER_TEXT << used->GetShortName() << "\tTokenized text("
                     << it->text.size() << ") " << it->text.substr(0, 100)
                     << " into " << DebugString(new_tokens);
      // Read before the split, which erases the list node that `it` points to.
      const size_t text_size = it->text.size();
      // Returns the first new piece instead of the token after them, so that the pieces are
      // visited as well.
      it = SplitToken(new_tokens, &tokens, it, false);
      // Resumes at the first piece. If the splice was refused, `it` is the old token, now fixed,
      // and the next round steps over it.
      if (new_tokens.size() >= 2) continue;
      if (!it->is_fixed) {
        // The size only: user text never goes into the log.
        LOG(ERROR) << used->GetShortName() << " tokenized a token of " << text_size
                   << " bytes into a single token with is_fixed == false. "
                   << "It must return empty new_tokens instead, "
                   << "which is equivalent and faster.";
      }
      // Moving past a single piece is what ends the loop for it: an unfixed copy of the same token
      // would otherwise be offered again until the budget ran out.
      ++it;
    }
    // Replaces the working text by the original bytes, so normalization affects where the cuts
    // fall but not the text that callers receive.
    std::vector<Token> mapped =
        UnNormalizeCharacters(input.text, normalized.second, input.GetBegin(),
                              tokens);
    std::move(mapped.begin(), mapped.end(),
              std::back_inserter(*tokenized_text));
  }
  return absl::OkStatus();
}

absl::Status UniversalPreprocessor2::SafeTokenize(
    Language language_hint, absl::string_view todo, absl::string_view text,
    std::vector<Token>* tokenized_text) const {
  // The single token begins at 0, so the results' ranges are byte offsets into `text`.
  const std::vector<Token> input = {Token(text)};
  return SafeTokenize(language_hint, todo, input, tokenized_text);
}

absl::Status UniversalPreprocessor2::SafeTokenize(
    Language language_hint, absl::string_view text,
    std::vector<Token>* tokenized_text) const {
  // The flag is read on each call, so a changed value applies from the next call on.
  return SafeTokenize(language_hint, GetDefaultTodo(), text, tokenized_text);
}

absl::Status UniversalPreprocessor2::SafeTokenize(
    absl::string_view text, std::vector<Token>* tokenized_text) const {
  return SafeTokenize(i18n::languages::UNKNOWN_LANGUAGE, text, tokenized_text);
}

void UniversalPreprocessor2::Tokenize(Language language_hint,
                                      absl::string_view todo,
                                      const std::vector<Token>& input_text,
                                      std::vector<Token>* tokenized_text) const {
  const absl::Status status =
      SafeTokenize(language_hint, todo, input_text, tokenized_text);
  // An unknown name in the to-do stops the process here; a caller that cannot vouch for its to-do
  // can use ValidateTodo first, or SafeTokenize.
  CHECK(status.ok())
      << "SafeTokenize(language_hint, todo, input_text, tokenized_text) is OK "
      << status;
}

void UniversalPreprocessor2::Tokenize(Language language_hint,
                                      absl::string_view todo,
                                      absl::string_view text,
                                      std::vector<Token>* tokenized_text) const {
  const absl::Status status =
      SafeTokenize(language_hint, todo, text, tokenized_text);
  CHECK(status.ok())
      << "SafeTokenize(language_hint, todo, text, tokenized_text) is OK "
      << status;
}

void UniversalPreprocessor2::Tokenize(Language language_hint,
                                      absl::string_view text,
                                      std::vector<Token>* tokenized_text) const {
  const absl::Status status = SafeTokenize(language_hint, text, tokenized_text);
  CHECK(status.ok()) << "SafeTokenize(language_hint, text, tokenized_text) is OK "
                     << status;
}

void UniversalPreprocessor2::Tokenize(absl::string_view text,
                                      std::vector<Token>* tokenized_text) const {
  const absl::Status status = SafeTokenize(text, tokenized_text);
  CHECK(status.ok()) << "SafeTokenize(text, tokenized_text) is OK " << status;
}

absl::Status UniversalPreprocessor2::ValidateTodo(
    absl::string_view todo) const {
  // Resolves the to-do exactly as tokenizing does, and a good one is then already cached for the
  // next call.
  return GetOperations(todo).status();
}

std::string UniversalPreprocessor2::GetDefaultTodo() {
  return absl::GetFlag(FLAGS_universal_preproc_todo);
}

std::string UniversalPreprocessor2::GetText(const std::vector<Token>& tokens) {
  // The original spacing is not restored: tokens that touched in the input are separated by a
  // space as well.
  return absl::StrJoin(tokens, " ", [](std::string* out, const Token& token) {
    out->append(token.text);
  });
}

std::string UniversalPreprocessor2::GetTokenizedText(absl::string_view text) {
  std::string copy(text);
  // The tokens are cut from the normalized copy, so the result can differ from the argument in its
  // characters and not just in its spaces.
  Normalize(&copy);
  std::vector<Token> tokens;
  const absl::Status status = GetSingleton()->SafeTokenize(copy, &tokens);
  if (!status.ok()) {
    LOG(ERROR) << "GetTokenizedText: " << status;
    return copy;
  }
  return GetText(tokens);
}

int64_t UniversalPreprocessor2::WorkBudget(size_t working_length) {
  // A working text of 100 bytes may have 8 * 100 + 4096 = 4896 bytes offered.
  return kWorkFactor * static_cast<int64_t>(working_length) + kWorkSlack;
}

int64_t UniversalPreprocessor2::OfferedBytesForTesting() {
  // The count never goes back to zero, so a test has to compare the values before and after its
  // call.
  return offered_bytes.load(std::memory_order_relaxed);
}

// ------------------------------------------------------------ normalizing

void UniversalPreprocessor2::Normalize(std::string* text) {
  Normalize(i18n::languages::UNKNOWN_LANGUAGE, text, nullptr, false);
}

void UniversalPreprocessor2::Normalize(Language language, std::string* text,
                                       OffsetMap* offset_map, bool malayalam) {
  // For these two languages neither the text nor the offset map is touched, so a caller must not
  // expect the map to be filled.
  if (language == i18n::languages::BURMESE) {
    LOG(ERROR) << "Normalize not implemented for BURMESE on mobile; the text "
                  "is left as it is";
    return;
  }
  if (language == i18n::languages::HAWAIIAN) {
    LOG(ERROR) << "Normalize not implemented for HAWAIIAN on mobile; the text "
                  "is left as it is";
    return;
  }
  // Bytes outside valid UTF-8 become spaces (lengths kept).
  std::string valid;
  valid.reserve(text->size());
  for (size_t i = 0; i < text->size();) {
    char32 c = 0;
    const int n = UniLib::DecodeStrict(text->data() + i,
                                       static_cast<int>(text->size() - i), &c);
    // The strict decoder's replacement character can stand for bad bytes or for a real U+FFFD in
    // the text. Comparing the bytes tells them apart, and the real one is kept.
    const bool ok = n > 0 && (c != UniLib::kReplacementChar ||
                              absl::string_view(*text).substr(i, n) ==
                                  "\xEF\xBF\xBD");
    if (ok) {
      valid.append(*text, i, n);
    } else {
      // One space for each byte taken keeps `valid` as long as the input, so offsets into it are
      // offsets into the original text too.
      valid.append(std::max(n, 1), ' ');
    }
    i += std::max(n, 1);
  }
  std::string result;
  NormalizeUTF8::NormalizeForDisplay(valid, true, &result, offset_map);
  if (language == i18n::languages::MALAYALAM || malayalam) {
    NormalizeMalayalamChilluEncoding(&result, offset_map);
  }
  *text = std::move(result);
}

Language UniversalPreprocessor2::DetectTextLanguage(
    absl::string_view text) const {
  // The first character that decides wins. Han characters alone decide nothing, being shared
  // between languages: a text without kana or Bopomofo stays unknown.
  for (char32 c : EncodingUtils::DecodeUTF8(text)) {
    const UnicodeScript script = GetUnicodeScript(c);
    if (script == UScript_Bopomofo) return i18n::languages::CHINESE;
    if (script == UScript_Hiragana || script == UScript_Katakana) {
      return i18n::languages::JAPANESE;
    }
  }
  return i18n::languages::UNKNOWN_LANGUAGE;
}

// ------------------------------------------------------------- core steps

absl::StatusOr<std::vector<const UniversalPreprocComponent*>>
UniversalPreprocessor2::GetOperations(absl::string_view todo) const {
  // Covers both the comparison and the refill, so no thread sees a to-do paired with another one's
  // operations. The list is returned by value and stays valid when another call replaces the
  // cache.
  absl::MutexLock lock(&todo_mutex_);
  if (todo != last_todo_) {
    std::vector<const UniversalPreprocComponent*> operations;
    for (absl::string_view item : absl::StrSplit(todo, ':', absl::SkipEmpty())) {
      const UniversalPreprocComponent* component = factory_->GetComponent(item);
      if (component == nullptr) {
        // Returns before the cache is written, so the last good to-do stays in place.
        return absl::InvalidArgumentError(absl::StrCat(
            "Unable to get ", UniversalPreprocComponent::kGroupName,
            " for spec: '", item, "' Existing short names: '",
            absl::StrJoin(factory_->GetShortNames(), ", "), "'."));
      }
      operations.push_back(component);
    }
    last_operations_ = std::move(operations);
    last_todo_ = std::string(todo);
  }
  return last_operations_;
}

bool UniversalPreprocessor2::IsTag(absl::string_view candidate) const {
  if (candidate.empty()) return false;
  // Skips "<" or "</". In "</BR>" the name runs from byte 2 to the ">" at byte 4, giving "BR",
  // which is looked up as "br"; in "<br/>" it ends at the slash.
  const size_t start = absl::StartsWith(candidate, "</") ? 2 : 1;
  if (start > candidate.size()) return false;
  const size_t end = candidate.find_first_of(" />", start);
  const absl::string_view name = candidate.substr(
      start, end == absl::string_view::npos ? absl::string_view::npos
                                            : end - start);
  VLOG_USER_TEXT << "potential tagname: " << name;
  // The set lookup comes first because it rejects most bracketed text without running the pattern.
  if (tag_names_.count(absl::AsciiStrToLower(name)) == 0) return false;
  if (!RE2::FullMatch(Piece(candidate), *tag_pattern_)) return false;
  VLOG(1) << "Found a tag of " << candidate.size() << " bytes";
  VLOG_USER_TEXT << "Found tag: '" << candidate << "'";
  return true;
}

void UniversalPreprocessor2::GetTagSeparatedTokens(TokenList* tokens) const {
  for (auto it = tokens->begin(); it != tokens->end();) {
    if (it->is_fixed) {
      ++it;
      continue;
    }
    // One pass over the token: each tag becomes a fixed token, each stretch
    // between tags (unless only spaces) a token of its own.
    const std::string& text = it->text;
    const int32_t begin = it->GetBegin();
    size_t piece = 0;  // start of the stretch after the last tag
    size_t from = 0;
    bool cut = false;
    auto add = [&](size_t from_byte, size_t to_byte, bool fixed) {
      const absl::string_view bytes(text.data() + from_byte, to_byte - from_byte);
      if (!fixed && EmptyOrAsciiSpace(bytes)) return;
      // Inserting before `it` keeps the pieces in text order and leaves `text`, a reference into
      // that list node, valid until the erase below. "a<br>b" at begin 0 gives "a" (0, 1), a fixed
      // "<br>" (1, 5) and "b" (5, 6).
      tokens->insert(it, Token(std::string(bytes), fixed,
                               begin + static_cast<int32_t>(from_byte),
                               begin + static_cast<int32_t>(to_byte)));
    };
    while (true) {
      const size_t open = text.find('<', from);
      if (open == std::string::npos) break;
      const size_t close = text.find('>', open);
      if (close == std::string::npos) break;
      // The search resumes after the ">" in either case, which keeps this a single pass. `piece`
      // moves only for a real tag, so a rejected candidate stays part of the stretch around it.
      from = close + 1;
      if (!IsTag(absl::string_view(text.data() + open, close - open + 1))) {
        continue;
      }
      add(piece, open, false);
      add(open, close + 1, true);
      piece = close + 1;
      cut = true;
    }
    if (!cut) {
      ++it;
      continue;
    }
    add(piece, text.size(), false);
    it = tokens->erase(it);
  }
}

void UniversalPreprocessor2::GetWhitespaceSeparatedTokens(
    TokenList* tokens) const {
  for (auto it = tokens->begin(); it != tokens->end();) {
    if (it->is_fixed) {
      ++it;
      continue;
    }
    // The text is moved out because its node is erased before the pieces go in. `it` then points
    // to the following token, so the new pieces are not visited again, and a token of spaces alone
    // disappears.
    const std::string text = std::move(it->text);
    const int32_t begin = it->GetBegin();
    it = tokens->erase(it);
    size_t position = 0;
    while (position < text.size()) {
      // The end of the text acts as a last space. With " ab c" at begin 10 the pieces are "ab"
      // (11, 13) and "c" (14, 15).
      const size_t space = std::min(text.find(' ', position), text.size());
      if (space > position) {
        tokens->insert(
            it, Token(text.substr(position, space - position), false,
                      begin + static_cast<int32_t>(position),
                      begin + static_cast<int32_t>(space)));
      }
      position = space + 1;
    }
  }
}

void UniversalPreprocessor2::GetScriptSeparatedTokens(TokenList* tokens) const {
  // The running script is kept from one token to the next. A token's first character resets it,
  // but an iteration mark there, or a period after Thai, first takes over the script in which the
  // previous unfixed token ended.
  UnicodeScript r = UScript_Common;
  for (auto it = tokens->begin(); it != tokens->end();) {
    if (it->is_fixed) {
      ++it;
      continue;
    }
    VLOG_USER_TEXT << "Text: " << it->text;
    std::vector<int32_t> chars;
    std::vector<int> lengths;
    DecodeWithLengths(it->text, &chars, &lengths);
    std::string rebuilt;
    bool has_cut = false;
    size_t offset = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
      const int32_t c = chars[i];
      UnicodeScript s = GetUnicodeScript(c);
      if (s == UScript_Common) {
        const bool iteration_mark =
            c == 0x3005 || (c >= 0x3031 && c <= 0x3035) || c == 0x303B ||
            c == 0x309D || c == 0x309E || c == 0x30FD || c == 0x30FE;
        // Iteration marks repeat the character before them, so they take its script and are not
        // cut from it.
        if (iteration_mark) {
          s = r;
        } else if (r == UScript_Thai && c == '.') {
          s = UScript_Thai;
        }
      }
      UnicodeScript n;
      const bool after_digit = i > 0 && chars[i - 1] >= '0' &&
                               chars[i - 1] <= '9' &&
                               (c == 0x5E74 || c == 0x65E5 || c == 0x6708);
      if (after_digit) {
        n = s;
      } else {
        const UnicodeScript gs = GetScriptGroup(s);
        const UnicodeScript gr = GetScriptGroup(r);
        bool cut = false;
        // Two different script groups are always cut apart. Where one side is Common, such as a
        // digit or punctuation, the cut depends on whether the other side is a segmenting script.
        if (gs != gr) {
          if (gs != UScript_Common && gr != UScript_Common) {
            cut = true;
          } else {
            cut = IsSegmentingScript(gs == UScript_Common ? gr : gs);
          }
        }
        if (cut) {
          n = s;
          // A change at the very first character has nothing before it to be cut from.
          if (i > 0) {
            rebuilt += ' ';
            has_cut = true;
          }
        } else {
          // A Common character that caused no cut does not replace the running script, so the next
          // letter is compared with the script before the punctuation.
          n = r != UScript_Common ? r : s;
        }
      }
      // Copies the token's own bytes instead of encoding the code point again, so that SplitToken
      // finds the pieces spelling the token exactly.
      rebuilt.append(it->text, offset, lengths[i]);
      offset += lengths[i];
      r = i == 0 ? s : n;
    }
    if (!has_cut) {
      ++it;
      continue;
    }
    VLOG(1) << "Has different script";
    VLOG_USER_TEXT << "New text: " << rebuilt;
    std::vector<Token> pieces;
    TextToTokens(rebuilt, &pieces);
    // Asks for the token after the pieces, since they have just been cut by script and need no
    // second pass.
    it = SplitToken(pieces, tokens, it, true);
  }
}

void UniversalPreprocessor2::GetFixedTokenAnnotation(
    const TokenList& tokens, TokenList::iterator position) const {
  if (position->is_fixed) return;
  const std::string& text = position->text;
  if (text.empty()) {
    // Only a faulty splice makes one; nothing can cut it.
    position->is_fixed = true;
    return;
  }
  auto fix = [&](const char* why) {
    VLOG_USER_TEXT << why << text;
    position->is_fixed = true;
  };
  // One character cannot be cut, so it is fixed without running a pattern. The lead byte gives its
  // length: 0xC3 is below 0xE0, so a two-byte token starting with it is a single character.
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  const size_t first_length =
      lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (first_length == text.size()) {
    return fix("Fix single char token ");
  }
  if (RE2::FullMatch(text, *word_pattern_)) return fix("Fix alpha token ");
  const bool has_digit = HasAsciiDigit(text);
  // The digit test spares four patterns for ordinary words. A pattern added to this group must
  // need an ASCII digit, or it would miss text without one; digits of the scripts in the
  // normalization map are ASCII by now.
  if (has_digit && (RE2::FullMatch(text, *number_pattern_) ||
                    RE2::FullMatch(text, *fraction_pattern_) ||
                    RE2::FullMatch(text, *time_pattern_) ||
                    RE2::FullMatch(text, *telephone_pattern_))) {
    return fix("Fix number token ");
  }
  // Asks for a following token, so the same text can be fixed in the middle of the list and still
  // be offered to the sub-components at its end.
  if (has_digit && std::next(position) != tokens.end() &&
      RE2::FullMatch(text, *cardinal_pattern_)) {
    return fix("Fix cardinal token ");
  }
  if (token_matcher_.HasToken(text)) {
    return fix("Fix TokenMatch-listed token ");
  }
  if (IsGenericAbbreviation(text)) return fix("Fix abbreviation token ");
  if (IsUrlOrEmail(text)) return fix("Fix url/email token ");
  if (IsTwitterLink(text)) {
    VLOG(1) << "Fix twitter hashtag or link";
    position->is_fixed = true;
  }
}

TokenList::iterator UniversalPreprocessor2::SplitToken(
    const std::vector<Token>& pieces, TokenList* tokens,
    TokenList::iterator position, bool return_next) const {
  if (pieces.empty()) {
    LOG(ERROR) << "SplitToken is called with empty splice.";
    return return_next ? std::next(position) : position;
  }
  // The pieces must spell the token; a splice that does not is refused, so
  // that every token keeps mapping onto the input.
  std::string spelled;
  std::vector<absl::string_view> trimmed;
  for (const Token& piece : pieces) {
    // These views point into `pieces`, which must stay unchanged until the new tokens are built.
    trimmed.push_back(TrimAsciiSpace(piece.text));
    spelled.append(trimmed.back().data(), trimmed.back().size());
  }
  if (spelled != position->text) {
    LOG(ERROR) << "invalid token splice: " << pieces.size()
               << " pieces that do not spell the token's " << position->text.size()
               << " bytes";
    VLOG_USER_TEXT << "invalid token splice:\n'"
                   << absl::StrJoin(pieces, " ",
                                    [](std::string* out, const Token& token) {
                                      out->append(token.text);
                                    })
                   << "'\noriginal text: '" << position->text << "'";
    // Fixing the refused token is needed for progress: the main loop may come back to it without
    // advancing, and the same sub-component would return the same bad pieces.
    position->is_fixed = true;
    return return_next ? std::next(position) : position;
  }
  // Offsets follow from the lengths alone. A token "12kg." at (5, 10) split into "12", "kg" and
  // "." gives (5, 7), (7, 9) and (9, 10).
  int32_t b = position->GetBegin();
  TokenList::iterator first = tokens->end();
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (trimmed[i].empty()) LOG(ERROR) << "Splice contains an empty token";
    const int32_t length = static_cast<int32_t>(trimmed[i].size());
    auto inserted = tokens->insert(
        position,
        Token(std::string(trimmed[i]), pieces[i].is_fixed, b, b + length));
    if (i == 0) first = inserted;
    b += length;
  }
  // Erased last, because the old token marks the place where the pieces are inserted.
  auto next = tokens->erase(position);
  return return_next ? next : first;
}

bool UniversalPreprocessor2::IsUrlOrEmail(absl::string_view text) {
  if (!absl::StrContains(text, '.')) return false;
  // A text that ends in such a symbol is not fixed yet, so a sub-component can still cut the
  // symbol off, and the rest is then tested here again.
  if (EndsWithTrailingSymbol(text)) return false;
  if (UPP2Utilities::IsValidUrl(text)) {
    VLOG_USER_TEXT << "Is good url: " << text;
    return true;
  }
  if (UPP2Utilities::IsValidAddress(text)) {
    VLOG_USER_TEXT << "Is good email: " << text;
    return true;
  }
  return false;
}

bool UniversalPreprocessor2::IsTwitterLink(absl::string_view text) const {
  // The first byte rules out most tokens before the pattern runs. Full-width forms of both signs
  // have already become ASCII in the working text.
  return !text.empty() && (text[0] == '@' || text[0] == '#') &&
         RE2::FullMatch(Piece(text), *hashtag_pattern_);
}

bool UniversalPreprocessor2::IsGenericAbbreviation(
    absl::string_view text) const {
  // The pattern spells at least two periods: a word with one (the common
  // case, a sentence's last word) never needs the pattern, whose classes of
  // many scripts take a while to compile.
  return absl::EndsWith(text, ".") && std::count(text.begin(), text.end(), '.') >= 2 &&
         RE2::FullMatch(Piece(text), *abbreviation_pattern_);
}

bool UniversalPreprocessor2::EndsWithTrailingSymbol(absl::string_view text) {
  // Compares the last byte only, not a whole multi-byte character.
  return !text.empty() && absl::string_view(kSymbolsTrailingURL)
                                  .find(text.back()) != absl::string_view::npos;
}

// ------------------------------------------------ character normalization

std::pair<std::string, std::vector<int32_t>>
UniversalPreprocessor2::NormalizeCharacters(Language /*language*/,
                                            absl::string_view text) const {
  // Four entries per input byte leave room for every working offset (a
  // working character is at most three times as long as its input).
  std::vector<int32_t> table(4 * text.size() + 1, -1);
  std::vector<int32_t> chars;
  std::vector<int> lengths;
  DecodeWithLengths(text, &chars, &lengths);

  std::vector<char32> working;
  working.reserve(chars.size());
  int32_t w = 0;
  int32_t o = 0;
  auto receive = [&](char32 c) {
    working.push_back(c);
    // `w` has to grow by exactly the bytes that the character takes in the encoded result, or all
    // later table entries would be off.
    w += Utf8Length(c);
  };
  for (size_t i = 0; i < chars.size(); ++i) {
    const int32_t c = chars[i];
    // An entry is written only where a working character starts; offsets inside one keep -1. For
    // U+0663 followed by "a", the working text is "3a" and the table maps 0 to 0, 1 to 2 and 2 to
    // 3.
    table[w] = o;
    if (c >= 0xFF65 && c <= 0xFF9F) {
      // Half-width katakana write a voicing mark as a character of its own, while the full-width
      // form can hold both in one, so the pair is converted together.
      const bool with_mark = i + 1 < chars.size() &&
                             (chars[i + 1] == 0xFF9E || chars[i + 1] == 0xFF9F);
      std::string taken(text.data() + o, lengths[i]);
      if (with_mark) {
        taken.append(text.data() + o + lengths[i], lengths[i + 1]);
      }
      std::string converted;
      UTF8HalfWidthKatakanaToFullWidth(taken, &converted);
      o += lengths[i];
      std::vector<char32> out = EncodingUtils::DecodeUTF8(converted);
      // The mark is consumed only if the pair became one character: U+FF76 with U+FF9E turns from
      // six bytes into the three of U+30AC. Otherwise only the first character is taken, and the
      // mark has its own turn in the next round.
      if (with_mark && out.size() == 1 && converted.size() == 3) {
        o += lengths[i + 1];
        ++i;
      }
      receive(out.empty() ? c : out[0]);
    } else if (c == 0x1361) {
      // Two Ethiopic word spaces in a row serve as a full stop, so six input bytes become one
      // period; a single one is kept.
      if (i + 1 < chars.size() && chars[i + 1] == 0x1361) {
        receive('.');
        o += lengths[i] + lengths[i + 1];
        ++i;
      } else {
        receive(0x1361);
        o += lengths[i];
      }
    } else if (c == 0x60 && i > 0 && chars[i - 1] >= 0x530 &&
               chars[i - 1] <= 0x58F) {
      // A backtick after an Armenian character is read as the Armenian comma, which the map turns
      // into ",". The lookup relies on the map having an entry for U+055D.
      receive(normalization_map_.at(0x55D));
      o += lengths[i];
    } else {
      if (ReadsAsSpace(c)) {
        receive(' ');
      } else {
        auto it = normalization_map_.find(c);
        receive(it != normalization_map_.end() ? it->second : c);
      }
      o += lengths[i];
    }
  }
  // The entry for the end of the text, without which the last token's end could not be mapped.
  table[w] = o;
  std::string result = EncodingUtils::EncodeAsUTF8(working);
  VLOG_USER_TEXT << "Normalized text: " << result;
  return {std::move(result), std::move(table)};
}

std::vector<Token> UniversalPreprocessor2::UnNormalizeCharacters(
    absl::string_view orig_text, const std::vector<int32_t>& table,
    int32_t base, const TokenList& tokens) const {
  // Gives -1 for an offset outside the table as well as for one inside a working character.
  auto lookup = [&](int32_t offset) {
    return offset >= 0 && static_cast<size_t>(offset) < table.size()
               ? table[offset]
               : -1;
  };
  std::vector<Token> out;
  out.reserve(tokens.size());
  for (const Token& token : tokens) {
    const int32_t begin = lookup(token.GetBegin());
    const int32_t end = lookup(token.GetEnd());
    if (begin == -1 || end == -1 || end < begin ||
        static_cast<size_t>(end) > orig_text.size()) {
      LOG(ERROR) << "Bad token: begin=" << begin << " end=" << end
                 << " orig_text.length()=" << orig_text.size();
      // The token is still passed on, with its working text and the offsets as looked up, so the
      // number of tokens stays the same but a range may contain -1.
      out.emplace_back(token.text, token.is_fixed, begin, end);
      continue;
    }
    // With an input token that begins at 10 and starts with U+0663, the working token "3" at (0,
    // 1) maps to (0, 2) and comes out as the two original bytes at (10, 12).
    out.emplace_back(std::string(orig_text.substr(begin, end - begin)),
                     token.is_fixed, begin + base, end + base);
  }
  return out;
}

void UniversalPreprocessor2::FillNormalizationMap() {
  normalization_map_.clear();
  // Decimal digits of sixteen scripts.
  for (int32_t start : {0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6,
                        0x0BE6, 0x0C66, 0x0CE6, 0x0D66, 0x0E50, 0x0ED0,
                        0x0F20, 0x1040, 0x1090, 0x17E0}) {
    // U+0663 is 0x0660 + 3 and so becomes "3".
    for (int32_t d = 0; d < 10; ++d) normalization_map_[start + d] = '0' + d;
  }
  // Full-width forms; the full-width reverse solidus stays.
  for (int32_t c = 0xFF01; c <= 0xFF5E; ++c) {
    if (c == 0xFF3C) continue;
    // The two blocks run in parallel: U+FF21 - 0xFEE0 = 0x41, "A". The full-width grave accent is
    // the exception and becomes an apostrophe, not a backtick.
    normalization_map_[c] = c == 0xFF40 ? '\'' : c - 0xFEE0;
  }
  struct Row {
    int32_t target;
    std::vector<std::pair<int32_t, int32_t>> sources;  // inclusive ranges
  };
  // Each source becomes exactly one character, even a doubled mark such as U+203C, which gives a
  // single "!". NormalizeCharacters builds its offset table on this one-to-one step.
  const Row rows[] = {
      {'!', {{0x203C, 0x203C}, {0xFE57, 0xFE57}}},
      {'"', {{0x00AB, 0x00AB}, {0x00BB, 0x00BB}, {0x201C, 0x201F},
             {0x2033, 0x2034}, {0x2036, 0x2037}, {0x2057, 0x2057},
             {0x300A, 0x300F}, {0x3010, 0x3011}, {0x3014, 0x3017},
             {0x301D, 0x301F}, {0xFF62, 0xFF63}}},
      {'#', {{0xFE5F, 0xFE5F}}},
      {'$', {{0xFE69, 0xFE69}}},
      {'%', {{0x066A, 0x066A}, {0x2030, 0x2031}, {0xFE6A, 0xFE6A}}},
      {'&', {{0xFE60, 0xFE60}}},
      {'\'', {{0x2018, 0x201B}, {0x2032, 0x2032}, {0x2035, 0x2035}}},
      {'(', {{0x0F3A, 0x0F3A}, {0x0F3C, 0x0F3C}, {0xFE59, 0xFE59},
             {0xFF5F, 0xFF5F}}},
      {')', {{0x0F3B, 0x0F3B}, {0x0F3D, 0x0F3D}, {0xFE5A, 0xFE5A},
             {0xFF60, 0xFF60}}},
      {'*', {{0x2217, 0x2217}, {0xFE61, 0xFE61}}},
      {'+', {{0xFE62, 0xFE62}}},
      {',', {{0x055D, 0x055D}, {0x060C, 0x060C}, {0x0F14, 0x0F14},
             {0x1363, 0x1363}, {0x3001, 0x3001}, {0xFE50, 0xFE51},
             {0xFF64, 0xFF64}}},
      {'-', {{0x00AD, 0x00AD}, {0x2010, 0x2015}, {0x2212, 0x2212},
             {0xFE58, 0xFE58}, {0xFE63, 0xFE63}}},
      {'.', {{0x0589, 0x0589}, {0x06D4, 0x06D4}, {0x0964, 0x0965},
             {0x0970, 0x0970}, {0x09F7, 0x09F7}, {0x0F08, 0x0F08},
             {0x0F0D, 0x0F0F}, {0x0F11, 0x0F11}, {0x104A, 0x104B},
             {0x1362, 0x1362}, {0x17D4, 0x17D5}, {0x2024, 0x2024},
             {0x3002, 0x3002}, {0xFE52, 0xFE52}, {0xFF61, 0xFF61}}},
      {'/', {{0x2215, 0x2215}}},
      {':', {{0x1365, 0x1366}, {0x17D6, 0x17D6}, {0xFE55, 0xFE55}}},
      {';', {{0x061B, 0x061B}, {0x1364, 0x1364}, {0xFE54, 0xFE54}}},
      {'<', {{0x2039, 0x2039}, {0x3008, 0x3008}, {0xFE64, 0xFE64}}},
      {'=', {{0xFE66, 0xFE66}}},
      {'>', {{0x203A, 0x203A}, {0x3009, 0x3009}, {0xFE65, 0xFE65}}},
      {'?', {{0x061F, 0x061F}, {0x1367, 0x1367}, {0x2047, 0x2047},
             {0xFE56, 0xFE56}}},
      {'@', {{0xFE6B, 0xFE6B}}},
      {'[', {{0xFE5D, 0xFE5D}}},
      {'\\', {{0x2216, 0x2216}, {0xFE68, 0xFE68}}},
      {']', {{0xFE5E, 0xFE5E}}},
      {'{', {{0xFE5B, 0xFE5B}}},
      {'}', {{0xFE5C, 0xFE5C}}},
      {0x00A2, {{0xFFE0, 0xFFE0}}},
      {0x00A3, {{0xFFE1, 0xFFE1}}},
      {0x00A5, {{0xFFE5, 0xFFE5}}},
      {0x20A9, {{0xFFE6, 0xFFE6}}},
  };
  for (const Row& row : rows) {
    for (const auto& range : row.sources) {
      for (int32_t c = range.first; c <= range.second; ++c) {
        // A code point listed in two rows would take the later row's target, so the ranges should
        // stay disjoint.
        normalization_map_[c] = row.target;
      }
    }
  }
}

}  // namespace universal_preprocessor
}  // namespace nlp
