/*
 * Normalizes UTF-8 text to NFC or, with the compiled-in n4m data, to a form for matching, and can
 * record how the output maps back to the input as ICU edits. The NFC functions and the HTML match
 * function share one path: Rewriter cuts the text into pieces, then NormalizePlus normalizes or
 * copies them in order and merges the edits of both steps. Plain matching hands the text straight
 * to ICU, and digit folding scans for non-ASCII decimal digits. The normalizers and the digit set
 * are built on first use; failure there ends the process, while failure on a text is logged.
 */
#include "utf8_normalization/normalize_utf8.h"

#include <glog/logging.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/udata.h>
#include <unicode/uniset.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

#include "absl/base/call_once.h"
#include "utf8_normalization/n4m_data.h"
#include "webutil/html/htmlutils.h"

namespace NormalizeUTF8 {
namespace {

// The package name under which the match data is handed to ICU.
constexpr char kN4mPackage[] = "n4m";

const icu::Normalizer2& NfcNormalizer() {
  static const icu::Normalizer2* const kNfc = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    CHECK(U_SUCCESS(status)) << "NFC normalizer: " << u_errorName(status);
    return nfc;
  }();
  return *kNfc;
}

const icu::Normalizer2& MatchNormalizer() {
  static const icu::Normalizer2* const kMatch = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The data has to be registered under the package name before getInstance, which looks the
    // item up by that name.
    udata_setAppData(kN4mPackage, kN4mData, &status);
    CHECK(U_SUCCESS(status)) << "n4m data: " << u_errorName(status);
    // A successful call may still leave a warning code, so the status is cleared to let the next
    // check report its own call.
    status = U_ZERO_ERROR;
    const icu::Normalizer2* match = icu::Normalizer2::getInstance(
        kN4mPackage, "n4m", UNORM2_COMPOSE, status);
    CHECK(U_SUCCESS(status) && match != nullptr)
        << "n4m normalizer: " << u_errorName(status);
    return match;
  }();
  return *kMatch;
}

const icu::UnicodeSet& NonAsciiDigits() {
  static const icu::UnicodeSet* const kDigits = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto* set = new icu::UnicodeSet(
        icu::UnicodeString::fromUTF8("[[:Nd:]-[0-9]]"), status);
    CHECK(U_SUCCESS(status)) << "digit set: " << u_errorName(status);
    // A frozen set can no longer change, which lets threads share it without locking.
    set->freeze();
    return set;
  }();
  return *kDigits;
}

void LogIcuError(const char* what, UErrorCode status) {
  if (U_FAILURE(status)) {
    LOG(ERROR) << what << " failed: " << u_errorName(status);
  }
}

// kDisplay alone drops bidi controls. kHtmlMatch alone leaves raw angle brackets to the normalizer
// and turns the fullwidth specials into entity strings.
enum class Mode { kPlainNfc, kDisplay, kHtmlMatch };

// The fixed entity strings of references to these characters; in HTML
// match mode also of their fullwidth forms.
const char* Special(int c, Mode mode) {
  // Fullwidth forms lie 0xFEE0 above their ASCII characters: 0xFF1C - 0xFEE0 = 0x3C, which gives
  // "&lt;". Other characters of the range, such as fullwidth digits, shift too but match no case
  // and give nullptr.
  if (mode == Mode::kHtmlMatch && c >= 0xFF02 && c <= 0xFF1E) c -= 0xFEE0;
  switch (c) {
    case 0x22: return "&quot;";
    case 0x26: return "&amp;";
    case 0x27: return "&apos;";
    case 0x3C: return "&lt;";
    case 0x3E: return "&gt;";
    default: return nullptr;
  }
}

bool IsFullwidthSpecial(int c) {
  return c == 0xFF02 || c == 0xFF06 || c == 0xFF07 || c == 0xFF1C ||
         c == 0xFF1E;
}

