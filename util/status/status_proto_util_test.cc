/*
 * Checks the two conversions against each other, then gives the reader a code that has no
 * absl::StatusCode.
 */
#include "util/status/status_proto_util.h"

#include "gtest/gtest.h"

namespace util {
namespace {

TEST(StatusProtoUtilTest, RoundTripsCanonicalStatuses) {
  for (const absl::Status& status :
       {absl::OkStatus(), absl::InvalidArgumentError("bad code"),
        absl::NotFoundError("")}) {
    StatusProto proto;
    SaveStatusToProto(status, &proto);
    EXPECT_TRUE(proto.IsInitialized());
    EXPECT_EQ(proto.code(), static_cast<int>(status.code()));
    EXPECT_EQ(proto.space(), "generic");
    EXPECT_EQ(MakeStatusFromProto(proto), status);
  }
}

TEST(StatusProtoUtilTest, CodeOutsideCanonicalRangeReadsAsUnknown) {
  StatusProto proto;
  // With no canonical code set, the reader falls back to this one, finds 1234 above
  // kUnauthenticated (16) and keeps the message.
  proto.set_code(1234);
  proto.set_message("odd");
  EXPECT_EQ(MakeStatusFromProto(proto), absl::UnknownError("odd"));
}

}  // namespace
}  // namespace util
