// Builds the input engine's data sets from the text input_engine_data.py
// extracts and the demo package's English and Spanish n-gram models:
//
//   input_engine_data TEXT_DIR DEMO_DATA_DIR OUTPUT_DIR
//
// Writes one folder per engine under OUTPUT_DIR (see data_set_layout.h for
// the file names and data ids), each with its images, "data_scheme.jpg" and
// "setting_scheme.jpg". Every file is replaced atomically; the same inputs
// give the same bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "unicode/normalizer2.h"
#include "unicode/uchar.h"
#include "unicode/unistr.h"
#include "unicode/utf8.h"
#include "i18n/input/engine/hmm/internal/storage/data_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/korean_data_utils.h"
#include "i18n/input/engine/hmm/internal/storage/korean_pronunciation_generator.h"
#include "i18n/input/engine/hmm/internal/storage/korean_sm_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"
#include "i18n/input/engine/hmm/internal/storage/testing/dictionary_writer.h"
#include "i18n/input/engine/hmm/internal/storage/testing/korean_dictionary_writer.h"
#include "i18n/input/engine/hmm/internal/storage/testing/polyphone_writer.h"
#include "i18n/input/engine/hmm/internal/storage/testing/token_dictionary_writer.h"
#include "i18n/input/engine/hmm/public/token_value.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"
#include "tools/input_engine/data/data_set_layout.h"
#include "tools/input_engine/data/korean_sound_changes.h"
#include "tools/input_engine/lm/lm_writers.h"
#include "tools/input_engine/lm/ngram_model.h"

namespace i18n_input::engine::hmm::data_sets {
namespace {

namespace lm = ::tools::input_engine_lm;
namespace dw = dictionary_writer;
namespace pw = polyphone_writer;
using testing::TokenEntry;
using token_utils::MakeCharacterTokenId;

constexpr size_t kLatinLmWords = 20000;  // vocabulary of the LOUDS trigram models
// The Chinese model's log probability of every word, and the weight of the
// dictionary's scores against the model's.
constexpr float kChineseModelLogProb = -30.0f;
constexpr float kChineseDictionaryWeight = 0.9999f;
// The cost of every word of a Chinese text on top of its own, for a rare
// word against the frequent characters that spell it (还钱 huánqián, not
// 还 钱 hái qián).
constexpr float kChineseWordCost = 1.0f;
// How often a character alone is read otherwise than by its customary
// reading, at most, against that reading.
constexpr double kOtherReadingShare = 0.5;
// How often a character alone is read by a reading its polyphone contexts
// give it, at least, against its customary reading.
constexpr double kContextReadingShare = 0.05;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "input_engine_data: %s\n", message.c_str());
  std::exit(1);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines = absl::StrSplit(ReadFile(path), '\n', absl::SkipEmpty());
  return lines;
}

// Temp file in the same folder, fsync, rename.
void WriteAtomically(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) Fail("cannot write " + path);
}

template <typename Model>
std::string Image(const Model& model, const std::string& what) {
  std::string bytes = chunk_bytes::PersistedBytes(model);
  if (bytes.empty()) Fail("cannot write the image of " + what);
  return bytes;
}

// The code points of the text; an ill-formed sequence gives U+FFFD (the
// n-gram models hold a few control bytes, which no key takes).
std::vector<char32_t> CodePoints(const std::string& text) {
  std::vector<char32_t> points;
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    points.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return points;
}

std::string Utf8(char32_t c) { return string_utils::Char32ToUtf8String(static_cast<int32_t>(c)); }

// The character tokens of the code points.
std::vector<uint64_t> TokenIds(const std::vector<char32_t>& characters) {
  std::vector<uint64_t> ids;
  for (char32_t c : characters) ids.push_back(MakeCharacterTokenId(c, kTokenCategory));
  return ids;
}

// The letter tokens of a typed English or Spanish word.
std::vector<uint64_t> LetterTokenIds(const std::vector<char32_t>& letters) {
  std::vector<uint64_t> ids;
  for (char32_t c : letters) ids.push_back(LatinLetterTokenId(c));
  return ids;
}

// The key of a token sequence: the tokens' encoded strings, as the token
// dictionary gives them, last token first (the order in which the
// dictionary state decoder walks back over a word's tokens) or in reading
// order (for the syllable dictionary, which no decoder setting names).
class KeyEncoder {
 public:
  enum Order { kLastTokenFirst, kReadingOrder };
  KeyEncoder(const TokenDictionaryInterface& dictionary, Order order)
      : dictionary_(dictionary), order_(order) {}
  // False when a token is not in the dictionary.
  bool Key(std::vector<uint64_t> token_ids, std::string* key) const {
    if (order_ == kLastTokenFirst) std::reverse(token_ids.begin(), token_ids.end());
    key->clear();
    for (uint64_t id : token_ids) {
      TokenValue value;
      value.token_id = id;
      if (!dictionary_.UpdateEncodedString(&value)) return false;
      *key += value.encoded_string;
    }
    return true;
  }

 private:
  const TokenDictionaryInterface& dictionary_;
  const Order order_;
};

// The entry attribute of a word offered only for its own key: the decoders
// take it for no correction of a mistyped word and the completion of no
// prefix.
constexpr uint8_t kExactOnly = 1;

// Value payload: byte 0 the quantized cost of the entry, bytes 1-3 the
// word's n-gram id (little-endian), byte 4 its attributes.
std::string ValuePayload(float cost, uint32_t word_id, uint8_t attributes) {
  std::string payload(5, '\0');
  payload[0] = static_cast<char>(lm::CostCode(cost));
  payload[1] = static_cast<char>(word_id & 0xFF);
  payload[2] = static_cast<char>((word_id >> 8) & 0xFF);
  payload[3] = static_cast<char>((word_id >> 16) & 0xFF);
  payload[4] = static_cast<char>(attributes);
  return payload;
}

// Static dictionary entries by key and value.
using EntryMap = std::map<std::pair<std::string, std::string>, dw::Entry>;

// The entries in key order.
std::vector<dw::Entry> SortedEntries(EntryMap m) {
  std::vector<dw::Entry> entries;
  entries.reserve(m.size());
  for (auto& [key, entry] : m) entries.push_back(std::move(entry));
  return entries;
}

// Adds the entry; of two with one key and one value the least cost wins.
void AddEntry(EntryMap* entries, const std::string& key, const std::string& value, float cost,
              uint32_t word_id, uint8_t attributes = 0) {
  auto [it, added] = entries->try_emplace({key, value});
  if (added || static_cast<uint8_t>(it->second.value_payload[0]) > lm::CostCode(cost)) {
    it->second = dw::Entry{key, value, 0, ValuePayload(cost, word_id, attributes)};
  }
}

std::string StaticDictionaryImage(const std::vector<dw::Entry>& entries, const std::string& what,
                                  const std::string& key_trie_type = "MarisaTrie") {
  dw::Options options;
  options.token_category = kTokenCategory;
  options.key_trie_type = key_trie_type;
  const std::unique_ptr<StaticDictionary> dictionary = dw::WriteStaticDictionary(entries, options);
  if (dictionary == nullptr) Fail("cannot build the static dictionary of " + what);
  return Image(*dictionary, what);
}

// The characters as the tokens of a dictionary with a breadth-first
// iterator, each its character token.
std::unique_ptr<testing::CharacterTokenDictionary> CharacterTokens(
    const std::set<char32_t>& characters, const std::string& what) {
  std::vector<TokenEntry> tokens;
  for (char32_t c : characters) tokens.push_back({Utf8(c), MakeCharacterTokenId(c, kTokenCategory), 0});
  auto dictionary = testing::WriteCharacterTokenDictionary(tokens, kTokenCategory);
  if (dictionary == nullptr) Fail("cannot build the tokens of " + what);
  return dictionary;
}

// The data scheme and setting scheme of one engine.
struct Engine {
  std::string dir;
  proto::DataScheme data;
  proto::SettingScheme settings;

  void Add(const std::string& file, const std::string& bytes, proto::DataType type,
           const std::string& type_name = "") {
    proto::DataInfo* info = data.add_data_info();
    info->set_data_type(type);
    info->set_data_id(file);
    info->set_location_type(proto::RELATIVE_PATH_LOCATION);
    info->set_location(file);
    if (!type_name.empty()) info->set_type_name(type_name);
    WriteAtomically(dir + "/" + file, bytes);
  }
  void Write() const {
    WriteAtomically(dir + "/" + kDataSchemeFile, data.SerializeAsString());
    WriteAtomically(dir + "/" + kSettingSchemeFile, settings.SerializeAsString());
  }
};

