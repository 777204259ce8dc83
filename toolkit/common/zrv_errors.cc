/*
 * Builds the toolkit's errors and stores them in optional out-parameters. The factories with a
 * fixed code pass it to the general ones, which fill in the domain. The storing functions come
 * down to three that test the out-parameter for null, and the rest pass the pointer on to them.
 * Download errors have a domain of their own and are made directly.
 */
#include "toolkit/common/zrv_errors.h"

#include <utility>

using platform::Error;
using platform::ErrorPtr;

ErrorPtr zrv_mlErrorWithCode_description(int64_t code, const std::string& description) {
  return Error::Make(ZRVErrorDomain, code, description);
}

ErrorPtr zrv_mlErrorWithCode_description_underlyingError(int64_t code,
                                                         const std::string& description,
                                                         ErrorPtr underlying) {
  // The empty braces are the user info, which comes before the cause in the argument list. The
  // cause may be null, which gives an error without an underlying one.
  return Error::Make(ZRVErrorDomain, code, description, {}, std::move(underlying));
}

ErrorPtr zrv_invalidArgumentMLErrorWithDescription(const std::string& description) {
  return zrv_mlErrorWithCode_description(ZRVErrorCodeInvalidArgument, description);
}

ErrorPtr zrv_unknownMLErrorWithDescription(const std::string& description) {
  return zrv_mlErrorWithCode_description(ZRVErrorCodeUnknown, description);
}

ErrorPtr zrv_internalMLErrorWithDescription(const std::string& description) {
  return zrv_mlErrorWithCode_description(ZRVErrorCodeInternal, description);
}

ErrorPtr zrv_internalMLErrorWithDescription_underlyingError(const std::string& description,
                                                            ErrorPtr underlying) {
  return zrv_mlErrorWithCode_description_underlyingError(ZRVErrorCodeInternal, description,
                                                         std::move(underlying));
}

// Anything not listed becomes unknown, including 500, which does not map to the internal code, and
// success statuses such as 200. Callers should therefore call this only once a request is known to
// have failed.
int64_t ZRVErrorCodeForHttpStatusCode(int64_t http_status) {
  switch (http_status) {
    case 400: return ZRVErrorCodeInvalidArgument;
    case 401: return ZRVErrorCodeUnauthenticated;
    case 403: return ZRVErrorCodePermissionDenied;
    case 404: return ZRVErrorCodeNotFound;
    case 409: return ZRVErrorCodeAborted;
    case 429: return ZRVErrorCodeResourceExhausted;
    case 499: return ZRVErrorCodeCancelled;
    case 501: return ZRVErrorCodeUnimplemented;
    case 503: return ZRVErrorCodeUnavailable;
    case 504: return ZRVErrorCodeDeadlineExceeded;
    default: return ZRVErrorCodeUnknown;
  }
}

// Many statuses share one code (405 and 500 both give 2), so the status itself is kept in the user
// info for callers that need to tell them apart.
ErrorPtr zrv_mlErrorWithHttpStatusCode(int64_t http_status, const std::string& description) {
  return Error::Make(ZRVErrorDomain, ZRVErrorCodeForHttpStatusCode(http_status), description,
                     {{ZRVErrorUserInfoKeyHttpStatusCode, http_status}});
}

void zrv_saveMLError_description_error(int64_t code, const std::string& description,
                                       ErrorPtr* error) {
  // The error is built only when there is somewhere to put it.
  if (error != nullptr) *error = zrv_mlErrorWithCode_description(code, description);
}

// The cause is taken by value and moved on only when stored; with a null out-parameter it is
// simply released on return.
void zrv_saveMLError_description_underlyingError_error(int64_t code,
                                                       const std::string& description,
                                                       ErrorPtr underlying, ErrorPtr* error) {
  if (error != nullptr) {
    *error = zrv_mlErrorWithCode_description_underlyingError(code, description,
                                                             std::move(underlying));
  }
}

// This and the two functions after it only choose the code; a null out-parameter is handled by the
// function they call.
void zrv_saveInvalidArgumentMLErrorWithDescription(const std::string& description,
                                                   ErrorPtr* error) {
  zrv_saveMLError_description_error(ZRVErrorCodeInvalidArgument, description, error);
}

void zrv_saveUnknownMLErrorWithDescription(const std::string& description, ErrorPtr* error) {
  zrv_saveMLError_description_error(ZRVErrorCodeUnknown, description, error);
}

void zrv_saveInternalMLErrorWithDescription_error(const std::string& description,
                                                  ErrorPtr* error) {
  zrv_saveMLError_description_error(ZRVErrorCodeInternal, description, error);
}

void zrv_saveInternalMLErrorWithDescription_underlyingError_error(const std::string& description,
                                                                  ErrorPtr underlying,
                                                                  ErrorPtr* error) {
  zrv_saveMLError_description_underlyingError_error(ZRVErrorCodeInternal, description,
                                                    std::move(underlying), error);
}

// Doesn't go through the general factory, which always sets ZRVErrorDomain. The code numbers
// overlap: 1 means a hash mismatch here but cancelled in the general domain, so a reader must
// compare the domain as well as the code.
void zrv_saveDownloadErrorWithCode(int64_t code, const std::string& description,
                                   ErrorPtr* error) {
  if (error != nullptr) *error = Error::Make(ZRVDownloadErrorDomain, code, description);
}
