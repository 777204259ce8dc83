/*
 * Scores a source token for a character in a context of three values, from three binary tables:
 * characters, words and token texts. A character record gives the start of its run of words and
 * the base of its tokens; a word record gives a token index, the context and a probability.
 * IndexCharacters maps code points to records and finds out whether the runs are sorted, so it
 * must run whenever the tables change. LoadFromMemoryChunk and Persist must keep the same order of
 * sections.
 */
#include "i18n/input/engine/hmm/internal/storage/base_polyphone_word_dictionary.h"

#include <glog/logging.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "absl/status/status.h"
#include "i18n/input/engine/hmm/internal/storage/record_sizes.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input::engine::hmm {
namespace {

using ::i18n::input::engine::hmm::proto::PolyphoneWordDictionaryMetaData;

// memcpy, because base + offset need not be aligned for an int32_t.
int32_t Int32At(const char* base, uint64_t offset) {
  int32_t v;
  std::memcpy(&v, base + offset, 4);
  return v;
}

using Context = std::array<int32_t, 3>;

// The three context values of the word record at `offset`.
Context ContextAt(const char* words, uint64_t offset) {
  return {Int32At(words, offset + 4), Int32At(words, offset + 8), Int32At(words, offset + 12)};
}

absl::Status PolyphoneLoadError(const char* message) {
  return absl::InternalError(std::string("[BasePolyphoneWordDictionary] ") + message);
}

}  // namespace

BasePolyphoneWordDictionary::BasePolyphoneWordDictionary() = default;

// characters_ and words_ are set from the member chunks, so the class must declare those chunks
// before the pointers.
BasePolyphoneWordDictionary::BasePolyphoneWordDictionary(
    const PolyphoneWordDictionaryMetaData& metadata, const MemoryChunk& characters,
    const MemoryChunk& words, const MemoryChunk& src_tokens)
    : metadata_(metadata),
      characters_chunk_(characters),
      characters_(characters_chunk_.GetConstBasePointer()),
      words_chunk_(words),
      words_(words_chunk_.GetConstBasePointer()),
      src_tokens_chunk_(src_tokens) {
  IndexCharacters();
}

BasePolyphoneWordDictionary::~BasePolyphoneWordDictionary() = default;

// A negative count is taken as 0, and a chunk with fewer whole records than declared lowers the
// result: 5 declared and 3 held give 3.
uint64_t BasePolyphoneWordDictionary::NumCharacters() const {
  const uint64_t declared = static_cast<uint64_t>(std::max(metadata_.num_characters(), 0));
  return std::min(declared, characters_chunk_.GetSize() / kCharacterRecordSize);
}

BasePolyphoneWordDictionary::Character BasePolyphoneWordDictionary::CharacterAt(
    uint64_t index) const {
  const uint64_t offset = index * kCharacterRecordSize;
  return {Int32At(characters_, offset), Int32At(characters_, offset + 4),
          Int32At(characters_, offset + 8)};
}

// The run ends where the next character's begins, the last one at the word count. With first words
// 0 and 3 and 5 words, the ranges are [0, 3) and [3, 5). Only the end is clipped to the table;
// callers must handle a start that is negative or not below the end.
std::pair<int64_t, int64_t> BasePolyphoneWordDictionary::WordRange(uint64_t index) const {
  const int64_t num_words = std::max(metadata_.num_words(), 0);
  int64_t end = index + 1 < NumCharacters() ? CharacterAt(index + 1).first_word : num_words;
  end = std::min<int64_t>({end, num_words,
                           static_cast<int64_t>(words_chunk_.GetSize() / kWordRecordSize)});
  return {CharacterAt(index).first_word, end};
}

