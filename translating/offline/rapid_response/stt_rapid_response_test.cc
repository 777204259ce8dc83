/*
 * Takes the STT rule set through its whole path: rules are put into a protobuf message,
 * serialized, handed to Create and then queried with ApplyRules. One test covers the answers of a
 * valid set, the other the inputs that Create must refuse. Both are tables, and a failing check
 * prints the row it came from.
 */
#include "translating/offline/rapid_response/stt_rapid_response.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "translating/offline/rapid_response/stt_rapid_response.pb.h"

namespace translating {
namespace offline {
namespace {

// Keeps the order and the repeats of `rules`, as a repeated field does not merge equal entries;
// the duplicate-source row depends on that.
std::string File(const std::vector<std::pair<std::string, std::string>>& rules) {
  STTRapidResponseRules file;
  for (const auto& [source, target] : rules) {
    STTRapidResponseRule* rule = file.add_rules();
    rule->set_source(source);
    rule->set_target(target);
  }
  return file.SerializeAsString();
}

TEST(STTRapidResponseTest, AnswersWholeSentencesByteForByte) {
  absl::StatusOr<std::unique_ptr<STTRapidResponse>> set =
      STTRapidResponse::Create(File({{"guten morgen", "good morning"}, {"", "(silence)"},
                                     {"danke", ""}}));
  ASSERT_TRUE(set.ok()) << set.status();
  EXPECT_EQ((*set)->size(), 3u);
  struct Case {
    const char* source;
    bool answered;
    const char* target;
  };
  const Case cases[] = {
      {"guten morgen", true, "good morning"},
      {"", true, "(silence)"},  // an empty source answers the empty query
      {"danke", true, ""},
      {"Guten morgen", false, "untouched"},
      {"guten morgen ", false, "untouched"},
      {"guten morgen.", false, "untouched"},
      {"guten", false, "untouched"},
  };
  for (const Case& c : cases) {
    // Preset so that a miss proves the string was left alone, while the hit on "danke" proves it
    // was overwritten with an empty target.
    std::string target = "untouched";
    EXPECT_EQ((*set)->ApplyRules(c.source, &target), c.answered) << c.source;
    EXPECT_EQ(target, c.target) << c.source;
  }
}

TEST(STTRapidResponseTest, InvalidFilesBuildNoRuleSet) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  // In the handwritten bytes 0x0A opens field 1 as length-delimited and the next byte is its
  // length. The last row announces 0x7F, or 127, bytes and none follow.
  const Case cases[] = {
      {"duplicate source", File({{"ja", "yes"}, {"nein", "no"}, {"ja", "yeah"}}),
       "Duplication of source: ja"},
      // rules { source: "\xFF" }
      {"source that is not UTF-8", std::string("\x0A\x03\x0A\x01\xFF", 5), nullptr},
      // rules { target: "\xC3" }
      {"target cut inside a character", std::string("\x0A\x03\x12\x01\xC3", 5), nullptr},
      {"not a rule list", "\x0A\x7F", nullptr},
  };
  for (const Case& c : cases) {
    const absl::StatusOr<std::unique_ptr<STTRapidResponse>> set =
        STTRapidResponse::Create(c.bytes);
    EXPECT_EQ(set.status().code(), absl::StatusCode::kInvalidArgument) << c.what;
    // Parse failures are held to the status code alone; only the duplicate row fixes the text.
    if (c.message != nullptr) {
      EXPECT_EQ(set.status().message(), c.message) << c.what;
    }
  }
}

}  // namespace
}  // namespace offline
}  // namespace translating
