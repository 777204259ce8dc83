/*
 * Converts a status to its message form and back; on the way back the canonical code, when
 * present, wins over the plain one.
 */
#include "util/status/status_proto_util.h"

#include <string>

namespace util {

void SaveStatusToProto(const absl::Status& status, StatusProto* proto) {
  proto->Clear();
  const int code = static_cast<int>(status.code());
  proto->set_code(code);
  proto->set_space("generic");
  if (!status.ok()) proto->set_message(std::string(status.message()));
  proto->set_canonical_code(code);
}

absl::Status MakeStatusFromProto(const StatusProto& proto) {
  int code = proto.has_canonical_code() ? proto.canonical_code() : proto.code();
  if (code < 0 || code > static_cast<int>(absl::StatusCode::kUnauthenticated)) {
    code = static_cast<int>(absl::StatusCode::kUnknown);
  }
  // Any stored message is dropped here, since an OK absl::Status carries none.
  if (code == 0) return absl::OkStatus();
  return absl::Status(static_cast<absl::StatusCode>(code), proto.message());
}

}  // namespace util
