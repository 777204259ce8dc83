// The three views through which preprocessing components read and change
// segments, one per phase of the extended preprocessor:
//
//   SplittableSegment  (split)     an owned copy of one input text and an
//                                  ordered list of pieces that tile it;
//                                  pieces may only be cut (or joined).
//   TokenizableSegment (tokenize)  a view over an nlp::Segment that may
//                                  replace, split, merge, insert and delete
//                                  tokens, keeping byte spans and the
//                                  recorded user input consistent.
//   AnnotatableSegment (annotate)  a view over an nlp::Segment whose tokens
//                                  are fixed: only annotations are added,
//                                  output changes are recorded as surface
//                                  annotations.
//
// Conventions kept on the segment:
//   - A token's byte span is a BEGIN_AND_END_BYTES annotation with exactly
//     two labels: the offsets (positions) of its first byte and one past
//     its last byte in the segment's user-input text.
//   - The user input is recorded when the first USER_INPUT annotation has
//     exactly one label with exactly one span whose text is set: the input
//     text, begin 0 and end the token count at recording. Once recorded,
//     SetText and AppendTokens are refused (logged, nothing changes).
//   - META_TOKEN and CONTEXT_TOKEN mark tokens inserted by components; they
//     have an empty raw, their content in surface, and a zero-length span
//     at the end of the token before them.
//   - The views add an annotation of a type only when none exists (find or
//     add), so a segment built through them holds one per type.
//
// Bounds: positions and ranges are checked. Operations with a status
// report bad arguments as InvalidArgument and missing or malformed spans as
// Internal; operations without one log an error and change nothing.
// Accessors that hand out a token or an annotation (tokens(i), raw(i),
// AddTokenAnnotation, GetTokenAnnotation, GetSegmentAnnotation) treat a bad
// position or a missing annotation as a programming error and stop the
// process rather than read out of range.
//
// Views are not synchronised; a segment and its views are used by one
// thread at a time. The caller owns the segment and keeps it alive while a
// view is used.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_SEGMENT_H_
#define NLP_PREPROC_INTERNAL_PREPROC_SEGMENT_H_

#include <list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "nlp/common/segment.pb.h"
#include "nlp/preproc/upp2/token/token.h"

namespace nlp {

// Whether a segment's user input is recorded: its first USER_INPUT
// annotation has exactly one label with exactly one span whose text is set
// (kRecorded, the text into `text` when given), is missing (kAbsent) or has
// another shape (kMalformed).
enum class UserInputState { kAbsent, kRecorded, kMalformed };
UserInputState ReadUserInput(const Segment& segment, std::string* text);

class SplittableSegment {
 public:
  using PieceList = std::list<absl::string_view>;
  using Iterator = PieceList::iterator;
  using ConstIterator = PieceList::const_iterator;

  // Copies the text; one piece covers it all (one empty piece for an empty
  // text). Pieces point into the copy, so the object stays where it is
  // built.
  explicit SplittableSegment(absl::string_view text);
  SplittableSegment(const SplittableSegment&) = delete;
  SplittableSegment& operator=(const SplittableSegment&) = delete;

  absl::string_view GetText() const { return text_; }
  // The piece's text; empty at end().
  absl::string_view GetText(ConstIterator it) const;
  int NumSegments() const { return static_cast<int>(pieces_.size()); }

  // Cuts the piece at byte offsets counted from its start (ascending; equal
  // offsets count once; each in 1..length). Returns the position after the
  // cut piece. Fails with InvalidArgument, the list unchanged, for an
  // offset below 1, above the length or below the previous one, and for
  // `it` at end().
  absl::StatusOr<Iterator> Split(Iterator it, absl::Span<const int> offsets);
  // Replaces the pieces from i through j (j included; with j at end(),
  // through the last piece) by one piece. Nothing happens for an empty list
  // or i at end(); a j before i is InvalidArgument.
  absl::Status Join(Iterator i, Iterator j);

  Iterator begin() { return pieces_.begin(); }
  Iterator end() { return pieces_.end(); }
  ConstIterator begin() const { return pieces_.begin(); }
  ConstIterator end() const { return pieces_.end(); }

