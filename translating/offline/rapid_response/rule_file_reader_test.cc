// The rule sets read their files one rule at a time; parsing the whole rule
// list with the message classes is the reference they must agree with, on
// well-formed files, on wire-format corner cases and on many damaged files.
#include "translating/offline/rapid_response/rule_file_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "absl/strings/escaping.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "translating/offline/rapid_response/fallback_to_pb.h"
#include "translating/offline/rapid_response/fallback_to_pb.pb.h"
#include "translating/offline/rapid_response/stt_rapid_response.h"
#include "translating/offline/rapid_response/stt_rapid_response.pb.h"

namespace translating {
namespace offline {
namespace {

// What a rule set is expected to be: refused, or its contents.
struct Expected {
  bool built = false;
  std::string error;  // when not built and the message is known
  std::vector<std::string> items;
  int32_t max_src_words = 0;
};

// The STT rules of a whole parsed list.
Expected ParsedSTT(const std::string& file) {
  STTRapidResponseRules rules;
  Expected e;
  if (!rules.ParseFromString(file)) return e;
  std::map<std::string, std::string> seen;
  for (const STTRapidResponseRule& rule : rules.rules()) {
    if (!seen.emplace(rule.source(), rule.target()).second) {
      e.error = "Duplication of source: " + rule.source();
      return e;
    }
  }
  for (const auto& [source, target] : seen) e.items.push_back(source + "=>" + target);
  e.built = true;
  return e;
}

Expected BuiltSTT(const std::string& file) {
  Expected e;
  absl::StatusOr<std::unique_ptr<STTRapidResponse>> set = STTRapidResponse::Create(file);
  if (!set.ok()) {
    EXPECT_EQ(set.status().code(), absl::StatusCode::kInvalidArgument);
    if (absl::StartsWith(set.status().message(), "Duplication")) {
      e.error = std::string(set.status().message());
    }
    return e;
  }
  // The sources of the reference, asked one by one, cover every rule.
  STTRapidResponseRules rules;
  EXPECT_TRUE(rules.ParseFromString(file));
  std::map<std::string, std::string> answers;
  for (const STTRapidResponseRule& rule : rules.rules()) {
    std::string target;
    if ((*set)->ApplyRules(rule.source(), &target)) answers[rule.source()] = target;
  }
  for (const auto& [source, target] : answers) e.items.push_back(source + "=>" + target);
  EXPECT_EQ((*set)->size(), e.items.size());
  std::string untouched = "untouched";
  EXPECT_FALSE((*set)->ApplyRules("\x01no such source", &untouched));
  e.built = true;
  return e;
}

// The fallback rules of a whole parsed list: exact patterns sorted, then
// "~" and the substring patterns sorted.
Expected ParsedFallback(const std::string& file) {
  FallbackToPBRules rules;
  Expected e;
  if (!rules.ParseFromString(file)) return e;
  std::vector<std::string> exact;
  std::vector<std::string> substring;
  for (const FallbackToPBRule& rule : rules.rules()) {
    if (rule.has_sub_str_match()) {
      if (rule.sub_str_match().source_pattern().empty()) return Expected();
      (rule.sub_str_match().exact_match() ? exact : substring)
          .push_back(rule.sub_str_match().source_pattern());
    } else if (rule.sub_rule_case() == FallbackToPBRule::kMaxSrcWords) {
      if (rule.max_src_words() <= 0) return Expected();
      e.max_src_words = std::max(e.max_src_words, rule.max_src_words());
    }
  }
  std::sort(exact.begin(), exact.end());
  std::sort(substring.begin(), substring.end());
  e.items = exact;
  e.items.push_back("~");
  e.items.insert(e.items.end(), substring.begin(), substring.end());
  e.built = true;
  return e;
}

Expected BuiltFallback(const std::string& file) {
  Expected e;
  absl::StatusOr<std::unique_ptr<FallbackToPB>> set = FallbackToPB::Create(file);
  if (!set.ok()) {
    EXPECT_EQ(set.status().code(), absl::StatusCode::kInvalidArgument);
    return e;
  }
  for (absl::string_view pattern : (*set)->exact_patterns()) e.items.emplace_back(pattern);
  e.items.push_back("~");
  for (absl::string_view pattern : (*set)->substring_patterns()) e.items.emplace_back(pattern);
  e.max_src_words = (*set)->max_src_words();
  e.built = true;
  return e;
}

void ExpectAgreement(const std::string& file, const std::string& what) {
  const Expected stt = ParsedSTT(file);
  const Expected built_stt = BuiltSTT(file);
  EXPECT_EQ(built_stt.built, stt.built) << what;
  EXPECT_EQ(built_stt.error, stt.error) << what;
  EXPECT_EQ(built_stt.items, stt.items) << what;
  const Expected fallback = ParsedFallback(file);
  const Expected built_fallback = BuiltFallback(file);
  EXPECT_EQ(built_fallback.built, fallback.built) << what;
  EXPECT_EQ(built_fallback.items, fallback.items) << what;
  EXPECT_EQ(built_fallback.max_src_words, fallback.max_src_words) << what;
}

std::string STTFile() {
  STTRapidResponseRules rules;
  for (const auto& [source, target] : std::vector<std::pair<std::string, std::string>>{
           {"guten morgen", "good morning"}, {"", "(silence)"}, {"danke", ""},
           {"ja", "yes"}, {"nein", "no"}}) {
    STTRapidResponseRule* rule = rules.add_rules();
    rule->set_source(source);
    rule->set_target(target);
  }
  return rules.SerializeAsString();
}

std::string FallbackFile() {
  FallbackToPBRules rules;
  rules.add_rules()->set_max_src_words(3);
  for (const auto& [pattern, exact] : std::vector<std::pair<std::string, bool>>{
           {"guten morgen", true}, {"morgen", false}, {"abend", true}, {"tag", false}}) {
    FallbackToPBRule::SubStrMatchRule* match = rules.add_rules()->mutable_sub_str_match();
    match->set_source_pattern(pattern);
    match->set_exact_match(exact);
  }
  rules.add_rules()->set_max_src_words(5);
  return rules.SerializeAsString();
}

TEST(RuleFileReaderTest, CornerCasesOfTheWireFormat) {
  const std::string rule = std::string("\x0A\x03\x0A\x01x", 5);  // rules { source: "x" }
  const std::string cases[] = {
      "",
      rule,
      rule + rule,                                        // a duplicate
      std::string("\x0A\x00", 2),                         // an empty rule
      rule + std::string("\x10\x96\x01", 3),              // an unknown varint field
      rule + std::string("\x19") + std::string(8, 'a'),   // fixed64
      rule + std::string("\x1D") + std::string(4, 'a'),   // fixed32
      rule + std::string("\x1D") + std::string(3, 'a'),   // fixed32 cut short
      std::string("\x22\x02hi", 4) + rule,                // unknown bytes
      std::string("\x2B\x08\x01\x2C", 4) + rule,          // a group
      std::string("\x2B\x08\x01\x34", 4) + rule,          // a group closed by another number
      std::string("\x2B\x08\x01", 3),                     // a group never closed
      std::string("\x2B\x02\x00\x2C", 4),                 // field 0 inside a group
      std::string("\x0B\x0C", 2),                         // field 1 as a group
      std::string("\x0C", 1),                             // an end tag outside a group
      std::string("\x00", 1),                             // tag 0
      std::string("\x02\x00", 2),                         // field 0
      std::string("\x0E", 1),                             // wire type 6
      std::string("\x0F", 1),                             // wire type 7
      std::string("\x08\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 11),  // ten-byte varint
      std::string("\x08\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 12),
      std::string("\x88\x80\x80\x80\x00\x01", 6),         // a five-byte tag
      std::string("\x88\x80\x80\x80\x10\x01", 6),         // bits past 32 in a tag
      std::string("\x88\x80\x80\x80\x80\x00\x01", 7),     // a six-byte tag
      std::string("\x0A\xFF\xFF\xFF\xFF\x07", 6),         // a size of 2 GiB - 1, cut short
      std::string("\x0A\x80\x80\x80\x80\x08", 6),         // a size of 2 GiB
      std::string("\x0A\x03\x0A\x01\xFF", 5),             // a source that is not UTF-8
      std::string("\x0A\x06\x0A\x01x\x0A\x01y", 8),       // the last source wins
      std::string("\x0A\x05\x12\x03\x10\x00", 6),         // a rule that does not parse
      std::string("\x0A\x03\x10\x00", 4),                 // fallback: 0 words
      std::string("\x0A\x02\x10\x07\x0A\x02\x0A\x00", 8), // fallback: words, empty match
      std::string(200, '\x0B') + std::string(200, '\x0C'),  // groups 200 deep
  };
  for (const std::string& file : cases) {
    ExpectAgreement(file, absl::CEscape(file));
  }
  // Groups nested as deep as the message parser allows, and one deeper.
  for (int depth : {100, 101}) {
    std::string file;
    for (int i = 0; i < depth; ++i) file += "\x13";  // field 2, start group
    for (int i = 0; i < depth; ++i) file += "\x14";
    ExpectAgreement(file, absl::StrCat("groups ", depth, " deep"));
  }
}

// Damaged copies of well-formed files: bytes changed, inserted, dropped and
// files cut short, each read as both kinds of rule file.
TEST(RuleFileReaderTest, DamagedFilesAgreeWithParsingTheWholeList) {
  std::mt19937 random(20240131);
  const std::string seeds[] = {STTFile(), FallbackFile(), STTFile() + FallbackFile()};
  for (const std::string& seed : seeds) {
    for (int n = 0; n < 3000; ++n) {
      std::string file = seed;
      const int edits = 1 + static_cast<int>(random() % 3);
      for (int k = 0; k < edits && !file.empty(); ++k) {
        const size_t at = random() % file.size();
        const char byte = static_cast<char>(random() % 256);
        switch (random() % 4) {
          case 0:
            file[at] = byte;
            break;
          case 1:
            file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), byte);
            break;
          case 2:
            file.erase(at, 1);
            break;
          default:
            file.resize(at);
            break;
        }
      }
      ExpectAgreement(file, absl::CEscape(file));
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace offline
}  // namespace translating
