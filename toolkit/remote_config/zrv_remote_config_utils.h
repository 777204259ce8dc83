// Helpers shared by the installation and remote-configuration clients: dates
// counted from 1 January 2001, header-safe texts and the directory of their
// files.
#ifndef TOOLKIT_REMOTE_CONFIG_ZRV_REMOTE_CONFIG_UTILS_H_
#define TOOLKIT_REMOTE_CONFIG_ZRV_REMOTE_CONFIG_UTILS_H_

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/error.h"

using ZRVDate = std::chrono::system_clock::time_point;
// The current time; replaced in tests.
using ZRVClock = std::function<ZRVDate()>;

// The system clock.
ZRVDate ZRVCurrentDate();

// Seconds between the Unix epoch and 1 January 2001 00:00:00 UTC.
inline constexpr double kZRVReferenceDateUnixOffset = 978307200.0;

// Seconds since 1 January 2001 00:00:00 UTC.
double ZRVTimeIntervalSinceReferenceDate(ZRVDate date);
ZRVDate ZRVDateWithTimeIntervalSinceReferenceDate(double seconds);

// The stored form of a date: seconds since 2001 formatted "%f".
std::string ZRVFormatReferenceTimestamp(ZRVDate date);
// The date of a stored timestamp; none unless the whole text is a decimal
// number of seconds that ZRVDate can hold (about 292 years either side of
// 1970).
std::optional<ZRVDate> ZRVParseReferenceTimestamp(const std::string& text);

// Whether `value` may go into an HTTP header as it stands: no control
// characters (which would end the header or start another).
bool ZRVIsHeaderSafe(const std::string& value);

// Whether every character of `value` is from the base64url alphabet and it is
// not empty: such a text may stand as one component of a URL path.
bool ZRVIsURLPathSafe(const std::string& value);

// Errors of the JSON parser; the code is the parser's error number.
inline constexpr char ZRVJSONErrorDomain[] = "com.norvale.zarvo.json";

// Parses `data` as one JSON text into `out`; on failure answers an error of
// ZRVJSONErrorDomain that gives the position, not the text.
platform::ErrorPtr ZRVParseJSON(const std::string& data, nlohmann::json* out);

// The text of `value`: compact, or pretty-printed with two-space indents;
// bytes that are not UTF-8 are replaced.
std::string ZRVJSONText(const nlohmann::ordered_json& value, bool pretty);
std::string ZRVJSONText(const nlohmann::json& value, bool pretty);

// The string member `key` of the object `object`, or null.
const std::string* ZRVStringMember(const nlohmann::json& object, const char* key);

// Application Support/"com.norvale.zarvo.remoteconfig".
std::filesystem::path ZRVRemoteConfigDirectoryURL();

#endif  // TOOLKIT_REMOTE_CONFIG_ZRV_REMOTE_CONFIG_UTILS_H_