 private:
  // Offset of a piece in text_ (pieces always point into text_).
  size_t OffsetOf(absl::string_view piece) const;

  const std::string text_;
  PieceList pieces_;
};

class TokenizableSegment {
 public:
  // A null segment stops the process.
  explicit TokenizableSegment(Segment* segment);

  Segment* segment() const { return segment_; }
  int tokens_size() const { return segment_->tokens_size(); }
  const google::protobuf::RepeatedPtrField<Token>& tokens() const {
    return segment_->tokens();
  }
  const Token& tokens(int i) const;
  absl::string_view raw(int i) const { return tokens(i).raw(); }
  const std::string& surface(int i) const { return tokens(i).surface(); }

  // Tokens at spaces and tabs (each tab a "\t" token of its own), spans in
  // `text`, `text` recorded as user input (nothing for an empty text).
  void SetText(absl::string_view text);
  // Replaces all tokens by the given texts. When `text` is not empty each
  // token gets its span where its text lies inside `text` (a text that does
  // not lie wholly inside it is logged and gets no span), and `text` is
  // recorded as user input.
  void SetText(absl::Span<const absl::string_view> token_texts,
               absl::string_view text);
  // Replaces all tokens by the light tokens (spans as AppendTokens on an
  // empty segment) and, with `record_user_input`, records `text`.
  void SetText(absl::Span<const universal_preprocessor::Token> tokens,
               absl::string_view text, bool record_user_input);
  // Appends tokens whose spans are the light tokens' ranges shifted behind
  // the last token's span end (0 without tokens). FailedPrecondition once
  // the user input is recorded; Internal when the last token has no
  // well-formed span.
  absl::Status AppendTokens(
      absl::Span<const universal_preprocessor::Token> tokens);

  void ClearTokens() { segment_->clear_tokens(); }
  // A token with raw and surface `text` and no annotations.
  void AddTokenText(const std::string& text);
  // Sets raw and surface; annotations and span unchanged.
  void SetTokenText(int i, const std::string& text);
  // Replaces token i by one token per string; pieces after the first copy
  // every annotation of token i (a copied meta or context marker empties
  // their raw). Returns i + number of strings (i on error, logged).
  int SplitToken(int i, absl::Span<const std::string> texts);
  // Replaces every token by its pieces; `spans`, when not empty, gives
  // each piece its span. Pieces copy their token's other annotations.
  // Checked before anything changes.
  absl::Status SplitTokens(
      absl::Span<const std::vector<std::string>> pieces,
      absl::Span<const std::vector<std::pair<int, int>>> spans);
  // Merges `count` tokens from `start` into one with `text` and the span
  // from the smallest begin to the largest end; meta (or context) tokens
  // merge only with their own kind. Every merged token needs a span.
  absl::Status MergeTokens(int start, int count, const std::string& text);
  // Folds tokens with an empty raw into their non-empty neighbours within
  // [begin, end): leading empties into the first non-empty token, others
  // into the token before them.
  absl::Status MergeEmptyTokensInRange(int begin, int end);
  // The same over every run of ordinary tokens (meta and context tokens
  // separate the runs and are never merged).
  absl::Status MergeEmptyTokens();
  void RemoveEmptyTokens();
  void RemoveLast();
  // Removes `count` tokens from `start`; nothing for count below 1. A range
  // outside the token list is logged and changes nothing.
  void DeleteSubrange(int start, int count);
  // Inserts before position i (i == token count appends) a token with an
  // empty raw, the surface, an annotation of `type` and an empty span at
  // the end of the token before it. InvalidArgument for a bad position,
  // Internal when the token before has no well-formed span.
  absl::Status InsertToken(int i, const std::string& surface,
                           TokenAnnotation::AnnotationTypes type);
  absl::Status InsertMetaToken(int i, const std::string& surface);
  absl::Status AppendMetaToken(const std::string& surface);
  absl::Status InsertContextToken(int i, const std::string& surface);
  absl::Status AppendContextToken(const std::string& surface);

