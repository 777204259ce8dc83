// UniversalPreprocessor2: the rule-based tokenizer that cuts sentence text of
// any language into light tokens for the translation paths.
//
// A caller hands it a language, a to-do (colon-separated short names of
// sub-components, see universal_preproc_component.h) and a text or a list of
// light tokens. For every input token the core
//   1. normalizes the characters into a working copy (punctuation, digits and
//      full-width forms of many scripts read as ASCII, every kind of spacing
//      reads as a space) and records, per working character, where it came
//      from;
//   2. cuts the working text at the tags <a ...> and <br ...>, at spaces,
//      and where the script changes next to a script written without spaces
//      or between unrelated scripts;
//   3. marks as fixed the tokens that must stay whole: single characters,
//      ASCII words, numbers, times, telephone numbers, ordinals inside a
//      text, listed tokens (UniversalTokenMatcher), abbreviations, URLs,
//      e-mail addresses and hashtags;
//   4. offers each other token to the to-do's sub-components in order and
//      splices in the pieces of the first one that cuts it; pieces that are
//      not fixed are examined again in the same way;
//   5. maps every token back onto the input, so that output texts are always
//      verbatim bytes of the input and begin/end are byte offsets into the
//      caller's text (shifted by the input token's begin).
// Normalization only steers the decisions; nothing of it reaches the output.
//
// Robustness:
//   - input bytes that are not valid UTF-8 are read as U+FFFD but keep their
//     own width, so offsets stay exact;
//   - a splice whose pieces do not spell the token is refused (logged) and
//     the token is kept whole;
//   - the work spent on one input token is bounded: once the bytes offered
//     to sub-components exceed a linear budget of the token's length, the
//     remaining open tokens are kept as they are (logged). Ordinary text
//     never reaches the budget; it stops pathological inputs (long runs that
//     sub-components would peel one piece per examination) from taking
//     quadratic time;
//   - SafeTokenize answers InvalidArgument for a to-do naming no
//     sub-component (the Tokenize forms stop the process on it);
//     ValidateTodo lets components check their to-dos when they are set up.
//
// One process-wide instance (GetSingleton) serves every thread: after
// construction its data is only read and every tokenizing operation is
// const. The resolved to-do is cached (one to-do at a time) under a mutex.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROCESSOR2_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROCESSOR2_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/flags/declare.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "i18n/languages/language.pb.h"
#include "nlp/preproc/upp2/token/token.h"
#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "nlp/preproc/upp2/universal_token_matcher.h"
#include "utf8_normalization/offset_map.h"

namespace re2 {
class RE2;
}

ABSL_DECLARE_FLAG(std::string, universal_preproc_todo);

namespace nlp {
namespace universal_preprocessor {

// Options of the tokenizer; none is read at present.
struct UPP2Options {};

class UniversalPreprocessor2 {
 public:
  using Language = i18n::languages::Language;

  // , . ! ? : ; | \ " ' ` ( ) [ ] < > { }
  static constexpr char kSymbolsTrailingURL[] = ",.!?:;|\\\"'`()[]<>{}";

  explicit UniversalPreprocessor2(const UPP2Options& options = UPP2Options());
  ~UniversalPreprocessor2();
  UniversalPreprocessor2(const UniversalPreprocessor2&) = delete;
  UniversalPreprocessor2& operator=(const UniversalPreprocessor2&) = delete;

  // The process-wide instance, built on first use, never destroyed.
  static const UniversalPreprocessor2* GetSingleton();

  // Each clears `tokenized_text` first. OK, or InvalidArgument when the
  // to-do names no sub-component.
  absl::Status SafeTokenize(Language language_hint, absl::string_view todo,
                            const std::vector<Token>& input_text,
                            std::vector<Token>* tokenized_text) const;
  // One input token: the whole text, not fixed, range (0, its length).
  absl::Status SafeTokenize(Language language_hint, absl::string_view todo,
                            absl::string_view text,
                            std::vector<Token>* tokenized_text) const;
  // With the to-do of the flag universal_preproc_todo.
  absl::Status SafeTokenize(Language language_hint, absl::string_view text,
                            std::vector<Token>* tokenized_text) const;
  // With UNKNOWN_LANGUAGE.
  absl::Status SafeTokenize(absl::string_view text,
                            std::vector<Token>* tokenized_text) const;

  // The same, stopping the process when SafeTokenize fails.
  void Tokenize(Language language_hint, absl::string_view todo,
                const std::vector<Token>& input_text,
                std::vector<Token>* tokenized_text) const;
  void Tokenize(Language language_hint, absl::string_view todo,
                absl::string_view text,
                std::vector<Token>* tokenized_text) const;
  void Tokenize(Language language_hint, absl::string_view text,
                std::vector<Token>* tokenized_text) const;
  void Tokenize(absl::string_view text,
                std::vector<Token>* tokenized_text) const;

