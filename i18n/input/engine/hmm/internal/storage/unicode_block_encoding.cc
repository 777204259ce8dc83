/*
 * Converts UTF-8 text to one byte per character, plus separators if asked, and back, using a table
 * that gives each supported language a block base and sometimes a few individual bytes.
 * SetLanguage has to find a block first: until a base is set, encoding and decoding answer false.
 * Encode tries the block and then the individual map, and DecodeByte reverses both for Decode and
 * DecodeToTokens. Output is appended, so a call that fails midway leaves what it had already
 * written. The block and the individual bytes are not persisted; Load rebuilds them through
 * SetLanguage.
 */
#include "i18n/input/engine/hmm/internal/storage/unicode_block_encoding.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "absl/types/span.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "util/utf8/unilib.h"

namespace i18n_input::engine::hmm {
namespace {

using Individual = std::pair<int32_t, uint8_t>;

// One table row. The base lies 128 below the first code point of the block, so that this one gets
// byte 128: for HINDI 0x900 - 0x880 = 0x80. The span points at the static arrays below and owns
// nothing.
struct LanguageBlock {
  int32_t language;
  int32_t block_base;
  absl::Span<const Individual> individual;
};

// The zero-width non-joiner and joiner.
constexpr Individual kJoiners[] = {{0x200C, 1}, {0x200D, 2}};
// The Bopomofo tone marks.
constexpr Individual kToneMarks[] = {{0x02C9, 1}, {0x02CA, 2}, {0x02C7, 3}, {0x02CB, 4},
                                     {0x02D9, 5}};

// Byte b (128-255) of a language stands for its block base + b.
const LanguageBlock kLanguageBlocks[] = {
    {9, 0x30B0, {}},          // KOREAN: U+3130-U+31AF
    {35, 0x880, {}},          // HINDI: U+0900-U+097F
    {37, 0x900, kJoiners},    // BENGALI: U+0980-U+09FF
    {41, 0xC80, kJoiners},    // MALAYALAM: U+0D00-U+0D7F
    {43, 0x880, {}},          // NEPALI
    {44, 0xB80, kJoiners},    // TELUGU: U+0C00-U+0C7F
    {46, 0xB00, {}},          // TAMIL: U+0B80-U+0BFF
    {52, 0xA00, {}},          // GUJARATI: U+0A80-U+0AFF
    {59, 0xC00, kJoiners},    // KANNADA: U+0C80-U+0CFF
    {60, 0x980, {}},          // PUNJABI: U+0A00-U+0A7F
    {64, 0x880, {}},          // MARATHI
    {69, 0x3085, kToneMarks}, // CHINESE_T: Bopomofo U+3105-U+3184
    {110, 0xA81, {}},         // ORIYA: U+0B01-U+0B80
    {111, 0x900, kJoiners},   // ASSAMESE
    {150, 0x880, {}},         // SANSKRIT
};

}  // namespace

UnicodeBlockEncoding::UnicodeBlockEncoding(bool separated) : separated_(separated) {}

bool UnicodeBlockEncoding::SetLanguage(int32_t language) {
  language_ = language;
  for (const LanguageBlock& block : kLanguageBlocks) {
    if (block.language != language) continue;
    block_base_ = block.block_base;
    // Must come before the additions: bytes left from an earlier language would still decode to
    // its characters and make Encode refuse them as ASCII.
    ClearIndividualUnicodeEncoding();
    for (const auto& [code_point, byte] : block.individual) {
      AddIndividualUnicodeEncoding(code_point, byte);
    }
    return true;
  }
  LOG(ERROR) << "Unsupported language : " << language;
  return false;
}

void UnicodeBlockEncoding::ClearIndividualUnicodeEncoding() {
  individual_map_.clear();
  for (std::string& s : individual_strings_) s.clear();
}

void UnicodeBlockEncoding::AddIndividualUnicodeEncoding(int32_t code_point, uint8_t byte) {
  if (byte >= individual_strings_.size()) return;  // the block's bytes are taken
  individual_strings_[byte].clear();
  AppendUTF8(code_point, &individual_strings_[byte]);
  individual_map_[code_point] = byte;
}

bool UnicodeBlockEncoding::Encode(absl::string_view text, std::string* output) const {
  if (block_base_ == 0 || output == nullptr) return false;
  for (size_t i = 0; i < text.size();) {
    if (separated_ && i > 0) output->push_back(static_cast<char>(separator_));
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte < 0x80) {
      // Refuses ASCII that would not survive the round trip: Decode would drop the separator and
      // turn an individual byte into its special character.
      if ((separated_ && byte == separator_) || !individual_strings_[byte].empty()) return false;
      output->push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    char32 code_point = 0;
    // The window is cut to four bytes, the longest UTF-8 sequence, and to what is left of the
    // text.
    i += UniLib::DecodeStrict(text.data() + i, static_cast<int>(std::min<size_t>(text.size() - i, 4)),
                              &code_point);
    if (code_point == kReplacementCharacter) return false;
    const int32_t offset = code_point - block_base_;
    // For HINDI, separated, U+0915 U+093E gives 0x95, tab, 0xBE. For BENGALI, U+200C lies 0x170C
    // above the base, so it misses the range and becomes byte 1 through the map.
    if (offset >= 128 && offset <= 255) {
      output->push_back(static_cast<char>(offset));
      continue;
    }
    const auto individual = individual_map_.find(code_point);
    if (individual == individual_map_.end()) return false;
    output->push_back(static_cast<char>(individual->second));
  }
  return true;
}

void UnicodeBlockEncoding::DecodeByte(uint8_t byte, std::string* output) const {
  if (byte >= 128) {
    AppendUTF8(block_base_ + byte, output);
  } else if (!individual_strings_[byte].empty()) {
    output->append(individual_strings_[byte]);
  } else {
    output->push_back(static_cast<char>(byte));
  }
}

bool UnicodeBlockEncoding::Decode(absl::string_view bytes, std::string* output) const {
  if (block_base_ == 0 || output == nullptr) return false;
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte != separator_) DecodeByte(byte, output);
  }
  return true;
}

