/*
 * Cuts text into pieces, turns pieces into tokens on a Segment message, and then attaches
 * annotations to those tokens. Segment and token state lives in the message, so the tokenizing and
 * annotating views hold just a pointer and see each other's changes. Both go through the same
 * find-or-add helpers, which treat the first annotation of a type as the one that counts. Byte
 * spans chain the tokens together: appending or inserting reads the span end of the token before,
 * and merging combines spans. Recording the user input comes after the tokens are set, since it
 * stores their count and closes SetText and AppendTokens.
 */
#include "nlp/preproc/internal/preproc_segment.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "nlp/common/segment_debug_string.h"
#include "util/logging/user_text.h"

namespace nlp {
namespace {

constexpr char kSetTextRefused[] =
    "Calling SetText() is not allowed after the original-user input has been "
    "added as an annotation.";
// One wording for both the log line and the returned status of AppendTokens.
constexpr char kAppendTokensRefused[] =
    "Calling AppendTokens() is not allowed after the original-user input has "
    "been added as an annotation.";

// Linear search that returns the first match, so a second annotation of the same type would never
// be seen by the helpers built on this. The result is an index, or -1, rather than a pointer,
// which lets both const and mutable callers use it.
int FindTokenAnnotation(const Token& token,
                        TokenAnnotation::AnnotationTypes type) {
  for (int i = 0; i < token.annotations_size(); ++i) {
    if (token.annotations(i).type() == type) return i;
  }
  return -1;
}

int FindSegmentAnnotation(const Segment& segment,
                          SegmentAnnotation::AnnotationTypes type) {
  for (int i = 0; i < segment.annotations_size(); ++i) {
    if (segment.annotations(i).type() == type) return i;
  }
  return -1;
}

// The returned pointer belongs to the token. A found annotation comes back with its labels still
// in place, so callers that want to replace content must clear the labels themselves, as SetSpan
// does.
TokenAnnotation* FindOrAddTokenAnnotation(
    Token* token, TokenAnnotation::AnnotationTypes type) {
  const int index = FindTokenAnnotation(*token, type);
  if (index >= 0) return token->mutable_annotations(index);
  TokenAnnotation* annotation = token->add_annotations();
  annotation->set_type(type);
  return annotation;
}

SegmentAnnotation* FindOrAddSegmentAnnotation(
    Segment* segment, SegmentAnnotation::AnnotationTypes type) {
  const int index = FindSegmentAnnotation(*segment, type);
  if (index >= 0) return segment->mutable_annotations(index);
  SegmentAnnotation* annotation = segment->add_annotations();
  annotation->set_type(type);
  return annotation;
}

// The presence of the annotation is the whole marker; its labels are not looked at.
bool IsMeta(const Token& token) {
  return FindTokenAnnotation(token, TokenAnnotation::META_TOKEN) >= 0;
}

bool IsContext(const Token& token) {
  return FindTokenAnnotation(token, TokenAnnotation::CONTEXT_TOKEN) >= 0;
}

// The token's span, or Internal when it has none or a malformed one.
absl::Status GetSpan(const Token& token, int* begin, int* end) {
  // `begin` and `end` are written only on success, so a caller's initial values survive an error.
  const int index =
      FindTokenAnnotation(token, TokenAnnotation::BEGIN_AND_END_BYTES);
  if (index < 0) {
    return absl::InternalError(absl::StrCat(
        "Token has no BEGIN_AND_END_BYTES annotation: ", DebugString(token)));
  }
  const TokenAnnotation& span = token.annotations(index);
  if (span.labels_size() != 2) {
    return absl::InternalError(absl::StrCat(
        "Malformed BEGIN_AND_END_BYTES annotation: ", DebugString(span)));
  }
  *begin = span.labels(0).position();
  *end = span.labels(1).position();
  return absl::OkStatus();
}

void SetSpan(Token* token, int begin, int end) {
  TokenAnnotation* span =
      FindOrAddTokenAnnotation(token, TokenAnnotation::BEGIN_AND_END_BYTES);
  // The annotation may be an existing one. Without the clear, a second call would leave four
  // labels, and GetSpan accepts exactly two.
  span->clear_labels();
  span->add_labels()->set_position(begin);
  span->add_labels()->set_position(end);
}

void SetTokenTexts(Token* token, absl::string_view text) {
  // Pointer and size are passed because a string_view need not end in a null byte.
  token->set_raw(text.data(), text.size());
  token->set_surface(text.data(), text.size());
}

// Offset of `piece` inside `text`, when the piece lies wholly inside it.
// Compares addresses as integers: the two views may point into unrelated
// buffers.
bool OffsetInside(absl::string_view text, absl::string_view piece,
                  size_t* offset) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(text.data());
  const uintptr_t start = reinterpret_cast<uintptr_t>(piece.data());
  if (start < base) return false;
  const uintptr_t distance = start - base;
  // The first test keeps the subtraction in the second from wrapping, and comparing against the
  // remaining room avoids an overflowing sum. With a text of 10 bytes, a piece of 4 bytes at
  // distance 7 fails because 4 > 10 - 7. An empty piece at the very end (distance 10) is rejected
  // too.
  if (distance >= text.size() || piece.size() > text.size() - distance) {
    return false;
  }
  *offset = static_cast<size_t>(distance);
  return true;
}

}  // namespace

