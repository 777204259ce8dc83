#include "toolkit/remote_config/zrv_remote_config_utils.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "absl/strings/str_format.h"
#include "platform/foundation/file_manager.h"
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

std::string ZRVFormatReferenceTimestamp(ZRVDate date) {
  return absl::StrFormat("%f", ZRVTimeIntervalSinceReferenceDate(date));
}

std::optional<ZRVDate> ZRVParseReferenceTimestamp(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  double seconds = std::strtod(begin, &end);
  if (end != begin + text.size() || errno == ERANGE || !std::isfinite(seconds)) {
    return std::nullopt;
  }
  // Far outside what the clock can hold.
  if (std::fabs(seconds) > 1e11) return std::nullopt;
  return ZRVDateWithTimeIntervalSinceReferenceDate(seconds);
}

std::optional<std::string> ZRVGzipCompress(const std::string& data) {
  z_stream stream{};
  // 15 window bits plus 16: a gzip header and trailer around the deflate data.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  std::string out;
  out.resize(deflateBound(&stream, data.size()) + 32);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&stream, Z_FINISH);
  size_t written = stream.total_out;
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(written);
  return out;
}

std::optional<std::string> ZRVGzipDecompress(const std::string& data, size_t max_size) {
  z_stream stream{};
  // 15 window bits plus 32: detect a gzip or zlib header.
  if (inflateInit2(&stream, 15 + 32) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[16384];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof(buffer);
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    size_t produced = sizeof(buffer) - stream.avail_out;
    if (out.size() + produced > max_size) {
      rc = Z_BUF_ERROR;
      break;
    }
    out.append(buffer, produced);
    if (rc == Z_OK && produced == 0 && stream.avail_in == 0) {
      rc = Z_BUF_ERROR;  // truncated: no more input, stream not ended
      break;
    }
  }
  inflateEnd(&stream);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

bool ZRVIsHeaderSafe(const std::string& value) {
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
    size_t position = 0;
    if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&e)) {
      position = parse->byte;
    }
    return platform::Error::Make(ZRVJSONErrorDomain, e.id,
                                 absl::StrFormat("Invalid JSON at byte %d.", position));
  }
}

std::string ZRVJSONText(const nlohmann::ordered_json& value, bool pretty) {
  return value.dump(pretty ? 2 : -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ZRVJSONText(const nlohmann::json& value, bool pretty) {
  return value.dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const std::string* ZRVStringMember(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

fs::path ZRVRemoteConfigDirectoryURL() {
  return ZRVFileManager::applicationSupportDirectoryURL() / "com.norvale.zarvo.remoteconfig";
}

bool ZRVCreatePrivateDirectory(const fs::path& directory, platform::ErrorPtr* error) {
  fs::path partial;
  for (const fs::path& part : directory) {
    partial /= part;
    if (partial.empty() || partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      if (error != nullptr) *error = platform::FileManager::PosixError(errno, "cannot create", partial);
      return false;
    }
  }
  if (!platform::FileManager::IsDirectory(directory)) {
    if (error != nullptr) {
      *error = platform::FileManager::PosixError(ENOTDIR, "cannot create", directory);
    }
    return false;
  }
  return true;
}