  // The token's annotation of the type, added when absent.
  TokenAnnotation* AddTokenAnnotation(int i,
                                      TokenAnnotation::AnnotationTypes type);
  // The token's annotation of the type; absent is a programming error.
  const TokenAnnotation& GetTokenAnnotation(
      int i, TokenAnnotation::AnnotationTypes type) const;
  // Position of the token's annotation of the type; -1 when absent.
  static int GetTokenAnnotationIndex(const Token& token,
                                     TokenAnnotation::AnnotationTypes type);
  bool HasAnnotation(int i,
                     const std::set<TokenAnnotation::AnnotationTypes>& types)
      const;
  // Neither META_TOKEN nor CONTEXT_TOKEN.
  bool IsRegularToken(int i) const;

  SegmentAnnotation* AddSegmentAnnotation(
      SegmentAnnotation::AnnotationTypes type);
  int GetSegmentAnnotationIndex(SegmentAnnotation::AnnotationTypes type) const;

  // Whether the user input is recorded; its text into `text` when given. A
  // malformed USER_INPUT annotation is logged and does not count.
  bool HasUserInputAnnotation(std::string* text) const;
  // Records `text` (label replaced, end = current token count). Once
  // recorded, only the same text is accepted.
  absl::Status SetUserInputAnnotation(absl::string_view text);
  // Exchanges the two segments' contents, refused (logged) when this one
  // has recorded user input that differs from the other's.
  void Swap(TokenizableSegment& other);

 private:
  bool InRange(int i) const { return i >= 0 && i < tokens_size(); }
  void RecordUserInput(absl::string_view text);

  Segment* segment_;
};

class AnnotatableSegment {
 public:
  // A null segment stops the process.
  explicit AnnotatableSegment(Segment* segment);

  Segment* segment() const { return segment_; }
  int tokens_size() const { return segment_->tokens_size(); }
  const google::protobuf::RepeatedPtrField<Token>& tokens() const {
    return segment_->tokens();
  }
  const Token& tokens(int i) const;
  const std::string& surface(int i) const { return tokens(i).surface(); }

  // The token's annotation of the type, added when absent (both the same).
  TokenAnnotation* AddTokenAnnotation(int i,
                                      TokenAnnotation::AnnotationTypes type);
  TokenAnnotation* FindAnnotation(int i,
                                  TokenAnnotation::AnnotationTypes type) {
    return AddTokenAnnotation(i, type);
  }
  static int GetTokenAnnotationIndex(const Token& token,
                                     TokenAnnotation::AnnotationTypes type) {
    return TokenizableSegment::GetTokenAnnotationIndex(token, type);
  }

  SegmentAnnotation* AddSegmentAnnotation(
      SegmentAnnotation::AnnotationTypes type);
  int GetSegmentAnnotationIndex(SegmentAnnotation::AnnotationTypes type) const;
  bool HasSegmentAnnotation(SegmentAnnotation::AnnotationTypes type) const {
    return GetSegmentAnnotationIndex(type) != -1;
  }
  // Absent is a programming error.
  const SegmentAnnotation& GetSegmentAnnotation(
      SegmentAnnotation::AnnotationTypes type) const;
  // Removes every annotation of the type; the others keep their order.
  void RemoveSegmentAnnotation(SegmentAnnotation::AnnotationTypes type);

  // Each appends a label with the text to the token's annotation of one
  // surface type (found or added): text before the surface, after it,
  // behind "~~", the replacement (its last label counts), and the
  // postprocessing output. A bad position is logged and changes nothing.
  void InsertTokenSurfaceToLeft(int i, const std::string& text);
  void InsertTokenSurfaceToRight(int i, const std::string& text);
  void AnnotateTokenSurface(int i, const std::string& text);
  void ReplaceTokenSurface(int i, const std::string& text);
  void ReplaceTokenUserOutput(int i, const std::string& text);
  // An empty replacement, then ClearTokenAnnotationsForSurface.
  void RemoveTokenSurface(int i);
  // Empties the left, right and surface-annotation labels (the annotations
  // stay); the replacement is not touched.
  void ClearTokenAnnotationsForSurface(int i);

 private:
  bool InRange(int i) const { return i >= 0 && i < tokens_size(); }
  void AppendSurfaceLabel(int i, TokenAnnotation::AnnotationTypes type,
                          const std::string& text);

  Segment* segment_;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_SEGMENT_H_
