/*
 * Compares dictionary specs and derives facts from their language codes; the functions keep no
 * state and depend on their arguments alone.
 */
#include "translating/offline/service/dict_spec_util.h"

#include "absl/strings/str_cat.h"

namespace translating {
namespace offline {
namespace service {

bool DictSpecEquivalent(const DictSpec& a, const DictSpec& b) {
  // The getters hide presence, so an unset field equals one set to its default.
  return a.source_language() == b.source_language() &&
         a.target_language() == b.target_language() && a.version() == b.version() &&
         a.dictionary_dir() == b.dictionary_dir() && a.identity_key_5() == b.identity_key_5() &&
         a.identity_key_6() == b.identity_key_6();
}

bool IsFromCJK(const DictSpec& spec) {
  const std::string& source = spec.source_language();
  return source == "ja" || source == "ko" || source == "zh" || source == "zh-Hans" ||
         source == "zh-Hant";
}

std::string GetPackageId(absl::string_view a, absl::string_view b) {
  // Argument order does not matter: ("en", "de") and ("de", "en") both give "de_en". Equal codes
  // are joined too, as in "en_en".
  return a < b ? absl::StrCat(a, "_", b) : absl::StrCat(b, "_", a);
}

std::string GetPackageId(const DictSpec& spec) {
  return GetPackageId(spec.source_language(), spec.target_language());
}

}  // namespace service
}  // namespace offline
}  // namespace translating