void BasePolyphoneWordDictionary::IndexCharacters() {
  character_index_.clear();
  const uint64_t n = NumCharacters();
  character_index_.reserve(n);
  words_in_context_order_ = true;
  for (uint64_t i = 0; i < n; ++i) {
    // emplace keeps the first record of a code point.
    character_index_.emplace(CharacterAt(i).code_point, static_cast<int32_t>(i));
    const auto [begin, end] = WordRange(i);
    // Compares each word with the one before it, so it starts at the second; equal contexts are in
    // order. One descent in one run clears the flag for the whole dictionary, and lookups then
    // scan.
    for (int64_t w = std::max<int64_t>(begin, 0) + 1; words_in_context_order_ && w < end; ++w) {
      const uint64_t offset = static_cast<uint64_t>(w) * kWordRecordSize;
      words_in_context_order_ = !(ContextAt(words_, offset) < ContextAt(words_, offset - kWordRecordSize));
    }
  }
}

int32_t BasePolyphoneWordDictionary::GetPolyphoneCharacterIndex(int32_t code_point) const {
  const auto it = character_index_.find(code_point);
  return it == character_index_.end() ? -1 : it->second;
}

bool BasePolyphoneWordDictionary::IsPolyphoneCharacter(int32_t code_point) const {
  return GetPolyphoneCharacterIndex(code_point) != -1;
}

// Has no result when the character is not listed, has no words or lacks the context, or when a
// token lies outside its table. If the context is there but the token is not, the score is
// base_score plus the log of fallback_factor_. An index of -1 or fewer than three context values
// ends the process.
absl::optional<float> BasePolyphoneWordDictionary::GetGenerationScore(
    int32_t code_point, absl::string_view src_token, int32_t index, float base_score,
    const std::vector<int32_t>& context) const {
  CHECK(index != -1);
  CHECK_GE(context.size(), 3u) << "three context values are needed";
  const int32_t character_index = GetPolyphoneCharacterIndex(code_point);
  if (character_index == -1) return absl::nullopt;
  const Character character = CharacterAt(character_index);
  auto [begin, end] = WordRange(character_index);
  if (begin < 0 || begin >= end) return absl::nullopt;

  const Context wanted = {context[0], context[1], context[2]};
  if (words_in_context_order_) {
    // The words of the context run together: the first is found by halves.
    int64_t low = begin, high = end;
    // With low 4, high 8 and matches at 6 and 7: mid 6 is not smaller, so high is 6; mid 5 is
    // smaller, so low is 6, the first match.
    while (low < high) {
      const int64_t mid = low + (high - low) / 2;
      if (ContextAt(words_, static_cast<uint64_t>(mid) * kWordRecordSize) < wanted) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    begin = low;
  }
  bool context_matched = false;
  for (int64_t w = begin; w < end; ++w) {
    const uint64_t offset = static_cast<uint64_t>(w) * kWordRecordSize;
    if (ContextAt(words_, offset) != wanted) {
      // In sorted words the first other context ends the run; otherwise a match may still follow.
      if (words_in_context_order_) break;
      continue;
    }
    context_matched = true;
    // Worked out in 64 bits, so a large or negative index in the word record cannot overflow
    // before the bounds test below.
    const int64_t token_at =
        int64_t{character.token_offset} + int64_t{kSrcTokenSize} * Int32At(words_, offset);
    if (token_at < 0 ||
        static_cast<uint64_t>(token_at) + kSrcTokenSize > src_tokens_chunk_.GetSize()) {
      return absl::nullopt;
    }
    const char* token = src_tokens_chunk_.GetConstBasePointer() + token_at;
    // A token that fills its slot has no ending zero, so the length is capped at the slot size.
    const absl::string_view stored(token, strnlen(token, kSrcTokenSize));
    if (stored == src_token) {
      uint32_t probability;
      std::memcpy(&probability, words_ + offset + 16, 4);
      // Stored in ten-thousandths: 2500 gives log(0.25), about -1.386.
      return std::log(static_cast<float>(probability) / 10000.0f);
    }
  }
  if (!context_matched) return absl::nullopt;
  return std::log(fallback_factor_) + base_score;
}

// Reads into locals and assigns the members only after the checks, so a failed load leaves the
// former content in place.
absl::StatusOr<uint64_t> BasePolyphoneWordDictionary::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*load_option*/) {
  uint64_t cursor = 0;
  std::string serialized;
  PolyphoneWordDictionaryMetaData metadata;
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), 8, &cursor, &serialized) ||
      !metadata.ParseFromString(serialized)) {
    return PolyphoneLoadError("Failed to load the meta data.");
  }
  MemoryChunk characters;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor, &characters)) {
    return PolyphoneLoadError("Failed to load the characters chunk.");
  }
  MemoryChunk words;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor, &words)) {
    return PolyphoneLoadError("Failed to load the Words chunk.");
  }
  MemoryChunk src_tokens;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &cursor, &src_tokens)) {
    return PolyphoneLoadError("Failed to load the token chunk.");
  }

  // The tables must hold what the metadata declares, the first-word indexes
  // must rise within the word table, and token offsets lie in the tokens.
  const int64_t num_characters = metadata.num_characters();
  const int64_t num_words = metadata.num_words();
  // The sign tests come first, since a negative count cast to uint64_t would turn huge. The loop
  // below reads records only when this holds.
  bool fits = num_characters >= 0 && num_words >= 0 &&
              characters.GetSize() >= static_cast<uint64_t>(num_characters) * kCharacterRecordSize &&
              words.GetSize() >= static_cast<uint64_t>(num_words) * kWordRecordSize;
  int64_t previous_first = 0;
  for (int64_t i = 0; fits && i < num_characters; ++i) {
    const char* record = characters.GetConstBasePointer() + i * kCharacterRecordSize;
    const int32_t first_word = Int32At(record, 4);
    const int32_t token_offset = Int32At(record, 8);
    // Starting from 0, this also rules out negative indexes. First words 0, 3, 3 pass and leave
    // the second character without words; 0, 3, 2 fail.
    fits = first_word >= previous_first && first_word <= num_words && token_offset >= 0 &&
           static_cast<uint64_t>(token_offset) <= src_tokens.GetSize();
    previous_first = first_word;
  }
  if (!fits) return PolyphoneLoadError("The tables do not match the meta data.");

  metadata_ = metadata;
  characters_chunk_ = characters;
  characters_ = characters_chunk_.GetConstBasePointer();
  words_chunk_ = words;
  words_ = words_chunk_.GetConstBasePointer();
  src_tokens_chunk_ = src_tokens;
  IndexCharacters();
  return cursor;
}

