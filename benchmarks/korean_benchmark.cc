// Korean text: the pronunciation generator (word by word, as the engine
// applies its input normalizer), the syllable-mapping dictionary's
// breadth-first iterator (the text typed as compatibility jamo, one per
// vertex, every vertex read out) and the Korean syllable-mapping token
// decoder (the same typing, word by word, into a token lattice) against ICU's
// Hangul-Latin transform on the same lines. The text is the first 100,000 characters of
// the Hangul lines of the Korean message catalogs of Debian's coreutils and
// bash (installed by scripts/setup), each pinned by SHA-256. Items are
// characters (code points).
//
// The two do different things: ICU writes each jamo by its letters without
// sound changes, while the generator writes sound pieces with the finals
// carried over to a following silent initial.
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm/internal/decoder/input_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/token_decoder_base.h"
#include "i18n/input/engine/hmm/internal/storage/korean_data_utils.h"
#include "i18n/input/engine/hmm/internal/storage/korean_pronunciation_generator.h"
#include "i18n/input/engine/hmm/internal/storage/korean_sm_token_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/scoped_destroyable_ptr.h"
#include "i18n/input/engine/hmm/internal/storage/testing/korean_dictionary_writer.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "platform/crypto/sha256.h"
#include "tools/segmenter_model/segmenter_corpus.h"

namespace {

struct Catalog {
  const char* package;
  const char* path;
  const char* sha256;
};

const Catalog kCatalogs[] = {
    // coreutils 9.1-1.
    {"coreutils", "/usr/share/locale/ko/LC_MESSAGES/coreutils.mo",
     "64c1ff59eca29e1736c2b02b935bbaf255d0561c8c48530db0966fdfccc3d1a3"},
    // bash 5.2.15-2+b8.
    {"bash", "/usr/share/locale/ko/LC_MESSAGES/bash.mo",
     "43a49fc7e56aed2158b0b2c69522a8668e6b32be92fa7b7ef2659c77182f6828"},
};
constexpr int64_t kCharacters = 100000;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "korean_benchmark: %s\n", message.c_str());
  std::exit(1);
}

int64_t CodePoints(absl::string_view text) {
  int64_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// The Hangul lines of the catalogs in order, the last one cut so that they
// hold kCharacters characters in all.
const std::vector<std::string>& Lines() {
  static const std::vector<std::string>* lines = [] {
    auto* kept = new std::vector<std::string>();
    int64_t characters = 0;
    for (const Catalog& catalog : kCatalogs) {
      std::ifstream in(catalog.path, std::ios::binary);
      if (!in) {
        Fail(std::string(catalog.path) + " is missing: scripts/setup installs " + catalog.package);
      }
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      if (platform::SHA256::HexDigest(bytes) != std::optional<std::string>(catalog.sha256)) {
        Fail(std::string(catalog.path) + " is not the pinned version");
      }
      const absl::StatusOr<std::vector<std::string>> read = segmenter_model::ReadSourceLines(
          {"ko", segmenter_model::CorpusSource::kMessageCatalog, catalog.path, catalog.package});
      if (!read.ok()) Fail(std::string(read.status().message()));
      for (const std::string& line : *read) {
        size_t end = 0;
        while (end < line.size() && characters < kCharacters) {
          ++end;
          while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) ++end;
          ++characters;
        }
        kept->push_back(line.substr(0, end));
        if (characters == kCharacters) return kept;
      }
    }
    Fail("the catalogs hold fewer than 100,000 characters");
  }();
  return *lines;
}

