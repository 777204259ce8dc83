// Writes seed rule files for the rule-file fuzz target into the directory
// named by the first argument: a fallback rule file with every rule kind and
// an STT rule file and a neural rule file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "translating/offline/rapid_response/fallback_to_pb.pb.h"
#include "translating/offline/rapid_response/nmt_rapid_response.pb.h"
#include "translating/offline/rapid_response/stt_rapid_response.pb.h"

int main(int argc, char** argv) {
  // Exit status 2 means wrong usage, 1 a file that could not be written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  translating::offline::FallbackToPBRules fallback;
  fallback.add_rules()->set_max_src_words(3);
  auto* exact = fallback.add_rules()->mutable_sub_str_match();
  exact->set_source_pattern("guten morgen");
  exact->set_exact_match(true);
  // exact_match stays unset and reads as false, which makes this a substring rule.
  fallback.add_rules()->mutable_sub_str_match()->set_source_pattern("morgen");
  // A rule with nothing set: FallbackToPB::Create skips it with a warning, so the seed still
  // builds a set.
  fallback.add_rules();
  translating::offline::STTRapidResponseRules stt;
  auto* rule = stt.add_rules();
  rule->set_source("guten morgen");
  rule->set_target("good morning");
  stt.add_rules()->set_target("(silence)");
  translating::offline::NMTRapidResponseRules nmt;
  auto* fix = nmt.add_rules();
  fix->set_source("new york");
  fix->set_bad_target("neu york");
  fix->set_good_target("new york");
  fix->set_attention_threshold(0.5f);
  // The good text contains the bad one, which leads to the check that leaves text already
  // corrected alone. The threshold is unset and reads as 0.
  auto* inside = nmt.add_rules();
  inside->set_source("york");
  inside->set_bad_target("york");
  inside->set_good_target("new york");
  const std::filesystem::path dir = argv[1];
  const std::pair<const char*, std::string> seeds[] = {
      {"fallback.pb.bin", fallback.SerializeAsString()},
      {"stt.pb.bin", stt.SerializeAsString()},
      {"nmt.pb.bin", nmt.SerializeAsString()},
  };
  for (const auto& [name, bytes] : seeds) {
    // Binary mode keeps the serialized bytes free of newline translation, and trunc replaces a
    // seed from an earlier run.
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so a missing directory, which
    // ofstream does not create, ends here too.
    if (!out) return 1;
  }
  return 0;
}
