// The folders, files and data ids of the input engine's data sets, as the
// data tool (input_engine_data) writes them and their readers find them.
//
// OUTPUT_DIR/<engine>/ holds the engine's images, its "data_scheme.jpg"
// (every image's data id is its file name, located relative to the scheme's
// folder) and its "setting_scheme.jpg" (the engine id is the folder name):
//   "en", "es"  typing English or Spanish: the letters as a trie token
//               dictionary; the letters and every pair of letters,
//               correctable, as a forward token dictionary (the corrector's);
//               a static dictionary from letter keys to words (for the
//               model's words also with any one adjacent pair as its pair
//               token); one from the keys of the word list's other forms
//               to them, which only the decoding reads (they are words
//               when typed as spelled, no corrections nor completions);
//               a trigram LOUDS model; the corrector setting; a
//               trigram LOUDS model of present-day text for the next words;
//   "zh-en"     Chinese to Latin: the characters as a character token
//               dictionary, a static dictionary from character keys to
//               pinyin, a dense unigram model of the words, a polyphone
//               word dictionary;
//   "ko-en"     Korean to Latin: the characters of the pronunciation
//               generator's sound pieces ("h_ a_ n_") and the syllables as
//               a character token dictionary, a static dictionary (its keys
//               in a double-array trie, which the decoders walk back from
//               every vertex) from each
//               piece to itself, from the runs of pieces that change
//               across syllables to what is written ("k_ m_" to "ng_ m_",
//               "k_ h_ a_" to "k_ a_", the listed words and stems of
//               korean_sound_changes.h: "g_ a_ t_ i_" to "gachi"), each
//               also with the space that follows it, from the space
//               alone, from each syllable (for words the generator
//               cannot rewrite) to its romanization in isolation and from
//               a syllable with a compound final and what follows it to
//               their romanization, and a dense model without words
//               of its own (what the settings name); besides, the
//               syllables as a Korean token dictionary keyed by their
//               letters, the jamo pairs of the state-machine token
//               dictionary, and a static dictionary from syllable keys to
//               their Revised Romanization in isolation.
// Both romanizing engines decode with the breadth-first token decoder
// (which the character token dictionaries serve) and pass what no token
// covers through as unknown tokens and states.
// A static dictionary's key is the concatenation of its tokens' encoded
// strings (UpdateEncodedString of the engine's token dictionary), last token
// first, as the dictionary state decoder walks back over a word's tokens
// (the Korean syllable dictionary, which no setting names, in reading
// order); its value payload is the entry's cost code (byte 0), the word's
// n-gram id (bytes 1 to 3, little-endian) and attributes (byte 4: bit 0 for
// the forms offered only when typed as spelled, else none).
#ifndef TOOLS_INPUT_ENGINE_DATA_DATA_SET_LAYOUT_H_
#define TOOLS_INPUT_ENGINE_DATA_DATA_SET_LAYOUT_H_

#include <cstddef>
#include <cstdint>

#include "i18n/input/engine/hmm/public/token_value.h"

namespace i18n_input::engine::hmm::data_sets {

inline constexpr char kEnglishEngine[] = "en";
inline constexpr char kSpanishEngine[] = "es";
inline constexpr char kChineseEngine[] = "zh-en";
inline constexpr char kKoreanEngine[] = "ko-en";

inline constexpr char kDataSchemeFile[] = "data_scheme.jpg";
inline constexpr char kSettingSchemeFile[] = "setting_scheme.jpg";

inline constexpr char kTokenDictionaryFile[] = "tokens.dict";
inline constexpr char kForwardTokenDictionaryFile[] = "forward_tokens.dict";
inline constexpr char kJamoCombinerFile[] = "jamo_pairs.dict";
inline constexpr char kSyllableTokenDictionaryFile[] = "syllable_tokens.dict";
inline constexpr char kSyllableDictionaryFile[] = "syllables.dict";
inline constexpr char kDictionaryFile[] = "words.dict";
inline constexpr char kFormsDictionaryFile[] = "forms.dict";
inline constexpr char kLanguageModelFile[] = "words.lm";
inline constexpr char kPredictionLanguageModelFile[] = "prediction.lm";
inline constexpr char kPolyphoneFile[] = "polyphones.dict";
// The romanizing data sets' own test words (no data file of the engine):
// "text<TAB>romanization" lines that the romanizer checks at load.
inline constexpr char kTestWordsFile[] = "test_words.tsv";
inline constexpr size_t kTestWords = 24;

// The category of every data set's tokens.
inline constexpr int kTokenCategory = 1;

// The token of a typed English or Spanish letter: its code point in the
// category, without the character-token bit. That bit marks committed text
// (a target character); the auto-completion state decoder completes what
// was typed after the last such token, so typed letters must not carry it.
inline constexpr uint64_t LatinLetterTokenId(char32_t letter) {
  return uint64_t{letter} | uint64_t{kTokenCategory} << token_utils::kCategoryShift;
}

// The Korean token dictionaries' language (the engine's enum value).
inline constexpr int kKoreanLanguage = 9;

// Decoder limits: every one must be above 0 for a decoder to answer.
inline constexpr int32_t kMaxInputLength = 64;
inline constexpr int32_t kMaxInEdges = 16;
inline constexpr int32_t kViterbiNBest = 4;
inline constexpr int32_t kMaxStatesPerVertex = 64;

// Auto-correction of English and Spanish: the correction model, at most one
// correction a token, its penalty, the letters an alphabet needs (in at
// least this many words of the model), and the token lattice's in-edge
// limit, above the corrections of one vertex (two for each alphabet letter
// and a few more).
inline constexpr char kLatinCorrectionModel[] = "LatinCorrectionModel";
inline constexpr int32_t kLatinMaxEditDistance = 1;
inline constexpr float kLatinTypoScore = -3.0f;
inline constexpr int kMinAlphabetWords = 20;
inline constexpr int32_t kLatinTokenInEdges = 128;
// The dictionary state decoder's beam (natural log): above the cost of one
// correction (the penalty, about 3.1), below that of two.
inline constexpr float kLatinStateScoreBeam = 4.5f;
// The typed text, when it is not a word, leaves the first place to the best
// other candidate when that one's confidence level (its channel and word
// scores over those expected of the typed text's length) is above this.
inline constexpr float kTypedTextDemotionThreshold = -10.0f;
// The token codes of the forward-order dictionary's letter pairs: the
// private-use plane 15.
inline constexpr uint32_t kLetterPairCodeBase = 0xF0000;
inline constexpr uint32_t kLetterPairCodeCount = 0xFFFE;

// Polyphone words: the probability (x 10000) of the word's reading in its
// context, the factor of other readings there, the context value before
// the first character and the one after the last word of a text, and the
// character that ends a polyphone text read at the end of a text.
inline constexpr uint32_t kPolyphoneProbability = 9000;
inline constexpr float kPolyphoneFallbackFactor = 0.1f;
inline constexpr int32_t kBeginOfSentence = 1;
inline constexpr int32_t kEndOfSentence = 2;
inline constexpr char32_t kPolyphoneTextEnd = U'$';

}  // namespace i18n_input::engine::hmm::data_sets

#endif  // TOOLS_INPUT_ENGINE_DATA_DATA_SET_LAYOUT_H_