void BM_KoreanPronunciationGenerator(benchmark::State& state) {
  const i18n_input::engine::hmm::KoreanPronunciationGenerator generator;
  const std::vector<std::string>& lines = Lines();
  for (auto _ : state) {
    for (const std::string& line : lines) {
      for (absl::string_view word : absl::StrSplit(line, ' ', absl::SkipEmpty())) {
        benchmark::DoNotOptimize(generator.NormalizeInput(std::string(word)));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_KoreanPronunciationGenerator)->Unit(benchmark::kMillisecond);

// The words of the text as typed keys: each syllable as its compatibility
// jamo, every other character as itself.
const std::vector<std::vector<std::string>>& TypedWords() {
  using i18n_input::engine::hmm::KoreanDataUtils;
  static const auto* words = [] {
    auto* typed = new std::vector<std::vector<std::string>>();
    for (const std::string& line : Lines()) {
      for (absl::string_view word : absl::StrSplit(line, ' ', absl::SkipEmpty())) {
        std::vector<int> code_points;
        i18n_input::engine::string_utils::SplitToUnicodePoints(word, &code_points);
        std::vector<std::string> keys;
        for (int c : code_points) {
          std::string jamo;
          if (!KoreanDataUtils::GetHangulToken(c, true, &jamo)) {
            jamo = i18n_input::engine::string_utils::Char32ToUtf8String(c);
          }
          i18n_input::engine::string_utils::SplitToUTF8Chars(jamo, &keys);
        }
        typed->push_back(std::move(keys));
      }
    }
    return typed;
  }();
  return *words;
}

void BM_KoreanSyllableStates(benchmark::State& state) {
  using namespace i18n_input::engine::hmm;  // NOLINT: one function
  const KoreanSMTokenDictionary dictionary(
      -1, 26, proto::KoreanSMTokenDictionaryMetaData::GENERAL,
      korean_dictionary_writer::ModernJamoPairs());
  scoped_destroyable_ptr<TokenDictionaryBFSIterator> iterator(dictionary.GetBFSIterator());
  const std::vector<std::vector<std::string>>& words = TypedWords();
  for (auto _ : state) {
    for (const std::vector<std::string>& keys : words) {
      iterator->ResetFrom(0);
      for (size_t i = 0; i < keys.size(); ++i) {
        TokenDictBFSIteratorInput input;
        input.start = static_cast<int32_t>(i);
        input.end = static_cast<int32_t>(i + 1);
        input.key = keys[i];
        iterator->Add(input);
        for (iterator->PrepareEntries(input.end); !iterator->Done(); iterator->Next()) {
          TokenValue value;
          benchmark::DoNotOptimize(iterator->GetTokenValue(&value));
        }
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_KoreanSyllableStates)->Unit(benchmark::kMillisecond);

void BM_KoreanSMBFSTokenDecoder(benchmark::State& state) {
  using namespace i18n_input::engine::hmm;  // NOLINT: one function
  const KoreanSMTokenDictionary dictionary(
      -1, 26, proto::KoreanSMTokenDictionaryMetaData::GENERAL,
      korean_dictionary_writer::ModernJamoPairs());
  proto::DecoderSetting setting;
  setting.set_max_input_length(1024);
  setting.set_input_lattice_max_in_edges(8);
  setting.set_token_lattice_max_in_edges(8);
  InputDecoder input;
  input.ResetDecoderSetting(setting);
  SeparatorManager separators;
  std::unique_ptr<TokenDecoderBase> decoder = TokenDecoderBaseRegisterer::CreateByName(
      "KoreanSMBFSTokenDecoder", &input.lattice(), &separators, nullptr, nullptr, {});
  decoder->ResetDecoderSetting(setting);
  decoder->SetTokenDictionary(&dictionary);
  const std::vector<std::vector<std::string>>& words = TypedWords();
  for (auto _ : state) {
    for (const std::vector<std::string>& keys : words) {
      input.ResetFrom(0);
      for (const std::string& key : keys) input.Push({ScoredInput(key, 0)}, kCharacterInput);
      benchmark::DoNotOptimize(decoder->DecodeFrom(0));
    }
  }
  state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_KoreanSMBFSTokenDecoder)->Unit(benchmark::kMillisecond);

void BM_IcuHangulLatin(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> hangul_latin(
      icu::Transliterator::createInstance("Hangul-Latin", UTRANS_FORWARD, status));
  if (U_FAILURE(status)) Fail("ICU has no Hangul-Latin");
  const std::vector<std::string>& lines = Lines();
  std::string out;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      icu::UnicodeString text = icu::UnicodeString::fromUTF8(line);
      hangul_latin->transliterate(text);
      out.clear();
      benchmark::DoNotOptimize(text.toUTF8String(out));
    }
  }
  state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_IcuHangulLatin)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string>& lines = Lines();
  int64_t characters = 0;
  for (const std::string& line : lines) characters += CodePoints(line);
  std::printf("%zu lines, %lld characters\n", lines.size(), static_cast<long long>(characters));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