UserInputState ReadUserInput(const Segment& segment, std::string* text) {
  const int index =
      FindSegmentAnnotation(segment, SegmentAnnotation::USER_INPUT);
  if (index < 0) return UserInputState::kAbsent;
  const SegmentAnnotation& annotation = segment.annotations(index);
  // The order of the tests matters: each one guarantees that the element read by the next exists.
  if (annotation.labels_size() != 1 ||
      annotation.labels(0).spans_size() != 1 ||
      !annotation.labels(0).spans(0).has_text()) {
    return UserInputState::kMalformed;
  }
  // `text` is written only for kRecorded; for the other two states it keeps what the caller put
  // there, which Swap and SetUserInputAnnotation count on.
  if (text != nullptr) *text = annotation.labels(0).spans(0).text();
  return UserInputState::kRecorded;
}

// ---------------------------------------------------------- SplittableSegment

SplittableSegment::SplittableSegment(absl::string_view text) : text_(text) {
  // The view must be taken from the member copy, not from the argument, whose buffer may go away.
  // text_ is declared before pieces_ and is never modified, so the views stay valid as long as the
  // object.
  pieces_.push_back(absl::string_view(text_));
}

absl::string_view SplittableSegment::GetText(ConstIterator it) const {
  if (it == pieces_.end()) return absl::string_view();
  return *it;
}

size_t SplittableSegment::OffsetOf(absl::string_view piece) const {
  return static_cast<size_t>(piece.data() - text_.data());
}

absl::StatusOr<SplittableSegment::Iterator> SplittableSegment::Split(
    Iterator it, absl::Span<const int> offsets) {
  // With nothing to cut, the result is `it` itself and not the position after it; this test comes
  // first, so it holds for end() as well.
  if (offsets.empty()) return it;
  if (it == pieces_.end()) {
    return absl::InvalidArgumentError("Cannot split at end()");
  }
  const absl::string_view piece = *it;
  const int64_t length = static_cast<int64_t>(piece.size());
  // The new pieces are gathered here while the offsets are checked, so a bad offset returns before
  // the list has been touched. For a piece of 10 bytes, offsets {3, 3, 7} give [0,3), [3,7) and
  // [7,10).
  std::vector<absl::string_view> collected;
  int64_t previous = 0;
  for (int offset : offsets) {
    if (offset < 1) {
      return absl::InvalidArgumentError(
          absl::StrCat("Invalid offset: ", offset));
    }
    if (offset > length) {
      return absl::InvalidArgumentError(absl::StrCat(
          "Offset ", offset, " is larger than segment length ", length));
    }
    if (offset < previous) {
      return absl::InvalidArgumentError(absl::StrCat(
          "Offset ", offset, " is smaller than preceding offset ", previous));
    }
    // `previous` starts at 0 and offsets are at least 1, so equality here means a repeated offset;
    // cutting again would create an empty piece.
    if (offset == previous) continue;
    collected.push_back(piece.substr(previous, offset - previous));
    previous = offset;
  }
  // An offset equal to the length has already closed the last piece, so no empty tail is added.
  if (previous < length) collected.push_back(piece.substr(previous));
  // Erasing invalidates `it`, but the collected views point into text_ and not into the list node.
  // `next` stays valid through the insertion, as list iterators do, and ends up just behind the
  // new pieces, ready for a caller that walks on.
  Iterator next = pieces_.erase(it);
  pieces_.insert(next, collected.begin(), collected.end());
  return next;
}

