/*
 * Turns text into units of tokens and back again, and cuts long units into shorter pieces. Set
 * clears the text and hands each TAB-separated piece to AppendNewUnit, which splits it at spaces
 * and stores the tokens through TextUnit::AppendToken. The join methods of PreProcText walk the
 * units and leave the work inside a unit to the TextUnit method of the same name: one reads
 * string_, the other raw_string_ and the spacing flags. BreakUnitsLongerThan collects its result
 * in a new list that replaces units_ at the end.
 */
#include "nlp/preproc/internal/preproc_text.h"

#include <utility>

#include "absl/strings/str_split.h"
#include "glog/logging.h"

namespace {

std::string FromCString(const char* text) {
  return text == nullptr ? std::string() : std::string(text);
}

std::string FromView(absl::string_view text) {
  return text.data() == nullptr ? std::string() : std::string(text);
}

// The second separator PreProcText::GetRawString writes: U+200B.
constexpr absl::string_view kZeroWidthSpace = "\xE2\x80\x8B";

// The marks after which BreakUnitsLongerThan prefers to cut.
bool IsBreakMark(const std::string& text) {
  // Ruling out other lengths first makes text[0] valid and keeps a token such as ".." from
  // counting as a mark.
  if (text.size() != 1) return false;
  switch (text[0]) {
    case ',': case '.': case '!': case '?': case '(': case ')': case ';':
    case ':': case '"':
      return true;
    default:
      return false;
  }
}

}  // namespace

// ----------------------------------------------------------------- Token

Token::Token() = default;

// raw_string_ is copied from string_, which works because the class declares string_ first and
// members are initialised in declaration order.
Token::Token(const char* text)
    : string_(FromCString(text)), raw_string_(string_) {}

Token::Token(const char* text, const char* raw_text, bool space_before)
    : string_(FromCString(text)),
      raw_string_(FromCString(raw_text)),
      space_before_(space_before) {}

Token::Token(const char* text, const char* raw_text, bool space_before,
             bool no_space_after)
    : string_(FromCString(text)),
      raw_string_(FromCString(raw_text)),
      space_before_(space_before),
      no_space_after_(no_space_after) {}

Token::Token(const char* text, const char* raw_text, bool space_before,
             bool no_space_after, bool zwsp_before)
    : string_(FromCString(text)),
      raw_string_(FromCString(raw_text)),
      space_before_(space_before),
      no_space_after_(no_space_after),
      zwsp_before_(zwsp_before) {}

void Token::SetString(absl::string_view text) { string_ = FromView(text); }

void Token::SetRawString(absl::string_view raw_text) {
  raw_string_ = FromView(raw_text);
}

// -------------------------------------------------------------- TextUnit

TextUnit::TextUnit() = default;

TextUnit::~TextUnit() { Clear(); }

void TextUnit::Clear() { tokens_.clear(); }

Token* TextUnit::GetToken(int index) {
  // The sign is tested before the cast, so a negative index stops here. CHECK stays active in
  // optimised builds, and the death tests match this message.
  CHECK(index >= 0 && static_cast<size_t>(index) < tokens_.size())
      << "index < tokens_->size()";
  return tokens_[index].get();
}

const Token* TextUnit::GetConstToken(int index) const {
  CHECK(index >= 0 && static_cast<size_t>(index) < tokens_.size())
      << "index < tokens_->size()";
  return tokens_[index].get();
}

// The three out pointers are written without a null test, so the caller must pass all of them. For
// tokens a b c, index 0 gives null, a, b and index 2 gives b, c, null.
void TextUnit::GetTokenContext(int index, Token** previous, Token** current,
                               Token** next) {
  *previous = nullptr;
  *current = nullptr;
  *next = nullptr;
  CHECK(index >= 0 && static_cast<size_t>(index) < tokens_.size())
      << "index < tokens_->size()";
  if (index > 0) *previous = tokens_[index - 1].get();
  if (static_cast<size_t>(index) + 1 < tokens_.size()) {
    *next = tokens_[index + 1].get();
  }
  *current = tokens_[index].get();
}

void TextUnit::AppendToken(const Token& token) {
  tokens_.push_back(std::make_unique<Token>(token));
}

void TextUnit::AppendToken(const char* text) {
  tokens_.push_back(std::make_unique<Token>(text));
}

void TextUnit::AppendToken(const char* text, const char* raw_text,
                           bool space_before) {
  tokens_.push_back(std::make_unique<Token>(text, raw_text, space_before));
}

void TextUnit::AppendToken(const char* text, const char* raw_text,
                           bool space_before, bool no_space_after,
                           bool zwsp_before) {
  tokens_.push_back(std::make_unique<Token>(text, raw_text, space_before,
                                            no_space_after, zwsp_before));
}

std::string TextUnit::GetString(absl::string_view token_separator,
                                absl::string_view /*second_separator*/) const {
  std::string result;
  for (const auto& token : tokens_) {
    if (token->string_.empty()) continue;
    // Only non-empty texts are appended, so an empty result means that nothing was written yet: a,
    // empty, b with "_" give a_b.
    if (!result.empty()) result.append(token_separator.data(), token_separator.size());
    result += token->string_;
  }
  return result;
}

std::string TextUnit::GetRawString(absl::string_view token_separator,
                                   absl::string_view second_separator) const {
  std::string result;
  bool no_space_after_previous = false;
  for (const auto& token : tokens_) {
    if (!token->raw_string_.empty()) {
      const bool separate = !result.empty() && !no_space_after_previous;
      if (separate && token->space_before_) {
        result.append(token_separator.data(), token_separator.size());
      }
      if (separate && token->zwsp_before_) {
        result.append(second_separator.data(), second_separator.size());
      }
      result += token->raw_string_;
    }
    // Set outside the test above so that a token with empty raw text counts as the previous one
    // too: a, an empty one with the flag, then b give "ab". An empty token without the flag
    // likewise cancels the flag of the token before it.
    no_space_after_previous = token->no_space_after_;
  }
  return result;
}

