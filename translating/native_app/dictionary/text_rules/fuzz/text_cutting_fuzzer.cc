// Reads arbitrary bytes as a text a user sends and finds its protected
// spans (with and without a language and a test of its common words), cuts it into sentences as the
// dispatcher does and its sentences into pieces, and masks each sentence.
// Any input must end in a complete pass that keeps the functions' promises:
// spans inside the text, in order and not overlapping; sentences inside the
// text, in order, not empty and not overlapping, with their joints making
// the text again (white space aside); pieces of at most their size (but a
// span longer than that) covering the sentence in order; a masked
// sentence that restores from its own masked text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "translating/native_app/dictionary/text_rules/long_sentences.h"
#include "translating/native_app/dictionary/text_rules/protected_spans.h"
#include "translating/native_app/dictionary/text_rules/text_sentences.h"
#include "util/utf8/unilib.h"

namespace md = translating::native_app::mergeddict;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string WithoutWhiteSpace(absl::string_view text) {
  std::string out;
  for (char c : text) {
    if (!IsBlank(c)) out.push_back(c);
  }
  return out;
}

void CheckSpans(absl::string_view text, const std::vector<md::ProtectedSpan>& spans) {
  size_t done = 0;
  for (const md::ProtectedSpan& span : spans) {
    Check(span.begin >= done && span.begin < span.end && span.end <= text.size());
    done = span.end;
  }
}

// `pieces` of `sentence` with at most `max_bytes` bytes each (but a span
// longer than that), in order, trimmed, with the white space between them
// alone left out.
void CheckPieces(absl::string_view sentence, size_t max_bytes,
                 const std::vector<md::SentencePiece>& pieces) {
  Check(!pieces.empty());
  const char* done = sentence.data();
  for (const md::SentencePiece& piece : pieces) {
    Check(piece.text.data() >= done &&
          piece.text.data() + piece.text.size() <= sentence.data() + sentence.size());
    const absl::string_view between(done, piece.text.data() - done);
    for (char c : between) Check(IsBlank(c));
    if (done != sentence.data()) Check(piece.after_space == !between.empty());
    if (piece.text.size() > max_bytes) {
      // Only a span may be longer than a piece, and is then a piece of its
      // own.
      const size_t begin = piece.text.data() - sentence.data();
      bool is_span = false;
      for (const md::ProtectedSpan& span : md::FindProtectedSpans(sentence)) {
        is_span = is_span || (span.begin == begin && span.end == begin + piece.text.size());
      }
      Check(is_span);
    }
    done = piece.text.data() + piece.text.size();
  }
  for (const char* c = done; c < sentence.data() + sentence.size(); ++c) Check(IsBlank(*c));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  // The dispatcher refuses text that is not UTF-8 before it cuts it; the
  // span finder reads any bytes.
  CheckSpans(text, md::FindProtectedSpans(text));
  bool in_capitals = false;
  CheckSpans(text, md::FindProtectedSpans(text, "en", nullptr, &in_capitals));
  CheckSpans(text, md::FindProtectedSpans(text, "es"));
  // A test of common words that takes some words in capitals alone and some
  // others beside them.
  const md::CommonWordTest is_common_word(
      [](absl::string_view word) { return word.size() % 2 == 0; },
      [](absl::string_view) { return absl::nullopt; },
      [](absl::string_view word) { return word.size() % 3 != 0; });
  CheckSpans(text, md::FindProtectedSpans(text, "en", is_common_word, &in_capitals));
  if (!UniLib::IsStructurallyValid(text)) return 0;

  // Small pieces, so that short inputs are cut too.
  constexpr size_t kPieceBytes = 16;
  CheckPieces(text, kPieceBytes, md::CutLongSentence(text, kPieceBytes));

  const md::TextSentences cut =
      md::SplitTextIntoSentences(text, i18n::languages::ENGLISH, /*split_sentences=*/true);
  Check(cut.joints.size() == cut.sentences.size() + 1);
  std::string joined;
  const char* done = text.data();
  for (size_t k = 0; k < cut.sentences.size(); ++k) {
    const absl::string_view sentence = cut.sentences[k];
    Check(!sentence.empty() && sentence.data() >= done &&
          sentence.data() + sentence.size() <= text.data() + text.size());
    done = sentence.data() + sentence.size();
    joined += cut.joints[k];
    joined.append(sentence.data(), sentence.size());
    Check(sentence.size() <= md::kMaxSentenceBytes || !md::FindProtectedSpans(sentence).empty());
    // Putting a masked sentence's runs back in a copy of its masked text
    // gives the sentence again, always.
    const md::MaskedSentence masked(sentence, "en");
    if (masked.has_spans()) {
      const absl::optional<std::string> restored = masked.Restore(masked.text());
      Check(restored.has_value() && *restored == sentence);
    }
    std::vector<std::string> pieces;
    for (absl::string_view piece : masked.Pieces()) pieces.emplace_back(piece);
    Check(WithoutWhiteSpace(masked.Assemble(pieces)) == WithoutWhiteSpace(sentence));
  }
  joined += cut.joints.back();
  Check(WithoutWhiteSpace(joined) == WithoutWhiteSpace(text));
  return 0;
}
