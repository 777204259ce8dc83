#include "i18n/input/transliteration/internal/scheme_file_utils.h"

#include <glog/logging.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "absl/strings/escaping.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "google/protobuf/message_lite.h"
#include "i18n/input/engine/hmm/internal/storage/setting_scheme.pb.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

struct FormatName {
  const char* text;
  SchemeFileFormat format;
};

// In lookup order.
constexpr FormatName kFormatNames[] = {
    {"binary", BINARY_SCHEME_FILE}, {"BINARY_SCHEME_FILE", BINARY_SCHEME_FILE},
    {"text", TEXTPB_SCHEME_FILE},   {"TEXTPB_SCHEME_FILE", TEXTPB_SCHEME_FILE},
    {"auto", AUTO_SCHEME_FILE},
};

// The format given, or for AUTO_SCHEME_FILE the one the name's suffix says;
// AUTO_SCHEME_FILE, logged, when the suffix says none.
SchemeFileFormat ResolveSchemeFileFormat(absl::string_view name, SchemeFileFormat format) {
  if (format != AUTO_SCHEME_FILE) return format;
  if (absl::EndsWith(name, ".textpb") || absl::EndsWith(name, ".txt")) return TEXTPB_SCHEME_FILE;
  if (absl::EndsWith(name, ".bin") || absl::EndsWith(name, ".jpg")) return BINARY_SCHEME_FILE;
  LOG(ERROR) << "Unknown scheme file format for: " << name;
  return AUTO_SCHEME_FILE;
}

// Parses a scheme named `name` into `scheme`; false, logged, when its
// format is unknown or refused, or it does not parse. `kind` ("data" or
// "setting") names the scheme in the log.
bool ParseScheme(absl::string_view name, absl::string_view contents, SchemeFileFormat format,
                 absl::string_view kind, google::protobuf::MessageLite* scheme) {
  switch (ResolveSchemeFileFormat(name, format)) {
    case BINARY_SCHEME_FILE:
      if (scheme->ParseFromArray(contents.data(), static_cast<int>(contents.size()))) return true;
      LOG(ERROR) << "Failed to parse binary " << kind << " scheme file: " << name;
      return false;
    case TEXTPB_SCHEME_FILE:
      LOG(ERROR) << "Text format is not supported.";
      return false;
    default:
      return false;
  }
}

bool EnrollParsedSettingScheme(const proto::SettingScheme& scheme, absl::string_view contents,
                               absl::string_view engine_id, absl::string_view user_id,
                               SettingManagerInterface* setting_manager) {
  if (engine_id.empty()) engine_id = scheme.engine_id();
  if (engine_id.empty()) {
    LOG(ERROR) << "Engine id not specified.";
    return false;
  }
  return setting_manager->EnrollSettingScheme(engine_id, user_id, contents);
}

bool IsRelativeLocation(proto::DataLocationType type) {
  return type == proto::RELATIVE_PATH_LOCATION ||
         type == proto::NORVALEDATA_HMM_ENGINE_RELATIVE_PATH_LOCATION;
}

// The folder of the file at `path`: "." for a bare name, "/" for a file at
// the root.
std::string DirectoryOf(absl::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == absl::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// Checks every item of a data scheme read from a file against `directory`,
// the folder the data set lies in, and makes its relative locations
// absolute paths under it. False, logged, at the first item that names a
// file outside the folder.
bool ResolveLocationsInside(const std::string& directory, proto::DataScheme* scheme) {
  for (proto::DataInfo& item : *scheme->mutable_data_info()) {
    bool inside = true;
    if (IsRelativeLocation(item.location_type())) {
      inside = IsPathInsideBaseDirectory(item.location());
      if (inside) {
        item.set_location_type(proto::ABSOLUTE_PATH_LOCATION);
        item.set_location(JoinPath(directory, item.location()));
      }
    } else if (item.location_type() == proto::ABSOLUTE_PATH_LOCATION) {
      inside = IsAbsolutePathInsideDirectory(item.location(), directory);
    }
    if (!inside) {
      // The location comes from a downloaded file: escaped for the log.
      LOG(ERROR) << "Data location outside the package directory: "
                 << absl::CHexEscape(item.location());
      return false;
    }
  }
  // Every relative location is resolved; the folder the file itself names
  // is not to be used.
  scheme->clear_base_directory();
  return true;
}

}  // namespace