// Works on offsets rather than by concatenating: the pieces tile text_, so the joined piece is one
// substring of it. For pieces [0,3), [3,7), [7,10), joining the first through the second gives
// start 0, end 7.
absl::Status SplittableSegment::Join(Iterator i, Iterator j) {
  if (pieces_.empty() || i == pieces_.end()) return absl::OkStatus();
  const size_t start = OffsetOf(*i);
  const size_t end =
      j == pieces_.end() ? text_.size() : OffsetOf(*j) + j->size();
  // A j before i ends at or before the start of i. With the pieces above, i at the third and j at
  // the first give end 3 and start 7.
  if (end <= start) {
    return absl::InvalidArgumentError(
        "Iterator j points to before iterator i");
  }
  VLOG(5) << "Start: " << start;
  VLOG(5) << "End: " << end;
  const absl::string_view joined =
      absl::string_view(text_).substr(start, end - start);
  VLOG(5) << "Joined text: '" << joined << "'";
  // erase() takes a half-open range, so j is stepped over to be included; end() cannot be advanced
  // and is used as it is.
  Iterator last = j == pieces_.end() ? pieces_.end() : std::next(j);
  Iterator next = pieces_.erase(i, last);
  pieces_.insert(next, joined);
  return absl::OkStatus();
}

// --------------------------------------------------------- TokenizableSegment

TokenizableSegment::TokenizableSegment(Segment* segment) : segment_(segment) {
  CHECK(segment_ != nullptr) << "segment must not be null";
}

const Token& TokenizableSegment::tokens(int i) const {
  CHECK(InRange(i)) << "Invalid token index: " << i << " for segment size "
                    << tokens_size();
  return segment_->tokens(i);
}

void TokenizableSegment::SetText(absl::string_view text) {
  std::vector<absl::string_view> token_texts;
  // Tokens are collected as views into `text`, not as copies, because the overload called below
  // finds each span from the view's address. "a\tb c" becomes "a" (0,1), "\t" (1,2), "b" (2,3) and
  // "c" (4,5).
  for (absl::string_view piece :
       absl::StrSplit(text, ' ', absl::SkipEmpty())) {
    size_t start = 0;
    // Runs one step past the last byte so that the token still open at the end of the piece is
    // emitted. The `k > start` test drops the empty stretch between adjacent tabs.
    for (size_t k = 0; k <= piece.size(); ++k) {
      if (k < piece.size() && piece[k] != '\t') continue;
      if (k > start) token_texts.push_back(piece.substr(start, k - start));
      if (k < piece.size()) token_texts.push_back(piece.substr(k, 1));
      start = k + 1;
    }
  }
  SetText(token_texts, text);
}

void TokenizableSegment::SetText(
    absl::Span<const absl::string_view> token_texts, absl::string_view text) {
  if (HasUserInputAnnotation(nullptr)) {
    LOG(ERROR) << kSetTextRefused;
    return;
  }
  segment_->clear_tokens();
  for (absl::string_view token_text : token_texts) {
    Token* token = segment_->add_tokens();
    SetTokenTexts(token, token_text);
    // Without a text the tokens get no span at all. MergeTokens on them, or AppendTokens and
    // InsertToken right behind them, then return Internal until a span is added.
    if (text.empty()) continue;
    size_t offset = 0;
    if (!OffsetInside(text, token_text, &offset)) {
      LOG(ERROR) << "token_text is not aligned with text";
      continue;
    }
    SetSpan(token, static_cast<int>(offset),
            static_cast<int>(offset + token_text.size()));
  }
  // Must follow the loop, because RecordUserInput stores the current token count as the span's
  // end.
  if (!text.empty()) RecordUserInput(text);
}

void TokenizableSegment::SetText(
    absl::Span<const universal_preprocessor::Token> tokens,
    absl::string_view text, bool record_user_input) {
  if (HasUserInputAnnotation(nullptr)) {
    LOG(ERROR) << kSetTextRefused;
    return;
  }
  segment_->clear_tokens();
  // Cannot fail: without tokens the spans start at 0.
  absl::Status status = AppendTokens(tokens);
  DCHECK(status.ok()) << status;
  // Recording has to come last: AppendTokens refuses to work once the user input is recorded, and
  // the stored end must be the final token count.
  if (record_user_input) RecordUserInput(text);
}