Engine NewEngine(const std::string& out, const std::string& name) {
  Engine engine;
  engine.dir = out + "/" + name;
  if (::mkdir(out.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot make " + out);
  if (::mkdir(engine.dir.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot make " + engine.dir);
  engine.data.set_format_version(2);
  engine.settings.set_engine_id(name);
  // Limits that let a decoder answer: with the defaults (0) every input
  // gives an empty result.
  proto::DecoderSetting* decoder = engine.settings.mutable_decoder_setting();
  decoder->set_max_input_length(kMaxInputLength);
  decoder->set_input_lattice_max_in_edges(kMaxInEdges);
  decoder->set_token_lattice_max_in_edges(kMaxInEdges);
  decoder->set_state_lattice_max_in_edges(kMaxInEdges);
  decoder->set_viterbi_nbest(kViterbiNBest);
  decoder->set_max_states_per_vertex(kMaxStatesPerVertex);
  // With the default (0) the candidate list drops every path of more than
  // one word, so a sentence or a word made of several pieces gives only
  // candidates of its first word.
  decoder->set_max_viterbi_candidates_before_multi_state(kViterbiNBest);
  return engine;
}

using StateDecoder = proto::SubStateDecoderSetting;

void AddSubStateDecoders(Engine* engine,
                         std::initializer_list<StateDecoder::SubStateDecoderType> types) {
  for (auto type : types) {
    engine->settings.mutable_decoder_setting()->add_sub_state_decoder()->set_decoder_type(type);
  }
}

// The token decoder that makes unknown tokens of input no token covers, and
// the state decoder that lets them through as they are typed: without them
// the decoders stop at the first such character (a letter, a digit or a
// punctuation mark in Chinese or Korean text) and the text after it is lost.
void PassUnknownInputThrough(proto::DecoderSetting* decoder) {
  proto::TokenDecoderSetting* tokens = decoder->mutable_token_decoder_setting();
  tokens->set_token_decoder_name("BFSTokenDecoder");
  tokens->set_use_least_unknown_filter(true);
  decoder->add_sub_state_decoder()->set_decoder_type(StateDecoder::UNKNOWN_STATE_DECODER);
}

void SetDictionaries(Engine* engine, const std::string& token_dictionary,
                     const std::string& dictionary, const std::string& language_model) {
  engine->settings.mutable_token_dictionary_data_setting()->add_data_ids(token_dictionary);
  auto* item = engine->settings.mutable_decoding_dictionary_data_setting()->add_item();
  item->set_dictionary_type(proto::DictionaryDataSetting::SYSTEM_DICTIONARY);
  item->set_data_id(dictionary);
  if (!language_model.empty()) {
    engine->settings.mutable_language_model_data_setting()->add_data_id(language_model);
  }
}

// Auto-correction of English and Spanish. Every correction the Latin
// correction model makes is one edge of one or two letters: a letter in
// place of the first typed one, a typed letter stretched over an excess one,
// or two letters (swapped, one inserted before a typed one, or the one
// before a replaced one and its replacement). A correction token is a token
// of the forward-order dictionary that spells such an edge, so that
// dictionary holds the letters and every pair of letters, all correctable.
// A pair's token id is a code of its own (kLetterPairCodeBase on), and the
// words of the language model also have their keys with any one pair of
// adjacent letters as that pair's token, the key a corrected word's tokens
// give.
class LetterPairs {
 public:
  explicit LetterPairs(const std::set<char32_t>& letters) : letters_(letters) {
    if (letters.size() * letters.size() > kLetterPairCodeCount) Fail("too many letters to pair");
    uint32_t code = kLetterPairCodeBase;
    for (char32_t a : letters) {
      for (char32_t b : letters) ids_[{a, b}] = PairTokenId(code++);
    }
  }

  uint64_t Id(char32_t a, char32_t b) const { return ids_.at({a, b}); }

  // The forward-order dictionary's tokens.
  std::vector<TokenEntry> CorrectableTokens() const {
    std::vector<TokenEntry> tokens;
    for (char32_t c : letters_) {
      tokens.push_back(
          {Utf8(c), LatinLetterTokenId(c) | token_utils::kCorrectableTokenBit, 0});
    }
    for (const auto& [pair, id] : ids_) {
      tokens.push_back({Utf8(pair.first) + Utf8(pair.second), id, 0});
    }
    return tokens;
  }

 private:
  static uint64_t PairTokenId(uint32_t code) {
    return uint64_t{code} | token_utils::kCorrectableTokenBit |
           uint64_t{static_cast<uint32_t>(kTokenCategory)} << token_utils::kCategoryShift;
  }

  const std::set<char32_t> letters_;
  std::map<std::pair<char32_t, char32_t>, uint64_t> ids_;
};

// The word's keys with one pair of adjacent letters as the pair's token.
void AddCorrectionKeys(const KeyEncoder& encoder, const LetterPairs& pairs,
                       const std::vector<char32_t>& letters, const std::string& word, float cost,
                       uint32_t word_id, EntryMap* entries) {
  const std::vector<uint64_t> letter_ids = LetterTokenIds(letters);
  std::string key;
  for (size_t i = 0; i + 1 < letters.size(); ++i) {
    std::vector<uint64_t> token_ids(letter_ids.begin(), letter_ids.begin() + i);
    token_ids.push_back(pairs.Id(letters[i], letters[i + 1]));
    token_ids.insert(token_ids.end(), letter_ids.begin() + i + 2, letter_ids.end());
    if (!encoder.Key(std::move(token_ids), &key)) Fail("no correction key for a word");
    AddEntry(entries, key, word, cost, word_id);
  }
}

// The letters without their accents, diaereses, tildes and cedillas (a
// letter whose canonical decomposition is a base letter and marks becomes
// that base letter); the others as they are.
std::vector<char32_t> Unaccented(const std::vector<char32_t>& letters) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) Fail("no canonical decomposition");
  std::vector<char32_t> out;
  out.reserve(letters.size());
  for (char32_t c : letters) {
    icu::UnicodeString parts;
    char32_t base = c;
    if (nfd->getDecomposition(static_cast<UChar32>(c), parts) && parts.length() > 0) {
      const UChar32 first = parts.char32At(0);
      bool marks = u_isalpha(first);
      for (int32_t i = U16_LENGTH(first); marks && i < parts.length();) {
        const UChar32 mark = parts.char32At(i);
        marks = u_getCombiningClass(mark) > 0;
        i += U16_LENGTH(mark);
      }
      if (marks) base = static_cast<char32_t>(first);
    }
    out.push_back(base);
  }
  return out;
}

// The letters the corrector inserts and puts in place of typed ones: those
// of at least kMinAlphabetWords words of the language model, in code point
// order.
std::string CorrectionAlphabet(const std::map<std::string, std::vector<char32_t>>& keys,
                               const std::map<std::string, uint32_t>& model_words) {
  std::map<char32_t, int> words_with;
  for (const auto& [word, letters] : keys) {
    if (model_words.count(word) == 0) continue;
    for (char32_t c : std::set<char32_t>(letters.begin(), letters.end())) {
      if (u_isalpha(static_cast<UChar32>(c))) ++words_with[c];
    }
  }
  std::string alphabet;
  for (const auto& [c, count] : words_with) {
    if (count >= kMinAlphabetWords) alphabet += Utf8(c);
  }
  return alphabet;
}

// The word lower-cased and without its accents.
std::u32string Folded(const std::string& word) {
  std::vector<char32_t> lower;
  for (char32_t c : CodePoints(word)) {
    lower.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
  }
  const std::vector<char32_t> plain = Unaccented(lower);
  return std::u32string(plain.begin(), plain.end());
}

// How much less probable than a word of the word list one edit away a model
// word must be to be taken for a slip of it: ten times (costs are natural
// logarithms).
constexpr float kSlipCostMargin = 2.302585f;

// Whether `accept` holds for a text one edit away from `word`: a letter
// left out, two adjacent letters swapped, one replaced by a letter of
// `alphabet` or one of them put in.
bool AnyOneEditAway(const std::string& word, const std::set<char32_t>& alphabet,
                    const std::function<bool(const std::string&)>& accept) {
  const std::vector<char32_t> letters = CodePoints(word);
  const auto accepted = [&](const std::vector<char32_t>& edited) {
    std::string text;
    for (char32_t c : edited) text += Utf8(c);
    return accept(text);
  };
  for (size_t i = 0; i <= letters.size(); ++i) {
    std::vector<char32_t> edited = letters;
    if (i < letters.size()) {
      edited.erase(edited.begin() + i);
      if (accepted(edited)) return true;
      if (i + 1 < letters.size()) {
        edited = letters;
        std::swap(edited[i], edited[i + 1]);
        if (accepted(edited)) return true;
      }
    }
    for (char32_t c : alphabet) {
      if (i < letters.size() && c != letters[i]) {
        edited = letters;
        edited[i] = c;
        if (accepted(edited)) return true;
      }
      edited = letters;
      edited.insert(edited.begin() + i, c);
      if (accepted(edited)) return true;
    }
  }
  return false;
}

// The words of the n-gram model (`model_costs`: each unigram's cost, the
// least probable `floor`) that belong in the lexicon. The models learn from
// text that holds misspellings ("tambien", "dias", "hunderd") and
// identifiers beside real words, and list words their text never shows. A
// model word is a word of the lexicon when it is a form of the word list
// (`forms`: its stems with their affixes); else when the model's text shows
// it (it is more probable than the floor, which the words only listed
// have), no more probable word of the lexicon differs from it only in its
// accents (not "dias" beside "días"; letter case aside: the model's
// "israel" beside "Israel" stays), and no word of the word list one edit
// away is far more probable (`kSlipCostMargin`: not "hunderd" beside
// "hundred"). Names, foreign words and words in use that the list lacks
// stay.
std::set<std::string> ModelWordsOfLexicon(const std::map<std::string, float>& model_costs,
                                          float floor,
                                          const std::unordered_set<std::string>& forms) {
  std::set<std::string> kept;
  std::vector<std::pair<std::string, float>> others;
  for (const auto& [word, cost] : model_costs) {
    if (forms.count(word) != 0) {
      kept.insert(word);
    } else if (cost < floor) {
      others.emplace_back(word, cost);
    }
  }
  // The words of each fold, lower-cased, with their costs (a form of the
  // word list counts as more probable than any model word).
  std::map<std::u32string, std::vector<std::pair<std::u32string, float>>> folds;
  std::set<char32_t> alphabet;
  const auto lower = [](const std::string& word) {
    std::u32string out;
    for (char32_t c : CodePoints(word)) {
      out.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    }
    return out;
  };
  for (const std::string& form : forms) folds[Folded(form)].emplace_back(lower(form), -1.0f);
  for (const auto& [word, cost] : model_costs) {
    folds[Folded(word)].emplace_back(lower(word), cost);
    for (char32_t c : CodePoints(word)) {
      if (u_isalpha(static_cast<UChar32>(c))) alphabet.insert(c);
    }
  }
  // Whether a more probable word differs from `word` in its accents.
  const auto accent_slip = [&](const std::string& word, float cost) {
    const std::u32string lowered = lower(word);
    const auto& alike = folds[Folded(word)];
    return std::any_of(alike.begin(), alike.end(), [&](const auto& other) {
      return other.first != lowered && other.second < cost;
    });
  };
  // Whether a word of the word list one edit away from `word` costs at
  // least kSlipCostMargin less than `cost`.
  const auto near_likelier = [&](const std::string& word, float cost) {
    return AnyOneEditAway(word, alphabet, [&](const std::string& text) {
      if (forms.count(text) == 0) return false;
      const auto it = model_costs.find(text);
      return it != model_costs.end() && it->second + kSlipCostMargin <= cost;
    });
  };
  for (const auto& [word, cost] : others) {
    if (!accent_slip(word, cost) && !near_likelier(word, cost)) kept.insert(word);
  }
  return kept;
}

// A slip is an accident: text that is written with care shows each
// misspelling after few words, and far less often than the word meant. A
// word that the text shows after at least kSpelledContexts different words
// (the unigram costs of a Kneser-Ney model count the words before a word:
// each context more, a cost lower) and no more than kSpelledCostMargin less
// often than a word one edit away is written so on purpose: "systemd",
// "udp", "ldd" beside "system", "up", "add". Taking a given slip of a word
// to come about once in a thousand times the word is typed, a word the text
// shows more often than that beside the word is more often meant when typed
// than the slip. On the development lists and sentences, three contexts and a
// thousand times keep the most technical words as typed for the fewest
// misspellings no longer corrected (two contexts lose more misspellings,
// four keep fewer words).
constexpr float kSpelledContexts = 3.0f;
constexpr float kSpelledCostMargin = 6.907755f;  // ln 1000

// Whether the text uses a word of cost `cost` as it is spelled, beside a
// word one edit away of cost `near_cost`; `floor` is the cost of a word
// the text shows after one word alone.
bool UsedAsSpelled(float cost, float near_cost, float floor) {
  // The costs are rounded in the model file: a little slack.
  constexpr float kSlack = 1e-3f;
  return cost <= floor - std::log(kSpelledContexts) + kSlack &&
         cost - near_cost <= kSpelledCostMargin;
}

// The words that present-day text (the prediction model's, `text_costs`:
// each unigram's cost, the least probable `floor`) uses as they are spelled
// and that the lexicon (`lexicon`) lacks: names and technical words
// ("debian", "python", "frontend") that a keyboard must leave as typed. A
// word is one when the text shows it (more probable than the floor) and it
// is no slip of a word of the lexicon: none that differs from it in its
// accents is more probable in the same text ("tambien" beside "también",
// "funcion" beside "función", "version" beside "versión" stay out: text
// that uses a word with its accents more often than without them has the
// word without them mostly by mistake or as a token of code, "--version",
// which a keyboard's user typing the word means far less often), and none
// that differs from it only in its letter case, nor one a single edit away,
// is kSlipCostMargin more probable ("debian" beside "Debian" stays in),
// unless the text uses the word as it is spelled (UsedAsSpelled: "systemd"
// beside "system", "udp" beside "up") or uses it in code (`code_words`, a
// piece of a path or file name: "usr", "txt"; these also when the text
// shows them after a single word). Only words of letters (and inner
// apostrophes or hyphens), of two letters or more.
std::set<std::string> TextWordsAsTyped(const std::map<std::string, float>& text_costs, float floor,
                                       const std::map<std::string, float>& lexicon,
                                       const std::set<std::string>& code_words) {
  const auto lower = [](const std::string& word) {
    std::u32string out;
    for (char32_t c : CodePoints(word)) {
      out.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    }
    return out;
  };
  // The lexicon's words of each fold, lower-cased, with their costs.
  std::map<std::u32string, std::vector<std::pair<std::u32string, float>>> folds;
  std::set<char32_t> alphabet;
  for (const auto& [word, cost] : text_costs) {
    if (lexicon.count(word) == 0) continue;
    folds[Folded(word)].emplace_back(lower(word), cost);
    for (char32_t c : CodePoints(word)) {
      if (u_isalpha(static_cast<UChar32>(c))) alphabet.insert(c);
    }
  }
  std::set<std::string> words;
  for (const auto& [word, cost] : text_costs) {
    const bool code = code_words.count(word) != 0;
    if ((cost >= floor && !code) || lexicon.count(word) != 0) continue;
    const std::vector<char32_t> letters = CodePoints(word);
    if (letters.size() < 2 || !u_isalpha(static_cast<UChar32>(letters.front())) ||
        !u_isalpha(static_cast<UChar32>(letters.back())) ||
        !std::all_of(letters.begin(), letters.end(), [](char32_t c) {
          return u_isalpha(static_cast<UChar32>(c)) || c == U'\'' || c == U'-';
        })) {
      continue;
    }
    const std::u32string lowered = lower(word);
    const auto fold = folds.find(Folded(word));
    if (fold != folds.end() &&
        std::any_of(fold->second.begin(), fold->second.end(), [&](const auto& other) {
          return other.first != lowered ? other.second < cost
                                        : other.second + kSlipCostMargin <= cost;
        })) {
      continue;
    }
    const bool slip = !code && AnyOneEditAway(word, alphabet, [&](const std::string& text) {
      if (lexicon.count(text) == 0) return false;
      const auto it = text_costs.find(text);
      return it != text_costs.end() && it->second + kSlipCostMargin <= cost &&
             !UsedAsSpelled(cost, it->second, floor);
    });
    if (!slip) words.insert(word);
  }
  return words;
}

// The words that `model`, a model of text tokenized into words and marks,
// shows right after a slash or a full stop with no word between: pieces of
// paths, file names and host names ("/ usr / bin", "notes . txt"), which
// the text uses as spelled whatever word they are one slip from. (The
// text's lines are mostly a sentence each: a word after a full stop inside
// a line is mostly such a piece, seldom a sentence's first word.)
std::set<std::string> WordsInCode(const lm::NGramModel& model) {
  std::set<std::string> words;
  for (const auto& [gram, entry] : model.ngrams) {
    if (gram.size() == 2 && (gram[0] == "/" || gram[0] == ".")) words.insert(gram[1]);
  }
  return words;
}

// The corrector setting, and an in-edge limit of the token lattice that
// keeps every correction of a vertex: of equal scores, the lattice keeps an
// arbitrary few beyond its limit.
void SetLatinCorrector(Engine* engine, const std::string& alphabet) {
  proto::DecoderSetting* decoder = engine->settings.mutable_decoder_setting();
  decoder->set_token_lattice_max_in_edges(kLatinTokenInEdges);
  proto::CorrectorSetting* corrector = decoder->mutable_corrector_setting();
  corrector->set_correction_model_name(kLatinCorrectionModel);
  corrector->set_max_edit_distance(kLatinMaxEditDistance);
  corrector->mutable_correction_model_setting()->set_typo_score(kLatinTypoScore);
  corrector->mutable_correction_model_setting()->set_correction_chars(alphabet);
}

// The trigram LOUDS image of an ARPA model over its most probable words.
std::string LoudsImage(const lm::NGramModel& parsed) {
  absl::StatusOr<lm::IdNGramModel> ids =
      lm::AssignWordIds(lm::KeepMostProbableWords(parsed, kLatinLmWords));
  if (!ids.ok()) Fail(std::string(ids.status().message()));
  absl::StatusOr<std::string> lm_image = lm::WriteLoudsNgramModel(*ids);
  if (!lm_image.ok()) Fail(std::string(lm_image.status().message()));
  return *std::move(lm_image);
}

// English or Spanish typing: the lower-case letters, a static dictionary
// from the letter keys of every word of the word list and of the n-gram
// model's words that are words (`forms_path`: the word list's forms) to the
// word as spelled, another from those of the list's other forms, and the
// model's trigram LOUDS image over its most probable words; the next words
// come from a model of its own (`prediction_arpa_path`), learnt from
// present-day text.
void BuildLatin(const std::string& name, const std::string& words_path,
                const std::string& forms_path, const std::string& arpa_path, const std::string& prediction_arpa_path,
                const std::string& out) {
  absl::StatusOr<lm::NGramModel> parsed = lm::ParseArpa(ReadFile(arpa_path));
  if (!parsed.ok()) Fail(arpa_path + ": " + std::string(parsed.status().message()));
  const lm::NGramModel model = lm::KeepMostProbableWords(*parsed, kLatinLmWords);
  absl::StatusOr<lm::IdNGramModel> ids = lm::AssignWordIds(model);
  if (!ids.ok()) Fail(std::string(ids.status().message()));
  absl::StatusOr<std::string> lm_image = lm::WriteLoudsNgramModel(*ids);
  if (!lm_image.ok()) Fail(std::string(lm_image.status().message()));
  absl::StatusOr<lm::NGramModel> prediction = lm::ParseArpa(ReadFile(prediction_arpa_path));
  if (!prediction.ok()) {
    Fail(prediction_arpa_path + ": " + std::string(prediction.status().message()));
  }

  // The lexicon: the word list with the forms its affix rules make, and the
  // model's words that are words (see ModelWordsOfLexicon). Word costs: the
  // unigram's when the model has one, else a word-list word's floor just
  // above the model's least probable word.
  std::map<std::string, float> model_costs;
  float floor = 0.0f;
  for (const auto& [gram, entry] : parsed->ngrams) {
    if (gram.size() != 1 || gram[0][0] == '<') continue;
    model_costs[gram[0]] = -entry.log_prob;
    floor = std::max(floor, -entry.log_prob);
  }
  const std::vector<std::string> listed = ReadLines(words_path);
  std::unordered_set<std::string> forms(listed.begin(), listed.end());
  for (std::string& form : ReadLines(forms_path)) forms.insert(std::move(form));
  std::map<std::string, float> costs;
  for (const std::string& word : ModelWordsOfLexicon(model_costs, floor, forms)) {
    costs[word] = model_costs[word];
  }
  for (const std::string& word : listed) costs.try_emplace(word, floor + 1.0f);
  // A form of the list that neither the model nor the list's stems hold is
  // a word when typed as it is spelled, and only then: no correction of a
  // mistyped word nor completion of a prefix. The Spanish list's verbs take
  // dozens of forms each, with their clitics; offered for every key one
  // correction away and every prefix, those seldom typed words would make
  // the dictionary several times larger and every keystroke several times
  // slower. They have a dictionary of their own, which only the decoding
  // reads (not the completions), under their own keys alone, marked
  // kExactOnly.
  std::unordered_set<std::string> exact_only;
  for (const std::string& word : forms) {
    if (costs.try_emplace(word, floor + 1.0f).second) exact_only.insert(word);
  }
  // Names and technical words that present-day text uses as spelled are
  // words too when typed so, and only then, as the forms above: a keyboard
  // leaves "debian" as typed, never offers it in place of "debían".
  std::map<std::string, float> text_costs;
  float text_floor = 0.0f;
  for (const auto& [gram, entry] : prediction->ngrams) {
    if (gram.size() != 1 || gram[0][0] == '<') continue;
    text_costs[gram[0]] = -entry.log_prob;
    text_floor = std::max(text_floor, -entry.log_prob);
  }
  for (const std::string& word :
       TextWordsAsTyped(text_costs, text_floor, costs, WordsInCode(*prediction))) {
    const auto it = model_costs.find(word);
    if (costs.try_emplace(word, it != model_costs.end() ? it->second : floor + 1.0f).second) {
      exact_only.insert(word);
    }
  }
  // A word of the model that neither the word list's forms nor present-day
  // text hold, in any letter case ("pythón", "pithon": spellings of the
  // older texts the model learns from), is a word when typed as spelled,
  // and only then: a keyboard never offers it in place of a word typed
  // today ("python").
  const auto lowered = [](const std::string& word) {
    std::string out;
    for (char32_t c : CodePoints(word)) {
      out += Utf8(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    }
    return out;
  };
  std::unordered_set<std::string> text_words;
  for (const auto& [word, cost] : text_costs) {
    if (cost < text_floor) text_words.insert(lowered(word));
  }
  for (const auto& [word, cost] : costs) {
    if (forms.count(word) == 0 && model_costs.count(word) != 0 &&
        text_words.count(lowered(word)) == 0) {
      exact_only.insert(word);
    }
  }

  // Keys are the lower-case letters of words made of letters (and inner
  // apostrophes or hyphens); the model's punctuation and numbers have none.
  std::map<std::string, std::vector<char32_t>> keys;
  std::set<char32_t> letters;
  for (const auto& [word, cost] : costs) {
    std::vector<char32_t> key;
    for (char32_t c : CodePoints(word)) {
      if (!u_isalpha(static_cast<UChar32>(c)) && c != U'\'' && c != U'-') break;
      key.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    }
    if (key.empty() || key.size() != CodePoints(word).size() ||
        !u_isalpha(static_cast<UChar32>(key[0]))) {
      continue;
    }
    letters.insert(key.begin(), key.end());
    keys[word] = std::move(key);
  }
  std::vector<TokenEntry> tokens;
  for (char32_t c : letters) tokens.push_back({Utf8(c), LatinLetterTokenId(c), 0});
  const auto token_dictionary = testing::WriteTokenDictionary(tokens, kTokenCategory);
  const LetterPairs pairs(letters);
  const auto forward =
      testing::WriteForwardTokenDictionary(pairs.CorrectableTokens(), kTokenCategory);
  if (token_dictionary == nullptr || forward == nullptr) {
    Fail("cannot build the letters of " + name);
  }

  EntryMap entries;
  EntryMap exact_only_entries;
  const KeyEncoder encoder(*token_dictionary, KeyEncoder::kLastTokenFirst);
  std::string key;
  std::map<std::string, uint32_t> word_ids;
  for (size_t i = 0; i < ids->words.size(); ++i) word_ids[ids->words[i]] = i;
  for (const auto& [word, letters_of_word] : keys) {
    if (!encoder.Key(LetterTokenIds(letters_of_word), &key)) Fail("no key for a word of " + name);
    const auto it = word_ids.find(word);
    const uint32_t word_id = it != word_ids.end() ? it->second : ids->unknown;
    if (exact_only.count(word) != 0) {
      AddEntry(&exact_only_entries, key, word, costs[word], word_id, kExactOnly);
      continue;
    }
    AddEntry(&entries, key, word, costs[word], word_id);
    AddCorrectionKeys(encoder, pairs, letters_of_word, word, costs[word], word_id, &entries);
    // A word is often typed without its accents ("tambien" for "también"):
    // the letters without them are a key of the word too, at the word's own
    // cost, as are their keys with one correction.
    const std::vector<char32_t> plain = Unaccented(letters_of_word);
    if (plain == letters_of_word ||
        !std::all_of(plain.begin(), plain.end(), [&](char32_t c) { return letters.count(c); })) {
      continue;
    }
    if (!encoder.Key(LetterTokenIds(plain), &key)) Fail("no key for a word of " + name);
    AddEntry(&entries, key, word, costs[word], word_id);
    AddCorrectionKeys(encoder, pairs, plain, word, costs[word], word_id, &entries);
  }

  Engine engine = NewEngine(out, name);
  engine.Add(kTokenDictionaryFile, Image(*token_dictionary, name + " letters"),
             proto::SPECIFIED_TYPE_NAME, "TrieTokenDictionary");
  engine.Add(kForwardTokenDictionaryFile, Image(*forward, name + " forward letters"),
             proto::SPECIFIED_TYPE_NAME, "ForwardTokenDictionary");
  engine.Add(kDictionaryFile, StaticDictionaryImage(SortedEntries(std::move(entries)), name),
             proto::STATIC_DICTIONARY_DATA);
  engine.Add(kLanguageModelFile, *lm_image, proto::COMPACT_LOUDS_NGRAM_MODEL_DATA);
  engine.Add(kPredictionLanguageModelFile, LoudsImage(*prediction),
             proto::COMPACT_LOUDS_NGRAM_MODEL_DATA);
  SetDictionaries(&engine, kTokenDictionaryFile, kDictionaryFile, kLanguageModelFile);
  if (!exact_only_entries.empty()) {
    engine.Add(kFormsDictionaryFile,
               StaticDictionaryImage(SortedEntries(std::move(exact_only_entries)), name + " forms"),
               proto::STATIC_DICTIONARY_DATA);
    auto* forms_dictionary = engine.settings.mutable_decoding_dictionary_data_setting()->add_item();
    forms_dictionary->set_dictionary_type(proto::DictionaryDataSetting::SYSTEM_DICTIONARY);
    forms_dictionary->set_data_id(kFormsDictionaryFile);
  }
  engine.settings.mutable_forward_token_dictionary_data_setting()->add_data_id(
      kForwardTokenDictionaryFile);
  // The completions come from the engine's prediction dictionaries: the same
  // words, ranked by the same model; the next words from the prediction model.
  auto* prediction_dictionary =
      engine.settings.mutable_prediction_dictionary_data_setting()->add_item();
  prediction_dictionary->set_dictionary_type(proto::DictionaryDataSetting::SYSTEM_DICTIONARY);
  prediction_dictionary->set_data_id(kDictionaryFile);
  engine.settings.mutable_prediction_language_model_data_setting()->add_data_id(
      kPredictionLanguageModelFile);
  // Completions of what was typed: the auto-completion state decoder
  // completes the letters typed since the last word separator, which the
  // confident state decoder makes one state of, its word the input as typed
  // (a word begun is seldom a word, or a path of words, of its own). Only
  // that prefix is completed, not the words of the best paths: those are
  // corrections already, and completing each of them costs a lookup of every
  // word they begin.
  AddSubStateDecoders(&engine, {StateDecoder::DICTIONARY_STATE_DECODER});
  proto::DecoderSetting* decoder = engine.settings.mutable_decoder_setting();
  StateDecoder* completion = decoder->add_sub_state_decoder();
  completion->set_decoder_type(StateDecoder::AUTO_COMPLETION_STATE_DECODER);
  completion->set_max_prefix_count(1);
  StateDecoder* typed = decoder->add_sub_state_decoder();
  typed->set_decoder_type(StateDecoder::CONFIDENT_STATE_DECODER);
  typed->set_word_from_input_string(true);
  typed->set_lookup_whole_words(false);
  // Completions rank by their scores among the corrections, not after all
  // of them; the typed text, first as a confident candidate, gives its
  // place to the best other candidate unless it is a word.
  decoder->set_boost_non_completion(false);
  decoder->set_confident_path_demotion_threshold(kTypedTextDemotionThreshold);
  // A word over the whole input and the same word over less of it are two
  // candidates: otherwise the typed text's state over the first letters
  // ("tiempo" of "tiempoo"), a confident candidate, takes the place of the
  // word corrected over the whole input.
  decoder->set_candidate_word_id_check(true);
  // One typed word is one word: a path of several words written together
  // ("definetell" for "definately") is no word of the language, so no such
  // path becomes a candidate.
  decoder->set_max_viterbi_candidates_before_multi_state(0);
  // The dictionary walk back from a vertex leaves a path that scores worse
  // than a word's path to the same vertex by more than one correction: a
  // key holds one correction, so such a path spells no word (or one only
  // through several corrections), and the walk is the decoder's main cost.
  decoder->set_state_score_beam(kLatinStateScoreBeam);
  SetLatinCorrector(&engine, CorrectionAlphabet(keys, word_ids));
  engine.Write();
}

// The data set's own test words (kTestWordsFile, beside its schemes): texts
// with the romanization the data set gives them, a text, a tab and the
// romanization a line, which the romanizer checks when it loads the data
// set. A damaged dictionary, token dictionary or model that still loads
// but romanizes nothing, or reads these wrong, is refused there.
void WriteTestWords(const Engine& engine,
                    const std::vector<std::pair<std::string, std::string>>& words) {
  std::string text;
  for (const auto& [word, romanized] : words) absl::StrAppend(&text, word, "\t", romanized, "\n");
  WriteAtomically(engine.dir + "/" + kTestWordsFile, text);
}

// Chinese to Latin: the characters as character tokens, a static
// dictionary from the characters of every word and every character reading
// to its pinyin, a dense bigram model that scores every word alike (the
// list gives no word pairs) and the polyphone words.
void BuildChinese(const std::string& text_dir, const std::string& out) {
  struct Reading {
    std::string text;
    int64_t count;
  };
  struct Character {
    std::string customary;
    std::vector<Reading> readings;
  };
  std::map<char32_t, Character> characters;
  for (const std::string& line : ReadLines(text_dir + "/zh_chars.tsv")) {
    const std::vector<std::string> f = absl::StrSplit(line, '\t');
    if (f.size() != 3) Fail("zh_chars.tsv: bad line");
    Character& character = characters[CodePoints(f[0])[0]];
    character.customary = f[1];
    std::vector<Reading>& readings = character.readings;
    for (absl::string_view item : absl::StrSplit(f[2], ',')) {
      const std::vector<std::string> rc = absl::StrSplit(item, ':');
      readings.push_back({rc[0], std::stoll(rc[1])});
    }
  }
  // How often each text is read each way: a word as the list reads it, as
  // often as the list counts it; a character alone (as a word of the list
  // or not) by its customary reading as often as the list counts it alone
  // (once when it does not), and each other way Unihan reads it at most
  // half as often: that count times the reading's share of the character's
  // counts (each count raised by a half, so that readings listed without
  // one get a share; a character without counts ranks its readings in
  // their order), halved. (Shares alone let a reading the corpus counts
  // mostly inside words win over the customary one: 伍 wu for wǔ.)
  std::map<std::pair<std::string, std::string>, double> counts;
  std::map<std::string, double> alone;  // a character's count as a word
  for (const std::string& line : ReadLines(text_dir + "/zh_words.tsv")) {
    const std::vector<std::string> f = absl::StrSplit(line, '\t');
    if (f.size() != 3) Fail("zh_words.tsv: bad line");
    const double count = std::stod(f[1]);
    counts[{f[0], absl::StrReplaceAll(f[2], {{" ", ""}})}] += count;
    if (CodePoints(f[0]).size() == 1) alone[f[0]] += count;
  }
  // The polyphone words and contexts: texts with their syllables.
  std::vector<std::pair<std::vector<char32_t>, std::vector<std::string>>> polyphone_texts;
  for (const std::string& line : ReadLines(text_dir + "/zh_polyphones.tsv")) {
    const std::vector<std::string> f = absl::StrSplit(line, '\t');
    if (f.size() != 2) Fail("zh_polyphones.tsv: bad line");
    polyphone_texts.emplace_back(CodePoints(f[0]), absl::StrSplit(f[1], ' '));
  }
  // The readings the polyphone texts give each character: one read alone
  // is counted at least kContextReadingShare as often as the customary one,
  // or the decoder keeps the customary one even where the context names the
  // other (切 qiē, which the corpus counts 70 times against 998 for qiè,
  // before 了).
  std::set<std::pair<char32_t, std::string>> context_readings;
  for (const auto& [chars, syllables] : polyphone_texts) {
    for (size_t i = 0; i < chars.size() && i < syllables.size(); ++i) {
      context_readings.insert({chars[i], syllables[i]});
    }
  }
  for (const auto& [c, character] : characters) {
    const std::vector<Reading>& readings = character.readings;
    int64_t sum = 0;
    for (const Reading& r : readings) sum += r.count;
    const std::string text = Utf8(c);
    const auto it = alone.find(text);
    const double own = it != alone.end() ? it->second : 1.0;
    for (size_t i = 0; i < readings.size(); ++i) {
      const double share = sum > 0 ? (readings[i].count + 0.5) / (sum + 0.5 * readings.size())
                                   : 1.0 / (i + 1);
      const bool customary = readings[i].text == character.customary;
      double& count = counts[{text, readings[i].text}];
      double least = customary ? own : own * share * kOtherReadingShare;
      if (!customary && context_readings.count({c, readings[i].text}) > 0) {
        least = std::max(least, own * kContextReadingShare);
      }
      count = std::max(count, least);
    }
  }
  // An entry's costs: the reading's probability among all readings is its
  // value's cost (texts read alike share one value and its payload), the
  // text's probability given the reading, with kChineseWordCost, the cost
  // of the key and value pair; together the probability of the pair.
  double total = 0;
  std::map<std::string, double> reading_counts;
  for (const auto& [entry, count] : counts) {
    reading_counts[entry.second] += count;
    total += count;
  }

  // The model scores every word alike, far below any entry, and the decoder
  // weighs the dictionary's scores against it all but fully: the entries'
  // costs alone rank the readings and the ways to cut a text into words.
  // (With the model's scores over the dictionary's, as by default, every
  // reading of a character outside the model tied.)
  lm::NGramModel model;
  model.order = 2;
  model.ngrams[{lm::kSentenceStart}] = {-99.0f, 0.0f};
  model.ngrams[{lm::kSentenceEnd}] = {0.0f, 0.0f};
  model.ngrams[{lm::kUnknownWord}] = {kChineseModelLogProb, 0.0f};
  absl::StatusOr<lm::IdNGramModel> ids = lm::AssignWordIds(model);
  if (!ids.ok()) Fail(std::string(ids.status().message()));
  absl::StatusOr<std::string> lm_image = lm::WriteArrayBigramModel(*ids);
  if (!lm_image.ok()) Fail(std::string(lm_image.status().message()));

  std::set<char32_t> token_characters;
  for (const auto& [c, character] : characters) token_characters.insert(c);
  const auto tokens = CharacterTokens(token_characters, "the Chinese characters");

  EntryMap entries;
  const KeyEncoder encoder(tokens->dictionary, KeyEncoder::kLastTokenFirst);
  std::string key;
  for (const auto& [entry, count] : counts) {
    const auto& [text, reading] = entry;
    if (!encoder.Key(TokenIds(CodePoints(text)), &key)) Fail("no key for " + text);
    const double reading_count = reading_counts[reading];
    const float key_cost = kChineseWordCost - static_cast<float>(std::log(count / reading_count));
    const float value_cost = -static_cast<float>(std::log(reading_count / total));
    // Each word's reading ends in a space: the decoder's answer holds the
    // words it read apart, and the romanizer writes them so (pinyin is
    // written word by word).
    entries[{key, reading}] = dw::Entry{key, reading + " ", lm::CostCode(key_cost),
                                        ValuePayload(value_cost, ids->unknown, 0)};
  }

  // The polyphone words: each character of a word that has several
  // readings gets the word's reading in the context of the character before
  // it (or the sentence start), itself and the character after it (or 0).
  // The second character of a text of two also gets it after the first
  // wherever that stands (the context of the sentence start, the first
  // character and itself, which the decoder asks for once it has forgotten
  // what came before): 长 after 很 reads cháng whatever follows. The last
  // character of a text of three also gets it after the two before it (the
  // context the decoder asks for first while it is the newest word): 当
  // after 把 and a pronoun reads dàng whatever follows.
  std::map<int32_t, std::vector<pw::Word>> polyphones;
  for (const auto& [chars, syllables] : polyphone_texts) {
    for (size_t i = 0; i < chars.size() && i < syllables.size(); ++i) {
      if (characters[chars[i]].readings.size() < 2) continue;
      const int32_t c = static_cast<int32_t>(chars[i]);
      const int32_t before = i > 0 ? static_cast<int32_t>(chars[i - 1]) : kBeginOfSentence;
      const int32_t after = i + 1 < chars.size() ? static_cast<int32_t>(chars[i + 1]) : 0;
      // The reading as the dictionary's values hold it (with the space
      // that ends a word).
      const std::string reading = syllables[i] + " ";
      polyphones[c].push_back({reading, {before, c, after}, kPolyphoneProbability});
      if (chars.size() == 2 && i == 1) {
        polyphones[c].push_back({reading, {kBeginOfSentence, before, c}, kPolyphoneProbability});
      }
      if (chars.size() == 3 && i == 2) {
        polyphones[c].push_back(
            {reading, {static_cast<int32_t>(chars[0]), before, c}, kPolyphoneProbability});
      }
    }
  }
  // Each character's words in the order of their contexts, which the
  // dictionary then searches by halves (a context's words keep their order).
  std::vector<pw::Character> polyphone_characters;
  for (auto& [c, list] : polyphones) {
    std::stable_sort(list.begin(), list.end(),
                     [](const pw::Word& a, const pw::Word& b) { return a.context < b.context; });
    polyphone_characters.push_back({c, std::move(list)});
  }
  const auto polyphone = pw::Write(polyphone_characters);

  Engine engine = NewEngine(out, kChineseEngine);
  engine.Add(kTokenDictionaryFile, tokens->image, proto::SPECIFIED_TYPE_NAME,
             "SimpleMappingTokenDictionary");
  engine.Add(kDictionaryFile, StaticDictionaryImage(SortedEntries(std::move(entries)), "Chinese"),
             proto::STATIC_DICTIONARY_DATA);
  engine.Add(kLanguageModelFile, *lm_image, proto::ARRAY_BIGRAM_MODEL_DATA);
  engine.Add(kPolyphoneFile, Image(*polyphone, "Chinese polyphones"), proto::SPECIFIED_TYPE_NAME,
             "BasePolyphoneWordDictionary");
  SetDictionaries(&engine, kTokenDictionaryFile, kDictionaryFile, kLanguageModelFile);
  proto::DecoderSetting* decoder = engine.settings.mutable_decoder_setting();
  AddSubStateDecoders(&engine, {StateDecoder::DICTIONARY_STATE_DECODER});
  PassUnknownInputThrough(decoder);
  decoder->set_polyphone_dictionary_data_id(kPolyphoneFile);
  decoder->set_polyphone_fallback_factor(kPolyphoneFallbackFactor);
  decoder->set_use_rt13n_contextual_delegate(true);
  decoder->set_dictionary_score_weight(kChineseDictionaryWeight);
  engine.Write();
  // Test words: characters of one reading alone, which read as it, spread
  // over the code points.
  std::vector<std::pair<std::string, std::string>> test_words;
  std::vector<const std::pair<const char32_t, Character>*> single;
  for (const auto& entry : characters) {
    if (entry.second.readings.size() == 1 && !entry.second.customary.empty() &&
        entry.second.readings[0].text == entry.second.customary &&
        entry.second.readings[0].count > 0) {
      single.push_back(&entry);
    }
  }
  for (size_t i = 0; i < kTestWords && !single.empty(); ++i) {
    const auto* entry = single[i * single.size() / kTestWords];
    test_words.emplace_back(Utf8(entry->first), entry->second.customary);
  }
  WriteTestWords(engine, test_words);
}

// Revised Romanization of the jamo of a syllable in isolation (initial,
// medial and final by their Unicode order); the engine's pronunciation
// generator applies the sound changes between syllables.
constexpr const char* kInitials[19] = {"g", "kk", "n", "d", "tt", "r", "m", "b", "pp", "s",
                                       "ss", "", "j", "jj", "ch", "k", "t", "p", "h"};
constexpr const char* kMedials[21] = {"a",  "ae", "ya", "yae", "eo", "e",  "yeo",
                                      "ye", "o",  "wa", "wae", "oe", "yo", "u",
                                      "wo", "we", "wi", "yu",  "eu", "ui", "i"};
constexpr const char* kFinals[28] = {"", "k", "k", "k", "n", "n", "n", "t", "l", "k",
                                     "m", "l", "l", "l", "p", "l", "m", "p", "p", "t",
                                     "t", "ng", "t", "t", "k", "t", "p", "t"};

// Sound changes between two syllables that the Revised Romanization writes
// and the pronunciation generator does not make: a final's piece directly
// followed by the next initial's piece (two consonant pieces in a row are
// always such a pair) is written as the pair here: 국민 gungmin, 종로 jongno,
// 신라 silla, 설날 seollal, 합니다 hamnida.
struct Assimilation {
  const char* pieces;
  const char* written;
};
constexpr Assimilation kAssimilations[] = {
    {"k_ n_", "ng_ n_"}, {"k_ m_", "ng_ m_"}, {"k_ r_", "ng_ n_"}, {"t_ n_", "n_ n_"},
    {"t_ m_", "n_ m_"},  {"t_ r_", "n_ n_"},  {"p_ n_", "m_ n_"},  {"p_ m_", "m_ m_"},
    {"p_ r_", "m_ n_"},  {"m_ r_", "m_ n_"},  {"ng_ r_", "ng_ n_"}, {"n_ r_", "l_ l_"},
    {"l_ n_", "l_ l_"},  {"l_ r_", "l_ l_"},
};
// ㄱ, ㄷ, ㅂ (and the finals that sound as them) before 하, 해, 히, 혀 are
// aspirated, as in the predicates made with them (생각하다 saenggakada,
// 막히다 makida, 답답해 dapdapae, 닫히다 dachida); before any other
// syllable of ㅎ, or before 학, 합, 항, 행 (nouns: 입학 iphak, 집합
// jiphap, 급행 geuphaeng), the ㅎ is kept. Listed nouns (korean_sound_changes.cc)
// keep it everywhere.
constexpr Assimilation kAspirations[] = {
    {"k_ h_ a_", "k_ a_"},           {"k_ h_ ae_", "k_ ae_"},
    {"k_ h_ i_", "k_ i_"},           {"k_ h_ yeo_", "k_ yeo_"},
    {"t_ h_ a_", "t_ a_"},           {"t_ h_ ae_", "t_ ae_"},
    {"t_ h_ i_", "ch_ i_"},          {"t_ h_ yeo_", "ch_ yeo_"},
    {"p_ h_ a_", "p_ a_"},           {"p_ h_ ae_", "p_ ae_"},
    {"p_ h_ i_", "p_ i_"},           {"p_ h_ yeo_", "p_ yeo_"},
    {"k_ h_ a_ k_", "k_ h_ a_ k_"},  {"t_ h_ a_ k_", "t_ h_ a_ k_"},
    {"p_ h_ a_ k_", "p_ h_ a_ k_"},  {"k_ h_ a_ p_", "k_ h_ a_ p_"},
    {"t_ h_ a_ p_", "t_ h_ a_ p_"},  {"p_ h_ a_ p_", "p_ h_ a_ p_"},
    {"k_ h_ ae_ ng_", "k_ h_ ae_ ng_"}, {"t_ h_ ae_ ng_", "t_ h_ ae_ ng_"},
    {"p_ h_ ae_ ng_", "p_ h_ ae_ ng_"},
    {"k_ h_ a_ ng_", "k_ h_ a_ ng_"},  {"t_ h_ a_ ng_", "t_ h_ a_ ng_"},
    {"p_ h_ a_ ng_", "p_ h_ a_ ng_"},
    // 혁, 현, 혈, 협, 형 (집현전 Jiphyeonjeon); 혀 of a predicate ends
    // in nothing or in ㅆ.
    {"k_ h_ yeo_ k_", "k_ h_ yeo_ k_"}, {"k_ h_ yeo_ n_", "k_ h_ yeo_ n_"},
    {"k_ h_ yeo_ l_", "k_ h_ yeo_ l_"}, {"k_ h_ yeo_ p_", "k_ h_ yeo_ p_"},
    {"k_ h_ yeo_ ng_", "k_ h_ yeo_ ng_"}, {"t_ h_ yeo_ k_", "t_ h_ yeo_ k_"},
    {"t_ h_ yeo_ n_", "t_ h_ yeo_ n_"}, {"t_ h_ yeo_ l_", "t_ h_ yeo_ l_"},
    {"t_ h_ yeo_ p_", "t_ h_ yeo_ p_"}, {"t_ h_ yeo_ ng_", "t_ h_ yeo_ ng_"},
    {"p_ h_ yeo_ k_", "p_ h_ yeo_ k_"}, {"p_ h_ yeo_ n_", "p_ h_ yeo_ n_"},
    {"p_ h_ yeo_ l_", "p_ h_ yeo_ l_"}, {"p_ h_ yeo_ p_", "p_ h_ yeo_ p_"},
    {"p_ h_ yeo_ ng_", "p_ h_ yeo_ ng_"},
    // 합니다 after them is the predicate's ending (생각합니다).
    {"k_ h_ a_ p_ n_", "k_ a_ m_ n_"}, {"t_ h_ a_ p_ n_", "t_ a_ m_ n_"},
    {"p_ h_ a_ p_ n_", "p_ a_ m_ n_"},
};
// The cost of every entry of the sound-piece dictionary: a pair of pieces
// written as one entry costs what one piece does, so the decoders take it
// over its two pieces.
constexpr float kPieceCost = 1.0f;

// A piece of the generator as it is written: a final carried over without
// its mark.
absl::string_view WrittenPiece(absl::string_view piece) {
  if (piece.size() > 1 && piece[0] == KoreanPronunciationGenerator::kCarriedOverMark) {
    piece.remove_prefix(1);
  }
  return piece;
}

// The generator's pieces of a word, syllable by syllable (a final carried
// over to the next syllable among its own syllable's pieces); false when
// the generator cannot rewrite the word.
bool SyllablePieces(const KoreanPronunciationGenerator& generator, const std::u32string& word,
                    std::vector<std::vector<std::string>>* pieces) {
  std::string text;
  for (char32_t c : word) text += Utf8(c);
  std::vector<std::string> all;
  if (!generator.GetKoreanPronunciation(text, &all)) return false;
  pieces->clear();
  size_t next = 0;
  for (char32_t c : word) {
    const int s = static_cast<int>(c) - KoreanDataUtils::kHangulMinUnicodeValue;
    const size_t count = (s / 588 != 11 ? 1 : 0) + 1 + (s % 28 != 0 ? 1 : 0);
    if (next + count > all.size()) return false;
    pieces->emplace_back(all.begin() + next, all.begin() + next + count);
    next += count;
  }
  return next == all.size();
}

// A listed word's entries (korean_sound_changes.h): the whole word from its
// pieces to its romanization, unless it is a stem; and, when it ends in a
// final, the word with the next syllable's initial (for the silent one, with
// its vowel) from their pieces to their romanization, for every initial but
// ㅎ (kAspirations writes it) and for the vowels of endings (아, 어, 으, 이,
// 여); a stem with the initial and vowel of each of its endings, with 아,
// 어 (and before what follows them in an ending), and the same pieces read
// as 하, 허 before what follows those. Keys are pieces joined by
// spaces, without the space after the last one.
void AddListedWord(const KoreanPronunciationGenerator& generator, const korean::ListedWord& listed,
                   std::map<std::string, std::string>* entries) {
  constexpr int kSilentInitial = 11, kH = 18;
  std::u32string word;
  std::vector<bool> n_insertion;
  bool stem = false;
  for (char32_t c : CodePoints(listed.hangul)) {
    if (c == U'+') {
      n_insertion.resize(word.size() + 1);
      n_insertion[word.size()] = true;
    } else if (c == U'-') {
      stem = true;
    } else {
      word.push_back(c);
    }
  }
  n_insertion.resize(word.size() + 1);
  // cut: 0 none, 1 after the next syllable's initial, 2 after its vowel.
  const auto add = [&](const std::u32string& text, size_t whole, int cut) {
    std::vector<std::vector<std::string>> pieces;
    if (!SyllablePieces(generator, text, &pieces)) Fail("the generator cannot rewrite a listed word");
    const std::vector<korean::Written> written = korean::Romanize(text, listed.kind, n_insertion);
    if (written.size() != text.size()) Fail("cannot romanize a listed word");
    std::string key, value;
    for (size_t i = 0; i < text.size(); ++i) {
      std::vector<std::string> keep = pieces[i];
      std::string w = written[i].initial + written[i].vowel + written[i].final;
      if (i == whole) {
        // The next syllable's initial (the silent one has no piece; then
        // its vowel), or its initial and vowel.
        const bool silent = (static_cast<int>(text[i]) - KoreanDataUtils::kHangulMinUnicodeValue) /
                                588 == kSilentInitial;
        keep.resize(silent ? 1 : cut);
        w = written[i].initial + (silent || cut == 2 ? written[i].vowel : "");
      }
      for (const std::string& piece : keep) key += (key.empty() ? "" : " ") + piece;
      value += w;
    }
    entries->emplace(key, value);
  };
  if (!stem) add(word, word.size(), 0);
  const int last = static_cast<int>(word.back()) - KoreanDataUtils::kHangulMinUnicodeValue;
  if (last % 28 == 0) return;
  if (stem) {
    // The endings' first syllables: a stem's pieces alone (놓 n_ o_ t_)
    // are those of other syllables too (놋, 낫 of 낫다), so the key holds
    // the ending's vowel (닿고, not 바닷가).
    for (char32_t ending : std::u32string(U"고게겠기다더던도든지자죠네는니나냐소습으이여")) {
      add(word + ending, word.size(), 2);
    }
    // 아 and 어 after ㅎ are the pieces of 하 and 허 (좋아 and 조하, 닿아
    // and 다하다): the stem with 아, 어 drops the ㅎ, but with 하, 허 and
    // the beginning of what follows them in a predicate's endings keeps
    // it (다하다, 직조할). A stem with another final (익-) has no such
    // pieces.
    constexpr int kFinalH = 27;
    std::u32string open = word;
    open.back() = static_cast<char32_t>(open.back() - last % 28);  // 닿 -> 다
    for (const std::u32string ending : {U"아", U"어"}) {
      add(word + ending, word.size(), 2);
      const std::u32string past(1, ending[0] + 20);  // 았, 었
      for (char32_t next : std::u32string(U"요서야")) {
        add(word + ending + next, word.size() + 1, 2);
      }
      for (char32_t next : std::u32string(U"다는고습지어으")) {
        add(word + past + next, word.size() + 1, 1);
      }
      if (last % 28 != kFinalH) continue;
      const std::u32string ha(1, ending[0] + (U'하' - U'아'));  // 하, 허
      for (char32_t next : std::u32string(U"다고는니면며여지기게겠던도세시자라")) {
        add(open + ha + next, open.size() + 1, 2);
      }
      for (char32_t final : {4, 8, 16, 17}) {  // 한 할 함 합
        add(open + static_cast<char32_t>(ha[0] + final), open.size() + 1, 0);
      }
    }
    return;
  }
  for (int initial = 0; initial < kH; ++initial) {
    if (initial == kSilentInitial) continue;
    add(word + static_cast<char32_t>(KoreanDataUtils::kHangulMinUnicodeValue + initial * 588),
        word.size(), 1);
  }
  for (int vowel : {0, 4, 18, 20, 6}) {  // ㅏ ㅓ ㅡ ㅣ ㅕ
    add(word + static_cast<char32_t>(KoreanDataUtils::kHangulMinUnicodeValue +
                                     kSilentInitial * 588 + vowel * 28),
        word.size(), 2);
  }
}

// Korean to Latin, two ways. Syllables: the syllables as tokens keyed by
// their letters, the jamo combiner's pairs, and a static dictionary from
// each syllable token to its romanization in isolation. Sound pieces (what
// the engine's decoders read): the pronunciation generator rewrites a word
// into pieces such as "h_ a_ n_", whose characters (letters, "_" and the
// space between pieces) are tokens of their own, and a static dictionary
// maps every piece the generator makes to itself; the sound changes between
// syllables are the generator's, but for the assimilations above, which are
// entries of their own. A word the generator cannot rewrite (one
// with a compound final such as 닭 or 없다) reaches the decoders as typed, so
// the syllables are tokens there too, each mapped to its romanization in
// isolation as a piece ("dak_").
void BuildKorean(const std::string& out) {
  std::vector<korean_dictionary_writer::Token> tokens;
  for (int32_t c = KoreanDataUtils::kHangulMinUnicodeValue;
       c <= KoreanDataUtils::kHangulMaxUnicodeValue; ++c) {
    std::string letters;
    if (!KoreanDataUtils::GetHangulToken(c, /*compat=*/true, &letters)) Fail("bad syllable");
    tokens.push_back({letters, MakeCharacterTokenId(static_cast<char32_t>(c), kTokenCategory)});
  }
  const auto token_dictionary = korean_dictionary_writer::WriteKoreanTokenDictionary(
      tokens, kTokenCategory, kKoreanLanguage, /*reversed_keys=*/false);
  if (token_dictionary == nullptr) Fail("cannot build the Korean syllables");
  const KoreanSMTokenDictionary combiner(kTokenCategory, kKoreanLanguage,
                                         proto::KoreanSMTokenDictionaryMetaData::ROMAJA,
                                         korean_dictionary_writer::ModernJamoPairs());

  EntryMap entries;
  const KeyEncoder encoder(*token_dictionary, KeyEncoder::kReadingOrder);
  std::string key;
  std::map<char32_t, std::string> isolated;  // syllable -> romanization
  for (int32_t c = KoreanDataUtils::kHangulMinUnicodeValue;
       c <= KoreanDataUtils::kHangulMaxUnicodeValue; ++c) {
    const int32_t s = c - KoreanDataUtils::kHangulMinUnicodeValue;
    const std::string value =
        std::string(kInitials[s / 588]) + kMedials[(s / 28) % 21] + kFinals[s % 28];
    if (!encoder.Key({MakeCharacterTokenId(static_cast<char32_t>(c), kTokenCategory)}, &key)) {
      Fail("no key for a syllable");
    }
    AddEntry(&entries, key, value, 0.0f, 0);
    isolated[static_cast<char32_t>(c)] = value;
  }

  // Every piece of every syllable, alone and before a syllable with the
  // silent initial (where a final carries over).
  const KoreanPronunciationGenerator generator;
  std::set<std::string> pieces;
  for (int32_t c = KoreanDataUtils::kHangulMinUnicodeValue;
       c <= KoreanDataUtils::kHangulMaxUnicodeValue; ++c) {
    for (const std::string& word : {Utf8(c), Utf8(c) + "\uC544"}) {
      for (absl::string_view piece : absl::StrSplit(generator.NormalizeInput(word), ' ',
                                                    absl::SkipEmpty())) {
        pieces.emplace(piece);
      }
    }
  }
  std::set<char32_t> piece_characters = {U' '};
  for (const std::string& piece : pieces) {
    for (char32_t c : CodePoints(piece)) piece_characters.insert(c);
  }
  for (const auto& [syllable, value] : isolated) piece_characters.insert(syllable);
  const auto piece_tokens = CharacterTokens(piece_characters, "the Korean sound pieces");
  EntryMap piece_entries;
  const KeyEncoder piece_encoder(piece_tokens->dictionary, KeyEncoder::kLastTokenFirst);
  // The model: no words of its own, so that every entry costs the same; the
  // engine runs its Viterbi search only with a model.
  lm::NGramModel model;
  model.order = 2;
  model.ngrams[{lm::kSentenceStart}] = {-99.0f, 0.0f};
  model.ngrams[{lm::kSentenceEnd}] = {-1.0f, 0.0f};
  model.ngrams[{lm::kUnknownWord}] = {-1.0f, 0.0f};
  absl::StatusOr<lm::IdNGramModel> ids = lm::AssignWordIds(model);
  if (!ids.ok()) Fail(std::string(ids.status().message()));
  absl::StatusOr<std::string> lm_image = lm::WriteArrayBigramModel(*ids);
  if (!lm_image.ok()) Fail(std::string(lm_image.status().message()));
  // A piece (or pair) is followed by the space before the next piece in the
  // input, which no word may leave uncovered: each is an entry alone (at the
  // word's end) and with that space, which its value keeps, so that the
  // candidate's text is the pieces separated by spaces.
  const auto add_pieces = [&](const std::string& text, const std::string& written) {
    for (const char* space : {"", " "}) {
      if (!piece_encoder.Key(TokenIds(CodePoints(text + space)), &key)) {
        Fail("no key for a sound piece");
      }
      AddEntry(&piece_entries, key, written + space, kPieceCost, ids->unknown);
    }
  };
  std::map<std::string, std::string> changes;  // pieces -> written
  for (const Assimilation& a : kAssimilations) changes[a.pieces] = a.written;
  // The piece of a final of one consonant (ㄱ ㄴ ㄹ ㅂ ㅇ, as the syllables of
  // kAspirations end) -> its piece carried over to a vowel (k_ -> -g_).
  std::map<std::string, std::string> carried_over;
  for (const int final : {1, 4, 8, 17, 21}) {
    const std::u32string syllable(1, static_cast<char32_t>(U'가' + final));
    std::vector<std::vector<std::string>> alone, before_vowel;
    if (!SyllablePieces(generator, syllable, &alone) ||
        !SyllablePieces(generator, syllable + U'아', &before_vowel)) {
      Fail("the generator cannot rewrite a final");
    }
    carried_over[alone[0].back()] = before_vowel[0].back();
  }
  for (const Assimilation& a : kAspirations) {
    changes[a.pieces] = a.written;
    // One that ends in the final it keeps also with each assimilation of
    // that final, which would otherwise tie with it (역행렬 yeokhaengnyeol
    // over the aspirated 역해 and ng_ r_), and with that final carried over
    // to a vowel (급행열차 geuphaengyeolcha, 입학을 iphageul).
    const absl::string_view pieces = a.pieces, written = a.written;
    const size_t space = pieces.rfind(' ');
    const absl::string_view final_piece = pieces.substr(space + 1);
    if (!absl::EndsWith(written, absl::StrCat(" ", final_piece))) continue;
    const auto carried = carried_over.find(std::string(final_piece));
    if (carried != carried_over.end()) {  // not after a vowel that ends it (k_ h_ a_)
      changes[absl::StrCat(pieces.substr(0, space + 1), carried->second)] =
          absl::StrCat(written.substr(0, written.size() - final_piece.size()),
                       WrittenPiece(carried->second));
    }
    for (const Assimilation& b : kAssimilations) {
      const std::vector<absl::string_view> pair = absl::StrSplit(b.pieces, ' ');
      if (pair[0] != final_piece) continue;
      changes[absl::StrCat(pieces, " ", pair[1])] =
          absl::StrCat(written.substr(0, written.size() - final_piece.size()), b.written);
    }
  }
  // ㄴ inserted before the elements that take it after any final: from the
  // final's piece (the letter carried over, or ng_) through the element's
  // own final, as it sounds at the end or before a consonant (also with
  // the change it makes with that consonant) and carried over before a
  // vowel (솜이불을 somnibureul). The pieces before the element's final
  // begin with the final carried over, which the generator marks: common
  // words with the element's sounds (기부, 시부모, 지불: g_ i_ b_ u_, but
  // 각이불 -g_ i_ b_ u_) take no ㄴ.
  for (const std::u32string& element : korean::InsertingElements()) {
    for (int final = 1; final < 28; ++final) {
      const std::u32string text =
          static_cast<char32_t>(KoreanDataUtils::kHangulMinUnicodeValue + final) + element;
      // The element alone, and before a vowel.
      const std::u32string before_vowel = text + U'아';
      std::vector<std::vector<std::string>> syllables, carried;
      if (!SyllablePieces(generator, text, &syllables) ||
          !SyllablePieces(generator, before_vowel, &carried)) {
        continue;  // a compound final
      }
      std::vector<bool> insertion(before_vowel.size());
      insertion[1] = true;
      const std::vector<korean::Written> written =
          korean::Romanize(text, korean::Kind::kNoun, insertion);
      const std::vector<korean::Written> written_carried =
          korean::Romanize(before_vowel, korean::Kind::kNoun, insertion);
      if (written.size() != text.size() || written_carried.size() != before_vowel.size()) {
        Fail("cannot romanize an inserting element");
      }
      // Up to the last vowel.
      std::string key = syllables[0].back(), value = written[0].final;
      for (size_t i = 1; i < text.size(); ++i) {
        const bool last = i + 1 == text.size();
        const size_t count = syllables[i].size() - (last && written[i].final.size() ? 1 : 0);
        for (size_t j = 0; j < count; ++j) key += " " + syllables[i][j];
        value += written[i].initial + written[i].vowel + (last ? "" : written[i].final);
      }
      const std::string& last_final = written.back().final;
      if (last_final.empty()) {
        changes[key] = value;
        continue;
      }
      const std::string& coda = syllables.back().back();
      changes[key + " " + coda] = value + last_final;
      changes[key + " " + carried[text.size() - 1].back()] =
          value + written_carried[text.size()].initial;
      for (const Assimilation& a : kAssimilations) {
        if (absl::StartsWith(a.pieces, coda + " ")) {
          changes[absl::StrCat(key, " ", a.pieces)] = absl::StrCat(value, " ", a.written);
        }
      }
    }
  }
  // The listed words and stems: their own changes win over the rules above.
  std::map<std::string, std::string> listed;
  for (const korean::ListedWord& word : korean::ListedWords()) {
    AddListedWord(generator, word, &listed);
  }
  for (const std::string& stem : korean::ShadeVariants()) {
    AddListedWord(generator, {stem.c_str(), korean::Kind::kPredicate}, &listed);
  }
  for (const std::string& compound : korean::InsertingCompounds()) {
    AddListedWord(generator,
                  {compound.c_str(),
                   compound.back() == '-' ? korean::Kind::kPredicate : korean::Kind::kNoun},
                  &listed);
  }
  for (auto& [text, written] : listed) changes[text] = std::move(written);
  for (const std::string& piece : pieces) add_pieces(piece, std::string(WrittenPiece(piece)));
  for (const auto& [text, written] : changes) add_pieces(text, written);
  // The space after what no piece covers (a letter or a digit the engine
  // passes through: "K r_ o_" for K로) is an entry of its own; elsewhere a
  // piece with its space costs less than the two.
  if (!piece_encoder.Key(TokenIds({U' '}), &key)) Fail("no key for the space");
  AddEntry(&piece_entries, key, " ", kPieceCost, ids->unknown);
  // A word as typed has no spaces; its syllables' romanizations join as
  // they are.
  for (const auto& [syllable, value] : isolated) {
    if (!piece_encoder.Key(TokenIds({syllable}), &key)) Fail("no key for a syllable");
    AddEntry(&piece_entries, key, value, kPieceCost, ids->unknown);
  }
  // Such a word holds a syllable with a compound final: the syllable with
  // each syllable that commonly follows it, and with the pairs of syllables
  // whose own changes meet it (없습니다 eopseumnida), written as a whole;
  // the pairs also alone. One entry over two or three syllables costs what
  // one syllable does, so the decoders take it.
  const auto add_syllables = [&](const std::u32string& text) {
    if (!piece_encoder.Key(TokenIds(std::vector<char32_t>(text.begin(), text.end())), &key)) {
      Fail("no key for syllables");
    }
    const std::string written = korean::RomanizeText(text);
    if (written.empty()) Fail("cannot romanize a listed syllable");
    AddEntry(&piece_entries, key, written, kPieceCost, ids->unknown);
  };
  for (const std::u32string& pair : korean::FollowingPairs()) add_syllables(pair);
  for (const std::u32string& syllable : korean::CompoundFinalSyllables()) {
    for (const std::u32string& next : korean::FollowingSyllables()) add_syllables(syllable + next);
    for (const std::u32string& pair : korean::FollowingPairs()) add_syllables(syllable + pair);
    for (const std::u32string& middle : korean::MiddleSyllables()) {
      add_syllables(syllable + middle);
      for (const std::u32string& next : korean::ChangingSyllables()) {
        add_syllables(syllable + middle + next);
      }
    }
  }
  // 없 after a final (of a noun: 맛없다 madeopda, 끝없이 kkeudeopsi, 자발없다
  // jabareopda), which is read as at a word's end before it and carries
  // over: the final's syllable with 없, and with 없 and each syllable that
  // commonly follows it. (Not ㄴ, ㅁ, ㅇ, which the syllables as they are
  // write the same way, nor the rarer finals.)
  for (int32_t c = KoreanDataUtils::kHangulMinUnicodeValue;
       c <= KoreanDataUtils::kHangulMaxUnicodeValue; ++c) {
    const int final = (c - KoreanDataUtils::kHangulMinUnicodeValue) % 28;
    if (final != 1 && final != 8 && final != 17 && final != 19 && final != 23 && final != 25) {
      continue;
    }
    const std::u32string pair = {static_cast<char32_t>(c), U'없'};
    add_syllables(pair);
    for (char32_t next : std::u32string(U"다이어는을")) add_syllables(pair + next);
  }

  Engine engine = NewEngine(out, kKoreanEngine);
  engine.Add(kSyllableTokenDictionaryFile, Image(*token_dictionary, "Korean syllables"),
             proto::SPECIFIED_TYPE_NAME, "KoreanTokenDictionary");
  engine.Add(kJamoCombinerFile, Image(combiner, "Korean jamo pairs"), proto::SPECIFIED_TYPE_NAME,
             "KoreanSMTokenDictionary");
  engine.Add(kSyllableDictionaryFile,
             StaticDictionaryImage(SortedEntries(std::move(entries)), "Korean syllables"),
             proto::STATIC_DICTIONARY_DATA);
  engine.Add(kTokenDictionaryFile, piece_tokens->image, proto::SPECIFIED_TYPE_NAME,
             "SimpleMappingTokenDictionary");
  engine.Add(kDictionaryFile,
             StaticDictionaryImage(SortedEntries(std::move(piece_entries)), "Korean sound pieces",
                                   "DATrie"),
             proto::STATIC_DICTIONARY_DATA);
  engine.Add(kLanguageModelFile, *lm_image, proto::ARRAY_BIGRAM_MODEL_DATA);
  SetDictionaries(&engine, kTokenDictionaryFile, kDictionaryFile, kLanguageModelFile);
  AddSubStateDecoders(&engine, {StateDecoder::DICTIONARY_STATE_DECODER});
  PassUnknownInputThrough(engine.settings.mutable_decoder_setting());
  engine.settings.mutable_decoder_setting()->set_input_normalizer_name(
      "KoreanPronunciationGenerator");
  engine.Write();
  // Test words: syllables alone (each initial, with a medial and a final of
  // one consonant or none), which read as in isolation.
  constexpr int kSimpleFinals[] = {0, 1, 4, 8, 16, 17, 21};
  std::vector<std::pair<std::string, std::string>> test_words;
  for (int initial = 0; initial < 19; ++initial) {
    const int medial = initial * 8 % 21;
    const int last = kSimpleFinals[initial % std::size(kSimpleFinals)];
    const char32_t syllable = static_cast<char32_t>(0xAC00 + (initial * 21 + medial) * 28 + last);
    test_words.emplace_back(Utf8(syllable), std::string(kInitials[initial]) + kMedials[medial] +
                                                kFinals[last]);
  }
  WriteTestWords(engine, test_words);
}

}  // namespace
}  // namespace i18n_input::engine::hmm::data_sets

int main(int argc, char** argv) {
  namespace ds = i18n_input::engine::hmm::data_sets;
  // One Latin typing data set of its own words and models (a test's small
  // one): OUTPUT_DIR/NAME; the word list's forms are its words unless
  // listed apart.
  if (argc == 7 && std::string(argv[1]) == "--latin") {
    ds::BuildLatin(argv[2], argv[3], argv[3], argv[4], argv[5], argv[6]);
    return 0;
  }
  if (argc == 8 && std::string(argv[1]) == "--latin") {
    ds::BuildLatin(argv[2], argv[3], argv[4], argv[5], argv[6], argv[7]);
    return 0;
  }
  // The Chinese data set alone, from the text the extraction wrote (to try
  // the readings of a changed extraction without the other data sets).
  if (argc == 4 && std::string(argv[1]) == "--chinese") {
    ds::BuildChinese(argv[2], argv[3]);
    return 0;
  }
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: input_engine_data TEXT_DIR DEMO_DATA_DIR TYPING_TEXT_DIR OUTPUT_DIR\n"
                 "       input_engine_data --latin NAME WORDS [FORMS] ARPA PREDICTION_ARPA "
                 "OUTPUT_DIR\n"
                 "       input_engine_data --chinese TEXT_DIR OUTPUT_DIR\n");
    return 2;
  }
  const std::string text = argv[1], demo = argv[2], typing = argv[3], out = argv[4];
  ds::BuildLatin(ds::kEnglishEngine, text + "/en_words.txt", text + "/en_forms.txt",
                 demo + "/lm_en.arpa", typing + "/lm_en.arpa", out);
  ds::BuildLatin(ds::kSpanishEngine, text + "/es_words.txt", text + "/es_forms.txt",
                 demo + "/lm_es.arpa", typing + "/lm_es.arpa", out);
  ds::BuildChinese(text, out);
  ds::BuildKorean(out);
  return 0;
}
