// A protobuf-lite round trip for tests that need the protobuf runtime in the
// same process as another library. Only standard headers here, so any test
// file can include it.
#ifndef DEPS_LITE_MESSAGE_H_
#define DEPS_LITE_MESSAGE_H_

#include <string>

namespace deps_smoke {

// Serializes a message holding `name` and `count`, parses it back and returns
// "name:count", or "" when parsing fails.
std::string RoundTripLiteMessage(const std::string& name, int count);

// Parses `bytes` as the same message; false when they are not one.
bool ParsesAsLiteMessage(const std::string& bytes);

}  // namespace deps_smoke

#endif  // DEPS_LITE_MESSAGE_H_
