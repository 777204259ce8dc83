/*
 * Turns a list of words and bigrams into the data files and scheme messages an engine loads. The
 * order of the steps in WriteEngineFixture matters: the language model comes first because its
 * word ids go into the dictionary payloads, and the token dictionary comes before the words
 * because it supplies the encoded strings their keys are spelled with. One token category is
 * shared by the token ids, both token dictionary writers and the static dictionary's options. The
 * files go into the folder only at the end, once everything has been built in memory.
 */
#include "i18n/input/engine/hmm/internal/decoder/testing/engine_fixture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/testing/dictionary_writer.h"
#include "i18n/input/engine/hmm/internal/storage/testing/token_dictionary_writer.h"
#include "i18n/input/engine/hmm/public/token_value.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/input_engine/lm/lm_writers.h"
#include "tools/input_engine/lm/ngram_model.h"
#include "tools/testing/files.h"

namespace i18n_input::engine::hmm::testing {
namespace {

namespace lm = ::tools::input_engine_lm;
namespace dw = dictionary_writer;

constexpr int kCategory = 1;

// The characters of a UTF-8 text, each as its own string.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> characters;
  string_utils::SplitToUTF8Chars(text, &characters);
  return characters;
}

// Depends only on the character and kCategory, so the id stored in the token dictionary and the id
// computed later for a key's character agree without a lookup table.
uint64_t TokenId(const std::string& character) {
  return token_utils::MakeCharacterTokenId(
      static_cast<char32_t>(string_utils::Utf8StringToChar32(character)), kCategory);
}

// Byte 0 the quantized cost, bytes 1-3 the word's n-gram id, byte 4 no
// attributes.
std::string ValuePayload(float cost, uint32_t word_id) {
  std::string payload(5, '\0');
  payload[0] = static_cast<char>(lm::CostCode(cost));
  // Lowest byte first: word id 0x012345 is stored as 0x45, 0x23, 0x01. Bits above the 24th are
  // dropped.
  for (int i = 0; i < 3; ++i) payload[1 + i] = static_cast<char>((word_id >> (8 * i)) & 0xFF);
  return payload;
}

// The file name serves as both data id and location, so a setting that names the id leads to the
// file of the same name. The type name is set only when one is given, which the token dictionary
// needs for its SPECIFIED_TYPE_NAME.
proto::DataInfo* AddData(proto::DataScheme* scheme, const std::string& file,
                         proto::DataType type, const std::string& type_name = "") {
  proto::DataInfo* info = scheme->add_data_info();
  info->set_data_type(type);
  info->set_data_id(file);
  info->set_location_type(proto::RELATIVE_PATH_LOCATION);
  info->set_location(file);
  if (!type_name.empty()) info->set_type_name(type_name);
  return info;
}

}  // namespace

proto::DecoderSetting FixtureDecoderSetting() {
  proto::DecoderSetting setting;
  setting.set_max_input_length(64);
  setting.set_input_lattice_max_in_edges(16);
  setting.set_token_lattice_max_in_edges(16);
  setting.set_state_lattice_max_in_edges(16);
  setting.set_viterbi_nbest(4);
  // Sentences of several words stay candidates (the default 0 keeps none).
  setting.set_max_viterbi_candidates_before_multi_state(4);
  setting.set_max_states_per_vertex(64);
  setting.add_sub_state_decoder()->set_decoder_type(
      proto::SubStateDecoderSetting::DICTIONARY_STATE_DECODER);
  setting.add_sub_state_decoder()->set_decoder_type(
      proto::SubStateDecoderSetting::UNKNOWN_STATE_DECODER);
  return setting;
}

