// Polyphone word dictionaries for tests and fuzz seeds, written from plain
// characters with their words.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_POLYPHONE_WRITER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_POLYPHONE_WRITER_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/base_polyphone_word_dictionary.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

namespace i18n_input::engine::hmm::polyphone_writer {

// One word of a character. TablesOf stores `src_token` in a fixed slot of 8 bytes, filling a
// shorter one with zeros and cutting a longer one.
struct Word {
  std::string src_token;  // at most 8 bytes
  std::array<int32_t, 3> context;
  // A probability of 0.25 is given as 2500; TablesOf writes the number unchanged.
  uint32_t probability;  // x 10000
};

struct Character {
  int32_t code_point;
  std::vector<Word> words;
};

// The byte tables that the dictionary is constructed from, kept apart so that a test can change
// single values before calling FromTables or ImageOf. A character record takes 12 bytes, a word
// record 20 (index, three context values, probability) and a token slot 8.
struct Tables {
  ::i18n::input::engine::hmm::proto::PolyphoneWordDictionaryMetaData metadata;
  std::string characters;
  std::string words;
  std::string src_tokens;
};

// `offset` counts bytes, and the 4 bytes from there must already exist, as the table does not
// grow. Offset 12 in `characters` is the code point of the second character.
inline void SetInt32(std::string* table, size_t offset, int32_t v) {
  std::memcpy(&(*table)[offset], &v, 4);
}

// Each character's tokens get slots of their own, one per word.
inline Tables TablesOf(const std::vector<Character>& characters) {
  Tables t;
  int32_t num_words = 0;
  for (const Character& c : characters) {
    // Taken before this character's words are added, the token table's size and `num_words` are
    // where its slots and words begin. If the first character has two words, the second one's
    // record holds word 2 and token offset 16.
    const int32_t token_offset = static_cast<int32_t>(t.src_tokens.size());
    t.characters += chunk_bytes::Le32(static_cast<uint32_t>(c.code_point)) +
                    chunk_bytes::Le32(static_cast<uint32_t>(num_words)) +
                    chunk_bytes::Le32(static_cast<uint32_t>(token_offset));
    for (size_t i = 0; i < c.words.size(); ++i) {
      const Word& w = c.words[i];
      std::string slot = w.src_token;
      slot.resize(8, '\0');
      t.src_tokens += slot;
      // The token index starts again at 0 for each character, so it counts slots from that
      // character's token offset and not from the start of the table.
      t.words += chunk_bytes::Le32(static_cast<uint32_t>(i));
      for (int32_t v : w.context) t.words += chunk_bytes::Le32(static_cast<uint32_t>(v));
      t.words += chunk_bytes::Le32(w.probability);
      ++num_words;
    }
  }
  t.metadata.set_num_characters(static_cast<int32_t>(characters.size()));
  t.metadata.set_num_words(num_words);
  return t;
}

inline std::unique_ptr<BasePolyphoneWordDictionary> FromTables(const Tables& t) {
  return std::make_unique<BasePolyphoneWordDictionary>(
      t.metadata, chunk_bytes::ChunkOf(t.characters), chunk_bytes::ChunkOf(t.words),
      chunk_bytes::ChunkOf(t.src_tokens));
}

inline std::unique_ptr<BasePolyphoneWordDictionary> Write(const std::vector<Character>& characters) {
  return FromTables(TablesOf(characters));
}

// The image of the tables as they are (checked only when loaded).
inline std::string ImageOf(const Tables& t) { return chunk_bytes::PersistedBytes(*FromTables(t)); }

}  // namespace i18n_input::engine::hmm::polyphone_writer

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_TESTING_POLYPHONE_WRITER_H_