bool UnicodeBlockEncoding::DecodeToTokens(absl::string_view bytes,
                                          std::vector<std::string>* tokens) const {
  if (block_base_ == 0 || !separated_ || tokens == nullptr) return false;
  const auto separator = static_cast<char>(separator_);
  // With HINDI, the bytes 0x95 0x09 0xBE 0x95 start a token, extend it by the separator pair and
  // start a second token at index 3.
  for (size_t i = 0; i < bytes.size();) {
    if (bytes[i] != separator) {
      tokens->emplace_back();
      DecodeByte(static_cast<uint8_t>(bytes[i]), &tokens->back());
      ++i;
      continue;
    }
    // A separator needs a byte on both sides. Refusing one at index 0 also keeps back() off an
    // empty vector or a token the caller already had.
    if (i == 0 || i + 1 == bytes.size() || bytes[i + 1] == separator) return false;
    DecodeByte(static_cast<uint8_t>(bytes[i + 1]), &tokens->back());
    i += 2;
  }
  return true;
}

uint64_t UnicodeBlockEncoding::Load(const MemoryChunk& chunk) {
  const char* base = chunk.GetConstBasePointer();
  const uint64_t size = chunk.GetSize();
  uint64_t cursor = 0;
  int32_t language = 0;
  uint8_t separator = 0;
  uint8_t separated = 0;
  // Reads into locals, in the order Persist writes, so a chunk that is too short answers 0 with
  // the object unchanged.
  if (!buffer_utils::ReadFromPtrAligned(base, size, 4, 8, &cursor, &language) ||
      !buffer_utils::ReadFromPtrAligned(base, size, 1, 8, &cursor, &separator) ||
      !buffer_utils::ReadFromPtrAligned(base, size, 1, 8, &cursor, &separated) || cursor > size) {
    return 0;
  }
  separator_ = separator;
  separated_ = separated != 0;
  // The result does not affect the answer: an image saved with the default language, which has no
  // block, still loads.
  SetLanguage(language);
  return cursor;
}

bool UnicodeBlockEncoding::Persist(StoragePersisterInterface* persister) const {
  const uint8_t separated = separated_ ? 1 : 0;
  return persister != nullptr && buffer_utils::PersistAligned(&language_, 4, 8, persister) &&
         buffer_utils::PersistAligned(&separator_, 1, 8, persister) &&
         buffer_utils::PersistAligned(&separated, 1, 8, persister);
}

REGISTER_TOKEN_ENCODING(UnicodeBlockEncoding, "UnicodeBlockEncoding");

}  // namespace i18n_input::engine::hmm