bool IsBidiControl(int c) {
  // Covers the embeddings and overrides (U+202A to U+202E) and the isolates (U+2066 to U+2069).
  // The marks U+200E and U+200F are outside both ranges and stay in the text.
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendUtf8(int c, std::string* out) {
  char buffer[U8_MAX_LENGTH];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(buffer, length, U8_MAX_LENGTH, c, error);
  // U8_APPEND sets the error for surrogates and values above 0x10FFFF; nothing is appended then,
  // so such a reference vanishes from the text.
  if (!error) out->append(buffer, length);
}

// A run of the rewritten text: normalized, or copied as it is.
struct Piece {
  bool verbatim;
  std::string text;
};

// Rewrites the text before normalization: decodes references, removes
// controls, substitutes entity strings; '<' and '>' (in the two NFC modes)
// and entity strings become verbatim pieces that nothing composes across.
class Rewriter {
 public:
  Rewriter(absl::string_view text, Mode mode, bool decode)
      : text_(text), mode_(mode), decode_(decode) {}

  // Walks the text once. Bytes that need no change are not copied one by one; they wait behind
  // kept_from_ until the next replacement or the end flushes them as one run.
  void Run() {
    size_t i = 0;
    while (i < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[i]);
      if ((c == '<' || c == '>') && mode_ != Mode::kHtmlMatch) {
        Verbatim(i, 1, std::string(1, static_cast<char>(c)));
        ++i;
        continue;
      }
      if (c == '&' && decode_) {
        int consumed = 0;
        const int code_point = utf8::HtmlUtils::ReadEntity(
            text_.data() + i, static_cast<int>(text_.size() - i), &consumed);
        // A negative result means no reference starts here. The '&' then falls through to the
        // ASCII branch and stays as ordinary text.
        if (code_point >= 0) {
          // Tested before plain decoding so that "&#60;" becomes "&lt;" and not a bare '<', which
          // would read as markup in the output.
          if (const char* special = Special(code_point, mode_)) {
            Verbatim(i, consumed, special);
          } else if (mode_ == Mode::kDisplay && IsBidiControl(code_point)) {
            Replace(i, consumed, "");
          } else {
            std::string decoded;
            AppendUtf8(code_point, &decoded);
            Replace(i, consumed, decoded);
          }
          i += consumed;
          continue;
        }
      }
      if (c < 0x80) {
        ++i;
        continue;
      }
      int32_t next = static_cast<int32_t>(i);
      UChar32 code_point = 0;
      // On ill-formed UTF-8 the macro yields a negative code point but still advances. Neither
      // test below matches then, and the bytes stay in the kept run.
      U8_NEXT(text_.data(), next, static_cast<int32_t>(text_.size()),
              code_point);
      const size_t length = static_cast<size_t>(next) - i;
      if (mode_ == Mode::kDisplay && IsBidiControl(code_point)) {
        Replace(i, length, "");
      } else if (mode_ == Mode::kHtmlMatch && IsFullwidthSpecial(code_point)) {
        Verbatim(i, length, Special(code_point, mode_));
      }
      i += length;
    }
    Flush(text_.size());
    // Text after the last verbatim piece has no later piece to push it out, so it is added here.
    if (!pending_.empty()) pieces_.push_back({false, std::move(pending_)});
  }

  std::vector<Piece>& pieces() { return pieces_; }
  icu::Edits& edits() { return edits_; }

 private:
  // Copies the kept bytes before `end` into the pending piece.
  void Flush(size_t end) {
    if (end > kept_from_) {
      pending_.append(text_.data() + kept_from_, end - kept_from_);
      edits_.addUnchanged(static_cast<int32_t>(end - kept_from_));
    }
  }

  // Notes the replacement in the edits and moves kept_from_ past the replaced bytes. Must follow
  // Flush(at), since edits are appended in text order. A replacement equal to its source, such as
  // "&amp;" for "&amp;", counts as unchanged.
  void Record(size_t at, size_t length, absl::string_view replacement) {
    if (text_.substr(at, length) == replacement) {
      edits_.addUnchanged(static_cast<int32_t>(length));
    } else {
      edits_.addReplace(static_cast<int32_t>(length),
                        static_cast<int32_t>(replacement.size()));
    }
    kept_from_ = at + length;
  }

  // Replaces bytes of the text by bytes normalized with their neighbours.
  void Replace(size_t at, size_t length, const std::string& replacement) {
    Flush(at);
    // Going into the pending piece lets a decoded character compose with its neighbours: "e&#769;"
    // becomes e plus U+0301, which NFC joins into one character.
    pending_.append(replacement);
    Record(at, length, replacement);
  }

  // Replaces bytes of the text by bytes written as they are.
  void Verbatim(size_t at, size_t length, const std::string& replacement) {
    Flush(at);
    if (!pending_.empty()) pieces_.push_back({false, std::move(pending_)});
    // A moved-from string has an unspecified value, so it is emptied explicitly before reuse.
    pending_.clear();
    pieces_.push_back({true, replacement});
    Record(at, length, replacement);
  }

  const absl::string_view text_;
  const Mode mode_;
  const bool decode_;
  // Start of the input bytes not yet copied to pending_ or recorded in edits_.
  size_t kept_from_ = 0;
  std::string pending_;
  std::vector<Piece> pieces_;
  icu::Edits edits_;
};

