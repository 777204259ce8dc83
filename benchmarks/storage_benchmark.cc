// The input engine's storage layer against its natural baselines, in one run:
//  - CRC-32 (the zip polynomial through CRC::Standard) against zlib's crc32
//    and a table-less bitwise loop; CRC-64 (the default polynomial that
//    guards trie and range-table images) against the bitwise loop; CRC-32C
//    (the processor's instruction where present) for reference;
//  - a 64 MiB model file mapped read-only into a chunk against the same file
//    read into a heap block, each alone and followed by a read of one byte
//    in every page.
// main() first checks that the CRC objects give the baselines' values.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "crc/crc.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace {

using i18n_input::engine::MemoryChunk;

// 1 MiB of random bytes.
const std::string& Data() {
  // Built on the first call and kept for the process, so later calls return the same block and no
  // timed loop pays for filling it if Data() is called before the loop.
  static std::string* data = [] {
    auto* d = new std::string(1 << 20, '\0');
    // The fixed seed gives the same bytes in each run, which keeps runs comparable.
    std::mt19937 gen(1);
    for (char& c : *d) c = static_cast<char>(gen());
    return d;
  }();
  return *data;
}

// The CRC by its definition, one bit at a time.
uint64_t BitwiseCrc(uint64_t poly, uint64_t crc, const char* p, size_t n) {
  // Works low bit first, so `poly` must be in bit-reversed form. `crc` is the raw starting
  // register and the raw register is returned: starting values and final inversions are left to
  // the caller, and n = 0 gives `crc` back.
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint8_t>(p[i]);
    // The bit shifted out decides whether the polynomial is folded in: a register of 2 becomes 1,
    // while a register of 1 becomes 0 ^ poly.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ poly : crc >> 1;
  }
  return crc;
}

// Extend is given the raw register, so zlib's convention is applied around it: start from all
// ones, invert at the end. With no bytes the two cancel and the result is 0, as from crc32.
uint32_t TableCrc32(const char* p, size_t n) {
  static const CRC* crc = CRC::Standard(CRC::CRC32_04C11DB7, 0);
  uint64_t lo = 0xffffffffu, hi = 0;
  crc->Extend(&lo, &hi, p, n);
  return static_cast<uint32_t>(lo) ^ 0xffffffffu;
}

// Starts from the object's own Empty value and applies no final inversion, unlike TableCrc32. Only
// the low word is returned, enough for CRCs of up to 64 bits.
uint64_t TableCrc(const CRC* crc, const char* p, size_t n) {
  uint64_t lo = 0, hi = 0;
  crc->Empty(&lo, &hi);
  crc->Extend(&lo, &hi, p, n);
  return lo;
}

// Bit-reversed form, as BitwiseCrc needs. The callers pass it as the starting register too, which
// main() checks against Empty and Extend of the 64-bit default CRC.
constexpr uint64_t kCrc64Poly = 0xab0547580daac74eULL;

void BM_Crc32_Table(benchmark::State& state) {
  const std::string& data = Data();
  for (auto _ : state) benchmark::DoNotOptimize(TableCrc32(data.data(), state.range(0)));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc32_Table)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_Crc32_Zlib(benchmark::State& state) {
  const std::string& data = Data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(state.range(0))));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc32_Zlib)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_Crc32_Bitwise(benchmark::State& state) {
  const std::string& data = Data();
  for (auto _ : state) {
    // The final inversion is left out here; it is one operation per call and does not matter to
    // the time. main() applies it where the values are compared.
    benchmark::DoNotOptimize(BitwiseCrc(0xedb88320, 0xffffffff, data.data(), state.range(0)));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// The loop does eight steps for each byte whatever the size, so one size is enough to compare with
// the 4096 rows of the others.
BENCHMARK(BM_Crc32_Bitwise)->Arg(4096);

void BM_Crc64_Table(benchmark::State& state) {
  // Fetched before the loop, so that only Empty and Extend are timed.
  const CRC* crc = CRC::Default(64, 0);
  const std::string& data = Data();
  for (auto _ : state) benchmark::DoNotOptimize(TableCrc(crc, data.data(), state.range(0)));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc64_Table)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_Crc64_Bitwise(benchmark::State& state) {
  const std::string& data = Data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(BitwiseCrc(kCrc64Poly, kCrc64Poly, data.data(), state.range(0)));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc64_Bitwise)->Arg(4096);

void BM_Crc32c_Accelerated(benchmark::State& state) {
  const CRC* crc = CRC::Standard(CRC::CRC32_1EDC6F41, 0);
  const std::string& data = Data();
  for (auto _ : state) benchmark::DoNotOptimize(TableCrc(crc, data.data(), state.range(0)));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc32c_Accelerated)->Arg(4096)->Arg(1 << 20);

// ---------------------------------------------------------------- loading

constexpr size_t kFileSize = 64 << 20;

// A 64 MiB file in a fresh temporary directory, removed at exit.
const std::string& ModelFile() {
  static const std::string* path = [] {
    std::string dir =
        (std::filesystem::temp_directory_path() / "storage_benchmark.XXXXXX").string();
    // mkdtemp replaces the X's in place, so they must end the string and `dir` must be writable.
    if (mkdtemp(dir.data()) == nullptr) std::abort();
    // Static because its address is returned and must outlive the lambda.
    static std::string file = dir + "/model";
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) std::abort();
    const std::string& block = Data();
    // Writes the 1 MiB block 64 times. kFileSize has to stay a multiple of the block size, or the
    // file would end up longer than the readers expect.
    for (size_t written = 0; written < kFileSize; written += block.size()) {
      if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) std::abort();
    }
    std::fclose(out);
    // The exit handler captures nothing, so it needs a static copy. It is registered after the
    // copy is constructed and therefore runs before the copy is destroyed.
    static std::string remove_dir = dir;
    std::atexit([] { std::filesystem::remove_all(remove_dir); });
    return &file;
  }();
  return *path;
}

