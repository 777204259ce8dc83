// Builds every rule set from arbitrary bytes and, when a set is built, asks
// it about a few sentences and about its own patterns and sources, and lets
// the neural rules rewrite outputs made of their own texts. Any input
// must end in a refusal or answers: never a crash.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "translating/offline/rapid_response/fallback_to_pb.h"
#include "translating/offline/rapid_response/nmt_rapid_response.h"
#include "translating/offline/rapid_response/stt_rapid_response.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  const char* const sentences[] = {"", "guten morgen", "a b c d e f", "\xE4\xB8\xAD\xE6\x96\x87"};
  auto fallback = translating::offline::FallbackToPB::Create(bytes);
  if (fallback.ok()) {
    for (const char* sentence : sentences) (*fallback)->Match(sentence);
    for (absl::string_view pattern : (*fallback)->exact_patterns()) (*fallback)->Match(pattern);
    for (absl::string_view pattern : (*fallback)->substring_patterns()) {
      (*fallback)->Match(pattern);
    }
  }
  auto stt = translating::offline::STTRapidResponse::Create(bytes);
  if (stt.ok()) {
    std::string target;
    for (const char* sentence : sentences) (*stt)->ApplyRules(sentence, &target);
    (*stt)->ApplyRules(bytes, &target);
  }
  for (const bool skip_spaces : {false, true}) {
    auto nmt = translating::offline::NMTRapidResponse::Create(bytes, skip_spaces);
    if (!nmt.ok()) continue;
    // Source tokens: every rule's source; target tokens: its bad text, its
    // good text and a space, so that rules fire and rewrite.
    std::vector<std::string> source;
    std::vector<std::string> target;
    for (const auto& rule : (*nmt)->rules()) {
      source.push_back(rule.source());
      target.push_back(rule.bad_target());
      target.push_back(" ");
      target.push_back(rule.good_target());
    }
    std::vector<std::vector<float>> align(source.size(), std::vector<float>(target.size(), 1.0f));
    (*nmt)->ApplyRules(source, &target, &align);
  }
  return 0;
}
