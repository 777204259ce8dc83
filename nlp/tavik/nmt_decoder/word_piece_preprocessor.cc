/*
 * Splits words into model sub-tokens and rebuilds words from them. Loading fills the model and
 * then, from its symbols, the set of known characters, which later calls only read. Encoding swaps
 * characters outside that set for a placeholder, runs the model, and puts the originals back in
 * order. Joining merges neighbouring pieces that hold unknown characters, and undoing segmentation
 * works from the word-start mark alone, without a loaded model.
 */
#include "nlp/tavik/nmt_decoder/word_piece_preprocessor.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "util/utf8/unicode_text.h"

namespace nlp {
namespace {

// The text of `bytes`, aliased when interchange-valid, else a repaired copy;
// only the first WordPieceModel::kMaxWordBytes bytes (UnicodeText counts
// bytes in an int).
UnicodeText ReadText(absl::string_view bytes) {
  UnicodeText text;
  // The result may point into `bytes`, so the caller's buffer must outlive it. A cut at the limit
  // can fall inside a character, in which case the text is a repaired copy.
  text.PointToUTF8(bytes.data(),
                   static_cast<int>(std::min(bytes.size(), WordPieceModel::kMaxWordBytes)));
  return text;
}

}  // namespace

constexpr int32_t WordPiecePreprocessor::kBOWCHAR;
constexpr char WordPiecePreprocessor::kBOWSTR[];
constexpr int32_t WordPiecePreprocessor::kUNKCHAR;
constexpr char WordPiecePreprocessor::kUNKSTR[];

bool WordPiecePreprocessor::LoadFromPbStr(absl::string_view model_pb_str) {
  if (!model_.LoadFromPbStr(model_pb_str)) {
    LOG(ERROR) << "Failed loading from pb str.";
    return false;
  }
  LOG(INFO) << "Model loaded from pb string. Verifying symbols.";
  return VerifySymbols();
}

bool WordPiecePreprocessor::VerifySymbols() {
  std::vector<std::string> symbols;
  if (!model_.GetSymbolVec(&symbols)) {
    LOG(ERROR) << "Empty model.";
    return false;
  }
  // Cleared first so that characters of an earlier model do not count as known. A refusal further
  // down leaves the set partly filled.
  known_chars_.clear();
  int unk_symbols = 0;
  int bow_symbols = 0;
  for (const std::string& symbol : symbols) {
    const UnicodeText uw = ReadText(symbol);
    const int length = uw.size();
    for (const int32_t c : uw) {
      // There is no `continue` here, so U+2581 also becomes a known character and a word
      // containing it keeps it. Length counts code points: a symbol of two marks has length 2 and
      // is not counted.
      if (c == kBOWCHAR && length == 1) ++bow_symbols;
      if (c == kUNKCHAR) {
        if (length != 1) {
          LOG(ERROR) << "Symbols may not contain UNKCHAR: w=" << symbol;
          return false;
        }
        ++unk_symbols;
        continue;
      }
      known_chars_.insert(c);
    }
  }
  if (unk_symbols != 1) {
    LOG(ERROR) << "Model contains " << unk_symbols << " UNKCHAR, expected 1.";
    return false;
  }
  if (bow_symbols != 1) {
    LOG(ERROR) << "Model contains " << bow_symbols << " BOWCHAR; expected 1.";
    return false;
  }
  // Every word reaches the model behind the word-start mark, so no word is
  // without a unit and the mark is a unit of its own, as is U+2585.
  const absl::string_view delimiters = model_.unit_delimiters();
  // Searches for any single byte of the two marks, not for a whole mark: a delimiter byte 0x81
  // alone is refused, because it is the last byte of U+2581.
  if (delimiters.find_first_of(absl::StrCat(kBOWSTR, kUNKSTR)) != absl::string_view::npos) {
    LOG(ERROR) << "Unit delimiters may not hold a byte of BOWCHAR or UNKCHAR.";
    return false;
  }
  LOG(INFO) << "Symbols=" << symbols.size() << " chars=" << known_chars_.size();
  return true;
}

bool WordPiecePreprocessor::Encode(absl::string_view word, std::vector<std::string>* out) const {
  CHECK(out != nullptr);
  // Tested before the length limit and the marking, so an exception word skips both.
  if (model_.IsMatchingAnyExceptions(word)) {
    out->emplace_back(word);
    return true;
  }
  // Must come before ReadText, which would silently cut the word at the limit and lose its end.
  if (word.size() > WordPieceModel::kMaxWordBytes) {
    LOG(ERROR) << "Word of " << word.size() << " bytes is too long to encode";
    return false;
  }
  const UnicodeText text = ReadText(word);
  std::string marked(kBOWSTR);
  marked.reserve(marked.size() + word.size());
  std::vector<int32_t> replaced;
  for (auto it = text.begin(); it != text.end(); ++it) {
    // With é unknown, "héllo" becomes "▁h▅llo" and `replaced` holds é. A U+2585 in the word itself
    // is never known, so it takes the same path and is restored like the others.
    if (IsKnown(*it)) {
      marked.append(it.utf8_data(), it.utf8_length());
    } else {
      marked.append(kUNKSTR);
      replaced.push_back(*it);
    }
  }
  std::vector<std::string> parts;
  if (!model_.EncodeSingle(marked, &parts, /*max_symbols=*/0)) {
    LOG(ERROR) << "EncodeSingle failed for a word of " << word.size() << " bytes";
    return false;
  }
  // Restoring goes by position: the n-th part that is exactly the mark receives the n-th replaced
  // character. A mark with no character left means the model produced it from known text, and the
  // call fails.
  size_t next_replaced = 0;
  for (std::string& part : parts) {
    if (part != kUNKSTR) {
      out->push_back(std::move(part));
    } else if (next_replaced < replaced.size()) {
      out->push_back(UnicodeCharToUTF8(replaced[next_replaced++]));
    } else {
      LOG(ERROR) << "UNKCHAR substitution failed for a word of " << word.size() << " bytes: "
                 << parts.size() << " parts, " << replaced.size() << " replaced characters";
      return false;
    }
  }
  return true;
}

bool WordPiecePreprocessor::Encode(absl::Span<const std::string> words,
                                   std::vector<std::string>* out) const {
  for (const std::string& word : words) {
    if (!Encode(word, out)) return false;
  }
  return true;
}

bool WordPiecePreprocessor::ContainsUnkChar(absl::string_view token) const {
  const UnicodeText text = ReadText(token);
  for (const int32_t c : text) {
    if (!IsKnown(c)) return true;
  }
  return false;
}

bool WordPiecePreprocessor::JoinUnkChars(std::vector<std::string>* tokens) const {
  CHECK(tokens != nullptr);
  std::vector<std::string>& v = *tokens;
  std::vector<bool> unknown(v.size());
  // Computed up front, because the loop below appends to and moves the strings it would otherwise
  // have to test.
  for (size_t i = 0; i < v.size(); ++i) unknown[i] = ContainsUnkChar(v[i]);
  bool joined = false;
  size_t w = 0;
  size_t i = 0;
  while (i < v.size()) {
    // The run that starts at i ends at its last unknown sub-token.
    size_t last = i;
    int run_unknown = unknown[i] ? 1 : 0;
    // Bare marks are stepped over but do not move `last`, so marks after the final unknown piece
    // stay. For é, ▁, ñ, ▁, b, `last` is 2 and the second ▁ is kept. A known piece is a run of
    // one.
    for (size_t k = i + 1; unknown[i] && k < v.size() && (unknown[k] || v[k] == kBOWSTR); ++k) {
      if (unknown[k]) {
        last = k;
        ++run_unknown;
      }
    }
    if (run_unknown >= 2) {
      for (size_t k = i + 1; k <= last; ++k) {
        if (unknown[k]) v[i].append(v[k]);
      }
      joined = true;
    }
    // `w` never passes `i`, so compaction in place overwrites nothing still unread. The test
    // avoids moving a string onto itself.
    if (w != i) v[w] = std::move(v[i]);
    ++w;
    i = last + 1;
  }
  v.resize(w);
  return joined;
}

void WordPiecePreprocessor::UndoSegmentation(absl::Span<const std::string> tokens_before,
                                             std::vector<std::string>* tokens_after,
                                             std::vector<int32_t>* word_starts) {
  CHECK(tokens_after != nullptr) << "tokens_after";
  // Cleared before the input is read, so `tokens_after` must not be the vector behind
  // `tokens_before`.
  tokens_after->clear();
  if (word_starts != nullptr) word_starts->clear();
  const absl::string_view bow(kBOWSTR);
  for (size_t i = 0; i < tokens_before.size(); ++i) {
    const absl::string_view piece = tokens_before[i];
    if (absl::StartsWith(piece, bow)) {
      tokens_after->emplace_back(piece.substr(bow.size()));
    } else if (i == 0) {
      tokens_after->emplace_back(piece);
    } else {
      // back() is valid because the first piece has already opened a word, marked or not.
      tokens_after->back().append(piece.data(), piece.size());
      continue;
    }
    if (word_starts != nullptr) word_starts->push_back(static_cast<int32_t>(i));
  }
}

std::string WordPiecePreprocessor::UndoSegmentation(absl::Span<const std::string> tokens_before) {
  std::vector<std::string> words;
  UndoSegmentation(tokens_before, &words, nullptr);
  // A bare mark followed by another marked piece is an empty word, so "▁a", "▁", "▁b" gives two
  // spaces between a and b.
  return absl::StrJoin(words, " ");
}

std::string WordPiecePreprocessor::UndoSegmentation(absl::string_view text) {
  const std::vector<std::string> pieces = absl::StrSplit(text, ' ');
  return UndoSegmentation(pieces);
}

std::string UnicodeCharToUTF8(int c) {
  UnicodeText text;
  text.push_back(c);
  // Copies the bytes, since `text` owns them and ends with this call.
  return std::string(text.utf8_data(), text.utf8_length());
}

}  // namespace nlp
