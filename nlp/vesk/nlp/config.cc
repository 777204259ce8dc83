/*
 * Turns the text of a language pair into two key-value maps, two languages and a 16-bit id. The
 * constructor splits the text at the first "/", parses both halves, then looks up the languages,
 * which needs the first map filled. Building from two languages goes through the same text path.
 */
#include "nlp/vesk/nlp/config.h"

#include <glog/logging.h>

#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/language_util.h"
#include "util/hash/hash.h"

namespace vesk_nlp {
namespace {

using i18n::languages::Language;

void ParsePairs(absl::string_view text, std::map<std::string, std::string>* pairs) {
  for (absl::string_view piece : absl::StrSplit(text, ',', absl::SkipEmpty())) {
    std::vector<std::string> kv = absl::StrSplit(piece, absl::MaxSplits('=', 1));
    if (kv.size() < 2) kv.emplace_back();
    // emplace keeps the first value of a repeated key, so the message shows the rejected second
    // one.
    CHECK(pairs->emplace(kv[0], kv[1]).second) << "duplicate value: " << kv[0] << "=" << kv[1];
  }
}

Language LanguageOfKey(const std::map<std::string, std::string>& pairs, const std::string& key) {
  const auto it = pairs.find(key);
  CHECK(it != pairs.end()) << "Map key not found: " << key;
  Language language = i18n::languages::UNKNOWN_LANGUAGE;
  CHECK(i18n::languages::LanguageFromCodeOrName(it->second, &language))
      << key << "=" << it->second;
  return language;
}

std::string PairText(Language source, Language target) {
  return std::string("mttrain_srclang=") + i18n::languages::LanguageName(source) +
         ",mttrain_trglang=" + i18n::languages::LanguageName(target);
}

}  // namespace

Config::Config(const std::string& text) : text_(text) {
  const size_t slash = text.find('/');
  const absl::string_view head = absl::string_view(text).substr(0, slash);
  // Without a slash, slash + 1 would wrap to 0 and read the whole text again as extras.
  const absl::string_view tail =
      slash == std::string::npos ? absl::string_view() : absl::string_view(text).substr(slash + 1);
  ParsePairs(head, &config_map_);
  ParsePairs(tail, &extra_map_);
  src_lang_ = LanguageOfKey(config_map_, "mttrain_srclang");
  trg_lang_ = LanguageOfKey(config_map_, "mttrain_trglang");
  uint64_t sum = 0;
  for (const auto& [key, value] : config_map_) {
    // Seeding with the key's hash ties each value to its key, so swapping the two languages
    // changes what is summed.
    const uint64_t seed = FingerprintInterleavedImplementation(key.data(), key.size());
    sum += ZARVOx_Hash64StringWithSeed(value.data(), value.size(), seed);
  }
  id_ = static_cast<uint32_t>(sum & 0xffff);
}

Config::Config(Language source, Language target) : Config(PairText(source, target)) {}

}  // namespace vesk_nlp
