/*
 * Pairs asset names with the bundle that holds them, compares and hashes those pairs, and turns
 * them into platform colours and images. Equality and hashing both read the name and the bundle,
 * so a change to one must be matched in the other.
 */
#include "App/generated_asset_symbols.h"

namespace app {
namespace {

// Marks the code of this app, so its bundle can be asked for.
class ResourceBundleClass {};

bool SameBundle(const std::shared_ptr<const platform::Bundle>& a,
                const std::shared_ptr<const platform::Bundle>& b) {
  // With a null on either side this is true only if both are null; past it, both can be
  // dereferenced.
  if (!a || !b) return a == b;
  return *a == *b;
}

size_t Combine(size_t seed, size_t value) {
  // The shifts make order count; from seed 0 the result is just value plus the constant.
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

size_t HashResource(const std::string& name, const std::shared_ptr<const platform::Bundle>& bundle) {
  size_t h = Combine(0, std::hash<std::string>()(name));
  // Equal bundles must give equal paths, or equal resources would hash apart.
  return Combine(h, bundle ? std::hash<std::string>()(bundle->bundlePath().string()) : 0);
}

}  // namespace

std::shared_ptr<const platform::Bundle> resourceBundle() {
  // Never deleted, so it stays usable while other statics are destroyed at exit.
  static const auto* bundle = new std::shared_ptr<const platform::Bundle>(
      platform::Bundle::bundleForClass<ResourceBundleClass>());
  return *bundle;
}

bool ColorResource::operator==(const ColorResource& other) const {
  return name == other.name && SameBundle(bundle, other.bundle);
}

bool ImageResource::operator==(const ImageResource& other) const {
  return name == other.name && SameBundle(bundle, other.bundle);
}

const ImageResource& ImageResource::splash() {
  static const auto* splash = new ImageResource{"Splash", resourceBundle()};
  return *splash;
}

platform::UIColor MakeUIColor(const ColorResource& r) {
  // A null bundle becomes an empty path.
  return {r.name, r.bundle ? r.bundle->bundlePath().string() : std::string()};
}
platform::UIImage MakeUIImage(const ImageResource& r) {
  return {r.name, r.bundle ? r.bundle->bundlePath().string() : std::string()};
}
platform::Color MakeColor(const ColorResource& r) { return MakeUIColor(r); }
platform::Image MakeImage(const ImageResource& r) { return MakeUIImage(r); }

}  // namespace app

size_t std::hash<app::ColorResource>::operator()(const app::ColorResource& r) const {
  return app::HashResource(r.name, r.bundle);
}
size_t std::hash<app::ImageResource>::operator()(const app::ImageResource& r) const {
  return app::HashResource(r.name, r.bundle);
}
