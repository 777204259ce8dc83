// Conversions between absl::Status and its message form, util::StatusProto.

#ifndef UTIL_STATUS_STATUS_PROTO_UTIL_H_
#define UTIL_STATUS_STATUS_PROTO_UTIL_H_

#include "absl/status/status.h"
#include "util/status/status.pb.h"

namespace util {

// Fills `proto` (replacing its content) from `status`: code, space
// "generic", message (left out for OK) and canonical code.
void SaveStatusToProto(const absl::Status& status, StatusProto* proto);

// The status recorded in `proto`; a code outside the canonical codes reads
// as UNKNOWN.
absl::Status MakeStatusFromProto(const StatusProto& proto);

}  // namespace util

#endif  // UTIL_STATUS_STATUS_PROTO_UTIL_H_
