// The configuration of one language pair of the phrase-based engine, read
// from its text form
//
//   key=value,key=value[/key=value,...]
//
// (empty pieces between commas are skipped, a piece without "=" is a key
// with an empty value, only the first "=" of a piece separates). The part
// before the first "/" must name "mttrain_srclang" and "mttrain_trglang",
// each with a language code or name. Its text is the label by which the
// search's per-pair settings, the feature functions' settings and a
// sentence's phrase tablet find each other; configs compare by their text.
// The 16-bit id, a hash of the pairs before "/", keys the chart's per-pair
// rift tokens.
//
// Configs are built in code by the decoder's own front end: a repeated key,
// a missing language key or a value that names no language is a
// programming error that ends the process.
#ifndef NLP_VESK_NLP_CONFIG_H_
#define NLP_VESK_NLP_CONFIG_H_

#include <cstdint>
#include <map>
#include <string>

#include "i18n/languages/language.pb.h"

namespace vesk_nlp {

class Config {
 public:
  explicit Config(const std::string& text);
  // "mttrain_srclang=<source name>,mttrain_trglang=<target name>", with the
  // names of the engine's language table ("ENGLISH").
  Config(i18n::languages::Language source, i18n::languages::Language target);
  Config(const Config&) = default;
  Config& operator=(const Config&) = default;

  const std::string& text() const { return text_; }
  const std::map<std::string, std::string>& config_map() const { return config_map_; }
  const std::map<std::string, std::string>& extra_map() const { return extra_map_; }
  i18n::languages::Language src_lang() const { return src_lang_; }
  i18n::languages::Language trg_lang() const { return trg_lang_; }
  uint32_t id() const { return id_; }

  // By text, bytewise.
  bool operator<(const Config& other) const { return text_ < other.text_; }
  bool operator==(const Config& other) const { return text_ == other.text_; }

 private:
  std::string text_;
  std::map<std::string, std::string> config_map_;
  std::map<std::string, std::string> extra_map_;
  i18n::languages::Language src_lang_ = i18n::languages::UNKNOWN_LANGUAGE;
  i18n::languages::Language trg_lang_ = i18n::languages::UNKNOWN_LANGUAGE;
  uint32_t id_ = 0;
};

}  // namespace vesk_nlp

#endif  // NLP_VESK_NLP_CONFIG_H_
