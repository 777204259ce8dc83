/*
 * Packs text into groups of one indicator byte and up to eight payload bytes, where bit k of the
 * indicator says whether payload k is a plain byte or an offset from the block base. Encode ends
 * its output with the end marker, which also closes the last group, so encoded tokens can be
 * concatenated. Walk is the one reader of this layout; Decode and DecodeToTokens pass it different
 * callbacks. A language has to be set first, since they refuse to work with a zero base.
 */
#include "i18n/input/engine/hmm/internal/storage/unicode_block_size256_encoding.h"

#include <glog/logging.h>

#include <algorithm>

#include "absl/strings/escaping.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "util/utf8/unilib.h"

namespace i18n_input::engine::hmm {
namespace {

constexpr int32_t kUrdu = 50;
constexpr int32_t kUrduBlockBase = 0x600;
constexpr size_t kGroupSize = 8;

}  // namespace

bool UnicodeBlock256Encoding::SetLanguage(int32_t language) {
  language_ = language;
  if (language != kUrdu) {
    LOG(ERROR) << "Unsupported language : " << language;
    return false;
  }
  block_base_ = kUrduBlockBase;
  return true;
}

// Payload k sets bit k: {false, true, true} gives 0b110, or 6.
uint8_t UnicodeBlock256Encoding::BuildASCIIIndicator(const std::vector<bool>& is_asciis) {
  CHECK(is_asciis.size() <= 8) << "is_asciis.size() <= 8";
  uint8_t indicator = 0;
  for (size_t k = 0; k < is_asciis.size(); ++k) {
    if (is_asciis[k]) indicator |= static_cast<uint8_t>(1u << k);
  }
  return indicator;
}

bool UnicodeBlock256Encoding::Encode(absl::string_view text, std::string* output) const {
  if (block_base_ == 0 || text.empty() || output == nullptr) return false;
  size_t indicator_at = 0;
  std::vector<bool> is_asciis;
  // Opens a group only when a byte arrives, so no empty group is left after a full one. The
  // indicator's place is kept as an index because push_back may move the string's storage.
  auto append = [&](uint8_t byte, bool is_ascii) {
    if (is_asciis.empty()) {
      indicator_at = output->size();
      output->push_back('\0');  // the group's indicator, written when it closes
    }
    output->push_back(static_cast<char>(byte));
    is_asciis.push_back(is_ascii);
    if (is_asciis.size() == kGroupSize) {
      (*output)[indicator_at] = static_cast<char>(BuildASCIIIndicator(is_asciis));
      is_asciis.clear();
    }
  };
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte < 0x80) {
      append(byte, true);
      ++i;
      continue;
    }
    char32 code_point = 0;
    i += UniLib::DecodeStrict(text.data() + i, static_cast<int>(std::min<size_t>(text.size() - i, 4)),
                              &code_point);
    if (code_point == kReplacementCharacter) return false;
    const int32_t offset = code_point - block_base_;
    if (offset < 0 || offset > 255) {
      // The text is the user's: only the code point is logged.
      LOG(ERROR) << "Unicode is out of range: " << code_point;
      return false;
    }
    append(static_cast<uint8_t>(offset), false);
  }
  // Flagged as ASCII so that Walk compares it with the marker instead of adding it to the base.
  // U+0627 followed by 'a' becomes 0x06 0x27 0x61 and the marker.
  append(end_marker_, true);
  // When the marker was the eighth payload byte, append has already written the indicator.
  if (!is_asciis.empty()) (*output)[indicator_at] = static_cast<char>(BuildASCIIIndicator(is_asciis));
  return true;
}

template <typename Out, typename TokenEnd>
bool UnicodeBlock256Encoding::Walk(absl::string_view bytes, Out out, TokenEnd token_end) const {
  size_t j = 0;  // the group's indicator
  size_t i = 1;  // the payload byte
  while (i < bytes.size()) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    // Here i - j - 1 runs from 0 to 7, the payload's position in its group.
    if (((static_cast<uint8_t>(bytes[j]) >> (i - j - 1)) & 1) == 0) {
      AppendUTF8(block_base_ + byte, out());
    } else if (byte < 0x80) {
      out()->push_back(static_cast<char>(byte));
    } else if (byte == end_marker_) {
      // Another token follows only if an indicator and a payload byte remain, so the last marker
      // opens no empty token.
      if (i + 2 < bytes.size()) token_end();
      j = i + 1;
      i += 2;
      continue;
    } else {
      LOG(ERROR) << "Wrong encoding string.";
      VLOG(5) << "Wrong encoding string: " << absl::CHexEscape(bytes);
      return false;
    }
    // The eighth payload is followed by a new indicator: from j = 0, i = 8 to j = 9, i = 10.
    if (i == j + kGroupSize) {
      j += kGroupSize + 1;
      i = j + 1;
    } else {
      ++i;
    }
  }
  return true;
}

bool UnicodeBlock256Encoding::Decode(absl::string_view bytes, std::string* output) const {
  if (block_base_ == 0 || output == nullptr) return false;
  return Walk(
      bytes, [output] { return output; }, [] {});
}

bool UnicodeBlock256Encoding::DecodeToTokens(absl::string_view bytes,
                                             std::vector<std::string>* tokens) const {
  if (block_base_ == 0 || tokens == nullptr) return false;
  // A single byte could only be an indicator without payload; returning here avoids adding an
  // empty token.
  if (bytes.size() < 2) return true;
  tokens->emplace_back();
  return Walk(
      bytes, [tokens] { return &tokens->back(); }, [tokens] { tokens->emplace_back(); });
}

uint64_t UnicodeBlock256Encoding::Load(const MemoryChunk& chunk) {
  const char* base = chunk.GetConstBasePointer();
  const uint64_t size = chunk.GetSize();
  uint64_t cursor = 0;
  int32_t language = 0;
  uint8_t end_marker = 0;
  // Locals keep the object unchanged when the chunk is too short.
  if (!buffer_utils::ReadFromPtrAligned(base, size, 4, 8, &cursor, &language) ||
      !buffer_utils::ReadFromPtrAligned(base, size, 1, 8, &cursor, &end_marker) || cursor > size) {
    return 0;
  }
  end_marker_ = end_marker;
  SetLanguage(language);
  return cursor;
}

bool UnicodeBlock256Encoding::Persist(StoragePersisterInterface* persister) const {
  return persister != nullptr && buffer_utils::PersistAligned(&language_, 4, 8, persister) &&
         buffer_utils::PersistAligned(&end_marker_, 1, 8, persister);
}

REGISTER_TOKEN_ENCODING(UnicodeBlock256Encoding, "UnicodeBlock256Encoding");

}  // namespace i18n_input::engine::hmm
