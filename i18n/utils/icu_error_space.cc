/*
 * Maps ICU error codes to canonical status codes and builds statuses from them. The functions that
 * take an icu::ErrorCode first empty it, then pass the value to StatusFromUErrorCode, which uses
 * the "ICU" space and MakeErrorSpaceStatus. That space calls back into
 * CanonicalCodeFromUErrorCode, so the mapping lives in one place. The mapping tries single codes
 * first and then the contiguous ICU blocks, each with its own helper. The space registers itself
 * during static initialization, but making a status does not depend on that.
 */
#include "i18n/utils/icu_error_space.h"

#include <glog/logging.h>

#include <string>
#include <vector>

#include <unicode/unistr.h>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"

namespace i18n_utils {
namespace {

using absl::StatusCode;

// Stateless, so the one shared instance can be used from several threads at once.
class IcuErrorSpaceImpl : public ErrorSpace {
 public:
  absl::string_view SpaceName() const override { return "ICU"; }
  std::string String(int code) const override {
    return u_errorName(static_cast<UErrorCode>(code));
  }
  StatusCode CanonicalCode(int code) const override {
    return CanonicalCodeFromUErrorCode(code);
  }
};

// Transliterator rule errors, U_BAD_VARIABLE_DEFINITION..U_INVALID_FUNCTION.
StatusCode RuleErrorCode(int code) {
  // The default branch answers for the rest of the block, so the caller must have checked the
  // range: 65571, just past the block, would come out here as kInvalidArgument instead of
  // kUnknown.
  switch (code) {
    // These two need their own cases, since the default would report them as kInvalidArgument.
    case U_UNDEFINED_VARIABLE:
    case U_INVALID_RBT_SYNTAX:
      return StatusCode::kUnknown;
    case U_VARIABLE_RANGE_EXHAUSTED:
      return StatusCode::kResourceExhausted;
    case U_INTERNAL_TRANSLITERATOR_ERROR:
      return StatusCode::kInternal;
    default:
      return StatusCode::kInvalidArgument;
  }
}

// Formatting errors, U_UNEXPECTED_TOKEN..U_NUMBER_SKELETON_SYNTAX_ERROR.
StatusCode FormatErrorCode(int code) {
  switch (code) {
    case U_UNSUPPORTED_PROPERTY:
    case U_UNSUPPORTED_ATTRIBUTE:
      return StatusCode::kUnimplemented;
    case U_NUMBER_ARG_OUTOFBOUNDS_ERROR:
      return StatusCode::kOutOfRange;
    default:
      return StatusCode::kInvalidArgument;
  }
}

// Break-iterator errors, U_BRK_INTERNAL_ERROR..U_BRK_MALFORMED_RULE_TAG.
StatusCode BreakErrorCode(int code) {
  switch (code) {
    case U_BRK_INTERNAL_ERROR:
      return StatusCode::kInternal;
    case U_BRK_INIT_ERROR:
      return StatusCode::kFailedPrecondition;
    default:
      return StatusCode::kInvalidArgument;
  }
}

// Regex errors, U_REGEX_INTERNAL_ERROR..U_REGEX_INVALID_CAPTURE_GROUP_NAME.
StatusCode RegexErrorCode(int code) {
  switch (code) {
    case U_REGEX_INTERNAL_ERROR:
      return StatusCode::kInternal;
    case U_REGEX_INVALID_STATE:
      return StatusCode::kFailedPrecondition;
    case U_REGEX_UNIMPLEMENTED:
      return StatusCode::kUnimplemented;
    case U_REGEX_NUMBER_TOO_BIG:
      return StatusCode::kOutOfRange;
    // Kept apart from U_REGEX_NUMBER_TOO_BIG: this one gives kUnknown, not kOutOfRange.
    case U_REGEX_OCTAL_TOO_BIG:
      return StatusCode::kUnknown;
    case U_REGEX_STACK_OVERFLOW:
    case U_REGEX_PATTERN_TOO_BIG:
      return StatusCode::kResourceExhausted;
    case U_REGEX_TIME_OUT:
      return StatusCode::kDeadlineExceeded;
    case U_REGEX_STOPPED_BY_CALLER:
      return StatusCode::kCancelled;
    default:
      return StatusCode::kInvalidArgument;
  }
}

// String-preparation and IDNA errors,
// U_STRINGPREP_PROHIBITED_ERROR..U_IDNA_DOMAIN_NAME_TOO_LONG_ERROR.
StatusCode IdnaErrorCode(int code) {
  switch (code) {
    case U_IDNA_LABEL_TOO_LONG_ERROR:
    case U_IDNA_DOMAIN_NAME_TOO_LONG_ERROR:
      return StatusCode::kOutOfRange;
    default:
      return StatusCode::kInvalidArgument;
  }
}

// The UTF-8 form of a zero-terminated context array of at most
// U_PARSE_CONTEXT_LEN units (read no further, even without a terminator).
std::string ContextToUTF8(const char16_t (&context)[U_PARSE_CONTEXT_LEN]) {
  // The bound is tested before the unit is read, so a full array without a zero stops at
  // U_PARSE_CONTEXT_LEN.
  int32_t length = 0;
  while (length < U_PARSE_CONTEXT_LEN && context[length] != 0) ++length;
  std::string utf8;
  icu::UnicodeString(context, length).toUTF8String(utf8);
  return utf8;
}

// Module "icu_error_space": registers the space at start-up.
const bool kIcuErrorSpaceRegistered = [] {
  // Until this initializer has run, ErrorSpace::Find("ICU") returns null, which matters to static
  // initializers in other files. IcuErrorSpace() creates the space on demand, so the order within
  // this file does not matter.
  ErrorSpace::Register(IcuErrorSpace());
  return true;
}();

}  // namespace

// Created once and never deleted, which meets Register's demand that a space live for the process.
// Callers get the same pointer each time and may compare it with the result of GetErrorSpace.
const ErrorSpace* IcuErrorSpace() {
  static const IcuErrorSpaceImpl* const space = new IcuErrorSpaceImpl;
  return space;
}

StatusCode CanonicalCodeFromUErrorCode(int code) {
  // ICU warnings are negative and U_ZERO_ERROR is 0, so this one test covers success with and
  // without a warning.
  if (code <= U_ZERO_ERROR) return StatusCode::kOk;
  // Codes with a mapping of their own, among them the two plug-in errors, which none of the range
  // checks below covers.
  switch (code) {
    case U_ILLEGAL_ARGUMENT_ERROR:
    case U_INVALID_FORMAT_ERROR:
    case U_MESSAGE_PARSE_ERROR:
    case U_PARSE_ERROR:
    case U_INVALID_CHAR_FOUND:
    case U_TRUNCATED_CHAR_FOUND:
    case U_ILLEGAL_CHAR_FOUND:
    case U_INVALID_TABLE_FORMAT:
    case U_RESOURCE_TYPE_MISMATCH:
    case U_ILLEGAL_ESCAPE_SEQUENCE:
    case U_CE_NOT_FOUND_ERROR:
    case U_USELESS_COLLATOR_ERROR:
      return StatusCode::kInvalidArgument;
    case U_MISSING_RESOURCE_ERROR:
    case U_INVALID_TABLE_FILE:
      return StatusCode::kNotFound;
    case U_FILE_ACCESS_ERROR:
      return StatusCode::kUnknown;
    case U_INTERNAL_PROGRAM_ERROR:
    case U_ENUM_OUT_OF_SYNC_ERROR:
    case U_INVARIANT_CONVERSION_ERROR:
    case U_INVALID_STATE_ERROR:
    case U_COLLATOR_VERSION_MISMATCH:
      return StatusCode::kInternal;
    case U_MEMORY_ALLOCATION_ERROR:
    case U_BUFFER_OVERFLOW_ERROR:
    case U_NO_SPACE_AVAILABLE:
      return StatusCode::kResourceExhausted;
    case U_INDEX_OUTOFBOUNDS_ERROR:
    case U_PRIMARY_TOO_LONG_ERROR:
    case U_TOO_MANY_ALIASES_ERROR:
      return StatusCode::kOutOfRange;
    case U_UNSUPPORTED_ERROR:
    case U_UNSUPPORTED_ESCAPE_SEQUENCE:
    case U_STATE_TOO_OLD_ERROR:
      return StatusCode::kUnimplemented;
    case U_NO_WRITE_PERMISSION:
      return StatusCode::kPermissionDenied;
    case U_PLUGIN_TOO_HIGH:
    case U_PLUGIN_DIDNT_SET_LEVEL:
      return StatusCode::kFailedPrecondition;
    default:
      break;
  }
  // The ranges do not overlap, so their order is free. Their ends are named constants: a code that
  // ICU adds after an end falls through to kUnknown until the range is extended.
  if (code >= U_BAD_VARIABLE_DEFINITION && code <= U_INVALID_FUNCTION) {
    return RuleErrorCode(code);
  }
  // Stops before the message-format codes: 65811 still goes to FormatErrorCode, while 65812
  // reaches the final kUnknown.
  if (code >= U_UNEXPECTED_TOKEN && code <= U_NUMBER_SKELETON_SYNTAX_ERROR) {
    return FormatErrorCode(code);
  }
  if (code >= U_BRK_INTERNAL_ERROR && code <= U_BRK_MALFORMED_RULE_TAG) {
    return BreakErrorCode(code);
  }
  if (code >= U_REGEX_INTERNAL_ERROR &&
      code <= U_REGEX_INVALID_CAPTURE_GROUP_NAME) {
    return RegexErrorCode(code);
  }
  if (code >= U_STRINGPREP_PROHIBITED_ERROR &&
      code <= U_IDNA_DOMAIN_NAME_TOO_LONG_ERROR) {
    return IdnaErrorCode(code);
  }
  // U_INPUT_TOO_LONG_ERROR, the message-format errors and undefined values.
  return StatusCode::kUnknown;
}

absl::Status StatusFromUErrorCode(UErrorCode code, absl::string_view message) {
  // Warnings collapse to 0 here, and MakeErrorSpaceStatus then returns plain OK, so which warning
  // it was is lost.
  const int value = code < U_ZERO_ERROR ? U_ZERO_ERROR : code;
  return MakeErrorSpaceStatus(*IcuErrorSpace(), value, message);
}

absl::Status MoveIcuErrorIntoStatus(icu::ErrorCode* code,
                                    absl::string_view message) {
  CHECK(code != nullptr) << "code";
  // reset() returns the old code and clears the object in one step. Clearing matters because ICU
  // functions return at once when handed a failure code, so the caller can reuse the object for
  // the next call.
  const UErrorCode value = code->reset();
  return StatusFromUErrorCode(value, message);
}

absl::Status MoveIcuErrorIntoStatus(icu::ErrorCode* code,
                                    absl::string_view message,
                                    const UParseError& parse_error) {
  CHECK(code != nullptr) << "code";
  const UErrorCode value = code->reset();
  // Success returns before parse_error is read, so its contents do not matter unless the code is a
  // failure.
  if (CanonicalCodeFromUErrorCode(value) == StatusCode::kOk) {
    return absl::OkStatus();
  }
  const std::string where = FormatParseError(parse_error);
  // Without this test an empty description would leave a dangling " at " on the message.
  if (where.empty()) return StatusFromUErrorCode(value, message);
  return StatusFromUErrorCode(value, absl::StrCat(message, " at ", where));
}

std::string FormatParseError(const UParseError& parse_error) {
  std::vector<std::string> pieces;
  // Zero and negative values both count as unset, so an error at offset 0 shows no offset piece.
  if (parse_error.line > 0) {
    pieces.push_back(absl::StrCat("line: ", parse_error.line));
  }
  if (parse_error.offset > 0) {
    pieces.push_back(absl::StrCat("offset: ", parse_error.offset));
  }
  const std::string pre = ContextToUTF8(parse_error.preContext);
  if (!pre.empty()) pieces.push_back(absl::StrCat("pre-context: '", pre, "'"));
  const std::string post = ContextToUTF8(parse_error.postContext);
  if (!post.empty()) {
    pieces.push_back(absl::StrCat("post-context: '", post, "'"));
  }
  // Joining at the end puts spaces only between pieces that are present: offset 7 and pre-context
  // "ab" alone give "offset: 7 pre-context: 'ab'".
  return absl::StrJoin(pieces, " ");
}

}  // namespace i18n_utils
