// Writes the model profiles of the app's resource bundle: the JSON file
// "profiles_r29.json" whose "PKG_HIGH" member describes each package by
// model name ({"RV": revision, "HASH": SHA-256, "SZ": size}).
#ifndef TOOLS_MODEL_PACKAGE_MODEL_PROFILE_WRITER_H_
#define TOOLS_MODEL_PACKAGE_MODEL_PROFILE_WRITER_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "absl/status/status.h"

namespace tools {

class ModelProfileWriter {
 public:
  static constexpr char kResourceBundleName[] = "ZarvoTranslate_resource.bundle";
  static constexpr char kProfilesFileName[] = "profiles_r29.json";

  // A package profile; an absent size leaves out "SZ".
  ModelProfileWriter& AddPackage(const std::string& model_name, int64_t revision,
                                 const std::string& sha256, std::optional<int64_t> size);
  // A profile given as raw JSON (for malformed profiles).
  ModelProfileWriter& SetProfile(const std::string& model_name, nlohmann::json profile);
  // Replaces the whole document.
  ModelProfileWriter& SetDocument(nlohmann::json document);

  std::string ToJSON() const;

  // Writes "<bundle>/ZarvoTranslate_resource.bundle/profiles_r29.json",
  // creating the directories.
  absl::Status WriteIntoBundle(const std::filesystem::path& bundle) const;
  // Writes `text` as the profiles file of `bundle` (for unparsable files).
  static absl::Status WriteRawIntoBundle(const std::filesystem::path& bundle,
                                         const std::string& text);

 private:
  nlohmann::json document_ = {{"PKG_HIGH", nlohmann::json::object()}};
};

}  // namespace tools

#endif  // TOOLS_MODEL_PACKAGE_MODEL_PROFILE_WRITER_H_
