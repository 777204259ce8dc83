#include "nlp/preproc/internal/preproc_universal_preprocessing.h"

#include <glog/logging.h>

#include <algorithm>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "i18n/utf8/encoding_utils.h"
#include "nlp/components/component_utilities.h"
#include "nlp/preproc/internal/preproc_upp2.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/internal/unicode_normalizer.h"
#include "nlp/preproc/upp2/universal_preprocessor2.h"
#include "util/utf8/unicode_props.h"
#include "util/utf8/unilib.h"
#include "util/logging/user_text.h"

namespace nlp {
namespace {

using LightToken = universal_preprocessor::Token;
using universal_preprocessor::UniversalPreprocessor2;

// Accepts the spellings absl::SimpleAtob knows, such as true, yes and 1; another value becomes an
// InvalidArgument error that quotes it.
absl::Status ParseBool(const std::string& value, bool* out) {
  if (!absl::SimpleAtob(value, out)) {
    return absl::InvalidArgumentError(
        absl::StrCat("Could not parse bool '", value, "'"));
  }
  return absl::OkStatus();
}

}  // namespace

// Resets the fields before reading options, so a repeated call does not inherit earlier settings.
// The first bad option ends the call, with the options read before it already stored.
absl::Status PreprocUniversalPreprocessing::Initialize(
    const std::string& options) {
  SetMode(PREPROC_TOKENIZE);
  todo_ = UniversalPreprocessor2::GetDefaultTodo();
  skip_pre_normalization_ = false;
  skip_post_normalization_ = false;
  bool use_offline_settings = false;
  for (const auto& option : ComponentUtilities::ParseOptions(options, ':')) {
    absl::Status status;
    if (option.first == "upp_todo") {
      todo_ = option.second;
    } else if (option.first == "use_offline_settings") {
      status = ParseBool(option.second, &use_offline_settings);
    } else if (option.first == "skip_pre_normalization") {
      status = ParseBool(option.second, &skip_pre_normalization_);
    } else if (option.first == "skip_post_normalization") {
      status = ParseBool(option.second, &skip_post_normalization_);
    } else {
      status = absl::InvalidArgumentError(
          absl::StrCat("Unknown option \"", option.first, "\""));
    }
    if (!status.ok()) return status;
  }
  // Decided after the loop so that the order of the options does not matter: upp_todo=long gives
  // way to kOfflineTodo whether it stands before or after use_offline_settings=true.
  if (use_offline_settings) todo_ = kOfflineTodo;
  const UniversalPreprocessor2* upp = UniversalPreprocessor2::GetSingleton();
  if (upp == nullptr) {
    return absl::InternalError(
        "Failed to initialize UniversalPreprocessor2 singleton");
  }
  // A to-do naming no sub-component fails here, when the package loads,
  // rather than at the first sentence.
  return upp->ValidateTodo(todo_);
}

// Stops at the first segment that fails. Segments handled before it have already been rewritten,
// so an error does not mean that the whole batch is unchanged.
absl::Status PreprocUniversalPreprocessing::Tokenize(
    const ExtendedPreprocOptions& options,
    const std::vector<TokenizableSegment*>& segments) const {
  const bool on_tokenized_text = ApplyUpp2OnTokenizedTextOption(options);
  for (TokenizableSegment* segment : segments) {
    absl::Status status = on_tokenized_text
                              ? ApplyUpp2OnTokenizedText(options, segment)
                              : ApplyUpp2OnRawText(options, segment);
    if (!status.ok()) return status;
  }
  // Pre-tokenized input is exempt, because ApplyUpp2OnRawText records no user input for it that
  // the tokens could be compared with.
  if (!options.tokenized_input) {
    for (TokenizableSegment* segment : segments) {
      if (!PreprocUtilities::IsUserInputConsistent(*segment)) {
        return absl::InvalidArgumentError(
            "segments are not consistent with UserInput");
      }
    }
  }
  return absl::OkStatus();
}

// Builds the replacement in a local segment and swaps it in as the last step, so an error return
// on the way leaves the caller's segment as it was.
absl::Status PreprocUniversalPreprocessing::ApplyUpp2OnRawText(
    const ExtendedPreprocOptions& options, TokenizableSegment* segment) const {
  const std::string text = options.tokenized_input
                               ? PreprocUtilities::GetTokenizedText(*segment)
                               : PreprocUtilities::GetRawText(*segment);
  LightTokens tokens;
  absl::Status status = UniversalPreprocessor2::GetSingleton()->SafeTokenize(
      options.language, todo_, text, &tokens);
  if (!status.ok()) return status;
  status = SplitHyphenatedWords(options, &tokens);
  if (!status.ok()) return status;
  // Splitting has to come before normalizing. SplitMultiWords derives offsets from byte positions
  // in the token text, and normalizing can change its length: U+3002 takes three bytes and becomes
  // the one-byte "." afterwards.
  if (!skip_post_normalization_) {
    SplitMultiWords(options, &tokens);
    NormalizeAfterUPP2(options, &tokens);
  }

  // The tokenized text serves as user input when none is recorded. A recorded one takes
  // precedence, provided it has exactly one label with exactly one span that holds text.
  std::string user_input = text;
  if (!options.tokenized_input) {
    const Segment& old_segment = *segment->segment();
    const int index = PreprocUtilities::GetSegmentAnnotationIndex(
        old_segment, SegmentAnnotation::USER_INPUT);
    if (index >= 0) {
      const SegmentAnnotation& annotation = old_segment.annotations(index);
      if (annotation.labels_size() != 1) {
        return absl::InvalidArgumentError(
            "USER_INPUT annotation must have exactly 1 label");
      }
      if (annotation.labels(0).spans_size() != 1) {
        return absl::InvalidArgumentError(
            "USER_INPUT annotation label must have exactly 1 span");
      }
      if (!annotation.labels(0).spans(0).has_text()) {
        return absl::InvalidArgumentError(
            "USER_INPUT annotation label span must have data");
      }
      user_input = annotation.labels(0).spans(0).text();
    }
  }
  Segment new_segment;
  TokenizableSegment view(&new_segment);
  status = view.AppendTokens(tokens);
  if (!status.ok()) return status;
  if (!options.tokenized_input) {
    // Has to follow AppendTokens, because the annotation's span runs from 0 to the token count.
    status = SetUserInputAnnotation(user_input, &view);
    if (!status.ok()) return status;
  }
  segment->Swap(view);
  return absl::OkStatus();
}

// Rewrites plain tokens in place and leaves context and meta tokens alone. The pieces of one token
// are joined back into a single text, so "a,b" becomes the one token "a , b" and the index i stays
// valid throughout the loop.
absl::Status PreprocUniversalPreprocessing::ApplyUpp2OnTokenizedText(
    const ExtendedPreprocOptions& options, TokenizableSegment* segment) const {
  const UniversalPreprocessor2* upp = UniversalPreprocessor2::GetSingleton();
  for (int i = 0; i < segment->tokens_size(); ++i) {
    if (GetTokenType(segment->tokens(i)) != PLAIN) continue;
    LightTokens tokens;
    absl::Status status = upp->SafeTokenize(options.language, todo_,
                                            segment->raw(i), &tokens);
    if (!status.ok()) return status;
    status = SplitHyphenatedWords(options, &tokens);
    if (!status.ok()) return status;
    if (!skip_post_normalization_) {
      SplitMultiWords(options, &tokens);
      NormalizeAfterUPP2(options, &tokens);
    }
    segment->SetTokenText(i, UniversalPreprocessor2::GetText(tokens));
  }
  // Left until the loop is done, so that nothing it does to the token list can disturb the indexes
  // used above.
  return segment->MergeEmptyTokens();
}

// Looks for hyphens in a normalized copy, so that variants such as U+FF0D count too, but passes on
// the token with its original text and offsets. URLs and email addresses stay whole, a lone hyphen
// becomes "--" over the same bytes, and other texts with a hyphen go through the hyphen splitter.
absl::Status PreprocUniversalPreprocessing::SplitHyphenatedWords(
    const ExtendedPreprocOptions& /*options*/, LightTokens* tokens) const {
  LightTokens out;
  for (const LightToken& token : *tokens) {
    const std::string n = UnicodeNormalizer::NormalizeString(token.text);
    VLOG_USER_TEXT << token.text << " ==> " << n;
    if (!absl::StrContains(n, '-') || IsUrlOrEmail(n)) {
      out.push_back(token);
    } else if (n == "-") {
      out.emplace_back("--", token.is_fixed, token.GetBegin(), token.GetEnd());
    } else {
      LightTokens pieces;
      absl::Status status =
          UniversalPreprocessor2::GetSingleton()->SafeTokenize(
              i18n::languages::UNKNOWN_LANGUAGE, "upp1_hyphen_splitter",
              LightTokens{token}, &pieces);
      if (!status.ok()) return status;
      out.insert(out.end(), pieces.begin(), pieces.end());
    }
  }
  tokens->swap(out);
  return absl::OkStatus();
}

// Works in two passes per token: copy the text with blanks turned into spaces, then cut the copy
// at the spaces. For "ab", U+200B, "cd" at offset 10 the copy is "ab", three spaces, "cd", which
// gives "ab" at 10 and "cd" at 10 + 5 = 15. A token made up of blanks alone yields nothing.
void PreprocUniversalPreprocessing::SplitMultiWords(
    const ExtendedPreprocOptions& /*options*/, LightTokens* tokens) const {
  LightTokens out;
  for (const LightToken& token : *tokens) {
    // Spacing and invalid characters become spaces of their own byte
    // length, so positions in the new text are those of the old one (also
    // for bytes that are not valid UTF-8, which are kept as they are).
    const std::string& text = token.text;
    std::string spaced;
    spaced.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
      char32 c = 0;
      int n = EncodingUtils::DecodeUTF8Char(
          text.data() + i, static_cast<int>(text.size() - i), &c);
      // Guarantees progress: a decoder result of zero or less still consumes one byte, otherwise
      // the loop would not end.
      if (n <= 0) n = 1;
      const bool decoded = EncodingUtils::IsDecodeSuccess(c, n);
      // Two U+1361 in a row are kept, because NormalizeMultigraphs later turns the pair into
      // U+1362. A single one falls through and counts as a blank.
      if (decoded && c == 0x1361 && i + n < text.size()) {
        char32 next = 0;
        const int m = EncodingUtils::DecodeUTF8Char(
            text.data() + i + n, static_cast<int>(text.size() - i - n), &next);
        if (next == 0x1361 && m > 0) {
          spaced.append(text, i, n + m);
          i += n + m;
          continue;
        }
      }
      const bool blank =
          decoded && (UnicodeProps::IsWhitespace(c) || c == 0x1360 ||
                      c == 0x1361 || c == 0x1368 || c == 0x200B ||
                      c == 0x200E || c == 0x200F || c == 0x205F ||
                      c == 0xFEFF || !UniLib::IsInterchangeValid(c));
      if (blank) {
        spaced.append(n, ' ');
      } else {
        spaced.append(text, i, n);
      }
      i += n;
    }
    // Without a blank the whole token is copied, which keeps its is_fixed flag and its end offset;
    // the pieces cut below are built with is_fixed false and a begin offset.
    if (spaced.find(' ') == std::string::npos) {
      out.push_back(token);
      out.back().text = std::move(spaced);
      continue;
    }
    size_t position = 0;
    while (position < spaced.size()) {
      // With no further space, find returns npos and the minimum makes the last piece end at the
      // end of the text.
      const size_t space = std::min(spaced.find(' ', position), spaced.size());
      // Neighbouring, leading and trailing spaces give an empty stretch here, which produces no
      // token.
      if (space > position) {
        out.emplace_back(spaced.substr(position, space - position), false,
                         token.GetBegin() + static_cast<int32_t>(position));
      }
      position = space + 1;
    }
  }
  tokens->swap(out);
}