absl::Status TokenizableSegment::AppendTokens(
    absl::Span<const universal_preprocessor::Token> tokens) {
  if (HasUserInputAnnotation(nullptr)) {
    LOG(ERROR) << kAppendTokensRefused;
    return absl::FailedPreconditionError(kAppendTokensRefused);
  }
  // The light tokens count from the start of their own batch, so the last span end is added to
  // each of them. With a last span of (2,5), a light token (0,3) is stored as (5,8).
  int64_t base = 0;
  if (tokens_size() > 0) {
    int begin = 0;
    int end = 0;
    absl::Status status = GetSpan(segment_->tokens(tokens_size() - 1),
                                  &begin, &end);
    if (!status.ok()) return status;
    base = end;
  }
  // A separate pass before anything is added, so a batch with a span out of range is turned down
  // as a whole. The sums are formed in 64 bits to make an overflow of int visible instead of
  // wrapping.
  for (const universal_preprocessor::Token& light : tokens) {
    const int64_t begin = base + light.GetBegin();
    const int64_t end = base + light.GetEnd();
    if (begin < std::numeric_limits<int>::min() ||
        end > std::numeric_limits<int>::max()) {
      return absl::OutOfRangeError(
          absl::StrCat("Token span out of range: (", begin, ", ", end, ")"));
    }
  }
  for (const universal_preprocessor::Token& light : tokens) {
    Token* token = segment_->add_tokens();
    SetTokenTexts(token, light.text);
    SetSpan(token, static_cast<int>(base + light.GetBegin()),
            static_cast<int>(base + light.GetEnd()));
  }
  return absl::OkStatus();
}

void TokenizableSegment::AddTokenText(const std::string& text) {
  SetTokenTexts(segment_->add_tokens(), text);
}

void TokenizableSegment::SetTokenText(int i, const std::string& text) {
  if (!InRange(i)) {
    LOG(ERROR) << "Invalid position: " << i
               << " in token sequence of length: " << tokens_size();
    return;
  }
  SetTokenTexts(segment_->mutable_tokens(i), text);
}

// Only texts change here: every piece carries the span of the original token, since the
// annotations are copied whole. SplitTokens is the way to give pieces spans of their own.
int TokenizableSegment::SplitToken(int i, absl::Span<const std::string> texts) {
  if (texts.empty()) {
    LOG(ERROR) << "text must not be empty";
    return i;
  }
  if (!InRange(i)) {
    LOG(ERROR) << "Invalid token index: " << i << " for segment size "
               << tokens_size();
    return i;
  }
  const int n = static_cast<int>(texts.size());
  auto* tokens = segment_->mutable_tokens();
  // Marks where the added pieces begin for the rotation below. With 4 tokens, i = 1 and three
  // texts, the two new tokens are added at 4 and 5 and rotated to 2 and 3, the old 2 and 3 move to
  // 4 and 5, and the result is 4, the first token after the pieces.
  const int old_size = tokens->size();
  const Token original = tokens->Get(i);
  // Starts at 1 because the first text goes to token i itself, which keeps its place in the list.
  for (int k = 1; k < n; ++k) {
    Token* piece = tokens->Add();
    *piece = original;
    SetTokenTexts(piece, texts[k]);
    // SetTokenTexts has just filled raw, but meta and context tokens are expected to carry their
    // content in surface alone.
    if (IsMeta(original) || IsContext(original)) piece->set_raw("");
  }
  // Move the new tokens from the end to just after token i.
  std::rotate(tokens->pointer_begin() + i + 1,
              tokens->pointer_begin() + old_size, tokens->pointer_end());
  SetTokenTexts(tokens->Mutable(i), texts[0]);
  return i + n;
}

absl::Status TokenizableSegment::SplitTokens(
    absl::Span<const std::vector<std::string>> pieces,
    absl::Span<const std::vector<std::pair<int, int>>> spans) {
  if (static_cast<int>(pieces.size()) != tokens_size()) {
    return absl::InvalidArgumentError(
        "Input tokens size does not match segment's token size");
  }
  // When no spans are given, each piece inherits the full span of its token through the annotation
  // copy below.
  const bool with_spans = !spans.empty();
  if (with_spans && spans.size() != pieces.size()) {
    return absl::InvalidArgumentError(
        "Input begin_and_end_bytes size does not match tokens size");
  }
  // The new token list is built aside and swapped in at the end, so an error found at a late token
  // leaves the segment as it was.
  Segment scratch;
  for (int t = 0; t < tokens_size(); ++t) {
    const Token& token = segment_->tokens(t);
    if (pieces[t].empty()) {
      return absl::InvalidArgumentError("Found empty item in `tokens`");
    }
    if (with_spans && spans[t].size() != pieces[t].size()) {
      return absl::InvalidArgumentError(
          "All begin_and_end_bytes must match corresponding tokens size");
    }
    for (size_t k = 0; k < pieces[t].size(); ++k) {
      if (pieces[t][k].empty()) {
        return absl::InvalidArgumentError("Found empty token text");
      }
      Token* piece = scratch.add_tokens();
      SetTokenTexts(piece, pieces[t][k]);
      if (with_spans) SetSpan(piece, spans[t][k].first, spans[t][k].second);
      for (const TokenAnnotation& annotation : token.annotations()) {
        // The piece already has its own span. Copying the token's span as well would leave two
        // annotations of a type that should occur once.
        if (with_spans &&
            annotation.type() == TokenAnnotation::BEGIN_AND_END_BYTES) {
          continue;
        }
        *piece->add_annotations() = annotation;
      }
    }
  }
  // Exchanges the token lists only; the segment's annotations, including recorded user input, stay
  // where they are.
  segment_->mutable_tokens()->Swap(scratch.mutable_tokens());
  return absl::OkStatus();
}

