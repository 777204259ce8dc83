// Romanization of Japanese prose: the Japanese romanizer engine (reading by
// the tokenizer over the project's data set, then romaji) against ICU's
// Any-Latin transform on the same lines. The text is the Japanese manual
// page of bash from Debian's manpages-ja (installed by scripts/setup),
// pinned by SHA-256; its roff markup is stripped and every line holding a
// non-ASCII character is kept. Items are characters (code points).
//
// The two do different things: ICU writes each kana by itself and kanji in
// Chinese pinyin, while the engine reads kanji in context as Japanese words.
#include <openssl/sha.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "benchmark/benchmark.h"
#include "nlp/plimm/translit/ikuro/ikuro_translit_model.h"

namespace {

constexpr char kManualPage[] = "/usr/share/man/ja/man1/bash.1.gz";
// manpages-ja 0.5.0.0.20221215+dfsg-1.
constexpr char kManualPageSha256[] =
    "f862e4f985e25e7764b3b85f806b48d82bb953d6b9f1aea600ca7d51abd46f98";

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "ja_romanizer_benchmark: %s\n", message.c_str());
  std::exit(1);
}

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 0xF]);
  }
  return hex;
}

std::string Gunzip(const std::string& compressed) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) Fail("inflateInit2");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  char buffer[1 << 16];
  int result;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof(buffer);
    result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) Fail("the manual page does not inflate");
    out.append(buffer, sizeof(buffer) - stream.avail_out);
  } while (result != Z_STREAM_END);
  inflateEnd(&stream);
  return out;
}

// The text of the roff lines: requests dropped, font and character escapes
// removed.
std::vector<std::string> JapaneseLines(const std::string& roff) {
  std::vector<std::string> lines;
  for (absl::string_view line : absl::StrSplit(roff, '\n')) {
    if (line.empty() || line[0] == '.' || line[0] == '\'') continue;
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '\\' || i + 1 == line.size()) {
        text.push_back(line[i]);
        continue;
      }
      const char e = line[++i];
      if (e == 'f' && i + 1 < line.size()) {
        ++i;  // \fB, \fR ...
      } else if (e == '(' && i + 2 < line.size()) {
        i += 2;  // \(xx
      } else if (e == '-' || e == 'e') {
        text.push_back(e == '-' ? '-' : '\\');
      }  // \& \, \/ \| and the rest vanish
    }
    bool japanese = false;
    for (unsigned char c : text) japanese |= c >= 0x80;
    if (japanese) lines.push_back(text);
  }
  return lines;
}

int64_t CodePoints(const std::vector<std::string>& lines) {
  int64_t n = 0;
  for (const std::string& line : lines) {
    for (unsigned char c : line) n += (c & 0xC0) != 0x80;
  }
  return n;
}

const std::vector<std::string>& Lines() {
  static const std::vector<std::string>* lines = [] {
    std::ifstream in(kManualPage, std::ios::binary);
    if (!in) Fail(std::string(kManualPage) + " is missing: scripts/setup installs manpages-ja");
    const std::string compressed((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    if (Sha256Hex(compressed) != kManualPageSha256) {
      Fail(std::string(kManualPage) + " is not the pinned version");
    }
    return new std::vector<std::string>(JapaneseLines(Gunzip(compressed)));
  }();
  return *lines;
}

void BM_JapaneseRomanizer(benchmark::State& state) {
  translit::api::TranslitModelConfig config;
  config.model_path = JA_DATA_SET;
  translit::api::IkuroTranslitModel model("ja", config, "", 1, "translate_ondevice");
  if (!model.Load().ok()) Fail("cannot load " + std::string(JA_DATA_SET));
  const std::vector<std::string>& lines = Lines();
  for (auto _ : state) {
    for (const std::string& line : lines) benchmark::DoNotOptimize(model.GetTransliteration(line));
  }
  state.SetItemsProcessed(state.iterations() * CodePoints(lines));
}
BENCHMARK(BM_JapaneseRomanizer)->Unit(benchmark::kMillisecond);

void BM_IcuAnyLatin(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> any_latin(
      icu::Transliterator::createInstance("Any-Latin", UTRANS_FORWARD, status));
  if (U_FAILURE(status)) Fail("ICU has no Any-Latin");
  const std::vector<std::string>& lines = Lines();
  std::string out;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      icu::UnicodeString text = icu::UnicodeString::fromUTF8(line);
      any_latin->transliterate(text);
      out.clear();
      text.toUTF8String(out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * CodePoints(lines));
}
BENCHMARK(BM_IcuAnyLatin)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string>& lines = Lines();
  std::printf("%zu lines, %lld characters\n", lines.size(),
              static_cast<long long>(CodePoints(lines)));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
