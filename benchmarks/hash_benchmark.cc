// The word-reading hashes against their one-load form in the same run:
// Fingerprint2011 on 16- to 64-byte keys and MurmurHash64WithSeed on 64-byte
// and 4 KiB keys. The one-load forms below are the same functions written
// with a plain memcpy for every 64-bit word; main() checks first that they
// give the library's values.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/hash/fingerprint2011.h"
#include "util/hash/murmur.h"

namespace {

// ---------------------------------------------------------------- one-load forms

inline uint64_t OneLoad(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof(w));
  return w;
}

constexpr uint64_t kMurmurMul = 0xC6A4A7935BD1E995ULL;

// Takes the input eight bytes at a time, then the 1 to 7 bytes left over, then a final mix. With
// len 20, words is 2 and rest is 4, so the tail starts at byte 16.
uint64_t OneLoadMurmur64(const char* buf, size_t len, uint64_t seed) {
  uint64_t h = seed ^ (len * kMurmurMul);
  const size_t words = len / 8;
  for (size_t i = 0; i < words; ++i) {
    uint64_t k = OneLoad(buf + 8 * i) * kMurmurMul;
    k ^= k >> 47;
    k *= kMurmurMul;
    h = (h ^ k) * kMurmurMul;
  }
  const size_t rest = len & 7;
  if (rest != 0) {
    // Starting from zero fills the bytes past the tail, so nothing beyond len is read. Unlike a
    // whole word, the tail enters h without a mix of its own.
    uint64_t t = 0;
    std::memcpy(&t, buf + 8 * words, rest);
    h = (h ^ t) * kMurmurMul;
  }
  h ^= h >> 47;
  h *= kMurmurMul;
  return h ^ (h >> 47);
}

constexpr uint64_t kShortSeed = 0xEC9B9EE68CF8F8DDULL;
constexpr uint64_t k0 = 0xA5B85C5E198ED849ULL;
constexpr uint64_t k2 = 0xC47B6E9E3A970ED3ULL;
constexpr uint64_t kMul = 0x9DDFEA08EB382D69ULL;

// r must lie between 1 and 63, since 0 would shift by 64, which is undefined.
inline uint64_t Rot(uint64_t v, int r) { return (v >> r) | (v << (64 - r)); }
inline uint64_t ShiftMix(uint64_t v) { return v ^ (v >> 47); }
inline uint64_t Mix16(uint64_t u, uint64_t v) {
  const uint64_t t = (u + v) * kMul;
  return ShiftMix((v ^ (t >> 46) ^ t) * kMul);
}

// Fingerprint2011 of 8 to 64 bytes.
uint64_t OneLoadFingerprint(const char* s, uint64_t n) {
  // Each read takes eight bytes, so off may be at most n - 8.
  auto w = [s](uint64_t off) { return OneLoad(s + off); };
  uint64_t a;
  if (n <= 32) {
    a = OneLoadMurmur64(s, n, kShortSeed);
  } else {
    // Above 32 bytes, one 32-byte block from the start and one from the end are mixed, each begun
    // with a word related to the other end. At n = 48 the second block starts at 16 and shares
    // bytes 16 to 31 with the first; at 64 they just meet.
    a = w(0) + (n + w(n - 16)) * k0;
    const uint64_t z1 = Rot(a + w(24), 52);
    uint64_t c1 = Rot(a, 37);
    a += w(8);
    c1 += Rot(a, 7);
    a += w(16);
    const uint64_t vf = a + w(24);
    const uint64_t vs = z1 + Rot(a, 31) + c1;
    a = w(16) + w(n - 32);
    const uint64_t z2 = Rot(a + w(n - 8), 52);
    uint64_t c2 = Rot(a, 37);
    a += w(n - 24);
    c2 += Rot(a, 7);
    a += w(n - 16);
    const uint64_t wf = a + w(n - 8);
    const uint64_t ws = z2 + Rot(a, 31) + c2;
    const uint64_t r = ShiftMix((vf + ws) * k2 + (wf + vs) * k0);
    a = ShiftMix(r * k0 + vs) * k2;
  }
  const uint64_t c = w(0);
  // With 8 bytes the last word would be the first one again, so a constant takes its place.
  const uint64_t b = n > 8 ? w(n - 8) : k0;
  const uint64_t d = Mix16(c, a + b) * kMul;
  // Unsigned wraparound turns 0 into 2^64 - 2 and 1 into 2^64 - 1, so neither 0 nor 1 is ever
  // returned.
  return d <= 1 ? d - 2 : d;
}

// ---------------------------------------------------------------- benchmarks

std::string Key(size_t n) {
  std::string s(n, '\0');
  // 131 is odd, so the bytes run through all 256 values before they repeat: 7, 138, 13 and so on.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

void FingerprintSizes(benchmark::internal::Benchmark* b) {
  // Sizes up to 32 take the Murmur branch of OneLoadFingerprint, 48 and 64 the two-block branch.
  for (int n : {16, 24, 32, 48, 64}) b->Arg(n);
}

void BM_Fingerprint2011(benchmark::State& state) {
  const std::string key = Key(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(Fingerprint2011(key.data(), key.size()));
  }
  state.SetBytesProcessed(state.iterations() * key.size());
}
BENCHMARK(BM_Fingerprint2011)->Apply(FingerprintSizes);

void BM_Fingerprint2011OneLoad(benchmark::State& state) {
  const std::string key = Key(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(OneLoadFingerprint(key.data(), key.size()));
  }
  state.SetBytesProcessed(state.iterations() * key.size());
}
BENCHMARK(BM_Fingerprint2011OneLoad)->Apply(FingerprintSizes);

void BM_Murmur64(benchmark::State& state) {
  const std::string key = Key(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ZARVOx_util_hash::MurmurHash64WithSeed(key.data(), key.size(), 42));
  }
  state.SetBytesProcessed(state.iterations() * key.size());
}
BENCHMARK(BM_Murmur64)->Arg(64)->Arg(4096);

void BM_Murmur64OneLoad(benchmark::State& state) {
  const std::string key = Key(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(OneLoadMurmur64(key.data(), key.size(), 42));
  }
  state.SetBytesProcessed(state.iterations() * key.size());
}
BENCHMARK(BM_Murmur64OneLoad)->Arg(64)->Arg(4096);

}  // namespace

int main(int argc, char** argv) {
  // Starts at 8 because OneLoadFingerprint reads a whole word at offset 0. The range reaches both
  // of its branches and, for OneLoadMurmur64, every tail length from 0 to 7.
  for (size_t n = 8; n <= 64; ++n) {
    const std::string key = Key(n);
    if (OneLoadFingerprint(key.data(), n) != Fingerprint2011(key.data(), n) ||
        OneLoadMurmur64(key.data(), n, 42) !=
            ZARVOx_util_hash::MurmurHash64WithSeed(key.data(), n, 42)) {
      std::fprintf(stderr, "one-load form differs from the library at %zu bytes\n", n);
      return EXIT_FAILURE;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
