/*
 * Finds resource files in a directory and answers lookups in its Info.json, which is read once, at
 * construction. The main bundle is built on first request and kept in a process-wide slot under
 * g_main_mu. Callers get shared ownership of it, so replacing the slot leaves a bundle already
 * handed out intact.
 */
#include "platform/foundation/bundle.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/foundation/file_manager.h"

namespace platform {
namespace {

std::mutex g_main_mu;

std::shared_ptr<const Bundle>& MainSlot() {
  // Never deleted, so the slot stays usable while static objects are destroyed at exit.
  static auto* slot = new std::shared_ptr<const Bundle>();
  return *slot;
}

Bundle::Path DefaultResourceRoot() {
  if (const char* env = std::getenv("TRANSLATION_APP_RESOURCES"); env && *env) {
    return Bundle::Path(env);
  }
  std::error_code ec;
  Bundle::Path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // A relative path, resolved against the working directory.
  if (ec) return Bundle::Path("Resources");
  // An executable at /opt/app/bin/tool gives /opt/app/bin/Resources.
  return exe.parent_path() / "Resources";
}

}  // namespace

Bundle::Bundle(Path path) : path_(std::move(path)), info_(nlohmann::json::object()) {
  Path info = path_ / "Info.json";
  if (FileManager::FileExists(info)) {
    if (std::optional<std::string> text = FileManager::ReadFile(info, nullptr)) {
      // With exceptions turned off, malformed text parses to a discarded value; that is not an
      // object, so info_ stays empty.
      nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
      if (parsed.is_object()) info_ = std::move(parsed);
    }
  }
}

std::shared_ptr<const Bundle> Bundle::mainBundle() {
  std::lock_guard<std::mutex> lock(g_main_mu);
  std::shared_ptr<const Bundle>& slot = MainSlot();
  if (!slot) slot = std::make_shared<const Bundle>(DefaultResourceRoot());
  return slot;
}

void Bundle::setMainBundlePath(const Path& path) {
  std::lock_guard<std::mutex> lock(g_main_mu);
  // A null slot makes the next mainBundle call work out the default root again, environment
  // included.
  MainSlot() = path.empty() ? nullptr : std::make_shared<const Bundle>(path);
}

std::shared_ptr<const Bundle> Bundle::bundleWithPath(const Path& path) {
  if (!FileManager::IsDirectory(path)) return nullptr;
  return std::make_shared<const Bundle>(path);
}

std::string Bundle::bundleIdentifier() const {
  std::optional<nlohmann::json> id = objectForInfoDictionaryKey("CFBundleIdentifier");
  // The type is checked first because get throws on a value that is not a string.
  if (id && id->is_string() && !id->get<std::string>().empty()) return id->get<std::string>();
  return "com.norvale.translation";
}

std::optional<nlohmann::json> Bundle::objectForInfoDictionaryKey(const std::string& key) const {
  auto it = info_.find(key);
  if (it == info_.end()) return std::nullopt;
  return *it;
}

std::optional<Bundle::Path> Bundle::pathForResource(const std::string& name,
                                                    const std::string& type) const {
  if (name.empty() || name.find('/') != std::string::npos || name == "..") return std::nullopt;
  // "icon" with type "png" becomes "icon.png".
  Path p = path_ / (type.empty() ? name : name + "." + type);
  if (!FileManager::FileExists(p)) return std::nullopt;
  return p;
}

}  // namespace platform