// ----------------------------------------------------------- PreProcText

PreProcText::PreProcText() = default;

PreProcText::PreProcText(const std::vector<std::string>* tokens) {
  AppendNewUnit(tokens);
}

PreProcText::PreProcText(absl::string_view text) { Set(text); }

PreProcText::~PreProcText() { Clear(); }

void PreProcText::Clear() { units_.clear(); }

void PreProcText::Set(absl::string_view text) {
  // Clearing comes first, so `text` must not view into a string held by this text's own tokens.
  Clear();
  for (absl::string_view piece : absl::StrSplit(text, '\t')) {
    AppendNewUnit(piece);
  }
}

void PreProcText::Set(const TextUnit& unit) {
  Clear();
  TextUnit* copy = AppendNewUnit();
  for (int i = 0; i < unit.NTokens(); ++i) {
    copy->AppendToken(*unit.GetConstToken(i));
  }
}

int PreProcText::NTokens() const {
  int count = 0;
  for (const auto& unit : units_) count += unit->NTokens();
  return count;
}

TextUnit* PreProcText::GetUnit(int index) const {
  if (index < 0 || index >= NUnits()) {
    LOG(WARNING) << "unit index " << index
                 << " out of bounds (valid range: 0.." << NUnits() - 1 << ")";
    return nullptr;
  }
  return units_[index].get();
}

TextUnit* PreProcText::AppendNewUnit() {
  // The vector holds pointers, so the returned unit keeps its address when later appends make
  // units_ grow.
  units_.push_back(std::make_unique<TextUnit>());
  return units_.back().get();
}

TextUnit* PreProcText::AppendNewUnit(const std::vector<std::string>* tokens) {
  TextUnit* unit = AppendNewUnit();
  if (tokens != nullptr) {
    for (const std::string& token : *tokens) unit->AppendToken(token.c_str());
  }
  return unit;
}

TextUnit* PreProcText::AppendNewUnit(absl::string_view text) {
  TextUnit* unit = AppendNewUnit();
  for (absl::string_view piece : absl::StrSplit(text, ' ', absl::SkipEmpty())) {
    // A piece is a view with no NUL at its end, so it is copied to a string first; that temporary
    // lives until AppendToken has made the token's own copy.
    unit->AppendToken(std::string(piece).c_str());
  }
  return unit;
}

std::string PreProcText::GetString(absl::string_view token_separator,
                                   absl::string_view unit_separator) const {
  std::string result;
  for (size_t i = 0; i < units_.size(); ++i) {
    // Tests the index and not the result, so an empty unit keeps its place: "a b", an empty unit
    // and "c" joined with "|" give a b||c.
    if (i > 0) result.append(unit_separator.data(), unit_separator.size());
    result += units_[i]->GetString(token_separator, absl::string_view());
  }
  return result;
}

std::string PreProcText::GetRawString(absl::string_view token_separator,
                                      absl::string_view unit_separator) const {
  std::string result;
  for (size_t i = 0; i < units_.size(); ++i) {
    if (i > 0) result.append(unit_separator.data(), unit_separator.size());
    result += units_[i]->GetRawString(token_separator, kZeroWidthSpace);
  }
  return result;
}

bool PreProcText::BreakUnitsLongerThan(int max_tokens) {
  // With 0 the window below would hold just the last token, `remaining` would never fall and the
  // loop would not end.
  CHECK_GE(max_tokens, 1) << "BreakUnitsLongerThan needs a positive maximum";
  const int n = max_tokens;
  bool cut = false;
  std::vector<std::unique_ptr<TextUnit>> result;
  for (auto& unit : units_) {
    int remaining = unit->NTokens();
    if (remaining <= n) {
      // A short unit moves over as it is, without copying tokens; its slot in units_ is null until
      // the list is replaced below.
      result.push_back(std::move(unit));
      continue;
    }
    cut = true;
    // Pieces are found from the end of the unit; collected in reverse.
    std::vector<std::unique_ptr<TextUnit>> pieces;
    auto copy_range = [&unit](int from, int to) {
      auto piece = std::make_unique<TextUnit>();
      for (int i = from; i < to; ++i) piece->AppendToken(*unit->GetConstToken(i));
      return piece;
    };
    while (remaining > n) {
      // At least 0, because remaining > n. The window holds n + 1 tokens, since a mark at its
      // first place stays in the front part and leaves exactly n behind it. With 6 tokens and n =
      // 3 it covers indexes 2 to 5; a cut after 2 makes 3, 4 and 5 the piece.
      const int window_start = remaining - n - 1;
      int position = window_start;
      for (int i = window_start; i < remaining; ++i) {
        if (IsBreakMark(unit->GetConstToken(i)->string_)) {
          position = i;
          // Stopping at the first hit takes the leftmost mark, which gives the longest piece among
          // the possible mark cuts.
          break;
        }
      }
      // A mark as the last remaining token would leave an empty piece and
      // no progress: cut as if the window held no mark.
      if (position == remaining - 1) position = window_start;
      pieces.push_back(copy_range(position + 1, remaining));
      // position lies between 0 and remaining - 2, so this falls on every pass but not below 1,
      // and the front piece copied after the loop has at least one token.
      remaining = position + 1;
    }
    pieces.push_back(copy_range(0, remaining));
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
      result.push_back(std::move(*it));
    }
  }
  units_ = std::move(result);
  return cut;
}