absl::Status TokenizableSegment::MergeTokens(int start, int count,
                                             const std::string& text) {
  // The sum is taken in 64 bits because `start` + `count` could overflow int for large arguments.
  if (start < 0 || count < 1 ||
      static_cast<int64_t>(start) + count > tokens_size()) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Invalid starting position ", start, " or number of tokens ", count,
        " for token sequence of size : ", tokens_size()));
  }
  int contexts = 0;
  int metas = 0;
  // Starting values that the first token replaces; `count` is at least 1, so they never reach the
  // merged span.
  int merged_begin = std::numeric_limits<int>::max();
  int merged_end = std::numeric_limits<int>::min();
  // Everything that can fail happens in this pass and the two tests after it, before the first
  // change to the tokens.
  for (int k = start; k < start + count; ++k) {
    const Token& token = segment_->tokens(k);
    if (IsContext(token)) ++contexts;
    if (IsMeta(token)) ++metas;
    int begin = 0;
    int end = 0;
    absl::Status status = GetSpan(token, &begin, &end);
    if (!status.ok()) return status;
    merged_begin = std::min(merged_begin, begin);
    merged_end = std::max(merged_end, end);
  }
  // Zero or all of the tokens may be context tokens; a count in between means a mixture. The same
  // rule is applied to meta tokens below.
  if (contexts != 0 && contexts != count) {
    return absl::InvalidArgumentError(
        "Tried to merge ordinary tokens with context tokens");
  }
  if (metas != 0 && metas != count) {
    return absl::InvalidArgumentError(
        "Tried to merge ordinary tokens with meta tokens");
  }
  // The first token is kept and rewritten, so its other annotations survive while those of the
  // tokens it absorbs are lost. Spans (0,3), (3,3) and (4,7) become (0,7).
  Token* merged = segment_->mutable_tokens(start);
  SetTokenTexts(merged, text);
  SetSpan(merged, merged_begin, merged_end);
  if (count > 1) segment_->mutable_tokens()->DeleteSubrange(start + 1, count - 1);
  return absl::OkStatus();
}

absl::Status TokenizableSegment::MergeEmptyTokensInRange(int begin, int end) {
  if (begin < 0 || end < 0 || end > tokens_size() || begin > tokens_size()) {
    return absl::InvalidArgumentError(
        absl::StrCat("Invalid token range: (", begin, ", ", end, ")"));
  }
  // A range with fewer than two tokens has nothing to fold; this also covers `end` below `begin`.
  if (end - begin < 2) return absl::OkStatus();
  for (int k = begin; k < end; ++k) {
    if (!IsRegularToken(k)) {
      return absl::InvalidArgumentError("Tried to merge meta or context token");
    }
  }
  // Traced for raws "", "", "ab", "", "c" over [0,5): the leading merge takes three tokens and
  // gives "ab", "", "c" with end 3; the loop then folds the remaining empty one into "ab", leaving
  // "ab", "c" with end 2.
  int first = begin;
  while (first < end && raw(first).empty()) ++first;
  // All raws are empty, so there is no text to fold into and one empty token remains.
  if (first == end) return MergeTokens(begin, end - begin, "");
  if (first > begin) {
    absl::Status status =
        MergeTokens(begin, first - begin + 1, std::string(raw(first)));
    if (!status.ok()) return status;
    end -= first - begin;
  }
  // Raw(i) is non-empty at each step, because the previous step consumed every empty token behind
  // it. `end` must shrink with each merge, or the scan would run into tokens beyond the range.
  for (int i = begin; i < end; ++i) {
    int j = i + 1;
    while (j < end && raw(j).empty()) ++j;
    if (j - i > 1) {
      // The raw is copied into a string because MergeTokens overwrites the token it comes from.
      // The merged surface is set to this raw as well.
      absl::Status status = MergeTokens(i, j - i, std::string(raw(i)));
      if (!status.ok()) return status;
      end -= j - i - 1;
    }
  }
  return absl::OkStatus();
}