SchemeFileFormat SchemeFileFormatFromString(absl::string_view text) {
  for (const FormatName& row : kFormatNames) {
    if (text == row.text) return row.format;
  }
  return AUTO_SCHEME_FILE;
}

bool IsPathInsideBaseDirectory(absl::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  for (absl::string_view component : absl::StrSplit(path, '/')) {
    if (component == "..") return false;
  }
  return true;
}

bool IsAbsolutePathInsideDirectory(absl::string_view path, absl::string_view directory) {
  if (path.empty() || path.front() != '/' || directory.empty()) return false;
  for (absl::string_view component : absl::StrSplit(path, '/')) {
    if (component == "..") return false;
  }
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path folder = fs::absolute(fs::path(std::string(directory)), error);
  if (error) return false;
  folder = folder.lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();  // a final "/"
  const fs::path rest = fs::path(std::string(path)).lexically_normal().lexically_relative(folder);
  return !rest.empty() && rest != "." && *rest.begin() != "..";
}

std::string JoinPath(absl::string_view directory, absl::string_view name) {
  if (directory.empty()) return std::string(name);
  if (name.empty()) return std::string(directory);
  return absl::StrCat(directory, "/", name);
}

bool GetDataScheme(absl::string_view name, absl::string_view contents, SchemeFileFormat format,
                   proto::DataScheme* out) {
  return ParseScheme(name, contents, format, "data", out);
}

bool EnrollDataSchemeFromFile(absl::string_view path, SchemeFileFormat format,
                              absl::string_view base_directory,
                              DataManagerInterface* data_manager) {
  MemoryChunk chunk;
  std::string contents;
  if (storage_utils::CreateMemoryChunkFromReadonlyFileMMap(path, &chunk)) {
    contents.assign(chunk.GetConstBasePointer(), chunk.GetSize());
  } else {
    LOG(WARNING) << "Unable to load " << path;
  }
  proto::DataScheme scheme;
  if (!GetDataScheme(path, contents, format, &scheme)) return false;
  const std::string directory =
      base_directory.empty() ? DirectoryOf(path) : std::string(base_directory);
  if (!ResolveLocationsInside(directory, &scheme)) return false;
  return data_manager->EnrollDataScheme(scheme.SerializeAsString());
}

bool EnrollSettingSchemeFromFile(absl::string_view path, SchemeFileFormat format,
                                 absl::string_view engine_id, absl::string_view user_id,
                                 SettingManagerInterface* setting_manager) {
  MemoryChunk chunk;
  if (!storage_utils::CreateMemoryChunkFromReadonlyFileMMap(path, &chunk)) {
    LOG(ERROR) << "Unable to load " << path;
    return false;
  }
  const absl::string_view contents(chunk.GetConstBasePointer(), chunk.GetSize());
  proto::SettingScheme scheme;
  if (!ParseScheme(path, contents, format, "setting", &scheme)) return false;
  return EnrollParsedSettingScheme(scheme, contents, engine_id, user_id, setting_manager);
}

bool EnrollSettingSchemeFromBuffer(absl::string_view name, absl::string_view contents,
                                   SchemeFileFormat format, absl::string_view engine_id,
                                   absl::string_view user_id,
                                   SettingManagerInterface* setting_manager) {
  proto::SettingScheme scheme;
  if (!ParseScheme(name, contents, format, "setting", &scheme)) return false;
  return EnrollParsedSettingScheme(scheme, contents, engine_id, user_id, setting_manager);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
