// Typed names for the colours and images of the app's asset catalogue, for
// natively built screens.
#ifndef APP_GENERATED_ASSET_SYMBOLS_H_
#define APP_GENERATED_ASSET_SYMBOLS_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/bundle.h"
#include "platform/uikit/uikit.h"

namespace app {

// The bundle that holds the app's own code (found once, on first use).
std::shared_ptr<const platform::Bundle> resourceBundle();

struct ColorResource {
  std::string name;
  std::shared_ptr<const platform::Bundle> bundle;

  bool operator==(const ColorResource& other) const;
  bool operator!=(const ColorResource& other) const { return !(*this == other); }
};

struct ImageResource {
  std::string name;
  std::shared_ptr<const platform::Bundle> bundle;

  // The "Splash" image of the resource bundle.
  static const ImageResource& splash();

  bool operator==(const ImageResource& other) const;
  bool operator!=(const ImageResource& other) const { return !(*this == other); }
};

// Platform colours and images from the catalogue (taken to hold the asset).
platform::UIColor MakeUIColor(const ColorResource& resource);
platform::UIImage MakeUIImage(const ImageResource& resource);
// Their declarative-UI counterparts.
platform::Color MakeColor(const ColorResource& resource);
platform::Image MakeImage(const ImageResource& resource);

}  // namespace app

// Hashing combines the name, then the bundle.
template <>
struct std::hash<app::ColorResource> {
  size_t operator()(const app::ColorResource& r) const;
};
template <>
struct std::hash<app::ImageResource> {
  size_t operator()(const app::ImageResource& r) const;
};

#endif  // APP_GENERATED_ASSET_SYMBOLS_H_
