// Writes seed inputs for a Korean token dictionary fuzz target
// (TOKEN_MODEL_CLASS) into the directory named by the first argument: images
// written by the dictionaries' own Persist, each followed by a few query
// bytes (syllables, jamo and a target letter).
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/korean_sm_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/korean_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/testing/korean_dictionary_writer.h"
#include "i18n/input/engine/lib/internal/testing/chunk_bytes.h"

using namespace i18n_input::engine;       // NOLINT: a small program
using namespace i18n_input::engine::hmm;  // NOLINT

namespace {

using Seeds = std::vector<std::pair<std::string, std::string>>;

// U+AC00, U+3131 U+314F, the target letter B.
constexpr char kQuery[] = "\xEA\xB0\x80\xE3\x84\xB1\xE3\x85\x8F" "B";

[[maybe_unused]] Seeds SeedsOf(const KoreanTokenDictionary*) {
  Seeds seeds;
  const std::vector<korean_dictionary_writer::Token> tokens = {
      {"%", 0x20000001},
      {"\xE3\x84\xB1\xE3\x85\x8F", 0x20800002},                          // U+3131 U+314F
      {"\xE3\x84\xB1\xE3\x85\x8F\xE3\x84\xB1\xE3\x85\x85", 0x20000003},  // + U+3131 U+3145
      {"\xE3\x84\xB1", 0x20200004}};                                     // U+3131
  for (bool reversed : {false, true}) {
    const auto dictionary =
        korean_dictionary_writer::WriteKoreanTokenDictionary(tokens, 1, 26, reversed);
    seeds.emplace_back(reversed ? "korean_reversed" : "korean",
                       chunk_bytes::PersistedBytes(*dictionary) + kQuery);
  }
  return seeds;
}

[[maybe_unused]] Seeds SeedsOf(const KoreanSMTokenDictionary*) {
  Seeds seeds;
  for (auto mode : {proto::KoreanSMTokenDictionaryMetaData::GENERAL,
                    proto::KoreanSMTokenDictionaryMetaData::ROMAJA}) {
    const KoreanSMTokenDictionary dictionary(1, 26, mode,
                                             korean_dictionary_writer::ModernJamoPairs());
    seeds.emplace_back(mode == proto::KoreanSMTokenDictionaryMetaData::GENERAL ? "sm_general"
                                                                               : "sm_romaja",
                       chunk_bytes::PersistedBytes(dictionary) + kQuery);
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  for (const auto& [name, image] : SeedsOf(static_cast<const TOKEN_MODEL_CLASS*>(nullptr))) {
    std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary | std::ios::trunc);
    out << image;
    if (!out || image.empty()) return 1;
  }
  return 0;
}