// The input, copied when it lies in the output string.
absl::string_view Unaliased(absl::string_view text, const std::string* out,
                            std::string* copy) {
  // Addresses are compared as integers because ordering pointers into unrelated objects is
  // unspecified. The copy is needed since callers clear or overwrite the output while the view is
  // still being read.
  const uintptr_t begin = reinterpret_cast<uintptr_t>(out->data());
  const uintptr_t at = reinterpret_cast<uintptr_t>(text.data());
  if (at >= begin && at <= begin + out->size()) {
    copy->assign(text.data(), text.size());
    return *copy;
  }
  return text;
}

// Runs the rewriter, then writes its pieces to the output in order. After an ICU failure the
// output keeps what was written so far and the offset map receives no edits.
void NormalizePlus(absl::string_view input, Mode mode, bool decode,
                   const icu::Normalizer2& normalizer, std::string* out,
                   OffsetMap* offset_map) {
  std::string copy;
  const absl::string_view text = Unaliased(input, out, &copy);
  if (offset_map != nullptr) offset_map->Reset();
  Rewriter rewriter(text, mode, decode);
  rewriter.Run();

  out->clear();
  icu::Edits normalized;
  icu::Edits* edits = offset_map != nullptr ? &normalized : nullptr;
  UErrorCode status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(out);
  for (const Piece& piece : rewriter.pieces()) {
    if (piece.verbatim) {
      out->append(piece.text);
      if (edits != nullptr) {
        // Verbatim bytes bypass the normalizer but must still be counted, or this list would no
        // longer cover the whole rewritten text and could not be merged.
        edits->addUnchanged(static_cast<int32_t>(piece.text.size()));
      }
      continue;
    }
    // U_EDITS_NO_RESET makes the edits accumulate over the pieces instead of restarting with each
    // one.
    normalizer.normalizeUTF8(U_EDITS_NO_RESET, piece.text, sink, edits,
                             status);
    if (U_FAILURE(status)) break;
  }
  LogIcuError("normalizeUTF8", status);
  if (offset_map == nullptr || U_FAILURE(status)) return;
  icu::Edits merged;
  // The first list leads from input to rewritten text, the second from there to the output. For
  // "e&#769;" they hold 1 byte unchanged and 6 to 2, then 3 to 2, which merges into 7 to 2.
  merged.mergeAndAppend(rewriter.edits(), normalized, status);
  LogIcuError("Edits::mergeAndAppend", status);
  offset_map->SetEdits(std::move(merged));
}

}  // namespace

void NormalizeToGNFC(absl::string_view text, bool is_plain_text,
                     std::string* out, OffsetMap* offset_map) {
  NormalizePlus(text, Mode::kPlainNfc, !is_plain_text, NfcNormalizer(), out,
                offset_map);
}

void NormalizeForDisplay(absl::string_view text, bool is_plain_text,
                         std::string* out, OffsetMap* offset_map) {
  NormalizePlus(text, Mode::kDisplay, !is_plain_text, NfcNormalizer(), out,
                offset_map);
}

std::string NormalizeForMatch(absl::string_view text) {
  std::string out;
  NormalizeForMatch(text, &out, nullptr);
  return out;
}

void NormalizeForMatch(absl::string_view input, std::string* out,
                       OffsetMap* offset_map) {
  std::string copy;
  const absl::string_view text = Unaliased(input, out, &copy);
  if (offset_map != nullptr) offset_map->Reset();
  out->clear();
  icu::Edits edits;
  UErrorCode status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(out);
  // With no rewriting step the edits already lead from input to output, so they need no merge.
  MatchNormalizer().normalizeUTF8(
      0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
      sink, offset_map != nullptr ? &edits : nullptr, status);
  LogIcuError("normalizeUTF8", status);
  if (offset_map != nullptr && U_SUCCESS(status)) {
    offset_map->SetEdits(std::move(edits));
  }
}

