// ICU failures as engine statuses.
//
// The error space "ICU" names each ICU UErrorCode by u_errorName and maps it
// to a canonical status code. A status made from an ICU code carries the
// canonical code and the caller's message and records the space and the raw
// ICU code (see error_space.h); warnings and U_ZERO_ERROR give OK.

#ifndef I18N_UTILS_ICU_ERROR_SPACE_H_
#define I18N_UTILS_ICU_ERROR_SPACE_H_

#include <string>

#include <unicode/errorcode.h>
#include <unicode/parseerr.h>
#include <unicode/utypes.h>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/utils/error_space.h"

namespace i18n_utils {

// The error space "ICU", registered at start-up.
const ErrorSpace* IcuErrorSpace();

// The canonical status code of an ICU code (OK for U_ZERO_ERROR and every
// warning).
absl::StatusCode CanonicalCodeFromUErrorCode(int code);

// The status of an ICU code; negative codes (warnings) are taken as
// U_ZERO_ERROR, hence OK.
absl::Status StatusFromUErrorCode(UErrorCode code, absl::string_view message);

// Takes the code out of `code` (resetting it to U_ZERO_ERROR) and returns
// its status. `code` must not be null.
absl::Status MoveIcuErrorIntoStatus(icu::ErrorCode* code,
                                    absl::string_view message);

// The same; a failure's message is extended by " at " and the formatted
// parse error when that text is not empty.
absl::Status MoveIcuErrorIntoStatus(icu::ErrorCode* code,
                                    absl::string_view message,
                                    const UParseError& parse_error);

// "line: L offset: O pre-context: 'P' post-context: 'Q'", each piece only
// when set (line and offset positive, contexts not empty); empty when
// nothing is set.
std::string FormatParseError(const UParseError& parse_error);

}  // namespace i18n_utils

#endif  // I18N_UTILS_ICU_ERROR_SPACE_H_
