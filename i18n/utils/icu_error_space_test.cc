/*
 * Checks the ICU error mapping, the statuses built from it and the text made from parse errors.
 * One table drives the mapping through three entry points, which must agree. Further tests read
 * the space and raw code back from a status, format hand-built UParseError values, and confirm
 * that moving an error out leaves the icu::ErrorCode cleared. The registry tests rely on the space
 * having registered itself before main.
 */
#include "i18n/utils/icu_error_space.h"

#include <cstring>
#include <string>

#include <unicode/errorcode.h>
#include <unicode/parseerr.h>

#include "gtest/gtest.h"
#include "i18n/utils/error_space.h"

namespace i18n_utils {
namespace {

using absl::StatusCode;

// The ICU code is a plain int so that the table can hold numbers without an ICU name, such as
// 65571.
struct CodeCase {
  int icu_code;
  StatusCode canonical;
};

// At least one code of every row of the mapping, and every exception.
TEST(IcuErrorSpaceTest, CanonicalCodes) {
  // Where a block is followed by an unmapped number, that number pins the upper bound: 65570 is
  // still a rule error, 65571 must already be kUnknown. A range widened by one would fail here.
  const CodeCase kCases[] = {
      {U_ZERO_ERROR, StatusCode::kOk},
      {U_USING_FALLBACK_WARNING, StatusCode::kOk},
      {U_PLUGIN_CHANGED_LEVEL_WARNING, StatusCode::kOk},
      {U_ILLEGAL_ARGUMENT_ERROR, StatusCode::kInvalidArgument},
      {U_USELESS_COLLATOR_ERROR, StatusCode::kInvalidArgument},
      {U_RESOURCE_TYPE_MISMATCH, StatusCode::kInvalidArgument},
      {U_MISSING_RESOURCE_ERROR, StatusCode::kNotFound},
      {U_INVALID_TABLE_FILE, StatusCode::kNotFound},
      {U_FILE_ACCESS_ERROR, StatusCode::kUnknown},
      {U_INTERNAL_PROGRAM_ERROR, StatusCode::kInternal},
      {U_COLLATOR_VERSION_MISMATCH, StatusCode::kInternal},
      {U_MEMORY_ALLOCATION_ERROR, StatusCode::kResourceExhausted},
      {U_BUFFER_OVERFLOW_ERROR, StatusCode::kResourceExhausted},
      {U_NO_SPACE_AVAILABLE, StatusCode::kResourceExhausted},
      {U_INDEX_OUTOFBOUNDS_ERROR, StatusCode::kOutOfRange},
      {U_TOO_MANY_ALIASES_ERROR, StatusCode::kOutOfRange},
      {U_UNSUPPORTED_ERROR, StatusCode::kUnimplemented},
      {U_STATE_TOO_OLD_ERROR, StatusCode::kUnimplemented},
      {U_NO_WRITE_PERMISSION, StatusCode::kPermissionDenied},
      {U_INPUT_TOO_LONG_ERROR, StatusCode::kUnknown},
      // Transliterator rules, 65536..65570.
      {U_BAD_VARIABLE_DEFINITION, StatusCode::kInvalidArgument},
      {U_MALFORMED_SET, StatusCode::kInvalidArgument},
      {U_UNDEFINED_VARIABLE, StatusCode::kUnknown},
      {U_INVALID_RBT_SYNTAX, StatusCode::kUnknown},
      {U_VARIABLE_RANGE_EXHAUSTED, StatusCode::kResourceExhausted},
      {U_INTERNAL_TRANSLITERATOR_ERROR, StatusCode::kInternal},
      {U_INVALID_FUNCTION, StatusCode::kInvalidArgument},
      {65571, StatusCode::kUnknown},
      // Formatting, 65792..65811; message-format codes from 65812.
      {U_UNEXPECTED_TOKEN, StatusCode::kInvalidArgument},
      {U_UNSUPPORTED_PROPERTY, StatusCode::kUnimplemented},
      {U_UNSUPPORTED_ATTRIBUTE, StatusCode::kUnimplemented},
      {U_NUMBER_ARG_OUTOFBOUNDS_ERROR, StatusCode::kOutOfRange},
      {U_NUMBER_SKELETON_SYNTAX_ERROR, StatusCode::kInvalidArgument},
      {65812, StatusCode::kUnknown},
      // Break iteration, 66048..66061.
      {U_BRK_INTERNAL_ERROR, StatusCode::kInternal},
      {U_BRK_INIT_ERROR, StatusCode::kFailedPrecondition},
      {U_BRK_MALFORMED_RULE_TAG, StatusCode::kInvalidArgument},
      {66062, StatusCode::kUnknown},
      // Regular expressions, 66304..66325.
      {U_REGEX_INTERNAL_ERROR, StatusCode::kInternal},
      {U_REGEX_RULE_SYNTAX, StatusCode::kInvalidArgument},
      {U_REGEX_INVALID_STATE, StatusCode::kFailedPrecondition},
      {U_REGEX_UNIMPLEMENTED, StatusCode::kUnimplemented},
      {U_REGEX_NUMBER_TOO_BIG, StatusCode::kOutOfRange},
      {U_REGEX_OCTAL_TOO_BIG, StatusCode::kUnknown},
      {U_REGEX_STACK_OVERFLOW, StatusCode::kResourceExhausted},
      {U_REGEX_PATTERN_TOO_BIG, StatusCode::kResourceExhausted},
      {U_REGEX_TIME_OUT, StatusCode::kDeadlineExceeded},
      {U_REGEX_STOPPED_BY_CALLER, StatusCode::kCancelled},
      {U_REGEX_INVALID_CAPTURE_GROUP_NAME, StatusCode::kInvalidArgument},
      // String preparation and IDNA, 66560..66568.
      {U_STRINGPREP_PROHIBITED_ERROR, StatusCode::kInvalidArgument},
      {U_IDNA_LABEL_TOO_LONG_ERROR, StatusCode::kOutOfRange},
      {U_IDNA_DOMAIN_NAME_TOO_LONG_ERROR, StatusCode::kOutOfRange},
      {U_IDNA_ZERO_LENGTH_LABEL_ERROR, StatusCode::kInvalidArgument},
      {U_PLUGIN_TOO_HIGH, StatusCode::kFailedPrecondition},
      {U_PLUGIN_DIDNT_SET_LEVEL, StatusCode::kFailedPrecondition},
      {12345, StatusCode::kUnknown},
  };
  // Each row goes through the free function, the virtual method of the space and a complete
  // status, so a change that bypasses the shared mapping in one of them shows up.
  for (const CodeCase& c : kCases) {
    EXPECT_EQ(CanonicalCodeFromUErrorCode(c.icu_code), c.canonical)
        << c.icu_code;
    EXPECT_EQ(IcuErrorSpace()->CanonicalCode(c.icu_code), c.canonical);
    // For rows that expect kOk the message "m" is dropped, as the result is a plain OK status.
    const absl::Status status =
        StatusFromUErrorCode(static_cast<UErrorCode>(c.icu_code), "m");
    EXPECT_EQ(status.code(), c.canonical) << c.icu_code;
  }
}

// Spot checks of success, a named failure with its message, and a number outside the mapped codes.
TEST(IcuErrorSpaceTest, StatusExamples) {
  EXPECT_TRUE(StatusFromUErrorCode(U_USING_DEFAULT_WARNING, "x").ok());
  EXPECT_TRUE(StatusFromUErrorCode(U_ZERO_ERROR, "x").ok());

  const absl::Status invalid =
      StatusFromUErrorCode(U_ILLEGAL_ARGUMENT_ERROR, "bad thing");
  EXPECT_EQ(invalid.code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(invalid.message(), "bad thing");

  EXPECT_EQ(StatusFromUErrorCode(U_REGEX_TIME_OUT, "").code(),
            StatusCode::kDeadlineExceeded);
  // 12345 matches no single case and lies below the first block, which starts at 65536, so it
  // reaches the final kUnknown.
  EXPECT_EQ(StatusFromUErrorCode(static_cast<UErrorCode>(12345), "").code(),
            StatusCode::kUnknown);
}

// The space and the raw ICU code can be read back from a status, and the
// space is registered under its name.
TEST(IcuErrorSpaceTest, StatusRecordsSpaceAndCode) {
  ASSERT_NE(IcuErrorSpace(), nullptr);
  EXPECT_EQ(IcuErrorSpace()->SpaceName(), "ICU");
  // Compares pointers: the registry must hold the very object that IcuErrorSpace() returns, not an
  // equal one.
  EXPECT_EQ(ErrorSpace::Find("ICU"), IcuErrorSpace());
  EXPECT_EQ(ErrorSpace::Find("NoSuchSpace"), nullptr);

  const absl::Status status =
      StatusFromUErrorCode(U_MISSING_RESOURCE_ERROR, "no data");
  EXPECT_EQ(GetErrorSpace(status), IcuErrorSpace());
  // Fatal on failure, because the lines below dereference the optional.
  ASSERT_TRUE(GetErrorSpaceCode(status).has_value());
  EXPECT_EQ(*GetErrorSpaceCode(status), U_MISSING_RESOURCE_ERROR);
  // The full round trip: the payload leads to the space and the raw code, and the space turns that
  // code into ICU's own name for it.
  EXPECT_EQ(GetErrorSpace(status)->String(*GetErrorSpaceCode(status)),
            "U_MISSING_RESOURCE_ERROR");

  EXPECT_EQ(IcuErrorSpace()->String(U_REGEX_TIME_OUT), "U_REGEX_TIME_OUT");
  // Statuses from elsewhere carry no space.
  EXPECT_EQ(GetErrorSpace(absl::InternalError("x")), nullptr);
  // An ordinary error has no payload under the error-space URL, so parsing stops at the first
  // check and no code comes back.
  EXPECT_FALSE(GetErrorSpaceCode(absl::InternalError("x")).has_value());
  EXPECT_FALSE(GetErrorSpaceCode(absl::OkStatus()).has_value());
}

// Builds a parse error from zero-terminated contexts, cutting each to U_PARSE_CONTEXT_LEN - 1
// units.
UParseError MakeParseError(int line, int offset, const char16_t* pre,
                           const char16_t* post) {
  UParseError error;
  // Zeroing the whole struct supplies the terminators, since the loops below copy only the
  // non-zero units.
  std::memset(&error, 0, sizeof(error));
  error.line = line;
  error.offset = offset;
  // Stopping one unit short keeps the last element zero, so a long context is still terminated.
  for (int i = 0; pre[i] != 0 && i < U_PARSE_CONTEXT_LEN - 1; ++i) {
    error.preContext[i] = pre[i];
  }
  for (int i = 0; post[i] != 0 && i < U_PARSE_CONTEXT_LEN - 1; ++i) {
    error.postContext[i] = post[i];
  }
  return error;
}

TEST(FormatParseErrorTest, Pieces) {
  EXPECT_EQ(FormatParseError(MakeParseError(0, 7, u"ab", u"")),
            "offset: 7 pre-context: 'ab'");
  // U+00E9 is one UTF-16 unit but the two bytes C3 A9 in UTF-8, so this also checks the
  // conversion.
  EXPECT_EQ(FormatParseError(MakeParseError(3, 7, u"ab", u"c\u00E9")),
            "line: 3 offset: 7 pre-context: 'ab' post-context: 'c\xC3\xA9'");
  // A line of -1 and an offset of 0 are both left out, and the single remaining piece gets no
  // leading space.
  EXPECT_EQ(FormatParseError(MakeParseError(-1, 0, u"", u"x")),
            "post-context: 'x'");
  EXPECT_EQ(FormatParseError(MakeParseError(0, 0, u"", u"")), "");
}

// A context filled to the last unit without a terminator is read no
// further than its array.
TEST(FormatParseErrorTest, UnterminatedContextStaysInsideItsArray) {
  UParseError error = MakeParseError(0, 0, u"", u"");
  // Overwrites the terminators as well. The two contexts get different letters because they are
  // neighbours in the struct: reading past the first would put 'b' into the pre-context text.
  for (int i = 0; i < U_PARSE_CONTEXT_LEN; ++i) error.preContext[i] = u'a';
  for (int i = 0; i < U_PARSE_CONTEXT_LEN; ++i) error.postContext[i] = u'b';
  EXPECT_EQ(FormatParseError(error),
            "pre-context: '" + std::string(U_PARSE_CONTEXT_LEN, 'a') +
                "' post-context: '" + std::string(U_PARSE_CONTEXT_LEN, 'b') +
                "'");
}

TEST(MoveIcuErrorIntoStatusTest, TakesTheCodeOut) {
  // A new icu::ErrorCode starts at U_ZERO_ERROR, so the test has to set a failure itself.
  icu::ErrorCode code;
  code.set(U_INVALID_FORMAT_ERROR);
  const absl::Status status = MoveIcuErrorIntoStatus(&code, "M");
  EXPECT_EQ(status.code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "M");
  EXPECT_EQ(code.get(), U_ZERO_ERROR);

  // A warning yields OK but must be cleared from the object too, just like a failure.
  code.set(U_USING_DEFAULT_WARNING);
  EXPECT_TRUE(MoveIcuErrorIntoStatus(&code, "M").ok());
  EXPECT_EQ(code.get(), U_ZERO_ERROR);
}

TEST(MoveIcuErrorIntoStatusTest, ParseErrorExtendsTheMessage) {
  icu::ErrorCode code;
  code.set(U_MALFORMED_RULE);
  absl::Status status =
      MoveIcuErrorIntoStatus(&code, "M", MakeParseError(0, 7, u"ab", u""));
  // U_MALFORMED_RULE has no case of its own; it gets kInvalidArgument from the default branch for
  // rule errors.
  EXPECT_EQ(status.code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "M at offset: 7 pre-context: 'ab'");
  EXPECT_EQ(code.get(), U_ZERO_ERROR);
  // The fallback 0 differs from the expected code, so a missing payload fails the check rather
  // than passing unnoticed.
  EXPECT_EQ(GetErrorSpaceCode(status).value_or(0), U_MALFORMED_RULE);

  // Nothing set: the message stays as it is.
  code.set(U_MALFORMED_RULE);
  status = MoveIcuErrorIntoStatus(&code, "M", MakeParseError(0, 0, u"", u""));
  EXPECT_EQ(status.message(), "M");

  // Success ignores the parse error.
  status = MoveIcuErrorIntoStatus(&code, "M", MakeParseError(1, 2, u"a", u""));
  // The code was not set again after the previous move cleared it, so this call sees U_ZERO_ERROR
  // and returns OK despite the filled-in parse error.
  EXPECT_TRUE(status.ok());
}

// The CHECK must stop the process before the null pointer is used; "code" is matched against the
// text it prints.
TEST(MoveIcuErrorIntoStatusDeathTest, NullCodeIsAProgrammingError) {
  EXPECT_DEATH(MoveIcuErrorIntoStatus(nullptr, "M"), "code");
}

}  // namespace
}  // namespace i18n_utils
