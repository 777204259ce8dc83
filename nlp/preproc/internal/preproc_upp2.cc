/*
 * Re-tokenizes the plain and context text of segments while meta tokens pass through untouched,
 * and holds helpers that the universal preprocessing component uses too. On the raw-text route
 * GetSpans cuts a segment into runs, each run is tokenized or copied according to its type, and
 * the results are appended in the same order to a new segment that replaces the old one. On the
 * other route each token is rewritten where it stands. Both blank the Ethiopic marks before
 * calling the tokenizer. Initialize must have succeeded before Tokenize is called.
 */
#include "nlp/preproc/internal/preproc_upp2.h"

#include <glog/logging.h>

#include <algorithm>
#include <map>

#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/upp2/universal_preprocessor2.h"
#include "util/logging/user_text.h"

namespace nlp {
namespace {

using universal_preprocessor::UniversalPreprocessor2;

// Ending and following-word start pairs.
constexpr char kTamilDropJoinSuffixes[] =
    "\u0B95\u0BCD:\u0B95,\u0B9A\u0BCD:\u0B9A,\u0BA4\u0BCD:\u0BA4,"
    "\u0BAA\u0BCD:\u0BAA";

}  // namespace

// The order of the tests decides for a token that carries both annotations: it counts as META.
TokenType GetTokenType(const Token& token) {
  if (PreprocUtilities::IsMetaToken(token)) return META;
  if (PreprocUtilities::IsContextToken(token)) return CONTEXT;
  return PLAIN;
}

// Walks the tokens once, closing the open plain run at each special token, and then emits
// everything by token index. For "a b" with an empty meta token at byte 1 the result is PLAIN 0 to
// 1, META 1 to 1, PLAIN 1 to 3.
std::vector<Span> GetSpans(const Segment& segment) {
  std::vector<Span> out;
  const int n = segment.tokens_size();
  if (n == 0) return out;
  const int32_t length =
      static_cast<int32_t>(PreprocUtilities::GetRawText(segment).size());
  auto clamp = [length](int32_t offset) {
    return std::max<int32_t>(0, std::min(offset, length));
  };
  std::map<int, Span> runs;     // plain runs keyed by their first token
  std::map<int, Span> special;  // by token
  // p is the byte where the open plain run starts; s is the first plain token of that run, or -1
  // while none has been seen since the last special token.
  int32_t p = 0;
  int s = -1;
  for (int i = 0; i < n; ++i) {
    const Token& token = segment.tokens(i);
    const TokenType type = GetTokenType(token);
    if (type == PLAIN) {
      if (s < 0) s = i;
      continue;
    }
    const std::pair<int, int> offsets = PreprocUtilities::GetByteOffsets(token);
    // Offsets outside the raw text (or running backwards) are clamped, so
    // that every span lies inside it and the runs never go back.
    const int32_t b = std::max(p, clamp(offsets.first));
    // With a raw text of 3 bytes, offsets 40 and 50 both become 3, so the token turns into an
    // empty span at the end of the text.
    const int32_t e = std::max(b, clamp(offsets.second));
    // When the stretch holds no plain token, s is -1 and the run is stored under a key that the
    // output loop, which starts at 0, does not look up. That is how such text gets left out.
    if (p < b) runs[s] = Span{PLAIN, p, b, s, i};
    s = -1;
    p = b;
    special[i] = Span{type, b, e, i, i + 1};
  }
  if (p < length) runs[s] = Span{PLAIN, p, length, s, n};
  for (int i = 0; i < n; ++i) {
    auto special_it = special.find(i);
    if (special_it != special.end()) out.push_back(special_it->second);
    auto run_it = runs.find(i);
    if (run_it != runs.end()) out.push_back(run_it->second);
  }
  return out;
}

// Each of these characters takes three bytes in UTF-8, so replacing it by three spaces keeps the
// byte offsets of everything after it.
std::string ReplaceEthiopicChars(absl::string_view text) {
  return absl::StrReplaceAll(
      text, {{"\u1360", "   "}, {"\u1361", "   "}, {"\u1368", "   "}});
}

// Compares each word with the one after it and shortens the first of the two when a pair matches.
// The last word has no successor and keeps its ending. Runs of spaces, including leading and
// trailing ones, collapse because empty pieces are skipped before the join.
bool TamilPreProcessor::ApplyTamilNormalization(const std::string& input,
                                                std::string* output) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (absl::string_view item :
       absl::StrSplit(kTamilDropJoinSuffixes, ',', absl::SkipEmpty())) {
    const std::vector<std::string> pair =
        absl::StrSplit(item, ':', absl::SkipEmpty());
    // Guards the table above: an entry without exactly two parts ends the process instead of
    // giving a half-filled pair.
    CHECK_EQ(2u, pair.size()) << "2 == pairs.size()";
    pairs.emplace_back(pair[0], pair[1]);
  }
  std::vector<std::string> words =
      absl::StrSplit(input, ' ', absl::SkipEmpty());
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    for (const auto& pair : pairs) {
      if (!pair.first.empty() && absl::EndsWith(words[i], pair.first) &&
          absl::StartsWith(words[i + 1], pair.second)) {
        VLOG(2) << "Stripping an ending of " << pair.first.size() << " bytes";
        // The suffix length is in bytes. A consonant with its virama is two characters of three
        // bytes each, so six bytes go.
        words[i].resize(words[i].size() - pair.first.size());
        VLOG_USER_TEXT << "Final string: " << words[i];
        // At most one ending is removed per word; without the break a shortened word could be
        // matched again.
        break;
      }
    }
  }
  *output = absl::StrJoin(words, " ");
  return true;
}

