// The memory a rule set takes, measured with this test program's own
// operator new: a rule file of the largest size accepted, in the shapes that
// cost the most per byte, builds into a rule set of a small multiple of the
// file's size, at its peak while building and once built.
#include <malloc.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "absl/strings/str_cat.h"
#include "google/protobuf/message_lite.h"
#include "translating/offline/rapid_response/fallback_to_pb.h"
#include "translating/offline/rapid_response/fallback_to_pb.pb.h"
#include "translating/offline/rapid_response/stt_rapid_response.h"
#include "translating/offline/rapid_response/stt_rapid_response.pb.h"

namespace {

std::atomic<int64_t> live_bytes{0};
std::atomic<int64_t> peak_bytes{0};

void* Allocate(size_t size, size_t alignment = 0) {
  void* p = alignment == 0 ? std::malloc(size == 0 ? 1 : size)
                           : std::aligned_alloc(alignment, (size + alignment - 1) / alignment *
                                                               alignment);
  if (p == nullptr) throw std::bad_alloc();
  const int64_t now =
      live_bytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
      static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  live_bytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<size_t>(alignment));
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Release(p); }

namespace translating {
namespace offline {
namespace {

// Just under the largest rule file the app accepts (16 MiB).
constexpr size_t kFileSize = 15 << 20;
// The bound: this many times the file's size, at the peak and once built.
constexpr int64_t kBoundFactor = 4;

// A rule file of repeated rules, `rule(i)` the i-th, up to kFileSize bytes:
// each rule serialized by its message and framed as the file's repeated
// field 1, exactly as the whole list would serialize.
std::string RuleFile(const std::function<std::string(int)>& rule) {
  std::string file;
  for (int i = 0; file.size() < kFileSize; ++i) {
    const std::string bytes = rule(i);
    file.push_back('\x0A');
    for (uint64_t n = bytes.size(); ; n >>= 7) {
      file.push_back(static_cast<char>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0)));
      if (n < 0x80) break;
    }
    file += bytes;
  }
  return file;
}

// A short text unique to `i`.
std::string Unique(int i) { return absl::StrCat(i); }

struct Measured {
  int64_t peak = 0;
  int64_t kept = 0;
};

// Heap bytes at the peak while `build` runs and held by what it returns
// (`builds`: whether it builds a rule set).
template <typename Build>
Measured Measure(Build build, bool builds) {
  const int64_t before = live_bytes.load();
  peak_bytes.store(before);
  auto built = build();
  Measured m;
  m.peak = peak_bytes.load() - before;
  m.kept = live_bytes.load() - before;
  EXPECT_EQ(built.ok(), builds) << built.status();
  return m;
}

struct Case {
  const char* shape;
  std::function<std::string(int)> rule;
  bool builds = true;
};

TEST(RuleFileMemoryTest, STTRuleSetsStayWithinASmallMultipleOfTheFile) {
  const Case cases[] = {
      {"short sources and targets",
       [](int i) {
         STTRapidResponseRule rule;
         rule.set_source(Unique(i));
         rule.set_target("x");
         return rule.SerializeAsString();
       }},
      {"sources only",
       [](int i) {
         STTRapidResponseRule rule;
         rule.set_source(Unique(i));
         return rule.SerializeAsString();
       }},
      {"sentences",
       [](int i) {
         STTRapidResponseRule rule;
         rule.set_source(absl::StrCat("what time does the train leave tomorrow ", i));
         rule.set_target(absl::StrCat("a que hora sale el tren manana ", i));
         return rule.SerializeAsString();
       }},
      // Refused (every source is the empty one), after reading all of it.
      {"targets only",
       [](int) {
         STTRapidResponseRule rule;
         rule.set_target("x");
         return rule.SerializeAsString();
       },
       false},
  };
  for (const Case& c : cases) {
    const std::string file = RuleFile(c.rule);
    const Measured m = Measure([&] { return STTRapidResponse::Create(file); }, c.builds);
    const int64_t bound = kBoundFactor * static_cast<int64_t>(file.size());
    EXPECT_LE(m.peak, bound) << c.shape;
    EXPECT_LE(m.kept, bound) << c.shape;
    std::printf("STT %-26s file %5.1f MiB  peak %6.1f MiB  kept %6.1f MiB\n", c.shape,
                file.size() / 1048576.0, m.peak / 1048576.0, m.kept / 1048576.0);
  }
}

TEST(RuleFileMemoryTest, FallbackRuleSetsStayWithinASmallMultipleOfTheFile) {
  auto pattern = [](bool exact) {
    return [exact](int i) {
      FallbackToPBRule rule;
      rule.mutable_sub_str_match()->set_source_pattern(Unique(i));
      rule.mutable_sub_str_match()->set_exact_match(exact);
      return rule.SerializeAsString();
    };
  };
  const Case cases[] = {
      {"substring patterns", pattern(false)},
      {"exact patterns", pattern(true)},
      {"word counts",
       [](int i) {
         FallbackToPBRule rule;
         rule.set_max_src_words(i % 100 + 1);
         return rule.SerializeAsString();
       }},
      {"rules with nothing set", [](int) { return std::string(); }},
  };
  for (const Case& c : cases) {
    const std::string file = RuleFile(c.rule);
    const Measured m = Measure([&] { return FallbackToPB::Create(file); }, c.builds);
    const int64_t bound = kBoundFactor * static_cast<int64_t>(file.size());
    EXPECT_LE(m.peak, bound) << c.shape;
    EXPECT_LE(m.kept, bound) << c.shape;
    std::printf("fallback %-21s file %5.1f MiB  peak %6.1f MiB  kept %6.1f MiB\n", c.shape,
                file.size() / 1048576.0, m.peak / 1048576.0, m.kept / 1048576.0);
  }
}

}  // namespace
}  // namespace offline
}  // namespace translating