absl::Status TokenizableSegment::MergeEmptyTokens() {
  if (tokens_size() <= 1) return absl::OkStatus();
  // Runs of ordinary tokens, merged from the last one so that earlier
  // positions stay valid.
  std::vector<std::pair<int, int>> runs;
  int run_start = -1;
  // Goes one position past the last token so that a run reaching the end of the list is closed
  // too. The bounds test must stand before IsRegularToken, which stops the process for a bad
  // position.
  for (int i = 0; i <= tokens_size(); ++i) {
    const bool regular = i < tokens_size() && IsRegularToken(i);
    if (regular && run_start < 0) run_start = i;
    if (!regular && run_start >= 0) {
      if (i - run_start >= 2) runs.emplace_back(run_start, i);
      run_start = -1;
    }
  }
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    absl::Status status = MergeEmptyTokensInRange(it->first, it->second);
    // Merging is per run: on an error, the runs behind this one have already been merged.
    if (!status.ok()) return status;
  }
  return absl::OkStatus();
}

// Compacts in one pass: kept tokens are swapped forward in order and the empty ones collect at the
// back. Raws "a", "", "b" become "a", "b", "" and the last is cut off. Meta and context tokens
// made by InsertToken have an empty raw, so they are removed too.
void TokenizableSegment::RemoveEmptyTokens() {
  auto* tokens = segment_->mutable_tokens();
  int kept = 0;
  for (int i = 0; i < tokens->size(); ++i) {
    if (tokens->Get(i).raw().empty()) continue;
    if (kept != i) tokens->SwapElements(kept, i);
    ++kept;
  }
  tokens->DeleteSubrange(kept, tokens->size() - kept);
}

void TokenizableSegment::RemoveLast() {
  if (tokens_size() > 0) segment_->mutable_tokens()->RemoveLast();
}

void TokenizableSegment::DeleteSubrange(int start, int count) {
  if (count < 1) return;
  if (start < 0 || static_cast<int64_t>(start) + count > tokens_size()) {
    LOG(ERROR) << "Invalid token range: start " << start << ", count "
               << count << " for segment size " << tokens_size();
    return;
  }
  segment_->mutable_tokens()->DeleteSubrange(start, count);
}

absl::Status TokenizableSegment::InsertToken(
    int i, const std::string& surface, TokenAnnotation::AnnotationTypes type) {
  if (i < 0 || i > tokens_size()) {
    const std::string message = absl::StrCat(
        "Invalid token index: ", i, " for segment size ", tokens_size());
    LOG(ERROR) << message;
    return absl::InvalidArgumentError(message);
  }
  // Stays 0 for an insertion at the front. Otherwise it becomes the span end of the token before,
  // read ahead of any change so that a missing span leaves the list alone.
  int position = 0;
  if (i > 0) {
    int begin = 0;
    absl::Status status = GetSpan(segment_->tokens(i - 1), &begin, &position);
    if (!status.ok()) return status;
  }
  auto* tokens = segment_->mutable_tokens();
  Token* token = tokens->Add();
  token->set_raw("");
  token->set_surface(surface);
  SetSpan(token, position, position);
  token->add_annotations()->set_type(type);
  // The new token was added at the back; rotating by one brings it to position i and shifts the
  // later tokens up while keeping their order. For an append the rotation changes nothing.
  std::rotate(tokens->pointer_begin() + i,
              tokens->pointer_begin() + tokens->size() - 1,
              tokens->pointer_end());
  return absl::OkStatus();
}

absl::Status TokenizableSegment::InsertMetaToken(int i,
                                                 const std::string& surface) {
  return InsertToken(i, surface, TokenAnnotation::META_TOKEN);
}

absl::Status TokenizableSegment::AppendMetaToken(const std::string& surface) {
  return InsertToken(tokens_size(), surface, TokenAnnotation::META_TOKEN);
}

absl::Status TokenizableSegment::InsertContextToken(
    int i, const std::string& surface) {
  return InsertToken(i, surface, TokenAnnotation::CONTEXT_TOKEN);
}

absl::Status TokenizableSegment::AppendContextToken(
    const std::string& surface) {
  return InsertToken(tokens_size(), surface, TokenAnnotation::CONTEXT_TOKEN);
}

TokenAnnotation* TokenizableSegment::AddTokenAnnotation(
    int i, TokenAnnotation::AnnotationTypes type) {
  CHECK(InRange(i)) << "Invalid token index: " << i << " for segment size "
                    << tokens_size();
  return FindOrAddTokenAnnotation(segment_->mutable_tokens(i), type);
}

const TokenAnnotation& TokenizableSegment::GetTokenAnnotation(
    int i, TokenAnnotation::AnnotationTypes type) const {
  // tokens(i) does the bounds check, so a bad position stops the process before the search.
  const Token& token = tokens(i);
  const int index = FindTokenAnnotation(token, type);
  CHECK(index >= 0) << "index >= 0 Segment does not have an annotation of "
                       "type: "
                    << TokenAnnotation_AnnotationTypes_Name(type);
  return token.annotations(index);
}