  // OK when every item of the to-do names a sub-component.
  absl::Status ValidateTodo(absl::string_view todo) const;

  static std::string GetDefaultTodo();
  // The texts joined with one space.
  static std::string GetText(const std::vector<Token>& tokens);
  // `text` normalized (Normalize) and tokenized with the default to-do, as
  // GetText; when that to-do does not resolve, the normalized text (logged).
  static std::string GetTokenizedText(absl::string_view text);

  // Whole-text normalization: bytes outside valid UTF-8 become spaces, the
  // text is normalized for display (offsets into `offset_map` when given),
  // and Malayalam chillu letters are rewritten for MALAYALAM or when
  // `malayalam` is set. BURMESE and HAWAIIAN are not supported: the text is
  // left as it is (logged).
  static void Normalize(std::string* text);
  static void Normalize(Language language, std::string* text,
                        OffsetMap* offset_map, bool malayalam);

  // CHINESE at the first Bopomofo character, JAPANESE at the first kana,
  // whichever comes first; UNKNOWN_LANGUAGE otherwise.
  Language DetectTextLanguage(absl::string_view text) const;

  // ------------------------------------------------------------- core steps
  // The sub-components of the to-do, in order (empty items dropped).
  absl::StatusOr<std::vector<const UniversalPreprocComponent*>> GetOperations(
      absl::string_view todo) const;
  void GetTagSeparatedTokens(TokenList* tokens) const;
  void GetWhitespaceSeparatedTokens(TokenList* tokens) const;
  void GetScriptSeparatedTokens(TokenList* tokens) const;
  // Marks the token at `position` fixed when a fixed-token test holds.
  void GetFixedTokenAnnotation(const TokenList& tokens,
                               TokenList::iterator position) const;
  // Replaces the token at `position` by `pieces` (trimmed of ASCII white
  // space, offsets from their lengths). Returns the first inserted token, or
  // with `return_next` the token after the last one. Pieces that do not
  // spell the token are refused: the token stays, marked fixed, and is
  // returned (or the token after it).
  TokenList::iterator SplitToken(const std::vector<Token>& pieces,
                                 TokenList* tokens,
                                 TokenList::iterator position,
                                 bool return_next) const;
  bool IsTag(absl::string_view candidate) const;
  static bool IsUrlOrEmail(absl::string_view text);
  bool IsTwitterLink(absl::string_view text) const;
  bool IsGenericAbbreviation(absl::string_view text) const;
  static bool EndsWithTrailingSymbol(absl::string_view text);

  // Character normalization: the working text and, per working offset where
  // a working character starts (and at its end), the input offset it came
  // from; -1 elsewhere.
  std::pair<std::string, std::vector<int32_t>> NormalizeCharacters(
      Language language, absl::string_view text) const;
  // The tokens cut from the working text, rewritten onto `orig_text` and
  // shifted by `base`.
  std::vector<Token> UnNormalizeCharacters(absl::string_view orig_text,
                                           const std::vector<int32_t>& table,
                                           int32_t base,
                                           const TokenList& tokens) const;
  void FillNormalizationMap();

  // The work budget of one input token, in bytes offered to sub-components.
  static int64_t WorkBudget(size_t working_length);
  // Bytes offered to sub-components by every tokenizer of the process so
  // far (for tests that bound the work of an input).
  static int64_t OfferedBytesForTesting();

 private:
  UniversalTokenMatcher token_matcher_;
  LazyPattern word_pattern_{R"((\w+))"};
  LazyPattern number_pattern_{R"(([\+\-]?\.?)(\d+)([,\.]\d+)*(\+?))"};
  LazyPattern cardinal_pattern_{R"(\d+\.)"};
  LazyPattern fraction_pattern_{R"([\+\-]?\d+(/\d+)+)"};
  LazyPattern time_pattern_{R"(\d{1,2}:\d{2}(:\d{2})?)"};
  LazyPattern telephone_pattern_{
      R"((\+\d{1,2})?\(\d{3}\)(\d{3}|[A-Z]{3})\-(\d{4}|[A-Z]{4}))"};
  LazyPattern abbreviation_pattern_;
  LazyPattern hashtag_pattern_{R"([@#][_a-zA-Z]+([\_da-zA-Z]*))"};
  LazyPattern tag_pattern_{R"(</[A-Za-z]+>|<[A-Za-z]+(\b[^>]*)?/?>)"};
  std::set<std::string> tag_names_;
  absl::flat_hash_map<int32_t, int32_t> normalization_map_;
  std::unique_ptr<UniversalPreprocComponentFactory> factory_;

  mutable absl::Mutex todo_mutex_;
  mutable std::string last_todo_ ABSL_GUARDED_BY(todo_mutex_);
  mutable std::vector<const UniversalPreprocComponent*> last_operations_
      ABSL_GUARDED_BY(todo_mutex_);
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROCESSOR2_H_
