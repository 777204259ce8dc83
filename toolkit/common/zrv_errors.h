// The toolkit's error domains and the factory of its errors. Every error
// carries its description as the localized description and, where given, the
// error that caused it as the underlying error. The bridge plugin shows the
// description to the web layer as it stands.
#ifndef TOOLKIT_COMMON_ZRV_ERRORS_H_
#define TOOLKIT_COMMON_ZRV_ERRORS_H_

#include <cstdint>
#include <string>

#include "platform/foundation/error.h"

// General toolkit errors; codes follow the canonical status-code numbering.
inline constexpr char ZRVErrorDomain[] = "com.norvale.zarvo";
// Model-download errors (codes ZRVDownloadErrorCode).
inline constexpr char ZRVDownloadErrorDomain[] = "com.norvale.zarvo.download";
// User-info key of the HTTP status (an integer) that caused an error.
inline constexpr char ZRVErrorUserInfoKeyHttpStatusCode[] = "ZRVErrorUserInfoKeyHttpStatusCode";

enum ZRVErrorCode : int64_t {
  ZRVErrorCodeCancelled = 1,
  ZRVErrorCodeUnknown = 2,
  ZRVErrorCodeInvalidArgument = 3,
  ZRVErrorCodeDeadlineExceeded = 4,
  ZRVErrorCodeNotFound = 5,
  ZRVErrorCodePermissionDenied = 7,
  ZRVErrorCodeResourceExhausted = 8,
  ZRVErrorCodeAborted = 10,
  ZRVErrorCodeUnimplemented = 12,
  ZRVErrorCodeInternal = 13,
  ZRVErrorCodeUnavailable = 14,
  ZRVErrorCodeUnauthenticated = 16,
};

enum ZRVDownloadErrorCode : int64_t {
  ZRVDownloadErrorCodeFailed = 0,
  ZRVDownloadErrorCodeHashMismatch = 1,
  ZRVDownloadErrorCodeIncompatible = 2,
};

// Errors of ZRVErrorDomain.
platform::ErrorPtr zrv_mlErrorWithCode_description(int64_t code, const std::string& description);
platform::ErrorPtr zrv_mlErrorWithCode_description_underlyingError(
    int64_t code, const std::string& description, platform::ErrorPtr underlying);
platform::ErrorPtr zrv_invalidArgumentMLErrorWithDescription(const std::string& description);
platform::ErrorPtr zrv_unknownMLErrorWithDescription(const std::string& description);
platform::ErrorPtr zrv_internalMLErrorWithDescription(const std::string& description);
platform::ErrorPtr zrv_internalMLErrorWithDescription_underlyingError(
    const std::string& description, platform::ErrorPtr underlying);

// The ZRVErrorDomain code for an HTTP status of the toolkit's servers.
int64_t ZRVErrorCodeForHttpStatusCode(int64_t http_status);

// An error of ZRVErrorDomain whose code is mapped from `http_status`, which
// is kept under ZRVErrorUserInfoKeyHttpStatusCode.
platform::ErrorPtr zrv_mlErrorWithHttpStatusCode(int64_t http_status,
                                                 const std::string& description);

// The storing forms put the error into `error` and do nothing when `error` is
// null; they overwrite whatever it held.
void zrv_saveMLError_description_error(int64_t code, const std::string& description,
                                       platform::ErrorPtr* error);
void zrv_saveMLError_description_underlyingError_error(int64_t code,
                                                       const std::string& description,
                                                       platform::ErrorPtr underlying,
                                                       platform::ErrorPtr* error);
void zrv_saveInvalidArgumentMLErrorWithDescription(const std::string& description,
                                                   platform::ErrorPtr* error);
void zrv_saveUnknownMLErrorWithDescription(const std::string& description,
                                           platform::ErrorPtr* error);
void zrv_saveInternalMLErrorWithDescription_error(const std::string& description,
                                                  platform::ErrorPtr* error);
void zrv_saveInternalMLErrorWithDescription_underlyingError_error(
    const std::string& description, platform::ErrorPtr underlying, platform::ErrorPtr* error);
// An error of ZRVDownloadErrorDomain.
void zrv_saveDownloadErrorWithCode(int64_t code, const std::string& description,
                                   platform::ErrorPtr* error);

#endif  // TOOLKIT_COMMON_ZRV_ERRORS_H_
