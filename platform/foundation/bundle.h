// A bundle: a directory of the app's resources with an info dictionary
// ("Info.json", optional). The main bundle lies under the resource root:
// TRANSLATION_APP_RESOURCES when set, else the "Resources" directory beside
// the running executable.
#ifndef PLATFORM_FOUNDATION_BUNDLE_H_
#define PLATFORM_FOUNDATION_BUNDLE_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {

class Bundle {
 public:
  using Path = std::filesystem::path;

  explicit Bundle(Path path);

  static std::shared_ptr<const Bundle> mainBundle();
  // Points the main bundle elsewhere (tests); an empty path restores the default.
  static void setMainBundlePath(const Path& path);
  // The bundle at `path`, or null when it is not a directory.
  static std::shared_ptr<const Bundle> bundleWithPath(const Path& path);
  // All code of the app lives in the main bundle.
  template <typename T>
  static std::shared_ptr<const Bundle> bundleForClass() { return mainBundle(); }

  const Path& bundlePath() const { return path_; }
  // "CFBundleIdentifier" of the info dictionary, else "com.norvale.translation".
  std::string bundleIdentifier() const;
  // A value of the info dictionary, or nothing.
  std::optional<nlohmann::json> objectForInfoDictionaryKey(const std::string& key) const;

  // The resource "name.type" (just "name" when `type` is empty) if it exists.
  std::optional<Path> pathForResource(const std::string& name, const std::string& type) const;

  bool operator==(const Bundle& other) const { return path_ == other.path_; }
  bool operator!=(const Bundle& other) const { return !(*this == other); }

 private:
  Path path_;
  nlohmann::json info_;
};

}  // namespace platform

#endif  // PLATFORM_FOUNDATION_BUNDLE_H_
