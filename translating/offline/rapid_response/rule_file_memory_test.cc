// The memory a rule set takes, measured by the counting operator new of
// tools/testing/heap_usage: a rule file of the largest size accepted, in the
// shapes that cost the most per byte, builds into a rule set of a small
// multiple of the file's size, at its peak while building and once built.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "google/protobuf/message_lite.h"
#include "tools/testing/heap_usage.h"
#include "translating/offline/rapid_response/fallback_to_pb.h"
#include "translating/offline/rapid_response/fallback_to_pb.pb.h"
#include "translating/offline/rapid_response/stt_rapid_response.h"
#include "translating/offline/rapid_response/stt_rapid_response.pb.h"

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

struct Case {
  const char* shape;
  std::function<std::string(int)> rule;
  bool builds = true;  // whether the file builds a rule set
};

// Builds a rule set of each case's file with `create` and checks the heap
// bytes at the peak while it runs and those the result holds.
template <typename Create>
void ExpectWithinBound(const char* kind, const std::vector<Case>& cases, Create create) {
  for (const Case& c : cases) {
    const std::string file = RuleFile(c.rule);
    const tools::HeapUsage usage;
    const auto built = create(file);
    const int64_t peak = usage.peak();
    const int64_t kept = usage.kept();
    EXPECT_EQ(built.ok(), c.builds) << c.shape << ": " << built.status();
    const int64_t bound = kBoundFactor * static_cast<int64_t>(file.size());
    EXPECT_LE(peak, bound) << c.shape;
    EXPECT_LE(kept, bound) << c.shape;
    std::printf("%s %-26s file %5.1f MiB  peak %6.1f MiB  kept %6.1f MiB\n", kind, c.shape,
                file.size() / 1048576.0, peak / 1048576.0, kept / 1048576.0);
  }
}

TEST(RuleFileMemoryTest, STTRuleSetsStayWithinASmallMultipleOfTheFile) {
  const std::vector<Case> cases = {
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
  ExpectWithinBound("STT", cases, [](const std::string& file) {
    return STTRapidResponse::Create(file);
  });
}

TEST(RuleFileMemoryTest, FallbackRuleSetsStayWithinASmallMultipleOfTheFile) {
  auto pattern = [](bool exact, std::function<std::string(int)> text = Unique) {
    return [exact, text](int i) {
      FallbackToPBRule rule;
      rule.mutable_sub_str_match()->set_source_pattern(text(i));
      rule.mutable_sub_str_match()->set_exact_match(exact);
      return rule.SerializeAsString();
    };
  };
  // Substring patterns of which none starts another, and long ones that
  // share little: the substring trie's largest shapes (the second is cut
  // to its budget).
  auto fixed_width = [](int i) { return absl::StrFormat("%08d", i); };
  auto long_and_mixed = [](int i) {
    std::string text = absl::StrCat(i, ":");
    for (uint32_t x = static_cast<uint32_t>(i) * 2654435761u + 1; text.size() < 48;
         x = x * 1103515245u + 12345u) {
      text.push_back(static_cast<char>('a' + (x >> 16) % 26));
    }
    return text;
  };
  const std::vector<Case> cases = {
      {"substring patterns", pattern(false)},
      {"fixed-width substrings", pattern(false, fixed_width)},
      {"long substrings", pattern(false, long_and_mixed)},
      {"exact patterns", pattern(true)},
      {"word counts",
       [](int i) {
         FallbackToPBRule rule;
         rule.set_max_src_words(i % 100 + 1);
         return rule.SerializeAsString();
       }},
      {"rules with nothing set", [](int) { return std::string(); }},
  };
  ExpectWithinBound("fallback", cases,
                    [](const std::string& file) { return FallbackToPB::Create(file); });
}

}  // namespace
}  // namespace offline
}  // namespace translating
