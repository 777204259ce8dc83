// The legacy text model: a PreProcText is an ordered list of units
// (TextUnit, as a rule one sentence or one line each), a unit an ordered
// list of tokens (Token). Each token carries its text, its output form and
// three spacing flags that decide where separators go when the text is
// joined back into one string.
//
// Ownership: a text owns its units, a unit owns its tokens. Pointers handed
// out by GetUnit, GetToken, GetConstToken, GetTokenContext and
// AppendNewUnit are borrowed and stay valid until the element is removed
// (Clear, Set, BreakUnitsLongerThan or destruction). Neither class can be
// copied or moved.
//
// No locking: one object is used by one thread at a time.

#ifndef NLP_PREPROC_INTERNAL_PREPROC_TEXT_H_
#define NLP_PREPROC_INTERNAL_PREPROC_TEXT_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

// One token. The postprocessing rules read and write the fields directly;
// they change the two texts only through SetString and SetRawString.
class Token {
 public:
  // Texts are NUL-terminated; a null pointer reads as the empty text.
  Token();
  explicit Token(const char* text);
  Token(const char* text, const char* raw_text, bool space_before);
  Token(const char* text, const char* raw_text, bool space_before,
        bool no_space_after);
  Token(const char* text, const char* raw_text, bool space_before,
        bool no_space_after, bool zwsp_before);

  // Replace the text (the output form) with a copy of the view; the flags
  // stay as they are.
  void SetString(absl::string_view text);
  void SetRawString(absl::string_view raw_text);

  // The token's text; GetString joins these.
  std::string string_;
  // The token's output form; GetRawString joins these.
  std::string raw_string_;
  // A token separator is written before this token in the raw output.
  bool space_before_ = true;
  // No separator of either kind between this token and the next one.
  bool no_space_after_ = false;
  // The second separator (U+200B in PreProcText::GetRawString) is written
  // before this token.
  bool zwsp_before_ = false;
};

class TextUnit {
 public:
  TextUnit();
  ~TextUnit();
  TextUnit(const TextUnit&) = delete;
  TextUnit& operator=(const TextUnit&) = delete;

  // Deletes every token.
  void Clear();
  int NTokens() const { return static_cast<int>(tokens_.size()); }

  // 0 <= index < NTokens(); anything else is a programming error that stops
  // the process.
  Token* GetToken(int index);
  const Token* GetConstToken(int index) const;
  // Sets all three to null, then `previous` to token index - 1 when
  // index > 0, `next` to token index + 1 when it exists and `current` to
  // token index. Same precondition as GetToken.
  void GetTokenContext(int index, Token** previous, Token** current,
                       Token** next);

  // Appends a copy of `token` with all five fields.
  void AppendToken(const Token& token);
  // Appends the token made by the matching Token constructor.
  void AppendToken(const char* text);
  void AppendToken(const char* text, const char* raw_text, bool space_before);
  void AppendToken(const char* text, const char* raw_text, bool space_before,
                   bool no_space_after, bool zwsp_before);

  // The non-empty token texts joined by `token_separator`; tokens with an
  // empty text add nothing, not even a separator. `second_separator` is
  // not used.
  std::string GetString(absl::string_view token_separator,
                        absl::string_view second_separator) const;
  // The non-empty raw texts, each preceded (unless it is the first written
  // one, or the token before it asked for no space after) by
  // `token_separator` when its space_before_ is set and then by
  // `second_separator` when its zwsp_before_ is set. A token with an empty
  // raw text writes nothing but still passes its no_space_after_ on.
  std::string GetRawString(absl::string_view token_separator,
                           absl::string_view second_separator) const;

 private:
  std::vector<std::unique_ptr<Token>> tokens_;
};

class PreProcText {
 public:
  // No units.
  PreProcText();
  // One unit with one token per string, in order (an empty vector gives one
  // empty unit).
  explicit PreProcText(const std::vector<std::string>* tokens);
  // As Set(text) on an empty text.
  explicit PreProcText(absl::string_view text);
  ~PreProcText();
  PreProcText(const PreProcText&) = delete;
  PreProcText& operator=(const PreProcText&) = delete;

  // Deletes every unit and so every token.
  void Clear();
  // Clear, then one unit per TAB-separated piece of `text` (empty pieces
  // kept; a text without TAB, the empty text too, gives one unit), each
  // made by AppendNewUnit(piece).
  void Set(absl::string_view text);
  // Clear, then one unit holding copies of the tokens of `unit`. The unit
  // must not be one of this text's own units.
  void Set(const TextUnit& unit);

  int NUnits() const { return static_cast<int>(units_.size()); }
  // The number of tokens of all units.
  int NTokens() const;

  // The unit at `index`, or null with a warning naming the valid range when
  // the index is out of bounds.
  TextUnit* GetUnit(int index) const;

  // Each appends a new unit and returns it: an empty unit; one token per
  // string; one token per piece of `text` between ASCII spaces (empty
  // pieces dropped; TAB, LF and other white space stay inside tokens).
  TextUnit* AppendNewUnit();
  TextUnit* AppendNewUnit(const std::vector<std::string>* tokens);
  TextUnit* AppendNewUnit(absl::string_view text);

  // The units' strings joined by `unit_separator`, which also stands around
  // empty units. GetRawString writes U+200B as each unit's second
  // separator.
  std::string GetString(absl::string_view token_separator,
                        absl::string_view unit_separator) const;
  std::string GetRawString(absl::string_view token_separator,
                           absl::string_view unit_separator) const;

  // Cuts every unit of more than `max_tokens` tokens into pieces of at most
  // that many, from its end: each cut falls after the leftmost of the marks
  // , . ! ? ( ) ; : " (a token whose text is exactly that byte) among the
  // last max_tokens + 1 remaining tokens, so the mark stays with the part
  // before it, or, when there is no such mark or it is the last remaining
  // token, so that the piece after the cut holds max_tokens tokens. Every
  // step shortens the unit. Returns whether some unit was cut. `max_tokens`
  // must be at least 1 (a programming error otherwise).
  bool BreakUnitsLongerThan(int max_tokens);

 private:
  std::vector<std::unique_ptr<TextUnit>> units_;
};

#endif  // NLP_PREPROC_INTERNAL_PREPROC_TEXT_H_