int TokenizableSegment::GetTokenAnnotationIndex(
    const Token& token, TokenAnnotation::AnnotationTypes type) {
  return FindTokenAnnotation(token, type);
}

bool TokenizableSegment::HasAnnotation(
    int i, const std::set<TokenAnnotation::AnnotationTypes>& types) const {
  // A bad position is simply "no" here, unlike in IsRegularToken and GetTokenAnnotation, which
  // stop the process.
  if (!InRange(i)) return false;
  for (const TokenAnnotation& annotation : segment_->tokens(i).annotations()) {
    if (types.count(annotation.type()) != 0) return true;
  }
  return false;
}

bool TokenizableSegment::IsRegularToken(int i) const {
  const Token& token = tokens(i);
  return !IsMeta(token) && !IsContext(token);
}

SegmentAnnotation* TokenizableSegment::AddSegmentAnnotation(
    SegmentAnnotation::AnnotationTypes type) {
  return FindOrAddSegmentAnnotation(segment_, type);
}

int TokenizableSegment::GetSegmentAnnotationIndex(
    SegmentAnnotation::AnnotationTypes type) const {
  return FindSegmentAnnotation(*segment_, type);
}

bool TokenizableSegment::HasUserInputAnnotation(std::string* text) const {
  switch (ReadUserInput(*segment_, text)) {
    case UserInputState::kRecorded:
      return true;
    case UserInputState::kMalformed:
      // The error line leaves out the content; the annotation itself may hold user text and goes
      // through VLOG_USER_TEXT only.
      LOG(ERROR) << "Invalid USER_INPUT annotation";
      VLOG_USER_TEXT << "Invalid USER_INPUT annotation: "
                     << DebugString(segment_->annotations(FindSegmentAnnotation(
                            *segment_, SegmentAnnotation::USER_INPUT)));
      return false;
    case UserInputState::kAbsent:
      return false;
  }
  return false;
}

// Adds a label and does not replace one, so the annotation must have none before the call: a
// second label makes ReadUserInput answer kMalformed.
void TokenizableSegment::RecordUserInput(absl::string_view text) {
  SegmentAnnotation* annotation = AddSegmentAnnotation(
      SegmentAnnotation::USER_INPUT);
  SegmentAnnotation_Label_Span* span = annotation->add_labels()->add_spans();
  span->set_text(text.data(), text.size());
  span->set_begin(0);
  span->set_end(tokens_size());
}

absl::Status TokenizableSegment::SetUserInputAnnotation(
    absl::string_view text) {
  std::string recorded;
  // A malformed annotation counts as not recorded, so it does not block the call and is replaced
  // below. Passing the same text again refreshes the stored token count.
  if (HasUserInputAnnotation(&recorded) && recorded != text) {
    return absl::InvalidArgumentError(
        "Calling SetUserInputAnnotation() with a different text is not "
        "allowed after the original-user input has been added as an "
        "annotation.");
  }
  // Clears first because RecordUserInput appends; this keeps the annotation at exactly one label.
  AddSegmentAnnotation(SegmentAnnotation::USER_INPUT)->clear_labels();
  RecordUserInput(text);
  return absl::OkStatus();
}

void TokenizableSegment::Swap(TokenizableSegment& other) {
  std::string other_text;
  other.HasUserInputAnnotation(&other_text);
  std::string text;
  // Only this side's record is protected. If this segment has none, the other's recorded text
  // moves over with the rest of its contents.
  if (HasUserInputAnnotation(&text) && text != other_text) {
    LOG(ERROR) << "Calling Swap() is not allowed after the original-user "
                  "input has been added as an annotation and the swappable "
                  "segment has a different annotation.";
    return;
  }
  // Exchanges the contents of the messages; each view keeps pointing at its own Segment object.
  segment_->Swap(other.segment_);
}

// --------------------------------------------------------- AnnotatableSegment

AnnotatableSegment::AnnotatableSegment(Segment* segment) : segment_(segment) {
  CHECK(segment_ != nullptr) << "segment must not be null";
}

const Token& AnnotatableSegment::tokens(int i) const {
  CHECK(InRange(i)) << "Invalid token index: " << i << " for segment size "
                    << tokens_size();
  return segment_->tokens(i);
}

TokenAnnotation* AnnotatableSegment::AddTokenAnnotation(
    int i, TokenAnnotation::AnnotationTypes type) {
  CHECK(InRange(i)) << "Invalid token index: " << i << " for segment size "
                    << tokens_size();
  return FindOrAddTokenAnnotation(segment_->mutable_tokens(i), type);
}