// Changes texts but not offsets, so a token that now reads "..." still points at the U+2026 it
// came from. Tokens whose text ends up empty are dropped.
void PreprocUniversalPreprocessing::NormalizeAfterUPP2(
    const ExtendedPreprocOptions& options, LightTokens* tokens) const {
  LightTokens out;
  for (LightToken& token : *tokens) {
    NormalizeSingleWordAfterUPP2(options, &token.text);
    if (!token.text.empty()) out.push_back(std::move(token));
  }
  tokens->swap(out);
}

void PreprocUniversalPreprocessing::NormalizeSingleWordAfterUPP2(
    const ExtendedPreprocOptions& options, std::string* text) const {
  *text = UnicodeNormalizer::NormalizeString(*text);
  // What is replaced below is never ASCII; most words are.
  if (!std::all_of(text->begin(), text->end(), absl::ascii_isascii)) {
    *text = absl::StrReplaceAll(*text, {{"\u3002", "."}});
    *text = absl::StrReplaceAll(*text, {{"\u3001", ","}});
    *text = absl::StrReplaceAll(*text, {{"\u301C", "--"}});
    *text = absl::StrReplaceAll(*text, {{"\u2026", "..."}});
    NormalizeMultigraphs(text);
  }
  if (options.language == i18n::languages::TAMIL) {
    std::string normalized;
    TamilPreProcessor::ApplyTamilNormalization(*text, &normalized);
    *text = std::move(normalized);
    VLOG_USER_TEXT << "Input after performing Tamil normalization:" << *text;
  }
}