EngineFixture DefaultEngineFixture() {
  EngineFixture fixture;
  // "nihao" as one word has probability 0.3, while "ni" followed by "hao" has 0.2 * 0.2 = 0.04 by
  // unigrams, which keeps "hello" ahead of "you" plus "good".
  fixture.words = {
      {"ni", "you", std::log(0.2f)},
      {"hao", "good", std::log(0.2f)},
      {"nihao", "hello", std::log(0.3f)},
      {"ma", "question", std::log(0.1f)},
  };
  fixture.decoder_setting = FixtureDecoderSetting();
  return fixture;
}

absl::Status WriteEngineFixture(const std::string& dir, EngineFixture* fixture) {
  // The language model over the values; every value gets an id.
  lm::NGramModel model;
  model.order = 2;
  // The sentence start serves only as context and is not itself predicted, so its probability is
  // practically zero.
  model.ngrams[{lm::kSentenceStart}] = {-99.0f, 0.0f};
  model.ngrams[{lm::kSentenceEnd}] = {std::log(0.01f), 0.0f};
  model.ngrams[{lm::kUnknownWord}] = {std::log(0.001f), 0.0f};
  // Keyed by value alone: two words with the same value share one unigram and the later log_prob
  // wins, although each keeps its own cost in the dictionary.
  for (const FixtureWord& word : fixture->words) {
    model.ngrams[{word.value}] = {word.log_prob, 0.0f};
  }
  for (const FixtureBigram& bigram : fixture->bigrams) {
    model.ngrams[{bigram.first, bigram.second}] = {bigram.log_prob, 0.0f};
  }
  // Runs even when no language model file is wanted, because the dictionary payloads below need
  // the word ids.
  absl::StatusOr<lm::IdNGramModel> ids = lm::AssignWordIds(model);
  if (!ids.ok()) return ids.status();
  absl::StatusOr<std::string> lm_image = lm::WriteArrayBigramModel(*ids);
  if (!lm_image.ok()) return lm_image.status();
  std::map<std::string, uint32_t> word_ids;
  for (size_t i = 0; i < ids->words.size(); ++i) word_ids[ids->words[i]] = i;

  // The characters of the keys, and the keys as their encoded strings.
  std::set<std::string> characters;
  // The set drops repeats and sorts: the default words give six tokens, a, h, i, m, n and o.
  for (const FixtureWord& word : fixture->words) {
    for (const std::string& c : Characters(word.key)) characters.insert(c);
  }
  std::vector<TokenEntry> tokens;
  for (const std::string& c : characters) tokens.push_back({c, TokenId(c), 0});
  // One of the two owners is filled, depending on the flag, and token_dictionary only borrows from
  // it. The owner has to live until its bytes are written at the end.
  std::unique_ptr<TokenDictionary> trie_tokens;
  std::unique_ptr<CharacterTokenDictionary> character_tokens;
  const TokenDictionaryInterface* token_dictionary = nullptr;
  if (fixture->character_tokens) {
    character_tokens = WriteCharacterTokenDictionary(tokens, kCategory);
    // The member's address is taken only when the writer succeeded, so that a failure in either
    // branch reaches the shared null check below.
    if (character_tokens != nullptr) token_dictionary = &character_tokens->dictionary;
  } else {
    trie_tokens = WriteTokenDictionary(tokens, kCategory);
    token_dictionary = trie_tokens.get();
  }
  if (token_dictionary == nullptr) return absl::InternalError("cannot write the tokens");
  // Sorted by encoded key and then value, the order in which the entries are handed to the
  // dictionary writer. A repeated pair keeps only the last word's entry.
  std::map<std::pair<std::string, std::string>, dw::Entry> entries;
  for (const FixtureWord& word : fixture->words) {
    std::string key;
    // Last character first: the state decoder looks words up walking back
    // from their end.
    std::vector<std::string> key_characters = Characters(word.key);
    std::reverse(key_characters.begin(), key_characters.end());
    for (const std::string& c : key_characters) {
      TokenValue value;
      value.token_id = TokenId(c);
      // Fills in the encoded string from the token id, so the same loop serves both kinds of token
      // dictionary. For "hao" the finished key is the encoded strings of o, a and h, in that
      // order.
      if (!token_dictionary->UpdateEncodedString(&value)) {
        return absl::InternalError("a key's character has no token");
      }
      key += value.encoded_string;
    }
    const auto id = word_ids.find(word.value);
    // The cost is the negated log probability: 0.2 has the log -1.609 and so the cost 1.609. A
    // value without an id of its own takes the unknown word's id.
    entries[{key, word.value}] =
        dw::Entry{key, word.value, 0,
                  ValuePayload(-word.log_prob, id != word_ids.end() ? id->second : ids->unknown)};
  }
  std::vector<dw::Entry> sorted;
  for (auto& [key, entry] : entries) sorted.push_back(std::move(entry));
  dw::Options options;
  options.token_category = kCategory;
  const auto dictionary = dw::WriteStaticDictionary(sorted, options);
  if (dictionary == nullptr) return absl::InternalError("cannot write the dictionary");

  proto::DataScheme& data = fixture->data_scheme;
  // Both messages are cleared so that writing the same fixture twice does not pile up repeated
  // data entries.
  data.Clear();
  data.set_format_version(2);
  proto::SettingScheme& settings = fixture->setting_scheme;
  settings.Clear();
  settings.set_engine_id(fixture->engine_id);
  // The type name follows the same flag that chose the writer above; the declared type and the
  // bytes in the file must agree.
  AddData(&data, kFixtureTokenDictionary, proto::SPECIFIED_TYPE_NAME,
          fixture->character_tokens ? "SimpleMappingTokenDictionary" : "TrieTokenDictionary");
  AddData(&data, kFixtureDictionary, proto::STATIC_DICTIONARY_DATA);
  settings.mutable_token_dictionary_data_setting()->add_data_ids(kFixtureTokenDictionary);
  auto* item = settings.mutable_decoding_dictionary_data_setting()->add_item();
  item->set_dictionary_type(proto::DictionaryDataSetting::SYSTEM_DICTIONARY);
  item->set_data_id(kFixtureDictionary);
  // The same flag decides below whether the model file is written, so the schemes do not name a
  // file this call left out.
  if (fixture->language_model) {
    AddData(&data, kFixtureLanguageModel, proto::ARRAY_BIGRAM_MODEL_DATA);
    settings.mutable_language_model_data_setting()->add_data_id(kFixtureLanguageModel);
  }
  if (fixture->has_decoder_setting) {
    *settings.mutable_decoder_setting() = fixture->decoder_setting;
  }

  // Callers get a status: a standard exception thrown while persisting or writing is turned into
  // an internal error.
  try {
    const std::string token_bytes = fixture->character_tokens
                                        ? character_tokens->image
                                        : chunk_bytes::PersistedBytes(*trie_tokens);
    const std::string dictionary_bytes = chunk_bytes::PersistedBytes(*dictionary);
    // Both images are checked before the first write, so an empty one leaves the folder as it was.
    if (token_bytes.empty() || dictionary_bytes.empty()) {
      return absl::InternalError("cannot persist the dictionaries");
    }
    tools::WriteFile(dir + "/" + kFixtureTokenDictionary, token_bytes);
    tools::WriteFile(dir + "/" + kFixtureDictionary, dictionary_bytes);
    if (fixture->language_model) tools::WriteFile(dir + "/" + kFixtureLanguageModel, *lm_image);
    // The schemes go last, after the data files they name, so a failure on a data file does not
    // leave a new scheme pointing at it.
    tools::WriteFile(dir + "/" + kFixtureDataScheme, data.SerializeAsString());
    tools::WriteFile(dir + "/" + kFixtureSettingScheme, settings.SerializeAsString());
  } catch (const std::exception& e) {
    return absl::InternalError(absl::StrCat("cannot write the fixture: ", e.what()));
  }
  return absl::OkStatus();
}

}  // namespace i18n_input::engine::hmm::testing
