// A tiny language pair for the tests of the HMM engine and of what drives
// it, written with the project's writers into a folder:
//   "tokens.dict"        the characters of the keys as a trie token
//                        dictionary (reversed keys, for "TokenDecoder"),
//                        or as a character token dictionary (with the
//                        breadth-first iterator "BFSTokenDecoder" needs);
//   "words.dict"         a static dictionary from each word's key to its
//                        value; the key is its characters' encoded strings
//                        last character first, the order in which the
//                        dictionary state decoder walks back over tokens;
//   "words.lm"           an array bigram model over the values (optional);
//   "data_scheme.jpg"    the three files, located relative to the folder;
//   "setting_scheme.jpg" the decoder setting (non-zero limits, dictionary
//                        and unknown state decoders) and the data settings.
// By default typing "nihao" gives "hello" first, "ni" gives "you" and "hao"
// gives "good"; a character no key holds is answered as itself.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TESTING_ENGINE_FIXTURE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TESTING_ENGINE_FIXTURE_H_

#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"

namespace i18n_input::engine::hmm::testing {

inline constexpr char kFixtureEngineId[] = "xx-en";
inline constexpr char kFixtureUserId[] = "user";
inline constexpr char kFixtureDataScheme[] = "data_scheme.jpg";
inline constexpr char kFixtureSettingScheme[] = "setting_scheme.jpg";
inline constexpr char kFixtureTokenDictionary[] = "tokens.dict";
inline constexpr char kFixtureDictionary[] = "words.dict";
inline constexpr char kFixtureLanguageModel[] = "words.lm";

// One word: what is typed (one step per UTF-8 character) and what it gives,
// with its unigram probability as a natural log.
struct FixtureWord {
  std::string key;
  std::string value;
  float log_prob = 0;
};

// A bigram of the language model over two values.
struct FixtureBigram {
  std::string first;
  std::string second;
  float log_prob = 0;
};

struct EngineFixture {
  std::string engine_id = kFixtureEngineId;
  std::vector<FixtureWord> words;
  std::vector<FixtureBigram> bigrams;
  // Writes "words.lm" and names it in the language model setting.
  bool language_model = true;
  // Writes "tokens.dict" as a "SimpleMappingTokenDictionary" instead of a
  // "TrieTokenDictionary".
  bool character_tokens = false;
  // The setting scheme's decoder setting; unset leaves the scheme without
  // one (an engine that never initializes).
  bool has_decoder_setting = true;
  proto::DecoderSetting decoder_setting;

  // The scheme messages WriteEngineFixture wrote.
  proto::DataScheme data_scheme;
  proto::SettingScheme setting_scheme;
};

// The default pair: "ni" -> "you", "hao" -> "good", "nihao" -> "hello",
// "ma" -> "question", with the decoder setting below.
EngineFixture DefaultEngineFixture();

// Limits that let the decoder answer (input length 64, in-edges 16,
// Viterbi n-best 4, 64 states per vertex), the dictionary and unknown state
// decoders and the default token decoder.
proto::DecoderSetting FixtureDecoderSetting();

// Writes the fixture's files into `dir` (which must exist), each replaced
// atomically, and fills its scheme messages.
absl::Status WriteEngineFixture(const std::string& dir, EngineFixture* fixture);

}  // namespace i18n_input::engine::hmm::testing

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_TESTING_ENGINE_FIXTURE_H_