bool ApplyUpp2OnTokenizedTextOption(const ExtendedPreprocOptions& options) {
  const absl::optional<std::string> value =
      options.GetOption(ExtendedPreprocOptions::kApplyUpp2OnTokenizedText);
  // An empty value has to be caught here, since SimpleAtob would reject it and the CHECK below
  // would end the process.
  if (!value.has_value() || value->empty()) return false;
  bool apply = false;
  CHECK(absl::SimpleAtob(*value, &apply))
      << "absl::SimpleAtob(val, &apply_upp2_on_tokenized_text) Could not "
         "parse '"
      << *value << "'";
  return apply;
}

// Restores the defaults before reading options, so a repeated call starts afresh. The first
// unknown option or unreadable boolean ends the call.
absl::Status PreprocUpp2::Initialize(const std::string& options) {
  SetMode(PREPROC_TOKENIZE);
  todo_ = kDefaultTodo;
  split_hyphenated_words_ = true;
  for (const auto& option : ComponentUtilities::ParseOptions(options, ':')) {
    if (option.first == "upp_todo") {
      todo_ = option.second;
    } else if (option.first == "split_hyphenated_words") {
      if (!absl::SimpleAtob(option.second, &split_hyphenated_words_)) {
        return absl::InvalidArgumentError(
            absl::StrCat("Invalid bool value \"", option.second, "\""));
      }
    } else {
      return absl::InvalidArgumentError(
          absl::StrCat("Unknown option \"", option.first, "\""));
    }
  }
  const UniversalPreprocessor2* upp = UniversalPreprocessor2::GetSingleton();
  if (upp == nullptr) {
    return absl::InternalError("UniversalPreprocessor2 singleton is null");
  }
  // A to-do naming no sub-component fails here, when the package loads,
  // rather than at the first sentence.
  return upp->ValidateTodo(todo_);
}

