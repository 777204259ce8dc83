// Error spaces: named families of integer error codes (such as ICU's), each
// with a text per code and a mapping to the canonical status codes.
//
// A status made in an error space carries the canonical code and the
// caller's message, and records the space's name and the raw code as a
// payload, so both can be read back later (GetErrorSpace,
// GetErrorSpaceCode). Spaces register themselves at start-up in a
// process-wide registry keyed by name.

#ifndef I18N_UTILS_ERROR_SPACE_H_
#define I18N_UTILS_ERROR_SPACE_H_

#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"

namespace i18n_utils {

class ErrorSpace {
 public:
  virtual ~ErrorSpace() = default;

  // The space's registered name.
  virtual absl::string_view SpaceName() const = 0;
  // A readable text for a code of this space.
  virtual std::string String(int code) const = 0;
  // The canonical status code of a code of this space.
  virtual absl::StatusCode CanonicalCode(int code) const = 0;

  // Adds a space to the process-wide registry (a repeated name replaces the
  // earlier space and logs an error). The space must live for the process.
  static void Register(const ErrorSpace* space);
  // The registered space of that name, or null.
  static const ErrorSpace* Find(absl::string_view name);
};

// Type URL of the payload that records the space and raw code of a status.
inline constexpr char kErrorSpacePayloadUrl[] =
    "type.norvale.com/i18n_utils.ErrorSpaceCode";

// A status of `space`: OK when the code's canonical code is OK; otherwise
// the canonical code with `message`, and the space and raw code recorded.
absl::Status MakeErrorSpaceStatus(const ErrorSpace& space, int code,
                                  absl::string_view message);

// The registered space a status was made in, or null (OK statuses, statuses
// from elsewhere, spaces that are not registered).
const ErrorSpace* GetErrorSpace(const absl::Status& status);

// The raw code a status was made from, or nothing.
absl::optional<int> GetErrorSpaceCode(const absl::Status& status);

}  // namespace i18n_utils

#endif  // I18N_UTILS_ERROR_SPACE_H_