bool IsNormalizedForMatch(absl::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const bool normalized = MatchNormalizer().isNormalizedUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
      status);
  LogIcuError("isNormalizedUTF8", status);
  return normalized;
}

void NormalizeForMatchHtml(absl::string_view text, std::string* out,
                           OffsetMap* offset_map) {
  // References are decoded unconditionally here, as the input is taken to be HTML.
  NormalizePlus(text, Mode::kHtmlMatch, true, MatchNormalizer(), out,
                offset_map);
}

void NormalizeDecimalDigits(absl::string_view input, std::string* out,
                            OffsetMap* offset_map) {
  std::string copy;
  const absl::string_view text = Unaliased(input, out, &copy);
  if (offset_map != nullptr) offset_map->Reset();
  const icu::UnicodeSet& digits = NonAsciiDigits();
  // Built apart from the output, so the kept runs can be copied from the input until the end.
  std::string result;
  result.reserve(text.size());
  icu::Edits edits;
  size_t kept_from = 0;
  int32_t i = 0;
  const int32_t length = static_cast<int32_t>(text.size());
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    // The first test also skips ill-formed bytes, for which c is negative; they stay in the kept
    // run.
    if (c < 0x80 || !digits.contains(c)) continue;
    if (static_cast<size_t>(start) > kept_from) {
      result.append(text.data() + kept_from, start - kept_from);
      edits.addUnchanged(static_cast<int32_t>(start - kept_from));
    }
    result.push_back(static_cast<char>('0' + u_charDigitValue(c)));
    // Each digit shrinks to one byte: U+0663 records 2 to 1, the fullwidth U+FF13 records 3 to 1,
    // and both become '3'.
    edits.addReplace(i - start, 1);
    kept_from = static_cast<size_t>(i);
  }
  if (text.size() > kept_from) {
    result.append(text.data() + kept_from, text.size() - kept_from);
    edits.addUnchanged(static_cast<int32_t>(text.size() - kept_from));
  }
  *out = std::move(result);
  if (offset_map != nullptr) offset_map->SetEdits(std::move(edits));
}

// Works in place and looks for the first non-ASCII digit, so text without one is neither copied
// nor changed.
void NormalizeDecimalDigits(std::string* text, OffsetMap* offset_map) {
  const icu::UnicodeSet& digits = NonAsciiDigits();
  const int32_t length = static_cast<int32_t>(text->size());
  int32_t i = 0;
  int32_t first = -1;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(text->data(), i, length, c);
    if (c >= 0x80 && digits.contains(c)) {
      first = start;
      break;
    }
  }
  if (first < 0) {
    if (offset_map != nullptr) {
      icu::Edits edits;
      // Even unchanged text gets a map, one that covers its full length.
      edits.addUnchanged(length);
      offset_map->Reset();
      offset_map->SetEdits(std::move(edits));
    }
    return;
  }
  // The clean prefix stays; the rest is rewritten.
  OffsetMap rest_map;
  std::string rest;
  NormalizeDecimalDigits(absl::string_view(*text).substr(first), &rest,
                         offset_map != nullptr ? &rest_map : nullptr);
  // Truncation has to wait until the rest is converted, because the view passed above points into
  // this string.
  text->resize(first);
  text->append(rest);
  if (offset_map != nullptr) {
    icu::Edits edits;
    // The rest's edits count from its own start, so the prefix goes in front. With "ab", U+0663
    // and "c", the list becomes 2 unchanged, 2 to 1, 1 unchanged.
    edits.addUnchanged(first);
    icu::Edits rest_edits = rest_map.TakeEdits();
    // The fine iterator reports adjacent replacements one at a time, so neighbouring digits keep
    // separate entries; the coarse one would join them.
    auto it = rest_edits.getFineIterator();
    UErrorCode status = U_ZERO_ERROR;
    while (it.next(status)) {
      if (it.hasChange()) {
        edits.addReplace(it.oldLength(), it.newLength());
      } else {
        edits.addUnchanged(it.oldLength());
      }
    }
    offset_map->Reset();
    offset_map->SetEdits(std::move(edits));
  }
}

icu::Edits GetOffsetMapEdits(OffsetMap* offset_map) {
  return offset_map->TakeEdits();
}

}  // namespace NormalizeUTF8