// The consistency check waits until every segment has been rewritten and applies to both routes.
// After an error, segments handled earlier keep their new tokens.
absl::Status PreprocUpp2::Tokenize(
    const ExtendedPreprocOptions& options,
    const std::vector<TokenizableSegment*>& segments) const {
  const bool on_tokenized_text = ApplyUpp2OnTokenizedTextOption(options);
  for (TokenizableSegment* segment : segments) {
    absl::Status status = on_tokenized_text
                              ? ApplyUpp2OnTokenizedText(options, segment)
                              : ApplyUPP2OnRawText(options, segment);
    if (!status.ok()) return status;
  }
  for (TokenizableSegment* segment : segments) {
    if (!PreprocUtilities::IsUserInputConsistent(*segment)) {
      return absl::InternalError("segments are not consistent with UserInput");
    }
  }
  return absl::OkStatus();
}

// Appends to a local segment and swaps it in at the end, so a failure in a later span does not
// leave the caller with half of the new tokens.
absl::Status PreprocUpp2::ApplyUPP2OnRawText(
    const ExtendedPreprocOptions& options, TokenizableSegment* segment) const {
  const UniversalPreprocessor2* upp = UniversalPreprocessor2::GetSingleton();
  const Segment& old_segment = *segment->segment();
  const std::string raw = PreprocUtilities::GetRawText(old_segment);
  Segment new_segment;
  TokenizableSegment view(&new_segment);
  for (const Span& span : GetSpans(old_segment)) {
    if (span.type == PLAIN) {
      // The blanks go into the copy given to the tokenizer; raw itself stays as it was and is
      // recorded below as the user input.
      const std::string piece =
          ReplaceEthiopicChars(raw.substr(span.begin, span.end - span.begin));
      std::vector<universal_preprocessor::Token> tokens;
      absl::Status status =
          upp->SafeTokenize(options.language, todo_, piece, &tokens);
      if (!status.ok()) return status;
      status = view.AppendTokens(tokens);
      if (!status.ok()) return status;
    } else if (span.type == CONTEXT) {
      // Context text is taken from the surface of the tokens rather than cut out of raw. One
      // context token may come back as several, each appended as a context token of its own.
      const std::string text = ReplaceEthiopicChars(
          PreprocUtilities::GetSurfaceTextForTokenRange(
              old_segment, span.first_token, span.end_token));
      std::vector<universal_preprocessor::Token> tokens;
      absl::Status status =
          upp->SafeTokenize(options.language, todo_, text, &tokens);
      if (!status.ok()) return status;
      for (const auto& token : tokens) {
        status = view.AppendContextToken(token.text);
        if (!status.ok()) return status;
      }
    } else {
      for (int i = span.first_token; i < span.end_token; ++i) {
        absl::Status status =
            view.AppendMetaToken(old_segment.tokens(i).surface());
        if (!status.ok()) return status;
      }
    }
  }
  // Comes after the last append, because the annotation's span covers all tokens of the new
  // segment.
  absl::Status status = view.SetUserInputAnnotation(raw);
  if (!status.ok()) return status;
  segment->Swap(view);
  return absl::OkStatus();
}

// Puts the pieces of a token back into that token as one text, so the token count does not change
// inside the loop. Context tokens are read through surface and plain ones through raw.
absl::Status PreprocUpp2::ApplyUpp2OnTokenizedText(
    const ExtendedPreprocOptions& options, TokenizableSegment* segment) const {
  const UniversalPreprocessor2* upp = UniversalPreprocessor2::GetSingleton();
  for (int i = 0; i < segment->tokens_size(); ++i) {
    const Token& token = segment->tokens(i);
    const TokenType type = GetTokenType(token);
    if (type == META) continue;
    const std::string text = ReplaceEthiopicChars(
        type == CONTEXT ? token.surface() : std::string(token.raw()));
    std::vector<universal_preprocessor::Token> tokens;
    absl::Status status =
        upp->SafeTokenize(options.language, todo_, text, &tokens);
    if (!status.ok()) return status;
    segment->SetTokenText(i, UniversalPreprocessor2::GetText(tokens));
  }
  return segment->MergeEmptyTokens();
}

REGISTER_NLP_COMPONENT(PreprocComponent, PreprocUpp2);

}  // namespace nlp
