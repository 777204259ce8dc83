// Comparisons and names of dictionary specs.
#ifndef TRANSLATING_OFFLINE_SERVICE_DICT_SPEC_UTIL_H_
#define TRANSLATING_OFFLINE_SERVICE_DICT_SPEC_UTIL_H_

#include <string>

#include "absl/strings/string_view.h"
#include "translating/offline/service/dict_spec.pb.h"

namespace translating {
namespace offline {
namespace service {

// True when fields 1 to 6 are equal (an unset version reads "25"); rule
// files, checksums, romanizer directories and packages do not count. An
// already loaded package is reused for an equivalent spec.
bool DictSpecEquivalent(const DictSpec& a, const DictSpec& b);

// Whether the source language is "ja", "ko", "zh", "zh-Hans" or "zh-Hant".
bool IsFromCJK(const DictSpec& spec);

// The two codes in ascending byte order joined by "_" (en and fr give en_fr).
std::string GetPackageId(absl::string_view a, absl::string_view b);
std::string GetPackageId(const DictSpec& spec);

}  // namespace service
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_SERVICE_DICT_SPEC_UTIL_H_