// Each pass works on the result of the one before. No replacement contains a sequence from the
// left column, so the order of the rows does not affect the outcome. Three U+1361 in a row become
// U+1362 followed by one U+1361, since matches do not overlap.
void PreprocUniversalPreprocessing::NormalizeMultigraphs(std::string* text) {
  static constexpr const char* kMultigraphs[][2] = {
      {"\u0EB3", "\u0ECD\u0EB2"},  // Lao vowel sign AM
      {"\u0EDD", "\u0EAB\u0EA1"},  // Lao HO MO
      {"\u1361\u1361", "\u1362"},  // Ethiopic full stop
      {"\u09F7", "."},             // Bengali
      {"\u0B94", "\u0B92\u0BD7"},  // Tamil letter AU
      {"\u0BCA", "\u0BC6\u0BBE"},  // Tamil vowel sign O
      {"\u0BCB", "\u0BC7\u0BBE"},  // Tamil vowel sign OO
      {"\u0BCC", "\u0BC6\u0BD7"},  // Tamil vowel sign AU
      {"\u0F08", "\u0F0B."},       // Tibetan
      {"\u0F0D", "\u0F0B."},
      {"\u0F0E", "\u0F0B."},
      {"\u0F0F", "\u0F0B."},
      {"\u0F11", "\u0F0B."},
      {"\u0F14", "\u0F0B,"},
  };
  for (const auto& multigraph : kMultigraphs) {
    // Skips building a new string for sequences that do not occur, which is the usual case.
    if (text->find(multigraph[0]) == std::string::npos) continue;
    *text = absl::StrReplaceAll(*text, {{multigraph[0], multigraph[1]}});
  }
}

absl::Status PreprocUniversalPreprocessing::SetUserInputAnnotation(
    absl::string_view text, TokenizableSegment* segment) {
  return segment->SetUserInputAnnotation(text);
}

bool PreprocUniversalPreprocessing::IsUrlOrEmail(absl::string_view text) {
  return UniversalPreprocessor2::IsUrlOrEmail(text);
}

// Makes the component available to the factory under its class name, the part of a spec before the
// slash.
REGISTER_NLP_COMPONENT(PreprocComponent, PreprocUniversalPreprocessing);

}  // namespace nlp
