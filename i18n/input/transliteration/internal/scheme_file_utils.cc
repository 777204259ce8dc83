#include "i18n/input/transliteration/internal/scheme_file_utils.h"

#include <glog/logging.h>

#include <string>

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
  for (proto::DataInfo& item : *scheme.mutable_data_info()) {
    if (!IsRelativeLocation(item.location_type())) continue;
    if (!IsPathInsideBaseDirectory(item.location())) {
      LOG(ERROR) << "Data location outside the package directory: " << item.location();
      return false;
    }
    if (base_directory.empty()) continue;
    item.set_location_type(proto::ABSOLUTE_PATH_LOCATION);
    item.set_location(JoinPath(base_directory, item.location()));
  }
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