// One byte of every page, so that every page is brought in.
uint64_t TouchPages(const char* p, size_t n) {
  uint64_t sum = 0;
  // A stride of 4096 makes 16,384 reads over 64 MiB; larger pages are just touched more than once.
  // Returning the sum lets the caller keep the reads from being optimized away.
  for (size_t i = 0; i < n; i += 4096) sum += static_cast<uint8_t>(p[i]);
  return sum;
}

void BM_Load_Mmap(benchmark::State& state) {
  const std::string& file = ModelFile();
  const bool touch = state.range(0) != 0;
  for (auto _ : state) {
    // Declared inside the loop so that each iteration maps afresh and the chunk's destruction is
    // timed too, as the free is in the heap version.
    MemoryChunk chunk;
    if (!i18n_input::engine::storage_utils::CreateMemoryChunkFromReadonlyFileMMap(file, &chunk)) {
      state.SkipWithError("cannot map");
      return;
    }
    if (touch) benchmark::DoNotOptimize(TouchPages(chunk.GetConstBasePointer(), chunk.GetSize()));
    benchmark::DoNotOptimize(chunk.GetConstBasePointer());
  }
  // Counts the whole file even when touch is 0, where no page is read through the mapping; that
  // rate reflects the cost of mapping, not of reading.
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_Load_Mmap)->Arg(0)->Arg(1)->ArgName("touch")->Unit(benchmark::kMicrosecond);

void BM_Load_ReadIntoHeap(benchmark::State& state) {
  const std::string& file = ModelFile();
  const bool touch = state.range(0) != 0;
  for (auto _ : state) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    char* block = static_cast<char*>(std::malloc(kFileSize));
    size_t got = 0;
    // read may return fewer bytes than asked for, so it is repeated from where it stopped. End of
    // file or an error, including a failed open, leaves `got` short and is reported below.
    while (got < kFileSize) {
      const ssize_t n = read(fd, block + got, kFileSize - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    close(fd);
    if (got != kFileSize) {
      std::free(block);
      state.SkipWithError("cannot read");
      return;
    }
    if (touch) benchmark::DoNotOptimize(TouchPages(block, got));
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_Load_ReadIntoHeap)->Arg(0)->Arg(1)->ArgName("touch")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const std::string& data = Data();
  // Covers empty input, a single byte, an odd length and the whole block; no size may exceed
  // Data()'s 1 MiB.
  for (size_t n : {0, 1, 63, 4096, 1 << 20}) {
    const uint32_t zlib = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(n)));
    const uint64_t bitwise32 = BitwiseCrc(0xedb88320, 0xffffffff, data.data(), n) ^ 0xffffffff;
    const uint64_t bitwise64 = BitwiseCrc(kCrc64Poly, kCrc64Poly, data.data(), n);
    // The CRC-32 values are compared through zlib's, the CRC-64 ones directly. A mismatch ends the
    // program before anything is timed.
    if (TableCrc32(data.data(), n) != zlib || zlib != bitwise32 ||
        TableCrc(CRC::Default(64, 0), data.data(), n) != bitwise64) {
      std::fprintf(stderr, "CRC values differ from the baselines at %zu bytes\n", n);
      return 1;
    }
  }
  // Initialize removes the flags it knows from argv, so it must run before the check for
  // unrecognized ones.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
