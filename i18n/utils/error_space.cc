/*
 * Stores an error space's name and raw code in a status as a text payload and parses that text
 * back. MakeErrorSpaceStatus writes the form that ParsePayload reads for both getters, so the two
 * must change together. Of the getters, only GetErrorSpace goes on to the registry, so a raw code
 * can be read back even when its space is not registered.
 */
#include "i18n/utils/error_space.h"

#include <string>

#include "absl/strings/cord.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "util/registry/registry.h"

namespace i18n_utils {
namespace {

// Built on first use, so Register can run from static initializers of other files in whatever
// order; never deleted, so lookups still work during shutdown.
registry::NameRegistry<const ErrorSpace*>& Spaces() {
  static registry::NameRegistry<const ErrorSpace*>* const spaces =
      new registry::NameRegistry<const ErrorSpace*>("error space");
  return *spaces;
}

// The payload reads "<space name>:<code>".
bool ParsePayload(const absl::Status& status, std::string* name, int* code) {
  absl::optional<absl::Cord> payload =
      status.GetPayload(kErrorSpacePayloadUrl);
  if (!payload.has_value()) return false;
  const std::string text(*payload);
  // The last colon splits the text, so a space name may itself contain colons: "a:b:7" gives "a:b"
  // and 7.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  if (!absl::SimpleAtoi(absl::string_view(text).substr(colon + 1), code)) {
    return false;
  }
  *name = text.substr(0, colon);
  return true;
}

}  // namespace

void ErrorSpace::Register(const ErrorSpace* space) {
  if (space == nullptr) return;
  Spaces().Register(space->SpaceName(), space, __FILE__, __LINE__);
}

const ErrorSpace* ErrorSpace::Find(absl::string_view name) {
  return Spaces().Find(name).value_or(nullptr);
}

absl::Status MakeErrorSpaceStatus(const ErrorSpace& space, int code,
                                  absl::string_view message) {
  const absl::StatusCode canonical = space.CanonicalCode(code);
  // An OK status cannot hold a payload, so a code that maps to OK leaves no record.
  if (canonical == absl::StatusCode::kOk) return absl::OkStatus();
  absl::Status status(canonical, message);
  status.SetPayload(kErrorSpacePayloadUrl,
                    absl::Cord(absl::StrCat(space.SpaceName(), ":", code)));
  return status;
}

const ErrorSpace* GetErrorSpace(const absl::Status& status) {
  std::string name;
  int code;
  if (!ParsePayload(status, &name, &code)) return nullptr;
  return ErrorSpace::Find(name);
}

absl::optional<int> GetErrorSpaceCode(const absl::Status& status) {
  std::string name;
  int code;
  if (!ParsePayload(status, &name, &code)) return absl::nullopt;
  return code;
}

}  // namespace i18n_utils
