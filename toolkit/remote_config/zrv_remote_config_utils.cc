/*
 * Converts the dates, header and path texts, and JSON that pass between memory, files and
 * requests. Timestamps go out through a formatter and come back through a parser that admits only
 * finite values the clock can hold, both resting on one offset between the 1970 and 2001 epochs.
 * Bad input is reported by return value: an empty optional, false, a null pointer or an error
 * object. The functions keep no state of their own.
 */
#include "toolkit/remote_config/zrv_remote_config_utils.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "absl/strings/str_format.h"
#include "toolkit/model/zrv_file_manager.h"

namespace fs = std::filesystem;

ZRVDate ZRVCurrentDate() { return std::chrono::system_clock::now(); }

double ZRVTimeIntervalSinceReferenceDate(ZRVDate date) {
  return std::chrono::duration<double>(date.time_since_epoch()).count() -
         kZRVReferenceDateUnixOffset;
}

ZRVDate ZRVDateWithTimeIntervalSinceReferenceDate(double seconds) {
  return ZRVDate(std::chrono::duration_cast<ZRVDate::duration>(
      std::chrono::duration<double>(seconds + kZRVReferenceDateUnixOffset)));
}

// "%f" keeps six decimals, so anything finer than a microsecond is lost on the way back; 800000000
// seconds becomes "800000000.000000".
std::string ZRVFormatReferenceTimestamp(ZRVDate date) {
  return absl::StrFormat("%f", ZRVTimeIntervalSinceReferenceDate(date));
}

std::optional<ZRVDate> ZRVParseReferenceTimestamp(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  double seconds = std::strtod(begin, &end);
  // The end check refuses trailing text and embedded NULs, where strtod stops early. ERANGE also
  // covers underflow, so "1e-400" is refused instead of becoming 0.
  if (end != begin + text.size() || errno == ERANGE || !std::isfinite(seconds)) {
    return std::nullopt;
  }
  // Only what the clock's 64-bit count of nanoseconds holds: converting
  // anything beyond would overflow it.
  constexpr double kClockLimitSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(ZRVDate::duration::max()).count();
  if (std::fabs(seconds + kZRVReferenceDateUnixOffset) >= kClockLimitSeconds) {
    return std::nullopt;
  }
  return ZRVDateWithTimeIntervalSinceReferenceDate(seconds);
}

bool ZRVIsHeaderSafe(const std::string& value) {
  // Unsigned, so UTF-8 bytes from 0x80 up pass; as negative chars they would fall below 0x20. Tab
  // is refused, an empty text passes.
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool ZRVIsURLPathSafe(const std::string& value) {
  if (value.empty()) return false;
  for (unsigned char c : value) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

platform::ErrorPtr ZRVParseJSON(const std::string& data, nlohmann::json* out) {
  try {
    *out = nlohmann::json::parse(data);
    return nullptr;
  } catch (const nlohmann::json::exception& e) {
    // Stays 0 for exceptions without a position, such as the out-of-range error for the number
    // 1e999. `*out` is then untouched, since parse throws before the assignment.
    size_t position = 0;
    if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&e)) {
      position = parse->byte;
    }
    return platform::Error::Make(ZRVJSONErrorDomain, e.id,
                                 absl::StrFormat("Invalid JSON at byte %d.", position));
  }
}

std::string ZRVJSONText(const nlohmann::ordered_json& value, bool pretty) {
  // The replace handler matters: the default one throws on invalid UTF-8.
  return value.dump(pretty ? 2 : -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ZRVJSONText(const nlohmann::json& value, bool pretty) {
  return value.dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const std::string* ZRVStringMember(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  // Points into `object`, so it is valid only while that member lives unchanged.
  return it->get_ptr<const std::string*>();
}

fs::path ZRVRemoteConfigDirectoryURL() {
  return ZRVFileManager::applicationSupportDirectoryURL() / "com.norvale.zarvo.remoteconfig";
}
