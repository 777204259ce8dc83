// Reading and checking UTF-8 text, each against its baseline in the same run:
//  - UnicodeText iteration against a loop written inline with the same
//    lead-byte rule;
//  - CoerceToInterchangeValid (copy, then coerce in place) against ICU's
//    substituting conversion to UTF-16 (u_strFromUTF8WithSub);
//  - SpanInterchangeValid against a plain loop applying the same rule one
//    character at a time.
// Each runs on valid texts of four kinds (Args: 0 English, 1 French and
// German, 2 Russian, 3 Japanese and Chinese), about 64 KiB each.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <unicode/ustring.h>

#include "i18n/utf8/utf8_conversion.h"
#include "util/utf8/unicode_text.h"
#include "util/utf8/unilib.h"

namespace {

// Words picked by a fixed pseudo-random sequence, with commas, full stops
// and line ends, so that the mix of character lengths does not repeat.
const std::string& Text(int64_t kind) {
  static const std::vector<std::string>* const texts = [] {
    const std::vector<std::vector<std::string>> words = {
        {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog", "and",
         "then", "runs", "away", "into", "forest", "where", "nobody", "can", "find", "it"},
        {"l'été", "à", "Zürich", "naïve", "façade", "große", "Straße", "ñandú", "où",
         "très", "bientôt", "garçon", "Mädchen", "über", "déjà", "crème", "brûlée", "le",
         "und", "coût"},
        {"привет", "как", "дела", "хорошо", "спасибо", "сегодня", "погода", "очень",
         "хорошая", "мы", "идём", "в", "парк", "завтра", "будет", "дождь", "и", "ветер",
         "город", "река"},
        {"今日", "は", "良い", "天気", "です", "我们", "去", "公园", "吧", "明日", "雨",
         "が", "降る", "でしょう", "东京", "北京", "学校", "先生", "学生", "电脑"},
    };
    // Separators: none, comma, full stop and line end. Japanese and Chinese
    // put no spaces between words and have their own punctuation.
    const char* const separators[][4] = {
        {" ", ", ", ". ", ".\n"},
        {" ", ", ", ". ", ".\n"},
        {" ", ", ", ". ", ".\n"},
        {"", "\u3001", "\u3002", "\u3002\n"},
    };
    auto* out = new std::vector<std::string>();
    for (size_t kind = 0; kind < words.size(); ++kind) {
      const std::vector<std::string>& list = words[kind];
      std::string text;
      uint32_t state = 12345;
      auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 8; };
      while (text.size() < 64 * 1024) {
        text += list[next() % list.size()];
        const uint32_t r = next() % 16;
        text += separators[kind][r == 0 ? 3 : r == 1 ? 2 : r <= 3 ? 1 : 0];
      }
      out->push_back(text);
    }
    return out;
  }();
  return texts->at(kind);
}

void Kinds(benchmark::internal::Benchmark* b) {
  for (int kind = 0; kind < 4; ++kind) b->Arg(kind);
}

// ---------------------------------------------------------------- iteration

void BM_UnicodeTextIteration(benchmark::State& state) {
  const std::string& text = Text(state.range(0));
  UnicodeText t;
  t.PointToUTF8(text.data(), static_cast<int>(text.size()));
  for (auto _ : state) {
    char32 sum = 0;
    for (char32 c : t) sum += c;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_UnicodeTextIteration)->Apply(Kinds);

void BM_InlineLeadByteLoop(benchmark::State& state) {
  const std::string& text = Text(state.range(0));
  for (auto _ : state) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    char32 sum = 0;
    while (p < end) {
      const unsigned char c = *p;
      if (c < 0x80) {
        sum += c;
        p += 1;
      } else if (c < 0xC0) {
        sum += 0xFFFD;
        p += 1;
      } else if (c < 0xE0) {
        sum += ((c & 0x1F) << 6) | (p[1] & 0x3F);
        p += 2;
      } else if (c < 0xF0) {
        sum += ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        p += 3;
      } else {
        sum += ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) |
               (p[3] & 0x3F);
        p += 4;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_InlineLeadByteLoop)->Apply(Kinds);

// ---------------------------------------------------------------- coercion

void BM_CoerceToInterchangeValid(benchmark::State& state) {
  const std::string& text = Text(state.range(0));
  std::string buffer(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(&buffer[0], text.data(), text.size());
    const int replaced = utf8_conversion::CoerceToInterchangeValid(
        &buffer[0], static_cast<int>(buffer.size()), ' ');
    benchmark::DoNotOptimize(replaced);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_CoerceToInterchangeValid)->Apply(Kinds);

void BM_IcuFromUTF8WithSub(benchmark::State& state) {
  const std::string& text = Text(state.range(0));
  std::vector<UChar> buffer(text.size() + 1);
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    int32_t substitutions = 0;
    u_strFromUTF8WithSub(buffer.data(), static_cast<int32_t>(buffer.size()), &length,
                         text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                         &substitutions, &status);
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_IcuFromUTF8WithSub)->Apply(Kinds);

// ---------------------------------------------------------------- validity spans

void BM_SpanInterchangeValid(benchmark::State& state) {
  const std::string& text = Text(state.range(0));
  for (auto _ : state) {
    const int span = UniLib::SpanInterchangeValid(text.data(), static_cast<int>(text.size()));
    benchmark::DoNotOptimize(span);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_SpanInterchangeValid)->Apply(Kinds);

// The same rule, one character at a time: well-formed UTF-8 (no overlong
// forms, surrogates or values above U+10FFFF) of interchange-valid code
// points.
int PlainSpan(const char* data, int len) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(data);
  int i = 0;
  while (i < len) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      if (c < 0x20 ? !(c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D) : c == 0x7F) {
        return i;
      }
      ++i;
      continue;
    }
    int n;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      cp = c & 0x07;
    } else {
      return i;
    }
    if (len - i < n) return i;
    for (int k = 1; k < n; ++k) {
      const unsigned char b = s[i + k];
      if ((b & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (b & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return i;
    if (cp < 0xA0 || (cp >= 0xD800 && cp < 0xE000) || (cp >= 0xFDD0 && cp <= 0xFDEF) ||
        (cp & 0xFFFE) == 0xFFFE) {
      return i;
    }
    i += n;
  }
  return i;
}

void BM_PlainValidityLoop(benchmark::State& state) {
  const std::string& text = Text(state.range(0));
  for (auto _ : state) {
    const int span = PlainSpan(text.data(), static_cast<int>(text.size()));
    benchmark::DoNotOptimize(span);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_PlainValidityLoop)->Apply(Kinds);

}  // namespace
