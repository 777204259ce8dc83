// PreprocUpp2 ("PreprocUpp2", tokenize mode): re-tokenizes the user input
// of each segment with the universal tokenizer while its meta and context
// tokens keep their places; three Ethiopic punctuation marks are blanked
// first. Options:
//   upp_todo                the tokenizer's to-do (default below); every
//                           item must name a sub-component, or Initialize
//                           fails
//   split_hyphenated_words  a boolean, accepted and unused
//
// Also here: token types and spans of a segment (runs of plain text,
// context tokens and meta tokens), and the Tamil join rule shared with the
// universal preprocessing component.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_UPP2_H_
#define NLP_PREPROC_INTERNAL_PREPROC_UPP2_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/common/segment.pb.h"
#include "nlp/preproc/internal/preproc_component.h"

namespace nlp {

enum TokenType { PLAIN = 0, CONTEXT = 1, META = 2 };

// META for a token with a META_TOKEN annotation, else CONTEXT for one with
// a CONTEXT_TOKEN annotation, else PLAIN.
TokenType GetTokenType(const Token& token);

struct Span {
  TokenType type;
  int32_t begin;        // first byte in the segment's raw text
  int32_t end;          // byte after the run
  int32_t first_token;  // -1 when unknown
  int32_t end_token;    // -1 when unknown
};

// The runs of a segment in token order: each context or meta token as a
// span of its own, and the plain text between them (byte ranges of the raw
// text, clamped to it). Text between special tokens that holds no plain
// token is left out.
std::vector<Span> GetSpans(const Segment& segment);

// U+1360, U+1361 and U+1368 each replaced by three spaces.
std::string ReplaceEthiopicChars(absl::string_view text);

class TamilPreProcessor {
 public:
  // Words joined by one space, a word's final consonant with virama dropped
  // before a word that starts with the same consonant. Returns true.
  static bool ApplyTamilNormalization(const std::string& input,
                                      std::string* output);
};

class PreprocUpp2 : public PreprocComponent {
 public:
  static constexpr char kDefaultTodo[] =
      "tags:left:finalpunct:emoticons:right:punctseq:symboldquot:symbolbrack:"
      "units:num:ampersand:symbolsep:symbolmisc:symbolcons:dates:segment";

  absl::Status Initialize(const std::string& options) override;
  absl::Status Tokenize(
      const ExtendedPreprocOptions& options,
      const std::vector<TokenizableSegment*>& segments) const override;

  absl::Status ApplyUPP2OnRawText(const ExtendedPreprocOptions& options,
                                  TokenizableSegment* segment) const;
  absl::Status ApplyUpp2OnTokenizedText(const ExtendedPreprocOptions& options,
                                        TokenizableSegment* segment) const;

  const std::string& todo() const { return todo_; }

 private:
  std::string todo_ = kDefaultTodo;
  bool split_hyphenated_words_ = true;
};

// The option "apply_upp2_on_tokenized_text" of a call: absent or empty is
// false; another value than a boolean is a caller's programming error.
bool ApplyUpp2OnTokenizedTextOption(const ExtendedPreprocOptions& options);

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_UPP2_H_