SegmentAnnotation* AnnotatableSegment::AddSegmentAnnotation(
    SegmentAnnotation::AnnotationTypes type) {
  return FindOrAddSegmentAnnotation(segment_, type);
}

int AnnotatableSegment::GetSegmentAnnotationIndex(
    SegmentAnnotation::AnnotationTypes type) const {
  return FindSegmentAnnotation(*segment_, type);
}

const SegmentAnnotation& AnnotatableSegment::GetSegmentAnnotation(
    SegmentAnnotation::AnnotationTypes type) const {
  const int index = GetSegmentAnnotationIndex(type);
  CHECK(index >= 0) << "index >= 0 Segment does not have an annotation of "
                       "type: "
                    << SegmentAnnotation_AnnotationTypes_Name(type);
  return segment_->annotations(index);
}

// Same forward compaction as RemoveEmptyTokens. Indices obtained earlier from
// GetSegmentAnnotationIndex may no longer fit afterwards. Removing USER_INPUT also means that a
// TokenizableSegment over this segment accepts SetText and AppendTokens again.
void AnnotatableSegment::RemoveSegmentAnnotation(
    SegmentAnnotation::AnnotationTypes type) {
  auto* annotations = segment_->mutable_annotations();
  int kept = 0;
  for (int i = 0; i < annotations->size(); ++i) {
    if (annotations->Get(i).type() == type) continue;
    if (kept != i) annotations->SwapElements(kept, i);
    ++kept;
  }
  annotations->DeleteSubrange(kept, annotations->size() - kept);
}

// The token's own surface is not changed; the edit is only noted as a label. Repeated calls gather
// in one annotation: two insertions to the left of token 3 give one SURFACE_INSERTION_LEFT
// annotation with two labels in call order.
void AnnotatableSegment::AppendSurfaceLabel(
    int i, TokenAnnotation::AnnotationTypes type, const std::string& text) {
  if (!InRange(i)) {
    LOG(ERROR) << "Invalid token index: " << i << " for segment size "
               << tokens_size();
    return;
  }
  FindOrAddTokenAnnotation(segment_->mutable_tokens(i), type)
      ->add_labels()
      ->set_text(text);
}

void AnnotatableSegment::InsertTokenSurfaceToLeft(int i,
                                                  const std::string& text) {
  AppendSurfaceLabel(i, TokenAnnotation::SURFACE_INSERTION_LEFT, text);
}

void AnnotatableSegment::InsertTokenSurfaceToRight(int i,
                                                   const std::string& text) {
  AppendSurfaceLabel(i, TokenAnnotation::SURFACE_INSERTION_RIGHT, text);
}

void AnnotatableSegment::AnnotateTokenSurface(int i, const std::string& text) {
  AppendSurfaceLabel(i, TokenAnnotation::SURFACE_ANNOTATION, text);
}

void AnnotatableSegment::ReplaceTokenSurface(int i, const std::string& text) {
  AppendSurfaceLabel(i, TokenAnnotation::SURFACE_REPLACEMENT, text);
}

void AnnotatableSegment::ReplaceTokenUserOutput(int i,
                                                const std::string& text) {
  AppendSurfaceLabel(i, TokenAnnotation::POSTPROC_USER_OUTPUT, text);
}

void AnnotatableSegment::RemoveTokenSurface(int i) {
  // This empty label is the newest replacement, and the clearing step below leaves
  // SURFACE_REPLACEMENT alone, so it stays in effect. A bad position is logged by both calls.
  ReplaceTokenSurface(i, "");
  ClearTokenAnnotationsForSurface(i);
}

void AnnotatableSegment::ClearTokenAnnotationsForSurface(int i) {
  if (!InRange(i)) {
    LOG(ERROR) << "Invalid token index: " << i;
    return;
  }
  Token* token = segment_->mutable_tokens(i);
  for (TokenAnnotation& annotation : *token->mutable_annotations()) {
    switch (annotation.type()) {
      case TokenAnnotation::SURFACE_INSERTION_LEFT:
      case TokenAnnotation::SURFACE_INSERTION_RIGHT:
      case TokenAnnotation::SURFACE_ANNOTATION:
        // Only the labels go; the annotation stays in the list, so indices of the token's other
        // annotations do not shift. A lookup by type still finds it, and readers have to check for
        // zero labels.
        annotation.clear_labels();
        break;
      // Replacements, postprocessing output, byte spans and the meta or context markers all fall
      // through here unchanged.
      default:
        break;
    }
  }
}

}  // namespace nlp