bool BasePolyphoneWordDictionary::Persist(StoragePersisterInterface* persister) const {
  LOG(INFO) << "In persist, the metadata: " << metadata_.num_characters() << " "
            << metadata_.num_words();
  LOG(INFO) << "In Persist, characters_chunk_: " << characters_chunk_.GetSize()
            << " words_chunk_: " << words_chunk_.GetSize()
            << " src_tokens_chunk_: " << src_tokens_chunk_.GetSize();
  return buffer_utils::PersistStringAligned(metadata_.SerializeAsString(), 8, persister) &&
         buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(characters_chunk_, 8,
                                                                       persister) &&
         buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(words_chunk_, 8,
                                                                       persister) &&
         buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(src_tokens_chunk_, 8,
                                                                       persister);
}

// Must match Persist: the metadata has a 4-byte length inside its padding, and 24 stands for the
// three 8-byte lengths of the chunks.
uint64_t BasePolyphoneWordDictionary::GetSerializedSizeInBytes() const {
  return Padded(4 + metadata_.ByteSizeLong()) + Padded(characters_chunk_.GetSize()) +
         Padded(words_chunk_.GetSize()) + Padded(src_tokens_chunk_.GetSize()) + 24;
}

REGISTER_DATA_MODEL(BasePolyphoneWordDictionary, "BasePolyphoneWordDictionary",
                    "BasePolyphoneWordDictionary");

}  // namespace i18n_input::engine::hmm
