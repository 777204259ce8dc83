/*
 * Fills a message, serializes it and parses the bytes into a second one, so the returned text
 * comes from the parsed copy.
 */
#include "deps/lite_message.h"

#include "deps/lite_message.pb.h"

namespace deps_smoke {

std::string RoundTripLiteMessage(const std::string& name, int count) {
  Counter out;
  out.set_name(name);
  out.set_count(count);
  out.add_tags("lite");
  Counter in;
  if (!in.ParseFromString(out.SerializeAsString())) return "";
  return in.name() + ":" + std::to_string(in.count());
}

bool ParsesAsLiteMessage(const std::string& bytes) {
  Counter in;
  return in.ParseFromString(bytes);
}

}  // namespace deps_smoke
